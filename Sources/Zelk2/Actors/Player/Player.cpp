#include "Zelk2/Actors/Player/Player.h"

#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>

namespace Zelk2::Actors
{
	Player::Player()
		: _playerIndex(0), _playerType(PlayerType::Zelk), _playerTypeOriginal(PlayerType::Zelk), _lives(0), _score(0), _coins(0), _foodEaten(0),
		  _gems{}, _weaponAmmo{}, _weaponUpgrades{}, _currentWeapon(WeaponType::Blaster), _ambientLightTarget(1.0f), _checkpointLight(1.0f),
		  _checkpointPlayerType(PlayerType::Zelk), _checkpointCoins(0), _checkpointFoodEaten(0), _checkpointGems{}, _checkpointWeaponAmmo{},
		  _checkpointWeaponUpgrades{}, _gemsPending{}, _gemsStack(0), _gemsTimer(0.0f), _sugarRushLeft(0.0f), _invulnerableTime(0.0f),
		  _invulnerableType(0), _activeShield(0), _activeShieldTime(0.0f), _activeModifier(0), _isFlightCheat(false), _hasBird(false),
		  _isOnUnleftExit(false),
		  _currentSpecialMove(SpecialMoveType::None), _isRunning(false), _isRevUp(false), _revUpTime(0.0f), _runTimeAfterDash(0.0f)
	{
	}

	Player::~Player() = default;

	bool Player::OnActivated(const ActorActivationDetails& details)
	{
		if (details.EventParams != nullptr) {
			_playerType = PlayerType(details.EventParams[0]);
			_playerIndex = details.EventParams[1];
		}
		_playerTypeOriginal = _playerType;
		_checkpointPlayerType = _playerType;
		_checkpointPos = _position;
		return true;
	}

	bool Player::OnLevelChanging(ActorBase* initiator, ExitType exitType)
	{
		static_cast<void>(initiator);
		static_cast<void>(exitType);
		return true;
	}

	void Player::ReceiveLevelCarryOver(ExitType exitType, const PlayerCarryOver& carryOver)
	{
		static_cast<void>(exitType);
		_lives = carryOver.Lives;
		_score = carryOver.Score;
		_foodEaten = carryOver.FoodEaten;
		std::copy(std::begin(carryOver.Gems), std::end(carryOver.Gems), _gems);
		std::copy(std::begin(carryOver.Ammo), std::end(carryOver.Ammo), _weaponAmmo);
		std::copy(std::begin(carryOver.WeaponUpgrades), std::end(carryOver.WeaponUpgrades), _weaponUpgrades);
		_currentWeapon = WeaponType(std::min<std::uint8_t>(carryOver.CurrentWeapon, std::uint8_t(WeaponType::Count) - 1));
	}

	PlayerCarryOver Player::PrepareLevelCarryOver()
	{
		PlayerCarryOver carryOver;
		carryOver.Type = std::uint8_t(_playerTypeOriginal);
		carryOver.CurrentWeapon = std::uint8_t(_currentWeapon);
		carryOver.Lives = std::uint8_t(std::clamp(_lives, 0, 255));
		carryOver.FoodEaten = std::uint8_t(std::clamp(_foodEaten, 0, 255));
		carryOver.Score = _score;
		std::copy(std::begin(_gems), std::end(_gems), carryOver.Gems);
		std::copy(std::begin(_weaponAmmo), std::end(_weaponAmmo), carryOver.Ammo);
		std::copy(std::begin(_weaponUpgrades), std::end(_weaponUpgrades), carryOver.WeaponUpgrades);
		return carryOver;
	}

	void Player::SetPlayerType(PlayerType playerType)
	{
		_playerType = playerType;
	}

	void Player::SetCurrentWeapon(WeaponType weaponType, std::int32_t reason)
	{
		static_cast<void>(reason);
		if (weaponType < WeaponType::Count) {
			_currentWeapon = weaponType;
		}
	}

	void Player::WarpToPosition(const Vorn::Vector2f& pos, WarpFlags flags)
	{
		const Vorn::Vector2f previous = _position;
		_position = pos;
		_framePosition = pos;
		if (!GetState(ActorState::NoTreeProxy)) {
			SetState(ActorState::Moved, true);
		}
		if (_level != nullptr) {
			_level->HandlePlayerWarped(this, previous, flags);
		}
	}

	bool Player::TakeDamage(std::int32_t amount, float pushForce, bool ignoreInvulnerability)
	{
		static_cast<void>(pushForce);
		if (amount <= 0 || (!ignoreInvulnerability && _invulnerableTime > 0.0f) || _hitPoints <= 0) {
			return false;
		}
		_hitPoints = (amount >= _hitPoints ? 0 : _hitPoints - amount);
		return true;
	}

	void Player::SetInvulnerability(float frames, std::uint8_t type)
	{
		_invulnerableTime = frames;
		_invulnerableType = type;
	}

	void Player::AddAmmo(WeaponType weaponType, std::int16_t count)
	{
		if (weaponType < WeaponType::Count) {
			std::uint16_t& ammo = _weaponAmmo[std::size_t(weaponType)];
			ammo = std::uint16_t(std::clamp(std::int32_t(ammo) + std::int32_t(count), 0, 0xFFFF));
		}
	}

	void Player::AddLives(std::int32_t count)
	{
		_lives += count;
	}

	void Player::AddWeaponUpgrade(WeaponType weaponType, std::uint8_t upgrade)
	{
		if (weaponType < WeaponType::Count) {
			_weaponUpgrades[std::size_t(weaponType)] |= upgrade;
		}
	}

	bool Player::MorphTo(PlayerType playerType)
	{
		if (playerType == _playerType) {
			return false;
		}
		SetPlayerType(playerType);
		return true;
	}

	void Player::SetShield(std::uint8_t shieldType, float frames)
	{
		_activeShield = shieldType;
		_activeShieldTime = (shieldType != 0 ? frames : 0.0f);
	}

	void Player::SetFlightCheat(bool enabled)
	{
		_isFlightCheat = enabled;
		if (!enabled) {
			_activeModifier = 0;
		}
	}

	void Player::SetModifier(std::uint8_t modifier, ActorBase* decoration)
	{
		static_cast<void>(decoration);
		_activeModifier = modifier;
	}

	bool Player::SpawnBird(std::uint8_t birdType, const Vorn::Vector2f& pos)
	{
		static_cast<void>(birdType);
		static_cast<void>(pos);
		if (_hasBird) {
			return false;
		}
		_hasBird = true;
		return true;
	}
}
