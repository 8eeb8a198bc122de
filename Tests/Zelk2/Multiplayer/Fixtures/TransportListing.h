#pragma once

// The peers a transport lists, for tests that act on a peer the handler has just heard of: the
// network thread reports a connection before it lists the peer (and the network manager gives it its
// descriptor), and a departure before it lets the peer go, so a test that saw the report waits for
// the listing before it sends, kicks or queries.

#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace MultiplayerTesting
{
	/** The peers `transport` lists now, from the copy SendToFiltered() takes under the transport's lock; nothing is sent. */
	inline std::vector<Zelk2::Multiplayer::Peer> ListedPeers(Zelk2::Multiplayer::NetworkManagerBase& transport)
	{
		std::vector<Zelk2::Multiplayer::Peer> listed;
		transport.SendToFiltered(
			[&listed](const Zelk2::Multiplayer::Peer& peer) {
				listed.push_back(peer);
				return false;
			},
			Zelk2::Multiplayer::NetworkChannel::Main, 0, {});
		return listed;
	}

	/** Waits until `transport` lists `peer` (`listed`) or no longer does; false when `timeoutMs` passed first. */
	inline bool WaitForListing(Zelk2::Multiplayer::NetworkManagerBase& transport, const Zelk2::Multiplayer::Peer& peer, bool listed, int timeoutMs = 15000)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		while (true) {
			const std::vector<Zelk2::Multiplayer::Peer> peers = ListedPeers(transport);
			if ((std::find(peers.begin(), peers.end(), peer) != peers.end()) == listed) {
				return true;
			}
			if (std::chrono::steady_clock::now() > deadline) {
				return false;
			}
			std::this_thread::yield();
		}
	}

	/** The descriptor `manager` gives `peer` once the handler has accepted it; null when `timeoutMs` passed first. */
	inline std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> WaitForDescriptor(Zelk2::Multiplayer::NetworkManager& manager,
		const Zelk2::Multiplayer::Peer& peer, int timeoutMs = 15000)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = manager.GetPeerDescriptor(peer);
		while (descriptor == nullptr && std::chrono::steady_clock::now() <= deadline) {
			std::this_thread::yield();
			descriptor = manager.GetPeerDescriptor(peer);
		}
		return descriptor;
	}
}
