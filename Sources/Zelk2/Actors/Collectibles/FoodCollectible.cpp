#include "Zelk2/Actors/Collectibles/FoodCollectible.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Collectibles
{
	const KindMetadata FoodCollectible::Assets::Kinds[36] = {{1, "Collectible/FoodApple"}, {2, "Collectible/FoodBanana"},
		{3, "Collectible/FoodCherry"}, {4, "Collectible/FoodOrange"}, {5, "Collectible/FoodPear"}, {6, "Collectible/FoodPretzel"},
		{7, "Collectible/FoodStrawberry"}, {8, "Collectible/FoodLemon"}, {9, "Collectible/FoodLime"}, {10, "Collectible/FoodThing"},
		{11, "Collectible/FoodWaterMelon"}, {12, "Collectible/FoodPeach"}, {13, "Collectible/FoodGrapes"}, {14, "Collectible/FoodLettuce"},
		{15, "Collectible/FoodEggplant"}, {16, "Collectible/FoodCucumber"}, {17, "Collectible/FoodPepsi"}, {18, "Collectible/FoodCoke"},
		{19, "Collectible/FoodMilk"}, {20, "Collectible/FoodPie"}, {21, "Collectible/FoodCake"}, {22, "Collectible/FoodDonut"},
		{23, "Collectible/FoodCupcake"}, {24, "Collectible/FoodChips"}, {25, "Collectible/FoodCandy"}, {26, "Collectible/FoodChocolate"},
		{27, "Collectible/FoodIceCream"}, {28, "Collectible/FoodBurger"}, {29, "Collectible/FoodPizza"}, {30, "Collectible/FoodFries"},
		{31, "Collectible/FoodChickenLeg"}, {32, "Collectible/FoodSandwich"}, {33, "Collectible/FoodTaco"}, {34, "Collectible/FoodHotDog"},
		{35, "Collectible/FoodHam"}, {36, "Collectible/FoodCheese"}};

	namespace
	{
		constexpr std::int32_t Score = 50;
		constexpr std::uint8_t FirstDrink = 17;
		constexpr std::uint8_t LastDrink = 19;
	}

	FoodCollectible::FoodCollectible() : _isDrink(false) {}

	FoodCollectible::~FoodCollectible() = default;

	void FoodCollectible::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Assets::Kinds, {});
	}

	bool FoodCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		const std::uint8_t kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		_scoreValue = Score;
		_isDrink = (kind >= FirstDrink && kind <= LastDrink);
		// A kind without a look is created all the same, without graphics.
		const Haxel::Containers::StringView path = FindKindMetadata(Assets::Kinds, kind, {});
		if (!path.empty()) {
			RequestMetadata(path);
			SetAnimation(Assets::Shown);
		}
		SetCheckerboardFacing();
		return true;
	}

	void FoodCollectible::OnCollect(Player* player)
	{
		player->PlaySfx(_isDrink ? Assets::PickupDrink : Assets::PickupFood);
		std::int32_t& eaten = player->_inventory.foodEaten;
		if (eaten < INT32_MAX) {
			eaten++;
		}
		if (eaten >= SugarRushFood && _level != nullptr && _level->IsSugarRushAllowed()) {
			eaten %= SugarRushFood;
			const bool wasRunning = (player->_sugarRushLeft > 0.0f);
			player->_sugarRushLeft = SugarRushFrames;
			if (!wasRunning) {
				player->_renderer.SetRendererType(RendererType::PartialWhiteMask);
				// A pending outline switch would undo the effect.
				player->_outlineRequest = 0;
				_level->ActivateSugarRush(player);
			}
		}
		CollectibleBase::OnCollect(player);
	}
}
