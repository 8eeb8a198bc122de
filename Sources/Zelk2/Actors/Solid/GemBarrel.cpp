#include "Zelk2/Actors/Solid/GemBarrel.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer", "Collectible/Gems"};
	}

	void GemBarrel::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
