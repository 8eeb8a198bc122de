#pragma once

// The base of every boss. This is its least form: the fight's hooks the level calls, with bosses
// that accept the fight and never leave it.

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Bosses
{
	class BossBase : public Enemies::EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BossBase, EnemyBase)

		/** The level starts the fight; true when the boss accepted it. */
		virtual bool OnActivatedBoss();
		/** The level returned to a checkpoint and removed this active boss. */
		virtual void OnDeactivatedBoss();
		/** `player` died during the fight; true when the boss leaves it and is to be forgotten. */
		virtual bool OnPlayerDied(Player* player);
	};
}
