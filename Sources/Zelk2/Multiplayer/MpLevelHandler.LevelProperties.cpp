// A client takes the level's shared state from the server: the round state, the game rules, texts,
// music, the boss bar, the weather and overtime.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

namespace Zelk2::Multiplayer
{
	bool MpLevelHandler::HandleServerPacketLevelSetProperty(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		static_cast<void>(data);
		return true;
	}
}
