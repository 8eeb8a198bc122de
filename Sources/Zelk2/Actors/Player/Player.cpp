#include "Zelk2/Actors/Player/Player.h"

#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>

namespace Zelk2::Actors
{
	Player::Player()
		: _playerIndex(0), _playerType(PlayerType::Zelk), _playerTypeOriginal(PlayerType::Zelk), _lives(0), _score(0), _coins(0), _foodEaten(0),
		  _gems{}, _weaponAmmo{}, _weaponUpgrades{}, _currentWeapon(WeaponType::Blaster), _ambientLightTarget(1.0f), _checkpointLight(1.0f),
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
}
