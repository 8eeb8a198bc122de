/*
 * Flies a shot from a set of numbers: activation copies the time and strength, then each update
 * moves it through tiles and counts the time down. Spent strength, a wall or time running out ends
 * it through Perish().
 */
#include "Zelk2/Actors/Weapons/ShieldShot.h"

#include "Zelk2/Tiles/TileCollisionParams.h"

namespace Zelk2::Actors::Weapons
{
	// Only a reference is kept, so the numbers must outlive the shot.
	ShieldShot::ShieldShot(const Numbers& numbers) : _numbers(numbers) {}

	ShieldShot::~ShieldShot() = default;

	bool ShieldShot::OnActivated(const ActorActivationDetails& details)
	{
		// The upgrade byte is not read: a shield shot is never upgraded.
		static_cast<void>(details);
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		RequestMetadata(_numbers.MetadataPath);
		_timeLeft = _numbers.Time;
		_strength = _numbers.Strength;
		SetAnimation(_numbers.Animation);
		SetAdditiveBlending();
		return true;
	}

	bool ShieldShot::OnPerish(ActorBase* collider)
	{
		// With ExplodesOnlyInTime, 0.5 frames left less a timeMult of 1 gives -0.5 and no
		// explosion, while a wall hit at 0.5 still makes one.
		if (!GetState(ActorState::Destroyed) && (!_numbers.ExplodesOnlyInTime || _timeLeft > 0.0f)) {
			CreatePerishExplosion(_numbers.PerishExplosion);
		}
		return ShotBase::OnPerish(collider);
	}

	void ShieldShot::OnUpdate(float timeMult)
	{
		UpdateFlight(timeMult);
	}

	bool ShieldShot::UpdateFlight(float timeMult)
	{
		// The tiles a Blaster's shot breaks, they break.
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = false;
		params.UsedWeaponType = WeaponType::Blaster;
		params.WeaponStrength = _strength;
		// Moving comes before the countdown, so a shot ended by this move still has its time left
		// in OnPerish().
		if (!MoveSubStepped(params, timeMult, SubStepMode::Destroying)) {
			return false;
		}

		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f && !GetState(ActorState::Destroyed)) {
			Perish();
		}

		CountUpdate(Placing::Untested, params);
		return true;
	}

	void ShieldShot::OnUpdateHitbox()
	{
		_hitbox = Vorn::AABBf(_position.X - 3.0f, _position.Y - 2.0f, _position.X + 3.0f, _position.Y + 4.0f);
	}

	void ShieldShot::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		// Reached from inside MoveStep(); the Destroyed state then stops the remaining sub-steps.
		if (!GetState(ActorState::Destroyed)) {
			Perish();
		}
	}
}
