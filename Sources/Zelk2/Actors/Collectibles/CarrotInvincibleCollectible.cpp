/*
 * Raises the player's invulnerability and scores 500. Nothing in OnCollect() refuses, so each
 * collection goes on to the base's removal.
 */
#include "Zelk2/Actors/Collectibles/CarrotInvincibleCollectible.h"

#include "Zelk2/Actors/Player/Player.h"

#include <algorithm>

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr float InvulnerableFrames = 1800.0f;
		constexpr std::int32_t InvulnerabilityType = 2;
	}

	CarrotInvincibleCollectible::CarrotInvincibleCollectible() = default;

	CarrotInvincibleCollectible::~CarrotInvincibleCollectible() = default;

	bool CarrotInvincibleCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		_scoreValue = 500;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Shown);
		SetCheckerboardFacing();
		return true;
	}

	void CarrotInvincibleCollectible::OnCollect(Player* player)
	{
		// The larger time wins and the two are not added: with 600 frames left the player gets
		// 1800, with 2500 left they keep 2500.
		player->SetInvulnerability(std::max(player->_invulnerableTime, InvulnerableFrames), InvulnerabilityType);
		CollectibleBase::OnCollect(player);
	}
}
