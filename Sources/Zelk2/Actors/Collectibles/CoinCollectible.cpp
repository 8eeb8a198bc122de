#include "Zelk2/Actors/Collectibles/CoinCollectible.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/Coins"};
	}

	void CoinCollectible::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
