/*
 * Heals the player and then extends their invulnerability, in one of two strengths that activation
 * fixes from parameter byte 0. The result of AddHealth() decides whether the carrot is taken; a
 * refusal returns before the base's collection step, so the carrot stays.
 */
#include "Zelk2/Actors/Collectibles/CarrotCollectible.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr std::int32_t FullHealth = -1;
		constexpr std::int32_t InvulnerabilityType = 2;
		constexpr float NormalInvulnerability = 48.0f;
		constexpr float FullInvulnerability = 300.0f;
	}

	CarrotCollectible::CarrotCollectible() : _isFull(false) {}

	CarrotCollectible::~CarrotCollectible() = default;

	void CarrotCollectible::Preload(const ActorActivationDetails& details)
	{
		// This test must match the one in OnActivated(), or the metadata preloaded would not be
		// the one requested later.
		const bool full = (details.EventParams != nullptr && details.EventParams[0] != 0);
		PreloadMetadata(Content::MetadataPaths[full ? 1 : 0]);
	}

	bool CarrotCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		_isFull = (details.EventParams != nullptr && details.EventParams[0] != 0);
		_scoreValue = (_isFull ? 500 : 200);
		RequestMetadata(Content::MetadataPaths[_isFull ? 1 : 0]);
		SetAnimation(Content::Shown);
		SetCheckerboardFacing();
		return true;
	}

	void CarrotCollectible::OnCollect(Player* player)
	{
		if (_isFull) {
			// Reforged gameplay takes a full carrot at full health too, for its invulnerability and score.
			if (!player->AddHealth(FullHealth) && (_level == nullptr || !_level->IsReforged())) {
				return;
			}
			// In reforged gameplay this line is reached even if AddHealth() returned false;
			// otherwise only after it succeeded.
			player->ExtendInvulnerability(FullInvulnerability, InvulnerabilityType);
		} else {
			if (!player->AddHealth(1)) {
				return;
			}
			player->ExtendInvulnerability(NormalInvulnerability, InvulnerabilityType);
		}
		CollectibleBase::OnCollect(player);
	}
}
