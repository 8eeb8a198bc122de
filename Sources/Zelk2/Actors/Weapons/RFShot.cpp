/*
 * Sets up a missile in two steps: OnActivated stores the upgrade value and the fixed strength and
 * lifetime, then OnFire turns the aim into a velocity. OnFire relies on that order, since the
 * upgrade picks the speed. A missile without a level is treated as Reforged.
 */
#include "Zelk2/Actors/Weapons/RFShot.h"

#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Weapons
{
	void RFShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	void RFShot::OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle)
	{
		_owner = std::move(owner);
		SetFacingLeft(facingLeft);
		_gunspotPos = gunspotPos;
		const bool reforged = (_level == nullptr || _level->IsReforged());
		if (!reforged) {
			const float half = (_hitbox.R - _hitbox.L) * 0.5f;
			Tiles::TileCollisionParams params;
			// Backwards is to the right for a missile facing left: with a hitbox 8 wide it moves 4
			// pixels against its flight.
			TryMoveTo(Vorn::Vector2f(_position.X + (facingLeft ? half : -half), _position.Y), 0x2, params);
		}
		const float aim = (facingLeft ? -angle : angle);
		float speed = (IsUpgraded() ? UpgradedFireSpeed : FireSpeed);
		if (!reforged) {
			// Slows 6.0 to about 3.5 and the upgraded 6.4 to about 3.73; the shooter's speed,
			// added below, is not scaled.
			speed *= LegacySpeedFactor;
		}
		_velocity.X = (facingLeft ? std::min(shooterSpeed.X, 0.0f) - std::cos(aim) * speed : std::max(shooterSpeed.X, 0.0f) + std::cos(aim) * speed);
		_velocity.Y = std::sin(aim) * speed;
		SetRotationReduced(angle);
		_renderer.SetVisitEnabled(false);
	}

	bool RFShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = 2;
		_timeLeft = (upgraded ? 24.0f : 30.0f);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		PlaySfxAtPosition(Content::Fire, 0.4f);
		return true;
	}

	WeaponType RFShot::GetWeaponType()
	{
		return WeaponType::RF;
	}
}
