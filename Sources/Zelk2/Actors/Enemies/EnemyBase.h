#pragma once

// The base of every enemy. This is its least form: what tells an enemy from other actors, and the
// flag a shot reads to tell whether it flies through.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Enemies
{
	class EnemyBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::EnemyBase, ActorBase)

		/** A player touching the enemy is hurt; clear while it is harmless. */
		bool _canHurtPlayer = true;
	};
}
