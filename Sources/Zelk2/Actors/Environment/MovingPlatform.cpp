#include "Zelk2/Actors/Environment/MovingPlatform.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		struct KindMetadata
		{
			std::uint8_t Kind;
			Haxel::Containers::StringView Path;
		};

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

		Haxel::Containers::StringView metadataPathOf(std::uint8_t kind)
		{
			for (const KindMetadata& entry : MetadataPaths) {
				if (entry.Kind == kind) {
					return entry.Path;
				}
			}
			return FallbackPath;
		}
	}

	void MovingPlatform::Preload(const ActorActivationDetails& details)
	{
		if (details.EventParams == nullptr) {
			return;
		}
		const Haxel::Containers::StringView path = metadataPathOf(details.EventParams[0]);
		if (!path.empty()) {
			PreloadMetadata(path);
		}
	}
}
