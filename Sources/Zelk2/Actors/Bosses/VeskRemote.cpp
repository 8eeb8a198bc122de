#include "Zelk2/Actors/Bosses/VeskRemote.h"

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/VeskRemote"};
	}

	void VeskRemote::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
