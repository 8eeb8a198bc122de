#pragma once

// The base of every enemy. This is its least form: what tells an enemy from other actors, and the
// health its classes set from a base value and the flag a shot reads to tell whether it flies through.

#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Enemies
{
	class EnemyBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::EnemyBase, ActorBase)

		/** Health and maximum health from `baseHealth`, scaled by the game's difficulty; never below 1. */
		virtual void SetHealthByDifficulty(std::int32_t baseHealth)
		{
			std::int32_t health = baseHealth;
			const std::uint8_t difficulty = (_level != nullptr ? _level->GetDifficulty() : 2);
			if (difficulty == 1) {
				health = std::int32_t(std::roundf(float(baseHealth) * 0.6f));
			} else if (difficulty == 3) {
				health = std::int32_t(std::roundf(float(baseHealth) * 1.4f));
			}
			health = std::max(health, 1);
			_hitPoints = health;
			_maxHitPoints = health;
		}

		/** A player touching the enemy is hurt; cleared while the enemy is harmless. The creators set it. */
		bool _canHurtPlayer = true;
	};
}
