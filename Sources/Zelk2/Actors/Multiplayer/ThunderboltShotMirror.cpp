#include "Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h"

namespace Zelk2::Actors::Multiplayer
{
	ThunderboltShotMirror::ThunderboltShotMirror() = default;

	ThunderboltShotMirror::~ThunderboltShotMirror() = default;

	void ThunderboltShotMirror::OnUpdate(float timeMult)
	{
		RemoteActor::OnUpdate(timeMult);
	}

	void ThunderboltShotMirror::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		RemoteActor::OnEmitLights(lights);
	}

	void ThunderboltShotMirror::SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
		float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode)
	{
		RemoteActor::SyncWithServer(flags, stateBits, metadataPath, animation, rotation, scaleX, scaleY, rendererType, blendingMode);
	}
}
