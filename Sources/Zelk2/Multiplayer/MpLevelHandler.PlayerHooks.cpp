#include "Zelk2/Multiplayer/MpLevelHandler.h"

namespace Zelk2::Multiplayer
{
	bool MpLevelHandler::FindPlayerPosition(std::int32_t playerId, Vorn::Vector2f& pos)
	{
		static_cast<void>(playerId);
		static_cast<void>(pos);
		return false;
	}

	bool MpLevelHandler::GetSpectateTarget(Vorn::Vector2f& pos)
	{
		static_cast<void>(pos);
		return false;
	}

	void MpLevelHandler::CycleSpectatedPlayer(std::int32_t direction)
	{
		static_cast<void>(direction);
	}
}
