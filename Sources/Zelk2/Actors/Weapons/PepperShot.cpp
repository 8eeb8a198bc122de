/*
 * Drives a short-lived flame whose speed and lifetime are drawn at random, so that flames fired
 * together drift apart. OnActivated must run before OnFire, because the speed range depends on the
 * upgrade value stored there. OnFire hides the flame and records the gun spot; each update moves
 * it, counts its lifetime down and calls CountUpdate, which places and shows it on the second
 * count. A spent lifetime and a wall both end in Perish.
 */
#include "Zelk2/Actors/Weapons/PepperShot.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		/** Lifetimes, uniform in [min, max) frames. */
		constexpr float NormalTimeMin = 26.0f;
		constexpr float NormalTimeMax = 36.0f;
		constexpr float UpgradedTimeMin = 32.0f;
		constexpr float UpgradedTimeMax = 40.0f;
		constexpr std::int32_t Strength = 1;
		/** Speeds, uniform in [min, max). */
		constexpr float NormalSpeedMin = 3.0f;
		constexpr float NormalSpeedMax = 7.0f;
		constexpr float UpgradedSpeedMin = 5.0f;
		constexpr float UpgradedSpeedMax = 7.2f;
	}

	void PepperShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	void PepperShot::OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle)
	{
		_owner = std::move(owner);
		SetFacingLeft(facingLeft);
		_gunspotPos = gunspotPos;
		// The angle is mirrored for a flame facing left. The cosine is the same for both signs, so
		// only the vertical part changes: an angle of 0.1 gives a negative Y speed to the left and
		// a positive one to the right.
		const float aim = (facingLeft ? -angle : angle);
		const float speed =
			(IsUpgraded() ? Vorn::Random().FastFloatRange(UpgradedSpeedMin, UpgradedSpeedMax) : Vorn::Random().FastFloatRange(NormalSpeedMin, NormalSpeedMax));
		// The shooter's speed counts only when it points the way the flame flies. Facing right at
		// angle 0 with a drawn speed of 5, a shooter moving at 3 gives 8, while one moving at -3
		// gives 5.
		_velocity.X = (facingLeft ? std::min(shooterSpeed.X, 0.0f) - std::cos(aim) * speed : std::max(shooterSpeed.X, 0.0f) + std::cos(aim) * speed);
		_velocity.Y = std::sin(aim) * speed;
		SetRotationReduced(angle);
		_renderer.SetVisitEnabled(false);
	}

	bool PepperShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = Strength;
		// Drawn once.
		_timeLeft =
			(upgraded ? Vorn::Random().FastFloatRange(UpgradedTimeMin, UpgradedTimeMax) : Vorn::Random().FastFloatRange(NormalTimeMin, NormalTimeMax));
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		PlaySfxAtPosition(Content::Fire, 1.0f);
		SetAdditiveBlending();
		return true;
	}

	bool PepperShot::OnPerish(ActorBase* collider)
	{
		if (!GetState(ActorState::Destroyed)) {
			// Made before the base call, while the position and velocity it is computed from are
			// still those of the flight.
			CreatePerishExplosion(PerishExplosion);
		}
		return ShotBase::OnPerish(collider);
	}

	void PepperShot::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = false;
		params.UsedWeaponType = WeaponType::Pepper;
		params.WeaponStrength = _strength;
		if (!MoveSubStepped(params, timeMult, SubStepMode::Destroying)) {
			return;
		}

		// Unlike the Blaster's shot, a flame that runs out makes no sound.
		_timeLeft -= timeMult;
		// Returns before CountUpdate, so a flame that has run out is not placed or shown.
		if (_timeLeft <= 0.0f) {
			Perish();
			return;
		}

		CountUpdate(Placing::Untested, params);
	}

	void PepperShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		// Only an upgraded flame gives light, and not before its second counted update.
		if (IsShown() && IsUpgraded()) {
			EmitLight(lights, 1.0f, 1.0f, 4.0f, 16.0f);
		}
	}

	void PepperShot::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		if (!GetState(ActorState::Destroyed)) {
			Perish();
		}
	}

	WeaponType PepperShot::GetWeaponType()
	{
		return WeaponType::Pepper;
	}

	void PepperShot::OnRicochet()
	{
		ShotBase::OnRicochet();
		// Read after the base call, so that the rotation follows the velocity the bounce leaves.
		SetRotationReduced(std::atan2(_velocity.Y, _velocity.X));
	}
}
