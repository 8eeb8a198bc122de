#include "Zelk2/Actors/Enemies/Fencer.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Fencer"};
	}

	void Fencer::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
