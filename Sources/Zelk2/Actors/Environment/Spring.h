#pragma once

// This is its least form: the class as the spawner makes it, with its preload, the type id the
// player's contacts ask for and what they read of it; its behaviour comes with its own work.

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** A spring that throws whoever lands on it. */
	class Spring : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Spring, ActorBase)

		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);

		/** The launch force for whoever touches the spring; zero while it is not ready (always, in this form). */
		Vorn::Vector2f Activate();

		/** Handed to the player with the launch: keep its horizontal or vertical speed. */
		bool _keepSpeedX = false;
		bool _keepSpeedY = false;
	};
}
