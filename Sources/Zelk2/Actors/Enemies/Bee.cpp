#include "Zelk2/Actors/Enemies/Bee.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Bee"};
	}

	void Bee::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
