#pragma once

// What the list of actor kinds is made of. `Zelk2/Actors/ActorKinds.h`, which the build generates
// from `ActorKinds.txt`, names every class an event makes as one `SpawnedKinds` type list; the event
// spawner's table and the content list expand that list as a pack, so neither names a class itself.

#include "Zelk2/EventType.h"

namespace Zelk2::Actors
{
	/** One row of the list: class `T`, which an event of type `Type` makes. */
	template<class T, EventType Type>
	struct SpawnedKind
	{
		using Class = T;
		static constexpr EventType Event = Type;
	};

	/** The rows of the list, in its order. */
	template<class... Kinds>
	struct KindList
	{
	};
}
