#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"
#include "Zelk2/Actors/WeaponType.h"

namespace Zelk2::Actors::Collectibles
{
	/** Three shots of the weapon of parameter 0 (1 to 9); other values have no look and are never taken. */
	class AmmoCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::AmmoCollectible, CollectibleBase)

		/** What the pick-up shows, named once: the look by weapon and each weapon's own metadata. */
		struct Content
		{
			static constexpr KindMetadata Looks[] = {{1, "Collectible/AmmoBouncer"}, {2, "Collectible/AmmoFreezer"}, {3, "Collectible/AmmoSeeker"},
				{4, "Collectible/AmmoRF"}, {5, "Collectible/AmmoToaster"}, {6, "Collectible/AmmoTNT"}, {7, "Collectible/AmmoPepper"},
				{8, "Collectible/AmmoElectro"}, {9, "Collectible/AmmoThunderbolt"}};
			/** The shots' own files (their classes' tables name what they hold), preloaded with the look. */
			static constexpr KindMetadata Weapons[] = {{1, "Weapon/Bouncer"}, {2, "Weapon/Freezer"}, {3, "Weapon/Seeker"}, {4, "Weapon/RF"},
				{5, "Weapon/Toaster"}, {6, "Weapon/TNT"}, {7, "Weapon/Pepper"}, {8, "Weapon/Electro"}, {9, "Weapon/Thunderbolt"}};
			static constexpr AnimState Plain = AnimState(0);
			static constexpr AnimState PoweredUp = AnimState(1);
			static constexpr ContentState States[] = {{"Plain", Plain}, {"PoweredUp", PoweredUp}};
			static constexpr ContentTable Table{.Owner = "AmmoCollectible", .KindPaths = Looks, .States = States};
		};
		static constexpr std::int16_t Shots = 3;

		AmmoCollectible();
		~AmmoCollectible() override;

		/** Requests the look and the weapon's metadata of parameter byte 0; nothing for another value. */
		static void Preload(const ActorActivationDetails& details);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;

		/** The weapon, as parameter byte 0 gave it (any value). */
		std::uint8_t _weapon;
	};
}
