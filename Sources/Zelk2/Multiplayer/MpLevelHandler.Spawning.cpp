// Where, as what and in which team a player enters a multiplayer level: the host's players at the
// start, a joining peer's player, and a player replaced when its character or its spectating changes.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Multiplayer/PeerDescriptor.h"

namespace Zelk2::Multiplayer
{
	void MpLevelHandler::spawnReadyPeer(const Peer& peer, const std::shared_ptr<PeerDescriptor>& descriptor)
	{
		static_cast<void>(peer);
		descriptor->LevelState = PeerDescriptor::PlayerSpawned;
	}

	void MpLevelHandler::stepJoinCooldown(PeerDescriptor& descriptor, float timeMult)
	{
		static_cast<void>(descriptor);
		static_cast<void>(timeMult);
	}
}
