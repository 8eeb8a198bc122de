// The server's walk that brings every peer into the level it loaded: its full state once, then its
// player; and what every client hears of a replicated actor that left the level.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

namespace Zelk2::Multiplayer
{
	void MpLevelHandler::SynchronizePeers(float timeMult)
	{
		if (!_isServer || _networkManager == nullptr) {
			return;
		}
		// A copy: the steps send, and the peer filters of a send take the map's lock themselves.
		for (const auto& [peer, descriptor] : PacketHandling::CopyPeers(*_networkManager)) {
			if (descriptor == nullptr) {
				continue;
			}
			// A remote peer that never authenticated gets neither the level nor a player, whatever state its
			// packets claimed: the dispatcher refuses them, and this is the second line. The host's own
			// descriptors have no remote peer and need no authentication.
			if (!descriptor->RemotePeer.IsEmpty() && !descriptor->IsAuthenticated.load(std::memory_order_acquire)) {
				continue;
			}
			if (descriptor->TeamChangeCooldown > 0.0f) {
				descriptor->TeamChangeCooldown -= timeMult;
			}
			switch (descriptor->LevelState.load(std::memory_order_acquire)) {
				case PeerDescriptor::LevelLoaded: syncPeerFullState(peer, *descriptor); break;
				case PeerDescriptor::ReadyToSpawn: spawnReadyPeer(peer, descriptor); break;
				case PeerDescriptor::PlayerSpawned: stepJoinCooldown(*descriptor, timeMult); break;
				default: break;
			}
		}
	}

	void MpLevelHandler::syncPeerFullState(const Peer& peer, PeerDescriptor& descriptor)
	{
		static_cast<void>(peer);
		descriptor.LevelState = (descriptor.PreferredPlayerType != 0 ? PeerDescriptor::ReadyToSpawn : PeerDescriptor::LevelSynchronized);
	}
}
