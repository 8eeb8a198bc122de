#include "Zelk2/Actors/Enemies/TurtleShell.h"

namespace Zelk2::Actors::Enemies
{
	void TurtleShell::Preload(const ActorActivationDetails& details)
	{
		// Its looks are chosen by parameter byte 8; the table comes with the class's behaviour.
		static_cast<void>(details);
	}
}
