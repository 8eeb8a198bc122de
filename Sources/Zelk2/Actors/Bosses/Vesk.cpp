#include "Zelk2/Actors/Bosses/Vesk.h"

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Vesk"};
	}

	void Vesk::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
