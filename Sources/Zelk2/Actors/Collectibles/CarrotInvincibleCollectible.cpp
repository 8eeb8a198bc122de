#include "Zelk2/Actors/Collectibles/CarrotInvincibleCollectible.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/CarrotInvincible"};
	}

	void CarrotInvincibleCollectible::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
