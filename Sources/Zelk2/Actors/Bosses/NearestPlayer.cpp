/*
 * Walks the level's player list once and keeps the closest player with health left, measured from
 * the given point.
 */
#include "Zelk2/Actors/Bosses/NearestPlayer.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Bosses
{
	Player* FindNearestLivingPlayer(ILevelHandler* level, const Vorn::Vector2f& from)
	{
		if (level == nullptr) {
			return nullptr;
		}
		Player* nearest = nullptr;
		float nearestDistance = 0.0f;
		for (Player* player : level->GetPlayers()) {
			if (player == nullptr || player->_hitPoints <= 0) {
				continue;
			}
			const float dx = player->_position.X - from.X;
			const float dy = player->_position.Y - from.Y;
			// The square root is left out: squared distances sort the same way, and the value is
			// used for comparing alone.
			const float distance = dx * dx + dy * dy;
			// Strictly nearer: on a tie the earlier player stays.
			if (nearest == nullptr || distance < nearestDistance) {
				nearest = player;
				nearestDistance = distance;
			}
		}
		return nearest;
	}
}
