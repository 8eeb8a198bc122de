#include "Zelk2/Actors/Environment/PinballPaddle.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/PinballPaddle"};
	}

	void PinballPaddle::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
