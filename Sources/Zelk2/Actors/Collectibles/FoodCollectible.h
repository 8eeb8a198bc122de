#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors
{
	struct KindMetadata;
}

namespace Zelk2::Actors::Collectibles
{
	/** Food of a kind (parameter 0, 1 to 36) towards a sugar rush every hundred. */
	class FoodCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FoodCollectible, CollectibleBase)

		/** What the food shows and plays, named once: the look of each kind, and the player's sounds. */
		struct Assets
		{
			static const KindMetadata Kinds[36];
			static constexpr AnimState Shown = AnimState(0);
			static constexpr const char* PickupFood = "PickupFood";
			static constexpr const char* PickupDrink = "PickupDrink";
		};
		/** Food eaten for a sugar rush, and how long it lasts. */
		static constexpr std::int32_t SugarRushFood = 100;
		static constexpr float SugarRushFrames = 1300.0f;

		FoodCollectible();
		~FoodCollectible() override;

		/** Requests the look of parameter byte 0's kind; nothing for another value. */
		static void Preload(const ActorActivationDetails& details);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;

		/** Kinds 17 to 19 are drinks. */
		bool _isDrink;
	};
}
