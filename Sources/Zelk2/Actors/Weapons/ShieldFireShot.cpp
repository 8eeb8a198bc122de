/*
 * Sets up a flame with fixed values, 30 frames of life and a strength of 1, drawn additively.
 */
#include "Zelk2/Actors/Weapons/ShieldFireShot.h"

namespace Zelk2::Actors::Weapons
{
	void ShieldFireShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	bool ShieldFireShot::OnActivated(const ActorActivationDetails& details)
	{
		// The event parameter is not read: a shield's shot is never upgraded.
		static_cast<void>(details);
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Content::MetadataPath);
		_timeLeft = 30.0f;
		_strength = 1;
		SetAnimation(Content::Normal);
		SetAdditiveBlending();
		return true;
	}

	WeaponType ShieldFireShot::GetWeaponType()
	{
		// Answers the Toaster although the class has its own type id, so code that asks for the
		// weapon sees a Toaster flame.
		return WeaponType::Toaster;
	}
}
