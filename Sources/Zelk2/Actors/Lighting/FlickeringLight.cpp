#include "Zelk2/Actors/Lighting/FlickeringLight.h"

namespace Zelk2::Actors::Lighting
{
	void FlickeringLight::Preload(const ActorActivationDetails& details)
	{
		// It draws itself without metadata.
		static_cast<void>(details);
	}
}
