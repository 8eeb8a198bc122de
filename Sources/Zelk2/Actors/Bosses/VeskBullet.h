#pragma once

// Vesk's bullet: it flies straight and level, hurting the players it passes through, and puffs out
// against a wall, a floor or a ceiling.

#include "Zelk2/Actors/Bosses/Vesk.h"

namespace Zelk2::Actors::Bosses
{
	/**
		Made by Vesk's burst with parameter byte 0 = 1 when flying left. The type query answers only as
		an enemy. Invulnerable, never frozen, never aimed at. Main thread.
	*/
	class Vesk::Bullet : public Enemies::EnemyBase
	{
	public:
		static constexpr float Speed = 8.0f;
		static constexpr std::int32_t PerishExplosion = 3;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** 6 × 6. */
		void OnUpdateHitbox() override;
		void OnHitWall(float timeMult) override;
		void OnHitFloor(float timeMult) override;
		void OnHitCeiling(float timeMult) override;
		bool OnPerish(ActorBase* collider) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

	private:
		/** "WallPoof" and the end; once, however many sides the step hit. */
		void PuffOut();
	};
}
