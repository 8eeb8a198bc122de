#pragma once

#include "Zelk2/Actors/Multiplayer/RemoteActor.h"

namespace Zelk2::Actors::Multiplayer
{
	/** The mirror of a Thunderbolt shot: the beam's sparks while it flashes, and its lights all its life. */
	class ThunderboltShotMirror : public RemoteActor
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ThunderboltShotMirror, RemoteActor)

		ThunderboltShotMirror();
		~ThunderboltShotMirror() override;

		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
			float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode) override;

		/** The beam from the shot along its rotation, 140 pixels (backwards for a shot facing left). */
		void GetBeam(Vorn::Vector2f& start, Vorn::Vector2f& end) const noexcept;

		/** The beam's age: sparks fly while it is below pi. */
		float _beamPhase = 0.0f;
		bool _upgraded = false;
	};
}
