#include "Zelk2/Rendering/PlayerViewport.h"

namespace Zelk2::Rendering
{
	PlayerViewport::PlayerViewport(LevelHandler* levelHandler, Actors::ActorBase* targetActor)
		: _ambientLight(1.0f), _ambientLightTarget(1.0f), _levelHandler(levelHandler), _targetActor(targetActor)
	{
	}

	PlayerViewport::~PlayerViewport() = default;
}
