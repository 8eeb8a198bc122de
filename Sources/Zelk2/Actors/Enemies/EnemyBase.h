#pragma once

// The base of every enemy. This is its least form: what tells an enemy from other actors.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Enemies
{
	class EnemyBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::EnemyBase, ActorBase)
	};
}
