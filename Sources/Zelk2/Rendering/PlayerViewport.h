#pragma once

// The view of one local player. This is its least form: which actor it follows, the ambient light
// it shows, and a camera centred on its actor that covers the view's size; the camera's easing,
// its passes and drawing come with the player viewports' own work.

#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::Actors
{
	class ActorBase;
}

namespace Zelk2::Rendering
{
	/** Owned by the level, one per local player; main thread. */
	class PlayerViewport
	{
	public:
		PlayerViewport(LevelHandler* levelHandler, Actors::ActorBase* targetActor);
		~PlayerViewport();

		PlayerViewport(const PlayerViewport&) = delete;
		PlayerViewport& operator=(const PlayerViewport&) = delete;

		Actors::ActorBase* GetTargetActor() const noexcept
		{
			return _targetActor;
		}
		/** The actor the view follows; null for a view without one. */
		void SetTargetActor(Actors::ActorBase* targetActor) noexcept
		{
			_targetActor = targetActor;
		}

		/** One camera step, once per frame from the level's end of frame; the least form centres on its actor. */
		void UpdateCamera(float timeMult);
		/** The level pixels the view showed when it was last drawn: its camera centre and its size. */
		Vorn::Rectf GetCullingRect() const noexcept;

		/** The camera's centre in level pixels. */
		Vorn::Vector2f _focus;
		/** The size of the view's picture in pixels; the level sets it when the window's size changes. */
		Vorn::Vector2i _size;
		/** The brightness the view shows now, 0 to 1. */
		float _ambientLight;
		/** The brightness the view fades towards. */
		float _ambientLightTarget;

	private:
		/** Read once the view draws its level. */
		[[maybe_unused]] LevelHandler* _levelHandler;
		Actors::ActorBase* _targetActor;
	};
}
