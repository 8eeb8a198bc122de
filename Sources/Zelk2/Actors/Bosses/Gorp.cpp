#include "Zelk2/Actors/Bosses/Gorp.h"

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Gorp"};
	}

	void Gorp::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
