/*
 * Adds coins to the player's inventory, tells the level about the change and then lets the base
 * score and remove the coin. Parameter byte 0 sets both the worth and the animation state at
 * activation.
 */
#include "Zelk2/Actors/Collectibles/CoinCollectible.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <climits>

namespace Zelk2::Actors::Collectibles
{
	CoinCollectible::CoinCollectible() : _coinValue(0) {}

	CoinCollectible::~CoinCollectible() = default;

	bool CoinCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		const std::uint8_t kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		const bool silver = (kind == Content::SilverKind);
		_scoreValue = (silver ? 1000 : 500);
		_coinValue = (silver ? 5 : 1);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(AnimState(kind));
		SetCheckerboardFacing();
		return true;
	}

	void CoinCollectible::OnCollect(Player* player)
	{
		const std::int32_t previous = player->_inventory.coins;
		// The room left is compared first because the sum itself could overflow: with 5 coins to
		// add, a count of INT_MAX - 3 becomes INT_MAX.
		player->_inventory.coins = (previous > INT_MAX - _coinValue ? INT_MAX : previous + _coinValue);
		if (_level != nullptr) {
			_level->HandlePlayerCoins(player, previous, player->_inventory.coins);
		}
		player->PlaySfx(PlayerSounds::PickupCoin);
		CollectibleBase::OnCollect(player);
	}
}
