#include "Zelk2/Actors/Enemies/Lizard.h"

namespace Zelk2::Actors::Enemies
{
	void Lizard::Preload(const ActorActivationDetails& details)
	{
		// Its looks are chosen by parameter byte 0; the table comes with the class's behaviour.
		static_cast<void>(details);
	}
}
