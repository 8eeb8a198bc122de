/*
 * Copies the peer map for callers that send while walking it, and checks texts against their
 * receivers' byte limit.
 */
#include "Zelk2/Multiplayer/LevelPacketHandling.h"

#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

namespace Zelk2::Multiplayer::PacketHandling
{
	PeerPairs CopyPeers(NetworkManager& manager)
	{
		PeerPairs pairs;
		for (auto& [peer, descriptor] : manager.GetPeers()) {
			// The copied shared_ptr keeps the descriptor alive even if its peer leaves the map
			// during the walk.
			pairs.emplace_back(peer, descriptor);
		}
		return pairs;
	}

	bool FitsReceivers(ServerPacketType packetType, Haxel::Containers::StringView text, std::uint32_t bound)
	{
		if (text.size() <= bound) {
			return true;
		}
		LOGW("[MP] ServerPacketType::{} - Text of {} bytes is longer than the {} bytes a client takes, not sent", GetPacketName(packetType),
			text.size(), bound);
		return false;
	}
}
