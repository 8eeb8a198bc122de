// What the character's frame calls of its copter ears, hanging, event tiles, weapons, level carry-over
// and state record, in the least form that keeps a level playable: each of those concerns replaces
// its operations here with its own file when it comes.

#include "Zelk2/Actors/Player/Player.h"

#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <limits>

namespace Zelk2::Actors
{
	// ---- Copter ears ---------------------------------------------------------------------------

	void Player::UpdateCopterEars(float timeMult)
	{
		// The copter ears' hover: it needs the copter time its start gave, and ends on landing or hanging.
		if (_activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter || _animation == nullptr) {
			// SetModifier keeps the worn copters' time in the same _copterFramesLeft, so they must
			// stay out of the countdown below: in a copter pose, a landing would zero their time
			// and bring gravity back.
			return;
		}
		constexpr std::uint32_t Copter = 0x2000;
		constexpr std::uint32_t Falling = 0x8;
		const std::uint32_t state = _animation->State;
		bool ends = false;
		if ((state & Copter) != 0) {
			_isFlightCheat = false;
			// The time is tested before this frame is taken off, so the frame that uses up the
			// last of it still hovers. With 0.5 left and a timeMult of 1, the counter drops to 0
			// now and `ends` turns true on the next call.
			ends = IsGrounded() || _suspendType != SuspendType::None || _copterFramesLeft <= 0.0f;
			_copterFramesLeft = std::max(0.0f, _copterFramesLeft - timeMult);
			if (!_level->IsReforged()) {
				SetState(ActorState::Gravity, false);
				// With Gravity off, this is the hover's own sinking. From rest it reaches the cap
				// of 1.17578125 after about 111 frames.
				_velocity.Y = std::min(_velocity.Y + 0.01063368f * timeMult, 1.17578125f);
			} else {
				_velocity.Y = std::min(_velocity.Y + _level->GetGravity() * timeMult, 1.5f);
			}
		} else if ((state & Falling) != 0 && _copterFramesLeft > 0.0f) {
			// The ears' pose has already given way to falling while time remains. The rest is
			// cleared, because UpdateJumpButton refills a positive counter when Jump is pressed in
			// the air during the jump cooldown.
			ends = true;
		}
		if (ends) {
			_copterFramesLeft = 0.0f;
			SetAnimation(AnimState(state & ~Copter));
			// On a pole the character must not start to fall, so Gravity is left as it is.
			if (!_isOnPole) {
				SetState(ActorState::Gravity, true);
			}
		}
	}

	// ---- Hanging, poles and event tiles -------------------------------------------------------

	bool Player::StartPole(bool horizontal, const Vorn::Vector2f& pos)
	{
		static_cast<void>(horizontal);
		static_cast<void>(pos);
		return false;
	}

