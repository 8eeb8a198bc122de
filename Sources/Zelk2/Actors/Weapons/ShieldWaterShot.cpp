/*
 * Sets up a water shot's flags, life and strength on activation and has it count as a Blaster's.
 */
#include "Zelk2/Actors/Weapons/ShieldWaterShot.h"

namespace Zelk2::Actors::Weapons
{
	void ShieldWaterShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	bool ShieldWaterShot::OnActivated(const ActorActivationDetails& details)
	{
		// The event parameter is not read: a shield's shot is never upgraded.
		static_cast<void>(details);
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Content::MetadataPath);
		// At a timeMult of 1 the 35th update brings this to 0, which already ends the shot.
		_timeLeft = 35.0f;
		_strength = 2;
		SetAnimation(Content::Normal);
		SetAdditiveBlending();
		return true;
	}

	WeaponType ShieldWaterShot::GetWeaponType()
	{
		return WeaponType::Blaster;
	}
}
