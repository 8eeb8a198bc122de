#include "Zelk2/Actors/Enemies/Rapier.h"

#include "Vorn/Base/Random.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Rapier"};
	}

	Rapier::Rapier() : _noiseTime(Vorn::Random().NextFloatRange(200.0f, 400.0f)) {}

	void Rapier::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}
}
