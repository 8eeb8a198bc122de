#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** A gold coin (1 coin, 500 points) or, with parameter 1, a silver coin (5 coins, 1000 points). */
	class CoinCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::CoinCollectible, CollectibleBase)

		/** What the pick-up shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/Coins"};
			/** The animation state is parameter byte 0 itself; this is the silver coin's. */
			static constexpr std::uint8_t SilverKind = 1;
			static constexpr ContentState States[] = {{"Gold", AnimState(0)}, {"Silver", AnimState(SilverKind)}};
			static constexpr ContentTable Table{.Owner = "CoinCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};

		CoinCollectible();
		~CoinCollectible() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;

		/** Coins given: 1 or 5. */
		std::int32_t _coinValue;
	};
}
