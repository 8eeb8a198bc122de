#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A crate holding the event its parameters name (event type 120). */
	class CrateContainer : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::CrateContainer, GenericContainer)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Crate/Generic"};
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			static constexpr ContentTable Table{.Owner = "CrateContainer", .Base = &GenericContainer::Content::CrateTable, .MetadataPaths = MetadataPaths, .States = States};
		};

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
