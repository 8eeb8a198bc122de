#include "Zelk2/Actors/Environment/PinballBumper.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/PinballBumper"};
	}

	void PinballBumper::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
