#include "Zelk2/Multiplayer/MpLevelHandler.h"

namespace Zelk2::Multiplayer
{
	void MpLevelHandler::HandlePlayerRoasted(Actors::Multiplayer::MpPlayer* player, float pushForceX)
	{
		static_cast<void>(player);
		static_cast<void>(pushForceX);
	}
}
