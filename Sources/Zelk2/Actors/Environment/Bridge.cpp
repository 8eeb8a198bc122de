#include "Zelk2/Actors/Environment/Bridge.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		struct KindMetadata
		{
			std::uint8_t Kind;
			Haxel::Containers::StringView Path;
		};

		/** The look of each bridge kind (parameter byte 2); every other kind is a rope bridge. */
		constexpr KindMetadata MetadataPaths[] = {
			{1, "Bridge/Stone"},
			{2, "Bridge/Vine"},
			{3, "Bridge/StoneRed"},
			{4, "Bridge/Log"},
			{5, "Bridge/Gem"},
			{6, "Bridge/Lab"},
		};
		constexpr Haxel::Containers::StringView FallbackPath = "Bridge/Rope";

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

	void Bridge::Preload(const ActorActivationDetails& details)
	{
		if (details.EventParams == nullptr) {
			return;
		}
		const Haxel::Containers::StringView path = metadataPathOf(details.EventParams[2]);
		if (!path.empty()) {
			PreloadMetadata(path);
		}
	}
}
