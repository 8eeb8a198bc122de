#pragma once

// Aiming shared by the enemies that fly or swim at a player: the unit vector of an aim, refused
// when the aim has no length (the enemy sits on its target) so that the caller keeps its current
// speed instead of taking a direction that is not a number, and the first living player near a
// point other than the enemy itself (a bat's perch).

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cmath>

namespace Zelk2::Actors::Enemies
{
	/** `d` divided by its length into `unit`; false, with `unit` untouched, when `d` has no length or is not finite. */
	inline bool UnitVectorOf(const Vorn::Vector2f& d, Vorn::Vector2f& unit) noexcept
	{
		const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
		if (!(length > 0.0f) || !std::isfinite(length)) {
			return false;
		}
		unit = Vorn::Vector2f(d.X / length, d.Y / length);
		return true;
	}

	/** The distance from `a` to `b`. */
	inline float DistanceBetween(const Vorn::Vector2f& a, const Vorn::Vector2f& b) noexcept
	{
		const float dx = b.X - a.X;
		const float dy = b.Y - a.Y;
		return std::sqrt(dx * dx + dy * dy);
	}

	/** The first player in the level's order with health whose distance from `point` is less than `range`; null without a level. */
	inline Player* FirstLivingPlayerWithin(ILevelHandler* level, const Vorn::Vector2f& point, float range)
	{
		if (level == nullptr) {
			return nullptr;
		}
		for (Player* player : level->GetPlayers()) {
			if (player != nullptr && player->_hitPoints >= 1 && DistanceBetween(point, player->_position) < range) {
				return player;
			}
		}
		return nullptr;
	}
}
