#include "Zelk2/Actors/Multiplayer/ElectroShotMirror.h"

namespace Zelk2::Actors::Multiplayer
{
	ElectroShotMirror::ElectroShotMirror() = default;

	ElectroShotMirror::~ElectroShotMirror() = default;

	void ElectroShotMirror::OnUpdate(float timeMult)
	{
		RemoteActor::OnUpdate(timeMult);
	}

	void ElectroShotMirror::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		RemoteActor::OnEmitLights(lights);
	}

	void ElectroShotMirror::SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
		float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode)
	{
		RemoteActor::SyncWithServer(flags, stateBits, metadataPath, animation, rotation, scaleX, scaleY, rendererType, blendingMode);
	}
}
