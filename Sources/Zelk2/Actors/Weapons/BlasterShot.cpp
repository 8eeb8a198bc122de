/*
 * Drives a straight-flying shot from firing to its end. OnActivated sets strength and lifetime
 * from the upgrade byte, then OnFire sets the velocity and hides the sprite. OnUpdate moves the
 * shot in sub-steps and counts down `_timeLeft`, while OnHitWall decides between a bounce and the
 * end. The ways of ending here go through Perish, and the Destroyed state guards against handling
 * an ended shot twice.
 */
#include "Zelk2/Actors/Weapons/BlasterShot.h"

#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr float NormalTime = 22.0f;
		constexpr float UpgradedTime = 25.0f;
		constexpr std::int32_t NormalStrength = 1;
		constexpr std::int32_t UpgradedStrength = 2;
		constexpr std::int32_t TileSize = 32;
		/** The lowest pixel coordinate whose tile, rounding towards zero, is still tile 0. */
		constexpr std::int32_t LowestTilePixel = -(TileSize - 1);
		/** Beyond this a coordinate does not reach an integer; no event map is that large. */
		constexpr float PixelLimit = 2147483520.0f;
	}

	void BlasterShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	void BlasterShot::OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle)
	{
		_owner = std::move(owner);
		SetFacingLeft(facingLeft);
		_gunspotPos = gunspotPos;
		// A shooter running the way it fires adds its speed; one running the other way adds nothing.
		if (facingLeft) {
			// With an angle of 0, a shooter moving at -4 gives -4 - 12 = -16, while one moving at
			// 4 gives just -12.
			_velocity.X = std::min(shooterSpeed.X, 0.0f) - FireSpeed * std::cos(angle);
			// Facing left, both parts of the aim are reversed, so the same angle that sends a
			// right-facing shot downwards sends this one upwards.
			_velocity.Y = FireSpeed * std::sin(-angle);
		} else {
			_velocity.X = FireSpeed * std::cos(angle) + std::max(shooterSpeed.X, 0.0f);
			_velocity.Y = FireSpeed * std::sin(angle);
		}
		SetRotationReduced(angle);
		_renderer.SetVisitEnabled(false);
	}

	bool BlasterShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = (upgraded ? UpgradedStrength : NormalStrength);
		_timeLeft = (upgraded ? UpgradedTime : NormalTime);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		SetAdditiveBlending();
		return true;
	}

	bool BlasterShot::OnPerish(ActorBase* collider)
	{
		// Once only: a shot that ended already leaves no second explosion.
		if (!GetState(ActorState::Destroyed)) {
			CreatePerishExplosion(PerishExplosion);
		}
		return ShotBase::OnPerish(collider);
	}

	void BlasterShot::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = false;
		params.UsedWeaponType = WeaponType::Blaster;
		params.WeaponStrength = _strength;
		// A false result ends the update here, so neither the lifetime nor the update count
		// advances.
		if (!MoveSubStepped(params, timeMult, SubStepMode::Destroying)) {
			return;
		}

		_timeLeft -= timeMult;
		// At a `timeMult` of 1 a normal shot ends on the 22nd update that gets this far, an
		// upgraded one on the 25th.
		if (_timeLeft <= 0.0f) {
			PlaySfxAtPosition(Content::WallPoof, 1.0f);
			Perish();
			return;
		}

		CountUpdate(Placing::Untested, params);
	}

	void BlasterShot::OnUpdateHitbox()
	{
		// The box is 6 by 6 pixels, with its middle one pixel below the position.
		_hitbox = Vorn::AABBf(_position.X - 3.0f, _position.Y - 2.0f, _position.X + 3.0f, _position.Y + 4.0f);
	}

	void BlasterShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.8f, 0.6f, 5.0f, 20.0f);
		}
	}

	void BlasterShot::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		// Looks one full velocity step ahead, because the shot itself is still in front of the
		// wall. From x 90 at speed 12 it checks 102, which is tile 3 and not tile 2.
		const float x = _position.X + _velocity.X;
		const float y = _position.Y + _velocity.Y;
		Events::EventMap* events = (_level != nullptr ? _level->GetEventMap() : nullptr);
		// NaN fails these comparisons too, so the integer casts below see only values that fit.
		if (events != nullptr && std::fabs(x) < PixelLimit && std::fabs(y) < PixelLimit) {
			const std::int32_t px = std::int32_t(x);
			const std::int32_t py = std::int32_t(y);
			if (px >= LowestTilePixel && py >= LowestTilePixel) {
				const Events::EventMap::EventTile* tile = events->GetEventTile(px / TileSize, py / TileSize);
				if (tile != nullptr && tile->Type == EventType::Ricochet) {
					TriggerRicochet(nullptr);
					// Leaves before the sound and Perish, so a shot that bounces lives on.
					return;
				}
			}
		}
		PlaySfxAtPosition(Content::WallPoof, 1.0f);
		Perish();
	}

	WeaponType BlasterShot::GetWeaponType()
	{
		return WeaponType::Blaster;
	}

	void BlasterShot::OnRicochet()
	{
		ShotBase::OnRicochet();
		// Comes after the base handler, so the picture follows the velocity that handler leaves.
		SetRotationReduced(std::atan2(_velocity.Y, _velocity.X));
		PlaySfxAtPosition(Content::Ricochet, 1.0f);
	}
}
