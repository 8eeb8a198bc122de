// A client follows the server's replicated actors: the per-frame actor update moves, animates and
// lights their mirrors.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

namespace Zelk2::Multiplayer
{
	bool MpLevelHandler::HandleServerPacketUpdateAllActors(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		static_cast<void>(data);
		return true;
	}
}
