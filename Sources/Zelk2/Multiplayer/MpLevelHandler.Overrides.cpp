#include "Zelk2/Multiplayer/MpLevelHandler.h"

namespace Zelk2::Multiplayer
{
	std::uint32_t MpLevelHandler::GetTeamScore(std::uint8_t team)
	{
		static_cast<void>(team);
		return 0;
	}
}
