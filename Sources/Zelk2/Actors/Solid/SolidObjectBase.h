#pragma once

// The base of solid objects that others stand on and push. This is its least form: the one-way
// flag the level's free-space test reads.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Solid
{
	class SolidObjectBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SolidObjectBase, ActorBase)

		SolidObjectBase();

		/** Solid only to what moves downwards onto it. */
		bool _isOneWay;
	};
}
