#include "Zelk2/Actors/Bosses/TurtleBoss.h"

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/TurtleBoss", "Boss/TurtleBossShell"};
	}

	void TurtleBoss::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
