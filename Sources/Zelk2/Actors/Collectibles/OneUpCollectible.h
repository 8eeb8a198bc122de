/*
 * Declares the pick-up that gives one life; it overrides activation and collection and takes the
 * rest of its behaviour from CollectibleBase.
 */
#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** One life. */
	class OneUpCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::OneUpCollectible, CollectibleBase)

		/** What the pick-up shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/OneUp"};
			/* Used both by the States table and by OnActivated, so the two cannot drift apart. */
			static constexpr AnimState Shown = AnimState(0);
			static constexpr ContentState States[] = {{"Shown", Shown}};
			static constexpr ContentTable Table{.Owner = "OneUpCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};

		OneUpCollectible();
		~OneUpCollectible() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;
	};
}
