#include "Zelk2/Actors/Collectibles/GemCollectible.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/Gems"};
	}

	void GemCollectible::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
