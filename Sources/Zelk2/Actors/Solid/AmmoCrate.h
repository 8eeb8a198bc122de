#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A crate of ammunition (event type 122): five pickups of the weapon p[0], or random ammunition when p[0] is 0. */
	class AmmoCrate : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::AmmoCrate, GenericContainer)

		/** Requests the look of the weapon p[0] (1 to 8), else the generic crate. */
		static void Preload(const ActorActivationDetails& details);

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
