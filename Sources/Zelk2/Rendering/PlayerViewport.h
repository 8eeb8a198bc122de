#pragma once

// The view of one local player. This is its least form: which actor it follows and the ambient
// light it shows; the camera, its passes and drawing come with the player viewports' own work.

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
