#include "Zelk2/Actors/Environment/Spring.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Spring"};
	}

	void Spring::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}

	Vorn::Vector2f Spring::Activate()
	{
		// Its strength, direction and cooldown come with the class's behaviour.
		return Vorn::Vector2f();
	}
}
