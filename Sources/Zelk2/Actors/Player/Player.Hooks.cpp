// What the character's frame calls of its special moves, hanging, event tiles, contacts, damage,
// inventory, weapons and state record, in the least form that keeps a level playable: each of those
// concerns replaces its operations here with its own file when it comes.

#include "Zelk2/Actors/Player/Player.h"

#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace Zelk2::Actors
{
	// ---- Special moves and rev-up -------------------------------------------------------------

	void Player::UpdateSpecialMove(float timeMult)
	{
		// A move ends once the character stands or hangs again.
		if (_currentSpecialMove != SpecialMoveType::None && (IsGrounded() || _suspendType != SuspendType::None)) {
			EndSpecialMove();
		}

		// The copter ears' hover: it needs the copter time its start gave, and ends on landing or hanging.
		if (_activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter || _animation == nullptr) {
			return;
		}
		constexpr std::uint32_t Copter = 0x2000;
		constexpr std::uint32_t Falling = 0x8;
		const std::uint32_t state = _animation->State;
		bool ends = false;
		if ((state & Copter) != 0) {
			_isFlightCheat = false;
			ends = IsGrounded() || _suspendType != SuspendType::None || _copterFramesLeft <= 0.0f;
			_copterFramesLeft = std::max(0.0f, _copterFramesLeft - timeMult);
			if (!_level->IsReforged()) {
				SetState(ActorState::Gravity, false);
				_velocity.Y = std::min(_velocity.Y + 0.01063368f * timeMult, 1.17578125f);
			} else {
				_velocity.Y = std::min(_velocity.Y + _level->GetGravity() * timeMult, 1.5f);
			}
		} else if ((state & Falling) != 0 && _copterFramesLeft > 0.0f) {
			ends = true;
		}
		if (ends) {
			_copterFramesLeft = 0.0f;
			SetAnimation(AnimState(state & ~Copter));
			if (!_isOnPole) {
				SetState(ActorState::Gravity, true);
			}
		}
	}

	void Player::UpdateRevUp(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	void Player::EndRevUp()
	{
		_isRevving = false;
		_isRevUpFull = false;
		_revUpCharge = 0.0f;
		_revUpTaps = 0;
	}

	void Player::CreateRevUpParticles(ILevelHandler* level, Resources::Metadata* metadata, const Vorn::Vector2f& pos, std::uint16_t layer,
		bool facingLeft, float intensity)
	{
		static_cast<void>(level);
		static_cast<void>(metadata);
		static_cast<void>(pos);
		static_cast<void>(layer);
		static_cast<void>(facingLeft);
		static_cast<void>(intensity);
	}

	void Player::StartSidekickDash() {}

	void Player::StartButtstomp()
	{
		_isCrouching = true;
	}

	void Player::EndSpecialMove()
	{
		_currentSpecialMove = SpecialMoveType::None;
		SetState(ActorState::Gravity, true);
	}

	bool Player::IsInDamagingState()
	{
		return _sugarRushLeft > 0.0f || _currentSpecialMove != SpecialMoveType::None;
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

	bool Player::HandleEventTiles(std::uint32_t flags, bool& canFire, std::int32_t& waterSurfaceY, Vorn::Vector2f pos)
	{
		static_cast<void>(flags);
		static_cast<void>(canFire);
		static_cast<void>(waterSurfaceY);
		static_cast<void>(pos);
		return false;
	}

	// ---- Contacts -----------------------------------------------------------------------------

	bool Player::OnHandleCollision(ActorBase* other)
	{
		return ActorBase::OnHandleCollision(other);
	}

	void Player::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		_canDoubleJump = true;
		_isSpringJump = false;
		_isFreefall = false;
	}

	void Player::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	void Player::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		_wasPushing = true;
	}

	bool Player::TryStandOnPlayer(float timeMult, bool snap)
	{
		static_cast<void>(timeMult);
		static_cast<void>(snap);
		return false;
	}

	bool Player::HasFreeSpaceBelow()
	{
		if (_level == nullptr) {
			return false;
		}
		Tiles::TileCollisionParams params;
		params.Downwards = true;
		const Vorn::AABBf below(_hitbox.L, _hitbox.B, _hitbox.R, _hitbox.B + 4.0f);
		return _level->IsPositionEmpty(this, below, params, nullptr);
	}

	void Player::SetPushingSpeed(float timeMult, float speed)
	{
		static_cast<void>(timeMult);
		static_cast<void>(speed);
		_wasPushing = true;
	}

	void Player::OnSpring(const Vorn::Vector2f& springPos, const Vorn::Vector2f& force, bool keepSpeedX, bool keepSpeedY, bool& removeSpecialMove)
	{
		static_cast<void>(springPos);
		static_cast<void>(force);
		static_cast<void>(keepSpeedX);
		static_cast<void>(keepSpeedY);
		removeSpecialMove = false;
	}

	void Player::OnWaterSplash(const Vorn::Vector2f& pos, bool small)
	{
		static_cast<void>(pos);
		static_cast<void>(small);
	}

	// ---- Damage, dying and respawn ------------------------------------------------------------

	bool Player::TakeDamage(std::int32_t amount, float pushForce, bool ignoreInvulnerable)
	{
		static_cast<void>(pushForce);
		if (amount <= 0 || _hitPoints <= 0 || (GetState(ActorState::Invulnerable) && !ignoreInvulnerable)) {
			return false;
		}
		DecreaseHealth(amount, nullptr);
		return true;
	}

	bool Player::Freeze(float time)
	{
		if (time <= 0.0f) {
			return false;
		}
		_freezeFrames = std::max(_freezeFrames, time);
		return true;
	}

	void Player::SetInvulnerability(float time, std::int32_t type)
	{
		static_cast<void>(type);
		_invulnerableTime = time;
		SetState(ActorState::Invulnerable, time > 0.0f);
	}

	bool Player::SetDizzyTime(float time)
	{
		const bool wasDizzy = (_dizzyTime > 0.0f);
		_dizzyTime = time;
		return !wasDizzy;
	}

	bool Player::Respawn(const Vorn::Vector2f& pos)
	{
		if (_hitPoints > 0) {
			return false;
		}
		SetPosition(pos);
		_velocity = Vorn::Vector2f();
		_hitPoints = _maxHitPoints;
		_controllable = true;
		_renderer.SetVisitEnabled(true);
		return true;
	}

	void Player::PlayDyingSequence()
	{
		_controllable = false;
		if (_level != nullptr && _level->HandlePlayerDied(this, nullptr)) {
			Respawn(_checkpointPos);
		}
	}

	bool Player::OnLevelChanging(ActorBase* initiator, ExitType exitType)
	{
		static_cast<void>(initiator);
		static_cast<void>(exitType);
		return true;
	}

	void Player::WarpToPosition(const Vorn::Vector2f& pos, WarpFlags flags)
	{
		const Vorn::Vector2f previous = _position;
		_position = pos;
		_framePosition = pos;
		_lastTrailPosition = pos;
		if (!GetState(ActorState::NoTreeProxy)) {
			SetState(ActorState::Moved, true);
		}
		if (_level != nullptr) {
			_level->HandlePlayerWarped(this, previous, flags);
		}
	}

	// ---- Inventory and power-ups --------------------------------------------------------------

	void Player::AddScore(std::int32_t amount)
	{
		_score = std::int32_t(std::clamp<std::int64_t>(std::int64_t(_score) + amount, 0, 999999999));
	}

	bool Player::AddHealth(std::int32_t amount)
	{
		if (_hitPoints <= 0 || _hitPoints >= _maxHitPoints) {
			return false;
		}
		_hitPoints = std::min(_maxHitPoints, _hitPoints + std::max(amount, 0));
		return true;
	}

	bool Player::AddLives(std::int32_t count)
	{
		_lives = std::int32_t(std::clamp<std::int64_t>(std::int64_t(_lives) + count, 0, std::numeric_limits<std::int32_t>::max()));
		return true;
	}

	bool Player::AddAmmo(WeaponType weapon, std::int16_t count)
	{
		if (weapon == WeaponType::Blaster || weapon >= WeaponType::Count) {
			return false;
		}
		std::uint16_t& ammo = _inventory.weaponAmmo[std::size_t(weapon)];
		ammo = std::uint16_t(std::clamp<std::int32_t>(std::int32_t(ammo) + std::int32_t(count) * 256, 0, 0xFFFF));
		return true;
	}

	void Player::AddWeaponUpgrade(WeaponType weapon, std::uint8_t upgradeBits)
	{
		if (weapon < WeaponType::Count) {
			_inventory.weaponUpgrades[std::size_t(weapon)] |= upgradeBits;
		}
	}

	bool Player::MorphTo(PlayerType type)
	{
		return SetPlayerType(type);
	}

	bool Player::SetPlayerType(PlayerType type)
	{
		if (type == _playerType) {
			return false;
		}
		_playerType = type;
		RequestCharacterMetadata();
		RefreshColorPalette();
		return true;
	}

	bool Player::SetShield(ShieldType type, float time)
	{
		_activeShield = type;
		_shieldTime = (type == ShieldType::None ? 0.0f : time);
		return true;
	}

	bool Player::IncreaseShieldTime(float time)
	{
		if (_activeShield == ShieldType::None) {
			return false;
		}
		_shieldTime += time;
		return true;
	}

	void Player::DecreaseShieldTime(float time)
	{
		_shieldTime = std::max(0.0f, _shieldTime - time);
		if (_shieldTime <= 0.0f) {
			_activeShield = ShieldType::None;
		}
	}

	bool Player::SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration)
	{
		_activeModifier = modifier;
		_modifierActor = std::move(decoration);
		if (modifier == Modifier::None) {
			SetState(ActorState::Gravity, true);
			_copterFramesLeft = 0.0f;
		}
		return true;
	}

	void Player::SetFlightCheat(bool enabled)
	{
		_isFlightCheat = enabled;
	}

	void Player::ReceiveLevelCarryOver(ExitType exitType, const PlayerCarryOver& carryOver)
	{
		static_cast<void>(exitType);
		_lives = carryOver.Lives;
		_score = carryOver.Score;
		_inventory.foodEaten = carryOver.FoodEaten;
		std::copy(std::begin(carryOver.Gems), std::end(carryOver.Gems), _levelStartGems);
		std::copy(std::begin(carryOver.Ammo) + 1, std::end(carryOver.Ammo), std::begin(_inventory.weaponAmmo) + 1);
		std::copy(std::begin(carryOver.WeaponUpgrades), std::end(carryOver.WeaponUpgrades), _inventory.weaponUpgrades);
		_currentWeapon = WeaponType(std::min<std::uint8_t>(carryOver.CurrentWeapon, std::uint8_t(WeaponType::Count) - 1));
		_checkpointInventory = _inventory;
	}

	PlayerCarryOver Player::PrepareLevelCarryOver()
	{
		PlayerCarryOver carryOver;
		carryOver.Type = std::uint8_t(_playerTypeOriginal);
		carryOver.CurrentWeapon = std::uint8_t(_currentWeapon);
		carryOver.Lives = std::uint8_t(std::clamp(_lives, 0, 255));
		carryOver.FoodEaten = std::uint8_t(std::clamp(_inventory.foodEaten, 0, 255));
		carryOver.Score = _score;
		for (std::size_t i = 0; i < 4; i++) {
			carryOver.Gems[i] = std::int32_t(std::clamp<std::int64_t>(std::int64_t(_levelStartGems[i]) + _inventory.gems[i], 0, INT32_MAX));
		}
		std::copy(std::begin(_inventory.weaponAmmo), std::end(_inventory.weaponAmmo), carryOver.Ammo);
		std::copy(std::begin(_inventory.weaponUpgrades), std::end(_inventory.weaponUpgrades), carryOver.WeaponUpgrades);
		return carryOver;
	}

	// ---- Weapons ------------------------------------------------------------------------------

	bool Player::FireWeapon(WeaponType weapon)
	{
		static_cast<void>(weapon);
		if (_weaponCooldown > 0.0f) {
			return true;
		}
		_weaponCooldown = 10.0f;
		OnWeaponFired();
		return true;
	}

	void Player::OnWeaponFired() {}

	void Player::SetCurrentWeapon(WeaponType weapon, std::int32_t reason)
	{
		static_cast<void>(reason);
		if (weapon < WeaponType::Count) {
			_currentWeapon = weapon;
		}
	}

	void Player::SwitchToNextWeapon()
	{
		for (std::int32_t i = 1; i <= std::int32_t(WeaponType::Count); i++) {
			const WeaponType next = WeaponType((std::int32_t(_currentWeapon) + i) % std::int32_t(WeaponType::Count));
			if (_inventory.weaponAmmo[std::size_t(next)] != 0) {
				SetCurrentWeapon(next, 0);
				return;
			}
		}
	}

	void Player::SetShootingAnimation() {}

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
		SetShootingAnimation();

		// Kept inside the int32 range; a coordinate that is not a number counts as 0.
		auto whole = [](float value) {
			constexpr float Limit = 2147483520.0f;
			return (value == value ? std::int32_t(std::min(std::max(value, -Limit), Limit)) : 0);
		};
		initialPos = Vorn::Vector3i(whole(_position.X), whole(_position.Y), std::int32_t(_renderer.GetLayer()) - LayersBelow);
		gunspotPos = _position;

		float dx = 0.0f;
		float dy = 0.0f;
		const Resources::GenericGraphicResource* graphics = (_animation != nullptr ? _animation->Graphics : nullptr);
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
			gunspotPos.Y += (left ? -1.0f : 1.0f) * std::sin(angle) * reach - dy;
			return;
		}
		gunspotPos.Y = _position.Y - dy;
		gunspotPos.X = (left ? _position.X + dx : _position.X - dx);
		if (_animation != nullptr && (_animation->State & ShootingUp) != 0) {
			initialPos.X = whole(gunspotPos.X);
			angle = (left ? std::numbers::pi_v<float> / 2.0f : 3.0f * std::numbers::pi_v<float> / 2.0f);
		} else {
			initialPos.Y = whole(gunspotPos.Y);
			angle = 0.0f;
		}
	}

	bool Player::SpawnBird(std::uint8_t birdType, const Vorn::Vector2f& pos)
	{
		// The companion's own class comes with it; until then the player holds a bare stand-in, so
		// that "has a bird" reads true and a second spawn replaces it as the real one will.
		static_cast<void>(birdType);
		static_cast<void>(pos);
		_bird = std::make_shared<ActorBase>();
		return true;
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
