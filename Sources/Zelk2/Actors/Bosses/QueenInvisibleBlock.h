#pragma once

// The invisible solid block above the Queen, which players can neither pass nor stand in; the Queen
// moves it with her.

#include "Zelk2/Actors/Bosses/Queen.h"

namespace Zelk2::Actors::Bosses
{
	/** Made by the Queen without parameters and kept by her; its box is her metadata's. Main thread. */
	class Queen::InvisibleBlock : public ActorBase
	{
	public:
		bool OnActivated(const ActorActivationDetails& details) override;
		/** It moves only with the Queen. */
		void OnUpdate(float timeMult) override;
	};
}
