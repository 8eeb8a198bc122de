#include "Zelk2/Rendering/PlayerViewport.h"

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Rendering
{
	PlayerViewport::PlayerViewport(LevelHandler* levelHandler, Actors::ActorBase* targetActor)
		: _ambientLight(1.0f), _ambientLightTarget(1.0f), _levelHandler(levelHandler), _targetActor(targetActor)
	{
	}

	PlayerViewport::~PlayerViewport() = default;

	void PlayerViewport::UpdateCamera(float timeMult)
	{
		static_cast<void>(timeMult);
		if (_targetActor != nullptr) {
			_focus = _targetActor->_position;
		}
	}

	Vorn::Rectf PlayerViewport::GetCullingRect() const noexcept
	{
		return Vorn::Rectf(_focus.X - float(_size.X) * 0.5f, _focus.Y - float(_size.Y) * 0.5f, float(_size.X), float(_size.Y));
	}
}
