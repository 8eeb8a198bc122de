#pragma once

#include "Zelk2/Actors/Multiplayer/RemoteActor.h"

namespace Zelk2::Actors::Multiplayer
{
	/** The mirror of an Electro shot: its particles every frame from the second on, and a growing light. */
	class ElectroShotMirror : public RemoteActor
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ElectroShotMirror, RemoteActor)

		ElectroShotMirror();
		~ElectroShotMirror() override;

		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
			float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode) override;

		bool _upgraded = false;
		float _age = 0.0f;
		float _particleTimer = 2.0f;
	};
}
