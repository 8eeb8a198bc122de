#pragma once

// Vesk's spat fireball: it flies straight down and forwards and bursts against a wall, a floor or a
// ceiling.

#include "Zelk2/Actors/Bosses/Vesk.h"

namespace Zelk2::Actors::Bosses
{
	/**
		Made by Vesk's spit with parameter byte 0 = 1 when flying left. The type query answers only as an
		enemy. Invulnerable and never frozen. Main thread.
	*/
	class Vesk::Fireball : public Enemies::EnemyBase
	{
	public:
		static constexpr float SpeedX = 5.0f;
		static constexpr float SpeedY = 3.5f;
		static constexpr std::int32_t PerishExplosion = 4;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** 6 × 6. */
		void OnUpdateHitbox() override;
		void OnHitWall(float timeMult) override;
		void OnHitFloor(float timeMult) override;
		void OnHitCeiling(float timeMult) override;
		/** The burst with "Flap". */
		bool OnPerish(ActorBase* collider) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

	private:
		/** The end against a tile; once, however many sides the step hit. */
		void Burst();
	};
}
