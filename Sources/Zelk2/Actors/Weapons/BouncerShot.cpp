/*
 * Moves a bouncing ball under gravity until its time, its strength or its bounce allowance runs
 * out. OnUpdate lets the shared movement code do the flying; floor, ceiling and wall hits all meet
 * in OnHit, which raises `_bounceTime`, and OnUpdate lowers it again. OnHit can end the ball in
 * the middle of a move, so later steps check the Destroyed state before calling Perish.
 */
#include "Zelk2/Actors/Weapons/BouncerShot.h"

#include "Zelk2/Tiles/TileCollisionParams.h"

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr float NormalTime = 90.0f;
		constexpr float UpgradedTime = 130.0f;
		constexpr std::int32_t NormalStrength = 1;
		constexpr std::int32_t UpgradedStrength = 2;
		constexpr float FirePitch = 0.5f;
		constexpr float BounceGain = 0.5f;
		/** Each hit adds this to the bounce time; a hit above the limit ends the ball. */
		constexpr float BounceTimePerHit = 2.0f;
		// Hits within one update take the time from 0 to 2 to 4, and the third ends the ball. With
		// one hit per update at a `timeMult` of 1, it ends at the fifth.
		constexpr float BounceTimeLimit = 3.0f;
	}

	void BouncerShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	BouncerShot::BouncerShot() : _bounceTime(0.0f) {}

	BouncerShot::~BouncerShot() = default;

	bool BouncerShot::OnActivated(const ActorActivationDetails& details)
	{
		// The ball keeps its gravity.
		SetState(ActorState::Freezable, false);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = (upgraded ? UpgradedStrength : NormalStrength);
		_timeLeft = (upgraded ? UpgradedTime : NormalTime);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		PlaySfxAtPositionEx(upgraded ? Content::FireUpgraded : Content::Fire, 0, 1.0f, FirePitch);
		return true;
	}

	bool BouncerShot::OnPerish(ActorBase* collider)
	{
		if (!GetState(ActorState::Destroyed)) {
			CreatePerishExplosion(PerishExplosion);
		}
		return ShotBase::OnPerish(collider);
	}

	void BouncerShot::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = (_velocity.Y >= 0.0f);
		params.UsedWeaponType = WeaponType::Bouncer;
		params.WeaponStrength = _strength;
		UpdateMovement(timeMult, params);

		// Scored before the strength check, so tiles broken by the ball's last blow still count.
		ScoreDestroyedTiles(params.TilesDestroyed);
		// The parameters start from `_strength` in each update, so strength used up in one update
		// is not missing in the next.
		if (params.WeaponStrength < 1) {
			if (!GetState(ActorState::Destroyed)) {
				Perish();
			}
			return;
		}

		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f && !GetState(ActorState::Destroyed)) {
			Perish();
		}
		if (_bounceTime > 0.0f) {
			_bounceTime -= timeMult;
		}

		// A fresh set, so the weapon settings of the move do not reach the placing test.
		Tiles::TileCollisionParams placing;
		placing.Downwards = (_velocity.Y >= 0.0f);
		CountUpdate(Placing::Tested, placing);
	}

	void BouncerShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.8f, 0.2f, 0.0f, 12.0f);
		}
	}

	void BouncerShot::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		OnHit();
	}

	void BouncerShot::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		OnHit();
	}

	void BouncerShot::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		OnHit();
	}

	void BouncerShot::OnHit()
	{
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		if (_bounceTime > BounceTimeLimit) {
			Perish();
		} else {
			_bounceTime += BounceTimePerHit;
			PlaySfxAtPosition(Content::Bounce, BounceGain);
		}
	}

	WeaponType BouncerShot::GetWeaponType()
	{
		return WeaponType::Bouncer;
	}

	void BouncerShot::OnRicochet()
	{
		// The vertical speed stays: (5, -2) becomes (-5, -2).
		_velocity.X = -_velocity.X;
	}
}
