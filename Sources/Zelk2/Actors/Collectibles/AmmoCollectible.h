#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"
#include "Zelk2/Actors/WeaponType.h"

namespace Zelk2::Actors
{
	struct KindMetadata;
}

namespace Zelk2::Actors::Collectibles
{
	/** Three shots of the weapon of parameter 0 (1 to 9); other values have no look and are never taken. */
	class AmmoCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::AmmoCollectible, CollectibleBase)

		/** What the pick-up shows, named once: the look by weapon and each weapon's own metadata. */
		struct Assets
		{
			static const KindMetadata Looks[9];
			static const KindMetadata Weapons[9];
			static constexpr AnimState Plain = AnimState(0);
			static constexpr AnimState PoweredUp = AnimState(1);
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
