#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** A faster Blaster, up to nine of them; shown in the first player's character and colours. */
	class FastFireCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FastFireCollectible, CollectibleBase)

		/** What the pick-up shows and plays, named once: the look of each character, Zelk's for any other. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/FastFireZelk", "Collectible/FastFireBrix",
				"Collectible/FastFireIvra"};
			static constexpr AnimState Shown = AnimState(0);
			static constexpr ContentState States[] = {{"Shown", Shown}};
			static constexpr ContentTable Table{.Owner = "FastFireCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** The Blaster's upgrade byte grows by this much per pick-up; above the limit it is refused. */
		static constexpr std::uint8_t UpgradeStep = 2;
		static constexpr std::uint8_t UpgradeLimit = 17;

		FastFireCollectible();
		/** Gives the palette slot back. */
		~FastFireCollectible() override;

		/** Nothing: the look depends on the first player. */
		static void Preload(const ActorActivationDetails& details);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;

		/** The content resolver's palette slot (row × 256) with the player's colours; -1 for none. */
		std::int32_t _paletteSlot;
	};
}
