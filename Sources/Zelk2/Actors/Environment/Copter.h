#pragma once

// This is its least form: the class as the spawner makes it, with its preload; its behaviour comes
// with its own work.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** The copter of a floating lizard, left for a player to ride. */
	class Copter : public ActorBase
	{
	public:
		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);
	};
}
