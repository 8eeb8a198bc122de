#include "Zelk2/Actors/Collectibles/CarrotFlyCollectible.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/CarrotFly"};
	}

	void CarrotFlyCollectible::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
