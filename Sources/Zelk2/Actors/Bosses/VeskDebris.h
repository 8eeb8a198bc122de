#pragma once

// The piece Vesk throws off when he takes to the air: thrown backwards, it falls through everything
// and is gone after 600 frames.

#include "Zelk2/Actors/Bosses/Vesk.h"

namespace Zelk2::Actors::Bosses
{
	/** Made with parameter byte 0 = 1 when Vesk faces left. Touches nothing and nothing touches it. Main thread. */
	class Vesk::Debris : public ActorBase
	{
	public:
		static constexpr float Lifetime = 600.0f;

		Debris();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The fall (its box is left as activation placed it), the ice, then the countdown. */
		void OnUpdate(float timeMult) override;

		/** Frames left. */
		float _timeLeft;
	};
}
