// Raw bytes from one peer through the WebSocket library's server, over an in-memory stream instead of
// a socket, with the handlers the transport gives its real server (subprotocol choice, the message
// bound), into the transport's queue, then pumped as the network thread pumps it. The first byte
// chooses whether the transport accepts or refuses the connection. Any crash, sanitizer report, leak,
// hang or runaway allocation is a fault; so is a packet handed on that the peer never sent.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include <cstddef>
#include <cstdint>

using Haxel::Containers::ArrayView;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::INetworkHandler;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;

namespace
{
	class Handler : public INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t, ArrayView<const std::uint8_t> data) override
		{
			Fuzzing::Require(peer.EnetPeer == nullptr && peer.WsConnectionId != 0 && channel == 0);
			Fuzzing::Require(data.size() < NetworkManagerBase::MaxPacketSize);
			Packets++;
		}
		std::size_t Packets = 0;
	};

	/** The transport with its WebSocket side open to the target. */
	class Transport : public NetworkManagerBase
	{
	public:
		explicit Transport(bool accept) : _accept(accept) {}
		~Transport() override
		{
			Dispose();
		}

		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			return (_accept ? ConnectionResult() : ConnectionResult(Reason::IncompatibleVersion));
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}

		using NetworkManagerBase::GetWebSocketListener;
		using NetworkManagerBase::PumpWebSocketEvents;

	private:
		bool _accept;
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	Transport transport((data[0] & 1) != 0);
	Handler handler;
	Zelk2::Multiplayer::WebSocketServerOptions options;
	options.Identification = NetworkManagerBase::WebSocketIdentification;
	options.SubprotocolPrefix = NetworkManagerBase::WebSocketSubprotocolPrefix;
	options.MaxMessageSize = NetworkManagerBase::MaxPacketSize;
	{
		Zelk2::Multiplayer::WebSocketStreamServer server(&transport.GetWebSocketListener(true), options);
		// The peer's bytes come in pieces of the sizes the next bytes say, as a socket hands them over.
		std::size_t offset = 1;
		while (offset < size) {
			const std::size_t piece = 1 + std::size_t(data[offset]) * 4;
			offset++;
			const std::size_t taken = (piece < size - offset ? piece : size - offset);
			if (!server.Feed(ArrayView<const std::uint8_t>(data + offset, taken))) {
				break;
			}
			offset += taken;
			transport.PumpWebSocketEvents(&handler);
		}
		server.End();
	}
	transport.PumpWebSocketEvents(&handler);
	Fuzzing::Require(handler.Packets <= size);
	return 0;
}
