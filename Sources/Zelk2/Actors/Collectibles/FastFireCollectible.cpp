#include "Zelk2/Actors/Collectibles/FastFireCollectible.h"

namespace Zelk2::Actors::Collectibles
{
	void FastFireCollectible::Preload(const ActorActivationDetails& details)
	{
		// Its sprites depend on the player who takes it and are requested then.
		static_cast<void>(details);
	}
}
