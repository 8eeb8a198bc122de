#include "Zelk2/Actors/Bosses/Uterus.h"

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Uterus", "Enemy/Crab"};
	}

	void Uterus::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
