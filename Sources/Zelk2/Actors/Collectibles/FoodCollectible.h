#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** Food of a kind (parameter 0, 1 to 36) towards a sugar rush every hundred. */
	class FoodCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FoodCollectible, CollectibleBase)

		/** What the food shows and plays, named once: the look of each kind, and the player's sounds. */
		struct Content
		{
			static constexpr KindMetadata Kinds[] = {{1, "Collectible/FoodApple"}, {2, "Collectible/FoodBanana"},
				{3, "Collectible/FoodCherry"}, {4, "Collectible/FoodOrange"}, {5, "Collectible/FoodPear"}, {6, "Collectible/FoodPretzel"},
				{7, "Collectible/FoodStrawberry"}, {8, "Collectible/FoodLemon"}, {9, "Collectible/FoodLime"}, {10, "Collectible/FoodThing"},
				{11, "Collectible/FoodWaterMelon"}, {12, "Collectible/FoodPeach"}, {13, "Collectible/FoodGrapes"}, {14, "Collectible/FoodLettuce"},
				{15, "Collectible/FoodEggplant"}, {16, "Collectible/FoodCucumber"}, {17, "Collectible/FoodPepsi"}, {18, "Collectible/FoodCoke"},
				{19, "Collectible/FoodMilk"}, {20, "Collectible/FoodPie"}, {21, "Collectible/FoodCake"}, {22, "Collectible/FoodDonut"},
				{23, "Collectible/FoodCupcake"}, {24, "Collectible/FoodChips"}, {25, "Collectible/FoodCandy"}, {26, "Collectible/FoodChocolate"},
				{27, "Collectible/FoodIceCream"}, {28, "Collectible/FoodBurger"}, {29, "Collectible/FoodPizza"}, {30, "Collectible/FoodFries"},
				{31, "Collectible/FoodChickenLeg"}, {32, "Collectible/FoodSandwich"}, {33, "Collectible/FoodTaco"}, {34, "Collectible/FoodHotDog"},
				{35, "Collectible/FoodHam"}, {36, "Collectible/FoodCheese"}};
			static constexpr AnimState Shown = AnimState(0);
			static constexpr ContentState States[] = {{"Shown", Shown}};
			static constexpr ContentTable Table{.Owner = "FoodCollectible", .KindPaths = Kinds, .States = States};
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
