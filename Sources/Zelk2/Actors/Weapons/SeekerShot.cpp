/*
 * Prepares a missile whose strength, lifetime and retarget interval all depend on the upgrade
 * value in the first event parameter.
 */
#include "Zelk2/Actors/Weapons/SeekerShot.h"

namespace Zelk2::Actors::Weapons
{
	void SeekerShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	bool SeekerShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = (upgraded ? 3 : 2);
		_timeLeft = (upgraded ? 188.0f : 144.0f);
		// An upgraded missile gets the shorter interval, 6 frames against 10, besides more
		// strength and a longer life.
		_retargetInterval = (upgraded ? 6.0f : 10.0f);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		PlaySfxAtPosition(Content::Fire, 1.0f);
		return true;
	}

	WeaponType SeekerShot::GetWeaponType()
	{
		return WeaponType::Seeker;
	}
}
