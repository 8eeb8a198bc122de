#pragma once

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		A warp that sends a player who pays its price in coins to a warp target (event type 39). It shows
		its price and holds the warp's fields; the payment and the warp are the player's contact
		handling, which reads them. Main thread.
	*/
	class BonusWarp : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BonusWarp, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BonusWarp"};
			/** The signs with a price are the animation states of that price; every other price shows state 0. */
			static constexpr std::uint8_t PricedSigns[] = {10, 20, 50, 100};
			static constexpr AnimState UnpricedSign = AnimState(0);
			static constexpr ContentState States[] = {{"Unpriced", UnpricedSign}, {"Price10", AnimState(PricedSigns[0])}, {"Price20", AnimState(PricedSigns[1])}, {"Price50", AnimState(PricedSigns[2])}, {"Price100", AnimState(PricedSigns[3])}};
			static constexpr ContentTable Table{.Owner = "BonusWarp", .MetadataPaths = MetadataPaths, .States = States};
		};

		BonusWarp();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** 28 × 28 on the frame's base point. */
		void OnUpdateHitbox() override;

		/** The id of the warp target in the event map (parameter byte 0). */
		std::uint8_t _warpTarget;
		/** Coins needed (parameter byte 3). */
		std::uint8_t _cost;
		/** Handed to the player's warp as its warp flags (parameter byte 1 non-zero). */
		bool _warpFlags;
	};
}
