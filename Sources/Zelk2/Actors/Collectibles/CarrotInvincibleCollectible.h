/*
 * Declares a pick-up whose whole effect lies in OnCollect(), which reads the player's remaining
 * time before setting the new one. It holds no fields beyond the base's, so the inherited
 * serialization covers it, and activation takes its look from the single path in Content.
 */
#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** 1800 frames of invulnerability, never shortening a longer one. */
	class CarrotInvincibleCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::CarrotInvincibleCollectible, CollectibleBase)

		/** What the pick-up shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/CarrotInvincible"};
			static constexpr AnimState Shown = AnimState(0);
			static constexpr ContentState States[] = {{"Shown", Shown}};
			static constexpr ContentTable Table{.Owner = "CarrotInvincibleCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};

		CarrotInvincibleCollectible();
		~CarrotInvincibleCollectible() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;
	};
}
