/*
 * Sets up a pick-up worth 2000 points that gives the player one life.
 */
#include "Zelk2/Actors/Collectibles/OneUpCollectible.h"

#include "Zelk2/Actors/Player/Player.h"

namespace Zelk2::Actors::Collectibles
{
	OneUpCollectible::OneUpCollectible() = default;

	OneUpCollectible::~OneUpCollectible() = default;

	bool OneUpCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		_scoreValue = 2000;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Shown);
		return true;
	}

	void OneUpCollectible::OnCollect(Player* player)
	{
		// When AddLives returns false, the base collection is skipped too.
		if (player->AddLives(1)) {
			CollectibleBase::OnCollect(player);
		}
	}
}
