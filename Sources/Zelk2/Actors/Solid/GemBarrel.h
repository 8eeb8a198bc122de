#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A barrel of gems (event type 125): p[i] gems of kind i; Seeker, RF, Pepper and Electro shots break it in both rule sets. */
	class GemBarrel : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::GemBarrel, GenericContainer)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer", "Collectible/Gems"};
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			/** Its own file only: the gems it holds are the pick-ups' own. */
			static constexpr ContentTable Table{.Owner = "GemBarrel", .Base = &GenericContainer::Content::BarrelTable, .MetadataPaths = {MetadataPaths, 1}, .States = States};
		};

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
