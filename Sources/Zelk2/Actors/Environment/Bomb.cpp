#include "Zelk2/Actors/Environment/Bomb.h"

#include "Vorn/Base/Random.h"

namespace Zelk2::Actors::Environment
{
	Bomb::Bomb() : _timeLeft(Vorn::Random().NextFloatRange(40.0f, 90.0f)) {}

	void Bomb::Preload(const ActorActivationDetails& details)
	{
		// Its looks are chosen by parameter byte 0; the table comes with the class's behaviour.
		static_cast<void>(details);
	}
}
