#include "Zelk2/Actors/Collectibles/OneUpCollectible.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/OneUp"};
	}

	void OneUpCollectible::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
