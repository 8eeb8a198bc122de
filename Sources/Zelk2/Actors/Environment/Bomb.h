#pragma once

// This is its least form: the class as the spawner makes it, with its preload; its behaviour comes
// with its own work.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** A bomb with a burning fuse. */
	class Bomb : public ActorBase
	{
	public:
		Bomb();

		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);

		/** Frames of fuse left; each bomb burns a random time. */
		float _timeLeft;
	};
}
