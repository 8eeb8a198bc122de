/*
 * Declares a pick-up that adds no fields to the base, so it needs no serialization of its own.
 * Activation fills in the inherited score, look and facing from Content, and collection either
 * ends in the base's removal or leaves the object as it was.
 */
#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** The copter. */
	class CarrotFlyCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::CarrotFlyCollectible, CollectibleBase)

		/** What the pick-up shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/CarrotFly"};
			static constexpr AnimState Shown = AnimState(0);
			static constexpr ContentState States[] = {{"Shown", Shown}};
			static constexpr ContentTable Table{.Owner = "CarrotFlyCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};

		CarrotFlyCollectible();
		~CarrotFlyCollectible() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;
	};
}
