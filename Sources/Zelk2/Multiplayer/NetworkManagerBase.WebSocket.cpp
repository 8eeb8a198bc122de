// Where the WebSocket transport plugs into the UDP one. Its least form: no WebSocket server starts,
// a WebSocket client gives up at once, and no WebSocket connection ever exists, so sends, kicks and
// address queries of WebSocket peers find nothing. The WebSocket transport replaces these bodies.

#include "Zelk2/Multiplayer/NetworkManagerBase.h"

#include "Shared/Base/Log.h"

using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	void NetworkManagerBase::InitializeBackends() {}

	bool NetworkManagerBase::StartWsServer(std::uint16_t port, StringView certificatePath, StringView keyPath)
	{
		static_cast<void>(certificatePath);
		static_cast<void>(keyPath);
		LOGE("WebSocket transport failed to listen on port {}: {}", port, "not available in this build");
		return false;
	}

	void NetworkManagerBase::PumpWebSocketEvents(INetworkHandler* handler)
	{
		static_cast<void>(handler);
	}

	void NetworkManagerBase::CreateWebSocketClient(StringView url)
	{
		LOGE("[MP] Cannot start the client thread, the connection to \"{}\" is abandoned", url);
		AbandonClient(Reason::ConnectionTimedOut);
	}

	void NetworkManagerBase::SendToWebSocket(std::uint64_t connectionId, std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		static_cast<void>(connectionId);
		static_cast<void>(packetType);
		static_cast<void>(payload);
	}

	void NetworkManagerBase::CloseWebSocket(std::uint64_t connectionId, Reason reason)
	{
		static_cast<void>(connectionId);
		static_cast<void>(reason);
	}

	String NetworkManagerBase::GetWebSocketAddress(std::uint64_t connectionId)
	{
		static_cast<void>(connectionId);
		return {};
	}

	std::int32_t NetworkManagerBase::GetWebSocketPeerRoundTripTime(const Peer& peer)
	{
		static_cast<void>(peer);
		Vorn::SpinLock::Guard guard(_wsLock);
		return 0;
	}
}
