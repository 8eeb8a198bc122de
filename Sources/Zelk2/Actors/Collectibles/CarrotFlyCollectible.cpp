/*
 * Switches the touching player to the copter modifier and scores 500. If SetModifier() refuses,
 * OnCollect() returns before the base's collection step, so nothing is scored and the pick-up
 * stays for a later touch.
 */
#include "Zelk2/Actors/Collectibles/CarrotFlyCollectible.h"

#include "Zelk2/Actors/Player/Player.h"

namespace Zelk2::Actors::Collectibles
{
	CarrotFlyCollectible::CarrotFlyCollectible() = default;

	CarrotFlyCollectible::~CarrotFlyCollectible() = default;

	bool CarrotFlyCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		_scoreValue = 500;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Shown);
		SetCheckerboardFacing();
		return true;
	}

	void CarrotFlyCollectible::OnCollect(Player* player)
	{
		// With the copter on already it is taken for its score only.
		if (player->_activeModifier != Player::Modifier::Copter && !player->SetModifier(Player::Modifier::Copter)) {
			return;
		}
		CollectibleBase::OnCollect(player);
	}
}
