#pragma once

// Tharn's fireball: it flies through walls at a constant speed, turning towards the nearest living
// player, and bursts on touching a player or after 90 frames.

#include "Zelk2/Actors/Bosses/Tharn.h"

namespace Zelk2::Actors::Bosses
{
	/**
		Made by Tharn's throw with parameter bytes {look, 1 when flying left}; an ordinary enemy the
		level may drop when no player is near. Invulnerable, never frozen, never aimed at. Main thread.
	*/
	class Tharn::Fireball : public Enemies::EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TharnFireball, EnemyBase)

		/** Frames of flight. */
		static constexpr float Lifetime = 90.0f;
		static constexpr float Speed = 4.0f;
		/** How strongly each frame turns it towards the player, against its speed of 4. */
		static constexpr float Homing = 0.4f;
		/** The explosion it ends in. */
		static constexpr std::int32_t PerishExplosion = 12;

		Fireball();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Moves without any test, counts down, then homes and turns its picture along its flight. */
		void OnUpdate(float timeMult) override;
		/** 18 × 18. */
		void OnUpdateHitbox() override;
		/** Bursts on a player, whose own handler then hurts it; the freezing rules apply while it is freezable. Never handled. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnPerish(ActorBase* collider) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		/** Frames of flight left. */
		float _timeLeft;
	};
}
