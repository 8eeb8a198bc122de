// Sending, kicking and the per-peer queries. Any thread.

#include "Zelk2/Multiplayer/NetworkManagerBase.h"

#include "Zelk2/Multiplayer/EnetAdapter.h"
#include "Zelk2/Multiplayer/TransportLock.h"

using Haxel::Containers::ArrayView;
using Haxel::Containers::String;

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** Peer lists built during a send keep this many inline before they allocate. */
		using PeerList = Haxel::Containers::SmallVector<Peer, 16>;
		using WsIdList = Haxel::Containers::SmallVector<std::uint64_t, 16>;
	}

	// Picks one route in a fixed order: a local session sends nothing, a test transport takes
	// everything, then a WebSocket peer, then ENet. An empty Peer is accepted on a connected
	// client only; elsewhere the packet is dropped silently.
	void NetworkManagerBase::SendTo(const Peer& peer, std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		const NetworkState state = GetState();
		if (state == NetworkState::LocalSession) {
			return;
		}
		if (_testTransport != nullptr) {
			_testTransport->OnSend(peer, NetworkChannel::Main, packetType, payload);
			return;
		}
		// Decided before `_lock` is taken, because SendToWebSocket() takes `_wsLock` and the two
		// locks are never held together.
		if (peer.EnetPeer == nullptr && peer.WsConnectionId != 0) {
			SendToWebSocket(peer.WsConnectionId, packetType, payload);
			return;
		}

		TransportLock guard(_lock, _serviceGate);
		ENetPeer* target = peer.EnetPeer;
		if (target == nullptr) {
			// The empty Peer of a connected client is its server.
			if (state != NetworkState::ClientConnected || _peers.empty()) {
				return;
			}
			if (_peers[0].EnetPeer == nullptr) {
				guard.Unlock();
				SendToWebSocket(_peers[0].WsConnectionId, packetType, payload);
				return;
			}
			target = _peers[0].EnetPeer;
		} else if (!IsEnetPeerReachable(target)) {
			return;
		}
		ENetPacket* packet = Enet::CreatePacket(packetType, payload, NetworkChannel::Main);
		// A successful send hands the packet over to ENet. After a failed one it still belongs to
		// this method and would leak if it were not destroyed.
		if (packet != nullptr && !Enet::Send(target, NetworkChannel::Main, packet)) {
			Enet::DestroyPacket(packet);
		}
	}

	void NetworkManagerBase::SendToAll(NetworkChannel channel, std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		if (GetState() == NetworkState::LocalSession) {
			return;
		}
		if (_testTransport != nullptr) {
			SendToTestTransport(nullptr, channel, packetType, payload);
			return;
		}
		// WebSocket ids are only collected under `_lock`; the sends follow once it is released,
		// since they need `_wsLock`.
		WsIdList wsIds;
		{
			TransportLock guard(_lock, _serviceGate);
			for (const Peer& peer : _peers) {
				if (peer.EnetPeer == nullptr) {
					wsIds.push_back(peer.WsConnectionId);
				}
			}
			// No reachability check is asked for: the peers come straight from `_peers`, and the
			// lock is held throughout.
			SendSharedPacket(Haxel::Containers::ArrayView<const Peer>(_peers.data(), _peers.size()), false, channel, packetType, payload);
		}
		for (std::uint64_t id : wsIds) {
			SendToWebSocket(id, packetType, payload);
		}
	}

	// Works in three steps: copy the peers under the lock, ask the predicate without it, then
	// send. The predicate may therefore call back into the manager. The price is that a peer can
	// leave in between, which is why the ENet send checks each one again.
	void NetworkManagerBase::SendToFiltered(const Haxel::Containers::Function<bool(const Peer&)>& predicate, NetworkChannel channel,
		std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		if (GetState() == NetworkState::LocalSession) {
			return;
		}
		if (_testTransport != nullptr) {
			SendToTestTransport(&predicate, channel, packetType, payload);
			return;
		}
		PeerList peers;
		{
			TransportLock guard(_lock, _serviceGate);
			peers.append(_peers.begin(), _peers.end());
		}
		PeerList accepted;
		WsIdList wsIds;
		for (const Peer& peer : peers) {
			if (!predicate(peer)) {
				continue;
			}
			if (peer.EnetPeer != nullptr) {
				accepted.push_back(peer);
			} else {
				wsIds.push_back(peer.WsConnectionId);
			}
		}
		if (!accepted.empty()) {
			// A peer that left meanwhile is skipped.
			TransportLock guard(_lock, _serviceGate);
			SendSharedPacket(Haxel::Containers::ArrayView<const Peer>(accepted.data(), accepted.size()), true, channel, packetType, payload);
		}
		for (std::uint64_t id : wsIds) {
			SendToWebSocket(id, packetType, payload);
		}
	}

	// Peers of both kinds go to the test transport, and a null predicate accepts all of them.
	// OnSend() runs on a copy of the list, outside the lock, so a test may call the manager from
	// it.
	void NetworkManagerBase::SendToTestTransport(const Haxel::Containers::Function<bool(const Peer&)>* predicate, NetworkChannel channel,
		std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		PeerList peers;
		{
			TransportLock guard(_lock, _serviceGate);
			peers.append(_peers.begin(), _peers.end());
		}
		for (const Peer& peer : peers) {
			if (predicate == nullptr || (*predicate)(peer)) {
				_testTransport->OnSend(peer, channel, packetType, payload);
			}
		}
	}

	// Queues one packet for many peers, so the payload is copied into a packet once and not per
	// peer. The caller holds `_lock`. WebSocket peers are skipped here, as the callers serve them
	// separately.
	void NetworkManagerBase::SendSharedPacket(Haxel::Containers::ArrayView<const Peer> peers, bool checkListed, NetworkChannel channel,
		std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		ENetPacket* packet = nullptr;
		for (const Peer& peer : peers) {
			if (peer.EnetPeer == nullptr || (checkListed && !IsEnetPeerReachable(peer.EnetPeer))) {
				continue;
			}
			// Created at the first peer that can take it, so a list without such a peer allocates
			// nothing.
			if (packet == nullptr) {
				packet = Enet::CreatePacket(packetType, payload, channel);
				if (packet == nullptr) {
					return;
				}
			}
			// A failed send to one peer must not keep the packet from the others; who owns it is
			// settled after the loop.
			static_cast<void>(Enet::Send(peer.EnetPeer, channel, packet));
		}
		// If no send took the packet, nobody else will free it. Otherwise ENet does so after its
		// last use.
		if (packet != nullptr && !Enet::IsPacketInUse(packet)) {
			Enet::DestroyPacket(packet);
		}
	}

	// Starts a disconnect and, on a server, notes the reason in `_kickQueue`. The later
	// disconnection report looks it up with GetKickReason(), so the handler hears this reason and
	// not the one the connection ended with.
	void NetworkManagerBase::Kick(const Peer& peer, Reason reason)
	{
		const NetworkState state = GetState();
		if (state == NetworkState::LocalSession || peer.IsEmpty()) {
			return;
		}
		if (_testTransport != nullptr) {
			if (state == NetworkState::Server) {
				TransportLock guard(_lock, _serviceGate);
				QueueKick(peer, reason);
			}
			_testTransport->OnKick(peer, reason);
			return;
		}
		if (peer.EnetPeer == nullptr) {
			if (state == NetworkState::Server) {
				// Queued before the close, because the library may report the closed connection
				// from another thread at once. The inner scope ends `_lock` before
				// CloseWebSocket() takes `_wsLock`.
				TransportLock guard(_lock, _serviceGate);
				QueueKick(peer, reason);
			}
			CloseWebSocket(peer.WsConnectionId, reason);
			return;
		}

		TransportLock guard(_lock, _serviceGate);
		// A peer that is gone would leave its entry to whoever takes its slot next.
		if (!IsEnetPeerReachable(peer.EnetPeer)) {
			return;
		}
		if (state == NetworkState::Server) {
			QueueKick(peer, reason);
		}
		Enet::DisconnectGracefully(peer.EnetPeer, std::uint32_t(reason));
	}

	// The caller holds `_lock`. There is at most one entry per peer.
	void NetworkManagerBase::QueueKick(const Peer& peer, Reason reason)
	{
		for (const PendingKick& kick : _kickQueue) {
			if (kick.TargetPeer == peer) {
				// The first Reason stays: a second kick before the peer is gone changes nothing.
				return;
			}
		}
		_kickQueue.push_back(PendingKick{peer, reason});
	}

	// Gives the host without a port, or an empty string for a peer that is gone or empty.
	String NetworkManagerBase::GetPeerAddress(const Peer& peer)
	{
		if (_testTransport != nullptr) {
			return _testTransport->GetAddress(peer);
		}
		if (peer.EnetPeer == nullptr) {
			return (peer.WsConnectionId != 0 ? GetWebSocketAddress(peer.WsConnectionId) : String());
		}
		NetworkAddress address;
		{
			TransportLock guard(_lock, _serviceGate);
			if (!IsEnetPeerReachable(peer.EnetPeer)) {
				return {};
			}
			address = Enet::GetPeerAddress(peer.EnetPeer);
		}
		address.Port = 0;
		return FormatAddress(address);
	}

	// Meaningful on a connected client only, for its server; a server and a test transport get 0.
	// Over WebSocket it is the value the client thread measured with its last answered ping.
	std::uint32_t NetworkManagerBase::GetRoundTripTime()
	{
		if (_testTransport != nullptr) {
			return 0;
		}
		TransportLock guard(_lock, _serviceGate);
		if (GetState() != NetworkState::ClientConnected || _peers.empty()) {
			return 0;
		}
		if (_peers[0].EnetPeer == nullptr) {
			return std::uint32_t(_wsRoundTripTime);
		}
		return (_host != nullptr ? Enet::GetRoundTripTime(_peers[0].EnetPeer) : 0);
	}
}
