#include "Zelk2/Actors/Solid/TriggerCrate.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/TriggerCrate"};
	}

	void TriggerCrate::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
