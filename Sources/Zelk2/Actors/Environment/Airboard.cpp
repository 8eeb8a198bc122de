#include "Zelk2/Actors/Environment/Airboard.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Airboard"};
	}

	void Airboard::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
