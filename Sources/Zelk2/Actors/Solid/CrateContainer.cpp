#include "Zelk2/Actors/Solid/CrateContainer.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Crate/Generic"};
	}

	void CrateContainer::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
