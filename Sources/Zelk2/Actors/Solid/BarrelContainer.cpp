#include "Zelk2/Actors/Solid/BarrelContainer.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer"};
	}

	void BarrelContainer::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