	void Player::UpdateHanging(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	// Both reference arguments keep the caller's values and the answer is false, so the caller
	// must have set them before the call.
	bool Player::HandleEventTiles(std::uint32_t flags, bool& canFire, std::int32_t& waterSurfaceY, Vorn::Vector2f pos)
	{
		static_cast<void>(flags);
		static_cast<void>(canFire);
		static_cast<void>(waterSurfaceY);
		static_cast<void>(pos);
		return false;
	}

	// ---- Level carry-over -------------------------------------------------------------------

	void Player::ReceiveLevelCarryOver(ExitType exitType, const PlayerCarryOver& carryOver)
	{
		static_cast<void>(exitType);
		_lives = carryOver.Lives;
		_score = carryOver.Score;
		_inventory.foodEaten = carryOver.FoodEaten;
		// Carried gems are kept apart from the ones found in this level. PrepareLevelCarryOver
		// adds the two: 12 carried and 5 found leave as 17.
		std::copy(std::begin(carryOver.Gems), std::end(carryOver.Gems), _levelStartGems);
		// The copy starts at slot 1: the first weapon keeps the ammunition _inventory already
		// holds, although the record has a value for it.
		std::copy(std::begin(carryOver.Ammo) + 1, std::end(carryOver.Ammo), std::begin(_inventory.weaponAmmo) + 1);
		std::copy(std::begin(carryOver.WeaponUpgrades), std::end(carryOver.WeaponUpgrades), _inventory.weaponUpgrades);
		// _currentWeapon indexes the inventory arrays, so a number past the last weapon is brought
		// down to the last one.
		_currentWeapon = WeaponType(std::min<std::uint8_t>(carryOver.CurrentWeapon, std::uint8_t(WeaponType::Count) - 1));
		// Taken last, so that the checkpoint holds the carried ammunition, upgrades and food. Any
		// earlier, it would keep the values from before the carry-over.
		_checkpointInventory = _inventory;
	}

	PlayerCarryOver Player::PrepareLevelCarryOver()
	{
		PlayerCarryOver carryOver;
		// The original type is recorded, so a morph that is still active does not follow the
		// character into the next level.
		carryOver.Type = std::uint8_t(_playerTypeOriginal);
		carryOver.CurrentWeapon = std::uint8_t(_currentWeapon);
		// Clamped before narrowing to a byte: 300 becomes 255 instead of wrapping to 44.
		carryOver.Lives = std::uint8_t(std::clamp(_lives, 0, 255));
		carryOver.FoodEaten = std::uint8_t(std::clamp(_inventory.foodEaten, 0, 255));
		carryOver.Score = _score;
		for (std::size_t i = 0; i < 4; i++) {
			carryOver.Gems[i] = std::int32_t(std::clamp<std::int64_t>(std::int64_t(_levelStartGems[i]) + _inventory.gems[i], 0, INT32_MAX));
		}
		// std::copy is bounded by its source alone, and ReceiveLevelCarryOver copies the same
		// arrays the other way, so the record's arrays must be as long as the inventory's.
		std::copy(std::begin(_inventory.weaponAmmo), std::end(_inventory.weaponAmmo), carryOver.Ammo);
		std::copy(std::begin(_inventory.weaponUpgrades), std::end(_inventory.weaponUpgrades), carryOver.WeaponUpgrades);
		return carryOver;
	}

	// ---- Weapons ------------------------------------------------------------------------------

	bool Player::FireWeapon(WeaponType weapon)
	{
		static_cast<void>(weapon);
		// A press during the cooldown is answered with true as well, so true does not tell the
		// caller that a shot has left. SwitchToNextWeapon sets the same cooldown.
		if (_weaponCooldown > 0.0f) {
			return true;
		}
		_weaponCooldown = 10.0f;
		OnWeaponFired();
		return true;
	}

	void Player::OnWeaponFired() {}

	void Player::SetShootingAnimation() {}

	// Gives a new shot its start in whole pixels, the muzzle's exact place and an angle in
	// radians. The angle is relative to the facing: facing left, the direction is the opposite of
	// (cos, sin).
	void Player::GetAimedWeaponSpot(Vorn::Vector3i& initialPos, Vorn::Vector2f& gunspotPos, float& angle)
	{
		// The poses a shot interrupts: their transitions end without their callbacks.
		constexpr std::uint32_t InterruptedTransitions[] = {0x40000, 0x40000004, 0x40000005, 0x40000006, 0x40000009, 0x40000030};
		constexpr std::uint32_t ShootingUp = 0x40;
		constexpr std::int32_t LayersBelow = 2;
		if (_transition != nullptr &&
			std::find(std::begin(InterruptedTransitions), std::end(InterruptedTransitions), _transition->State) != std::end(InterruptedTransitions)) {
			DiscardTransition();
		}
		// Called before the gunspot and the state bits are read below, so that a pose set here is
		// the one the shot is aimed from.
		SetShootingAnimation();

		// Kept inside the int32 range; a coordinate that is not a number counts as 0.
		auto whole = [](float value) {
			// The largest float below 2^31. The next one up is 2^31 itself, which an int32 cannot
			// hold.
			constexpr float Limit = 2147483520.0f;
			return (value == value ? std::int32_t(std::min(std::max(value, -Limit), Limit)) : 0);
		};
		initialPos = Vorn::Vector3i(whole(_position.X), whole(_position.Y), std::int32_t(_renderer.GetLayer()) - LayersBelow);
		gunspotPos = _position;

		float dx = 0.0f;
		float dy = 0.0f;
		const Resources::GenericGraphicResource* graphics = (_animation != nullptr ? _animation->Graphics : nullptr);
		// Without a gunspot in the graphics both offsets stay 0 and the shot starts at the
		// character's position.
		if (graphics != nullptr && graphics->Gunspot.X != Resources::GenericGraphicResource::AbsentSpot &&
			graphics->Gunspot.Y != Resources::GenericGraphicResource::AbsentSpot) {
			dx = float(graphics->Hotspot.X - graphics->Gunspot.X);
			dy = float(graphics->Hotspot.Y - graphics->Gunspot.Y);
		}
		const bool left = IsFacingLeft();
		if (_inWater) {
			// Swimming, the shot leaves along the body's own angle, half a frame ahead.
			angle = _renderer.GetRotation();
			const float reach = float(_renderer._frameWidth / 2);
			gunspotPos.X += (left ? -1.0f : 1.0f) * std::cos(angle) * reach;
			// Facing left turns both parts around, while `angle` stays the body's rotation.
			// initialPos keeps the body's position in water.
			gunspotPos.Y += (left ? -1.0f : 1.0f) * std::sin(angle) * reach - dy;
			return;
		}
		gunspotPos.Y = _position.Y - dy;
		// The offset is mirrored with the facing. Hotspot X 20 and gunspot X 32 give dx = -12: the
		// muzzle is 12 to the right when facing right and 12 to the left when facing left.
		gunspotPos.X = (left ? _position.X + dx : _position.X - dx);
		if (_animation != nullptr && (_animation->State & ShootingUp) != 0) {
			initialPos.X = whole(gunspotPos.X);
			// Both values point up once the facing is applied: facing left, the opposite of (cos,
			// sin) of a quarter turn is (0, -1), and facing right, three quarter turns give (0,
			// -1) directly.
			angle = (left ? std::numbers::pi_v<float> / 2.0f : 3.0f * std::numbers::pi_v<float> / 2.0f);
		} else {
			// The start is moved to the muzzle only across the line of fire. Along it, the shot
			// begins at the body.
			initialPos.Y = whole(gunspotPos.Y);
			angle = 0.0f;
		}
	}

	// ---- State record -------------------------------------------------------------------------

	void Player::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
	}

	void Player::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
	}
}
