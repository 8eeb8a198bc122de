#pragma once

// The actor of the actor core's scene and of its benchmark: the actor base's defaults with one
// animation of "Test/Scene" when parameter byte 0 is set, and a dying that leaves the debris its
// collider chooses, an explosion and a pulse of light, as the enemies' dying will. No test
// framework here.

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Explosion.h>

#include <cmath>

namespace ActorScene
{
	class SceneActor : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			if (details.EventParams != nullptr && details.EventParams[0] != 0) {
				RequestMetadata("Test/Scene");
				SetAnimation(Zelk2::AnimState(1));
			}
			return true;
		}

		bool OnPerish(ActorBase* collider) override
		{
			CreatePerishDebris(collider);
			const Vorn::Vector3i at(std::int32_t(std::floor(_position.X)), std::int32_t(std::floor(_position.Y)), std::int32_t(_renderer.GetLayer()) + 2);
			Zelk2::Actors::Explosion::Create(_level, at, 1, 1.0f);
			Zelk2::Actors::Explosion::Create(_level, at, Zelk2::Actors::Explosion::PulseLight, 1.0f);
			return ActorBase::OnPerish(collider);
		}
	};
}
