#include "Zelk2/Actors/Environment/SpikeBall.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"MovingPlatform/SpikeBall"};
	}

	void SpikeBall::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
