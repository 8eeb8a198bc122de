#include "Zelk2/Actors/Enemies/SuckerFloat.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/SuckerFloat", "Enemy/Sucker"};
	}

	void SuckerFloat::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
