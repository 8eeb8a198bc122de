#include "Zelk2/Actors/Solid/AmmoBarrel.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer"};
	}

	void AmmoBarrel::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
