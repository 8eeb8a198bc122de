#include "Zelk2/Actors/Collectibles/CarrotCollectible.h"

namespace Zelk2::Actors::Collectibles
{
	void CarrotCollectible::Preload(const ActorActivationDetails& details)
	{
		// Its looks are chosen by parameter byte 0; the table comes with the class's behaviour.
		static_cast<void>(details);
	}
}
