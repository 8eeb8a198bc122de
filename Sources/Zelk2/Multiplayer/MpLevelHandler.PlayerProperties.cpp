// A client takes what the server decides about its own player and the other players, and the
// notices about players that the chat shows.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

namespace Zelk2::Multiplayer
{
	bool MpLevelHandler::HandleServerPacketPlayerSetProperty(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		static_cast<void>(data);
		return true;
	}

	bool MpLevelHandler::HandleServerPacketPlayerNotice(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		static_cast<void>(data);
		return false;
	}
}
