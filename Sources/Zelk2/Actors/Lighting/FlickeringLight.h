#pragma once

// The flickering light (event type 45): an invisible actor whose light wavers like a fire, with 16
// small glows around it that fade in and out and come back elsewhere.

#include "Shared/Containers/SmallVector.h"
#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Lighting
{
	/**
		Made by the spawner with intensity and brightness (of 255) in parameter bytes 0 and 1 and the
		near and far radius as little-endian uint16 in bytes 2-3 and 4-5. Main thread.
	*/
	class FlickeringLight : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FlickeringLight, ActorBase)

		/** One of the small glows around the light. */
		struct SubLight
		{
			Vorn::Vector2f Pos;
			float Radius;
			/** 0 when it appears, 1 when it is gone. */
			float Life;
		};
		static constexpr std::int32_t SubLightCount = 16;
		/** The strength the light starts at. */
		static constexpr float StartFlicker = 0.6f;

		FlickeringLight();
		~FlickeringLight() override;

		/** It needs no metadata. */
		static void Preload(const ActorActivationDetails& details);

		/** Out of the collision pass and the broad phase; the glows start spread over their lives. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The strength wavers towards a random value; the glows age and are born again elsewhere. */
		void OnUpdate(float timeMult) override;
		/** The light and each glow: 17 lights. */
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		float _intensity;
		float _brightness;
		float _radiusNear;
		float _radiusFar;
		float _flicker;
		Haxel::Containers::SmallVector<SubLight, SubLightCount> _subLights;

	private:
		/** A new size and place for `light`, somewhere within the light's reach. */
		void PlaceSubLight(SubLight& light);
	};
}
