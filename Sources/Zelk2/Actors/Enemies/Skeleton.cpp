#include "Zelk2/Actors/Enemies/Skeleton.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Skeleton"};
	}

	void Skeleton::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
