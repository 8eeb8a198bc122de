#pragma once

// The pulsating light (event type 44): an invisible actor whose light breathes, its radius swinging
// about a base; lights of the same speed keep step with the level clock wherever and whenever they
// were made.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Lighting
{
	/**
		Made by the spawner with intensity and brightness (of 255) in parameter bytes 0 and 1, the base
		near radius, its swing and the ring's width as little-endian uint16 in bytes 2-3, 4-5 and 6-7, the
		speed in byte 8 (× 0.0072 a frame) and the phase in byte 9 (× pi / 2). Main thread.
	*/
	class PulsatingLight : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PulsatingLight, ActorBase)

		/** The phase a frame per unit of parameter byte 8. */
		static constexpr float SpeedUnit = 0.0072f;

		PulsatingLight();
		~PulsatingLight() override;

		/** It needs no metadata. */
		static void Preload(const ActorActivationDetails& details);

		/** Out of the collision pass and the broad phase; the phase starts where the level clock has it. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The phase moves on; the light stays where it was placed. */
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		float _intensity;
		float _brightness;
		float _radiusNear;
		float _amplitude;
		float _ringWidth;
		float _speed;
		float _phase;
	};
}
