#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A crate of gems (event type 124): p[i] gems of kind i. */
	class GemCrate : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::GemCrate, GenericContainer)

		/** Requests the metadata the class uses. */
		static void Preload(const ActorActivationDetails& details);

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
