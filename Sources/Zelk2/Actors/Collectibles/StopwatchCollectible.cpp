/*
 * Sets up a pick-up with no score of its own that lengthens the player's shield.
 */
#include "Zelk2/Actors/Collectibles/StopwatchCollectible.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr float ShieldFrames = 600.0f;
	}

	StopwatchCollectible::StopwatchCollectible() = default;

	StopwatchCollectible::~StopwatchCollectible() = default;

	bool StopwatchCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		_scoreValue = 0;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Shown);
		SetCheckerboardFacing();
		return true;
	}

	// IncreaseShieldTime is tried first in either mode. If it returns false, Reforged gameplay, or
	// having no level, leaves the pick-up uncollected.
	void StopwatchCollectible::OnCollect(Player* player)
	{
		// Legacy gameplay takes it without a shield too, for nothing.
		if (player->IncreaseShieldTime(ShieldFrames) || (_level != nullptr && !_level->IsReforged())) {
			CollectibleBase::OnCollect(player);
		}
	}
}
