#include "Zelk2/Actors/Lighting/PulsatingLight.h"

namespace Zelk2::Actors::Lighting
{
	void PulsatingLight::Preload(const ActorActivationDetails& details)
	{
		// It draws itself without metadata.
		static_cast<void>(details);
	}
}
