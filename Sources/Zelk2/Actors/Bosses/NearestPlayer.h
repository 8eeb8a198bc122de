#pragma once

// The player a boss or one of its pieces turns to: among the level's players with health left, the
// nearest by straight distance, the earlier in the level's list on a tie.

#include "Vorn/Primitives/Vector2.h"

namespace Zelk2
{
	class ILevelHandler;
}

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Bosses
{
	/** Null without a level or without a living player. */
	Player* FindNearestLivingPlayer(ILevelHandler* level, const Vorn::Vector2f& from);
}
