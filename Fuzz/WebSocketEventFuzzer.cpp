// Sequences of what the WebSocket library's threads report (connections opening with any
// subprotocol, messages of any bytes, closes with any code, errors) into the transport's queue, pumped
// as a server's network thread pumps it and as a client thread handles them. The first byte chooses
// the role. Any crash, sanitizer report, leak, hang or runaway allocation is a fault; so is a packet
// handed on for a connection that was never reported open or that the transport's handler refused
// (until its close is reported), or a client's Reason outside the table.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include <cstddef>
#include <cstdint>
#include <set>

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::INetworkHandler;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;

namespace
{
	std::set<std::uint64_t> opened;
	/** Connections refused and not yet reported closed. */
	std::set<std::uint64_t> refused;

	class Handler : public INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t, ArrayView<const std::uint8_t>) override
		{
			Fuzzing::Require(opened.count(peer.WsConnectionId) != 0 && refused.count(peer.WsConnectionId) == 0 && channel == 0);
		}
	};

	class Transport : public NetworkManagerBase
	{
	public:
		~Transport() override
		{
			Dispose();
		}

		ConnectionResult OnPeerConnected(const Peer& peer, std::uint32_t connectData) override
		{
			Fuzzing::Require(opened.count(peer.WsConnectionId) != 0);
			const ConnectionResult result = (connectData % 3 == 0 ? ConnectionResult(Reason(connectData % 24)) : ConnectionResult());
			if (result.IsSuccessful()) {
				refused.erase(peer.WsConnectionId);
			} else {
				refused.insert(peer.WsConnectionId);
			}
			return result;
		}
		void OnPeerDisconnected(const Peer& peer, Reason reason) override
		{
			Fuzzing::Require(std::uint32_t(reason) <= 23);
			refused.erase(peer.WsConnectionId);
		}

		using NetworkManagerBase::GetWebSocketListener;
		using NetworkManagerBase::PumpWebSocketClientEvents;
		using NetworkManagerBase::PumpWebSocketEvents;
		using NetworkManagerBase::WebSocketClientProgress;
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	opened.clear();
	refused.clear();
	const bool serverRole = (data[0] & 1) != 0;
	Transport transport;
	Handler handler;
	Zelk2::Multiplayer::IWebSocketListener& listener = transport.GetWebSocketListener(serverRole);
	Transport::WebSocketClientProgress progress;
	progress.ClientId = 1;

	std::size_t offset = 1;
	while (offset + 2 <= size) {
		const std::uint8_t kind = data[offset] % 5;
		const std::uint64_t id = 1 + data[offset + 1] % 4;
		offset += 2;
		const std::size_t length = (offset < size ? std::size_t(data[offset]) : 0);
		offset += (offset < size ? 1 : 0);
		const std::size_t taken = (length < size - offset ? length : size - offset);
		const ArrayView<const std::uint8_t> bytes(data + offset, taken);
		offset += taken;
		switch (kind) {
			case 0:
				opened.insert(id);
				listener.OnWebSocketOpen(id, "127.0.0.1", StringView(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
				break;
			case 1:
				listener.OnWebSocketClose(id, std::uint16_t(taken >= 2 ? bytes[0] << 8 | bytes[1] : 0));
				break;
			case 2:
				listener.OnWebSocketError(id, StringView(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
				break;
			case 3:
				listener.OnWebSocketMessage(id, bytes, (taken & 1) == 0);
				break;
			default:
				if (serverRole) {
					transport.PumpWebSocketEvents(&handler);
				} else {
					transport.PumpWebSocketClientEvents(progress);
					Fuzzing::Require(std::uint32_t(progress.EndReason) <= 23);
				}
				break;
		}
	}
	if (serverRole) {
		transport.PumpWebSocketEvents(&handler);
	} else {
		transport.PumpWebSocketClientEvents(progress);
	}
	return 0;
}
