#include "Zelk2/Actors/Enemies/Caterpillar.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Caterpillar"};
	}

	void Caterpillar::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
