#pragma once

// The base of every pick-up. This is its least form: what tells a pick-up from other actors.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Collectibles
{
	class CollectibleBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::CollectibleBase, ActorBase)
	};
}
