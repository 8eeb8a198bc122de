/*
 * Counts food towards a sugar rush and plays a sound that depends on whether the kind is a drink.
 * Activation derives the look and the drink flag from parameter byte 0; collection has no refusal,
 * so it ends in the base's score and removal.
 */
#include "Zelk2/Actors/Collectibles/FoodCollectible.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Collectibles
{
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
		PreloadKindMetadata(details, 0, Content::Kinds, {});
	}

	bool FoodCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		const std::uint8_t kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		_scoreValue = Score;
		_isDrink = (kind >= FirstDrink && kind <= LastDrink);
		// A kind without a look is created all the same, without graphics.
		const Haxel::Containers::StringView path = FindKindMetadata(Content::Kinds, kind, {});
		if (!path.empty()) {
			RequestMetadata(path);
			SetAnimation(Content::Shown);
		}
		SetCheckerboardFacing();
		return true;
	}

	void FoodCollectible::OnCollect(Player* player)
	{
		player->PlaySfx(_isDrink ? PlayerSounds::PickupDrink : PlayerSounds::PickupFood);
		std::int32_t& eaten = player->_inventory.foodEaten;
		// The count stops at its maximum, since a signed overflow would be undefined.
		if (eaten < INT32_MAX) {
			eaten++;
		}
		// The count keeps growing while the level allows no rush. If it then stands at 251, one
		// rush starts and 51 remain; the skipped hundreds give no extra rushes.
		if (eaten >= SugarRushFood && _level != nullptr && _level->IsSugarRushAllowed()) {
			eaten %= SugarRushFood;
			player->StartSugarRush(SugarRushFrames);
		}
		CollectibleBase::OnCollect(player);
	}
}
