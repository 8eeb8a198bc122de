// The test seam that stands in for the network: a manager that has a test transport reaches neither
// ENet nor WebSocket, and the test plays its network thread.

#include "Zelk2/Multiplayer/NetworkManagerBase.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Multiplayer/TransportLock.h"

using Haxel::Containers::ArrayView;

namespace Zelk2::Multiplayer
{
	void NetworkManagerBase::SetTestTransport(ITestTransport* transport) noexcept
	{
		HX_ASSERT(GetHandler() == nullptr, , "The test transport is set before the manager creates anything");
		_testTransport = transport;
	}

	ConnectionResult NetworkManagerBase::ReportTestConnection(const Peer& peer, std::uint32_t connectData)
	{
		HX_ASSERT(_testTransport != nullptr, ConnectionResult(Reason::ServerNotReady), "No test transport");
		const NetworkState state = GetState();
		if (state == NetworkState::ClientConnecting) {
			// A client's one peer is its server, listed before the report as the client thread lists it.
			{
				TransportLock guard(_lock, _serviceGate);
				_peers.clear();
				_peers.push_back(peer);
			}
			_state.store(NetworkState::ClientConnected, std::memory_order_release);
			return OnPeerConnected(peer, connectData);
		}
		if (state != NetworkState::Server) {
			return ConnectionResult(Reason::ServerNotReady);
		}
		// As on the server thread: a kick queued for an earlier peer of the same handle is not this one's.
		static_cast<void>(GetKickReason(peer, Reason(0)));
		const ConnectionResult result = OnPeerConnected(peer, connectData);
		if (result.IsSuccessful()) {
			TransportLock guard(_lock, _serviceGate);
			for (const Peer& existing : _peers) {
				if (existing == peer) {
					return result;
				}
			}
			_peers.push_back(peer);
		}
		return result;
	}

	void NetworkManagerBase::ReportTestDisconnection(const Peer& peer, Reason reason)
	{
		HX_ASSERT(_testTransport != nullptr, , "No test transport");
		const NetworkState state = GetState();
		if (state == NetworkState::Server) {
			OnPeerDisconnected(peer, GetKickReason(peer, reason));
			return;
		}
		if (state == NetworkState::ClientConnecting || state == NetworkState::ClientConnected) {
			// The end of a client thread: the report, then nothing is left.
			_state.store(NetworkState::None, std::memory_order_release);
			OnPeerDisconnected(peer, reason);
			{
				TransportLock guard(_lock, _serviceGate);
				_peers.clear();
				_kickQueue.clear();
			}
			_handler.store(nullptr, std::memory_order_release);
		}
	}

	void NetworkManagerBase::ReportTestPacket(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		HX_ASSERT(_testTransport != nullptr, , "No test transport");
		if (INetworkHandler* handler = GetHandler()) {
			handler->OnPacketReceived(peer, channel, packetType, payload);
		}
	}
}
