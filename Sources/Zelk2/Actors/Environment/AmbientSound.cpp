#include "Zelk2/Actors/Environment/AmbientSound.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Common/AmbientSound"};
	}

	void AmbientSound::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
