#pragma once

// The steady light (event type 43): an invisible actor that only places one light in the level for
// the lighting pass.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Lighting
{
	/**
		Made by the spawner with intensity and brightness (of 255) in parameter bytes 0 and 1 and the
		near and far radius as little-endian uint16 in bytes 2-3 and 4-5. Main thread.
	*/
	class StaticLight : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::StaticLight, ActorBase)

		StaticLight();
		~StaticLight() override;

		/** It needs no metadata. */
		static void Preload(const ActorActivationDetails& details);

		/** Out of the collision pass and the broad phase, neither falling nor freezing. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The light stays where it was placed: no movement step. */
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		float _intensity;
		float _brightness;
		float _radiusNear;
		float _radiusFar;
	};
}
