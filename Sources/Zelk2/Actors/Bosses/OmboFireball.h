#pragma once

// Ombo's sneezed fireball: it flies straight through everything for 50 frames and bursts on a
// player.

#include "Zelk2/Actors/Bosses/Ombo.h"

namespace Zelk2::Actors::Bosses
{
	/**
		Made by Ombo's sneeze with parameter byte 0 = 1 when flying left. The type query answers only
		as an enemy. Invulnerable, never frozen, never aimed at. Main thread.
	*/
	class Ombo::Fireball : public Enemies::EnemyBase
	{
	public:
		static constexpr float Lifetime = 50.0f;
		static constexpr float Speed = 4.8f;
		static constexpr std::int32_t PerishExplosion = 12;

		Fireball();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Moves without any test, then counts down. */
		void OnUpdate(float timeMult) override;
		/** 18 × 18. */
		void OnUpdateHitbox() override;
		/** Bursts on a player, whose own handler then hurts it; the freezing rules apply while it is freezable. Never handled. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnPerish(ActorBase* collider) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		float _timeLeft;
	};
}
