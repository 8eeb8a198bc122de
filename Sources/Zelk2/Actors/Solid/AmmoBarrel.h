#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A barrel of ammunition (event type 123): five pickups of the weapon p[0], or random ammunition when p[0] is 0. */
	class AmmoBarrel : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::AmmoBarrel, GenericContainer)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer"};
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			static constexpr ContentTable Table{.Owner = "AmmoBarrel", .Base = &GenericContainer::Content::BarrelTable, .MetadataPaths = MetadataPaths, .States = States};
		};

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
