#pragma once

// The base of every enemy. This is its least form: what tells an enemy from other actors, and whether
// touching it hurts a player.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Enemies
{
	class EnemyBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::EnemyBase, ActorBase)

		/** A player touching the enemy is hurt; cleared while the enemy is harmless. The creators set it. */
		bool _canHurtPlayer = true;
	};
}
