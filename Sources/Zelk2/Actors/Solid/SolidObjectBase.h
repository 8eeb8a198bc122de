#pragma once

// The base of solid objects that others stand on and push. This is its least form: the one-way
// flag the level's free-space test reads, and the push a player starts.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Solid
{
	class SolidObjectBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SolidObjectBase, ActorBase)

		SolidObjectBase();

		/** Tries to move the object sideways by `speed` × `timeMult`; true when it moved. */
		bool Push(float timeMult, float speed);

		/** Solid only to what moves downwards onto it. */
		bool _isOneWay;
		/** Players may push it. */
		bool _isPushable;
		/** While above 0 the object goes on moving at `_pushSpeed`; a pushing player keeps it at 6. */
		float _pushTime;
		float _pushSpeed;
	};
}
