#include "Zelk2/Actors/Bosses/Ombo.h"

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Ombo"};
	}

	void Ombo::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
