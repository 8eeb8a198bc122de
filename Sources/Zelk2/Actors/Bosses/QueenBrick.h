#pragma once

// The brick the Queen's stomp drops on a player: it falls under gravity through the tiles, hurting
// whom it touches, and is gone after 50 frames.

#include "Zelk2/Actors/Bosses/Queen.h"

namespace Zelk2::Actors::Bosses
{
	/** Made without parameters. The type query answers only as an enemy. Invulnerable; it can be frozen. Main thread. */
	class Queen::Brick : public Enemies::EnemyBase
	{
	public:
		static constexpr float Lifetime = 50.0f;

		Brick();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's movement and countdowns, then its own. */
		void OnUpdate(float timeMult) override;
		/** Debris only when something broke it. */
		bool OnPerish(ActorBase* collider) override;

		float _timeLeft;
	};
}
