/*
 * Sets a lightning shot's flags, life and strength when it is activated, and silences its firing
 * sound when it is destroyed.
 */
#include "Zelk2/Actors/Weapons/ShieldLightningShot.h"

#include "Vorn/Audio/AudioBufferPlayer.h"

namespace Zelk2::Actors::Weapons
{
	void ShieldLightningShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	ShieldLightningShot::~ShieldLightningShot()
	{
		// The player is shared, so letting go of it need not end the sound; it is stopped first.
		if (_sound != nullptr) {
			_sound->stop();
			_sound = nullptr;
		}
	}

	bool ShieldLightningShot::OnActivated(const ActorActivationDetails& details)
	{
		// The event parameter is not read: a shield's shot is never upgraded.
		static_cast<void>(details);
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Content::MetadataPath);
		_timeLeft = 30.0f;
		_strength = 2;
		SetAnimation(Content::Normal);
		SetAdditiveBlending();
		return true;
	}

	WeaponType ShieldLightningShot::GetWeaponType()
	{
		// Without this override the shot would answer ShotBase's 0xFF.
		return WeaponType::Blaster;
	}
}
