#include "Zelk2/Actors/Weapons/ElectroShot.h"

#include "Zelk2/Resources/Metadata.h"

namespace Zelk2::Actors::Weapons
{
	void ElectroShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	bool ElectroShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		_strength = 4;
		_timeLeft = 55.0f;
		const bool upgradedLook = IsUpgraded() && _metadata != nullptr && _metadata->FindAnimation(Content::Upgraded) != nullptr;
		SetAnimation(upgradedLook ? Content::Upgraded : Content::Normal);
		PlaySfxAtPosition(Content::Fire, 1.0f);
		// Sparks of the tile map's debris show it, never its own sprite.
		_renderer.SetVisitEnabled(false);
		return true;
	}

	WeaponType ElectroShot::GetWeaponType()
	{
		return WeaponType::Electro;
	}
}
