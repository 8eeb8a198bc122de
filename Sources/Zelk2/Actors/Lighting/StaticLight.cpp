#include "Zelk2/Actors/Lighting/StaticLight.h"

namespace Zelk2::Actors::Lighting
{
	void StaticLight::Preload(const ActorActivationDetails& details)
	{
		// It draws itself without metadata.
		static_cast<void>(details);
	}
}
