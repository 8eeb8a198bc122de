#include "Zelk2/Actors/Environment/Bridge.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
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
	}

	void Bridge::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 2, MetadataPaths, FallbackPath);
	}
}
