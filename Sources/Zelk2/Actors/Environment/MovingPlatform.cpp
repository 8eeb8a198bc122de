#include "Zelk2/Actors/Environment/MovingPlatform.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		/** The look of each platform kind (parameter byte 0); every other kind is the fruit platform. */
		constexpr KindMetadata MetadataPaths[] = {
			{2, "MovingPlatform/Ball"},
			{3, "MovingPlatform/CarrotusGrass"},
			{4, "MovingPlatform/Lab"},
			{5, "MovingPlatform/Sonic"},
			{6, "MovingPlatform/Spike"},
			{7, "MovingPlatform/SpikeBall"},
		};
		constexpr Haxel::Containers::StringView FallbackPath = "MovingPlatform/CarrotusFruit";
	}

	void MovingPlatform::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, MetadataPaths, FallbackPath);
	}
}
