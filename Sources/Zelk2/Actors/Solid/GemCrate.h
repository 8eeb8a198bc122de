#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A crate of gems (event type 124): p[i] gems of kind i. */
	class GemCrate : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::GemCrate, GenericContainer)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Crate/Generic", "Collectible/Gems"};
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			/** Its own file only: the gems it holds are the pick-ups' own. */
			static constexpr ContentTable Table{.Owner = "GemCrate", .Base = &GenericContainer::Content::CrateTable, .MetadataPaths = {MetadataPaths, 1}, .States = States};
		};

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
