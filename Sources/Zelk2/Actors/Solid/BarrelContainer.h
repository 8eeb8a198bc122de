#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A barrel holding the event its parameters name (event type 121); only Reforged shots of Seeker, RF, Pepper and Electro break it. */
	class BarrelContainer : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BarrelContainer, GenericContainer)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer"};
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			static constexpr ContentTable Table{.Owner = "BarrelContainer", .Base = &GenericContainer::Content::BarrelTable, .MetadataPaths = MetadataPaths, .States = States};
		};

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
