// The player's state record, after the actor's own: the three character types, lives, score, the
// inventory and its checkpoint copy, the gems brought into the level, the checkpoint and the ambient
// light, the weapon. It is part of the level states carried between levels, the checkpoint state
// and multiplayer, so its field order and encodings are fixed. What is read comes from files and
// peers: a count the bytes left cannot hold is not believed, and a value out of its range is not
// applied. Beside it, what the player carries into the next level and takes from the previous one.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zelk2::Actors
{
	using namespace PlayerPhysics;

	namespace
	{
		constexpr std::size_t WeaponCount = std::size_t(WeaponType::Count);
		/** The bytes of one weapon of an inventory block: its ammunition and its upgrade byte. */
		constexpr std::int64_t WeaponPairBytes = 3;
		constexpr std::uint16_t BlasterAmmo = 0xFFFF;

		bool isKnownPlayerType(std::uint8_t type) noexcept
		{
			return (type >= std::uint8_t(PlayerType::Zelk) && type <= std::uint8_t(PlayerType::Zivo)) || type == std::uint8_t(PlayerType::Spectator);
		}

		void writeInventory(Haxel::IO::Stream& dest, const PlayerInventory& inventory)
		{
			dest.WriteVariableInt32(inventory.coins);
			dest.WriteVariableInt32(inventory.foodEaten);
			for (std::int32_t gems : inventory.gems) {
				dest.WriteVariableInt32(gems);
			}
			dest.WriteVariableInt32(std::int32_t(WeaponCount));
			for (std::size_t i = 0; i < WeaponCount; i++) {
				dest.WriteValue<std::uint16_t>(inventory.weaponAmmo[i]);
				dest.WriteValue<std::uint8_t>(inventory.weaponUpgrades[i]);
			}
		}

		/**
			Reads an inventory block into `inventory`. Counts below 0 are not applied; a weapon count larger
			than the bytes left can hold is cut to what they hold, so that a damaged block never reads on for
			billions of pairs. False when something was not applied.
		*/
		bool readInventory(Haxel::IO::Stream& src, PlayerInventory& inventory)
		{
			bool allApplied = true;
			const auto applyCount = [&allApplied](std::int32_t& target, std::int32_t value) {
				if (value >= 0) {
					target = value;
				} else {
					allApplied = false;
				}
			};
			applyCount(inventory.coins, src.ReadVariableInt32());
			applyCount(inventory.foodEaten, src.ReadVariableInt32());
			for (std::int32_t& gems : inventory.gems) {
				applyCount(gems, src.ReadVariableInt32());
			}
			std::int64_t count = src.ReadVariableInt32();
			const std::int64_t size = src.GetSize();
			if (size >= 0) {
				const std::int64_t held = std::max<std::int64_t>(size - src.GetPosition(), 0) / WeaponPairBytes;
				if (count > held) {
					LOGW("An inventory names {} weapons, but only {} follow", count, held);
					count = held;
					allApplied = false;
				}
			}
			for (std::int64_t i = 0; i < count; i++) {
				const std::uint16_t ammo = src.ReadValue<std::uint16_t>();
				const std::uint8_t upgrades = src.ReadValue<std::uint8_t>();
				// Weapons this game does not know are read past.
				if (i < std::int64_t(WeaponCount)) {
					inventory.weaponAmmo[i] = ammo;
					inventory.weaponUpgrades[i] = upgrades;
				}
			}
			return allApplied;
		}
	}

	void Player::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t(_playerType));
		dest.WriteValue<std::uint8_t>(std::uint8_t(_playerTypeOriginal));
		dest.WriteValue<std::uint8_t>(std::uint8_t(_playerTypeInitial));
		dest.WriteVariableInt32(_lives);
		dest.WriteVariableInt32(_score);
		writeInventory(dest, _inventory);
		writeInventory(dest, _checkpointInventory);
		for (std::int32_t gems : _levelStartGems) {
			dest.WriteVariableInt32(gems);
		}
		dest.WriteValue<float>(_checkpointPos.X);
		dest.WriteValue<float>(_checkpointPos.Y);
		dest.WriteValue<float>(_checkpointAmbientLight);
		dest.WriteValue<float>(_ambientLightTarget);
		dest.WriteValue<std::uint8_t>(std::uint8_t(_currentWeapon));
	}

	void Player::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		// A saved player is never left invulnerable by a warp or a hurt that was running.
		SetState(ActorState::Invulnerable, false);

		bool allApplied = true;
		const std::uint8_t type = src.ReadValue<std::uint8_t>();
		const std::uint8_t original = src.ReadValue<std::uint8_t>();
		const std::uint8_t initial = src.ReadValue<std::uint8_t>();
		if (isKnownPlayerType(type) && isKnownPlayerType(original) && isKnownPlayerType(initial)) {
			_playerTypeOriginal = PlayerType(original);
			_playerTypeInitial = PlayerType(initial);
			SetPlayerType(PlayerType(type));
		} else {
			allApplied = false;
		}

		const std::int32_t lives = src.ReadVariableInt32();
		const std::int32_t score = src.ReadVariableInt32();
		if (lives >= 0 && score >= 0) {
			_lives = lives;
			_score = score;
		} else {
			allApplied = false;
		}
		allApplied = readInventory(src, _inventory) && allApplied;
		allApplied = readInventory(src, _checkpointInventory) && allApplied;
		for (std::int32_t& gems : _levelStartGems) {
			const std::int32_t value = src.ReadVariableInt32();
			if (value >= 0) {
				gems = value;
			} else {
				allApplied = false;
			}
		}

		const float checkpointX = src.ReadValue<float>();
		const float checkpointY = src.ReadValue<float>();
		const float checkpointLight = src.ReadValue<float>();
		const float ambientLight = src.ReadValue<float>();
		if (IsValidCoordinate(checkpointX) && IsValidCoordinate(checkpointY)) {
			_checkpointPos = Vorn::Vector2f(checkpointX, checkpointY);
		} else {
			allApplied = false;
		}
		if (std::isfinite(checkpointLight)) {
			_checkpointAmbientLight = checkpointLight;
		} else {
			allApplied = false;
		}
		if (std::isfinite(ambientLight)) {
			if (_level != nullptr) {
				_level->SetAmbientLight(this, ambientLight);
			} else {
				_ambientLightTarget = ambientLight;
			}
		} else {
			allApplied = false;
		}

		const std::uint8_t weapon = src.ReadValue<std::uint8_t>();
		_currentWeapon = (weapon < WeaponCount && _inventory.weaponAmmo[weapon] != 0 ? WeaponType(weapon) : WeaponType::Blaster);

		for (std::size_t i = 0; i < WeaponCount; i++) {
			if (_inventory.weaponAmmo[i] != 0) {
				PreloadMetadata(WeaponMetadataPaths[i]);
			}
		}
		if (!allApplied) {
			LOGW("The state of a player holds values out of their range or not numbers; they were left as they were");
		}
	}

	PlayerCarryOver Player::PrepareLevelCarryOver()
	{
		PlayerCarryOver carryOver;
		carryOver.Type = std::uint8_t(_playerType);
		carryOver.CurrentWeapon = std::uint8_t(_currentWeapon);
		carryOver.Lives = std::uint8_t(std::clamp(_lives, 0, 255));
		carryOver.FoodEaten = std::uint8_t(std::clamp(_inventory.foodEaten, 0, 255));
		carryOver.Score = _score;
		for (std::size_t i = 0; i < std::size(carryOver.Gems); i++) {
			// The gems brought into the level and those found in it; summed without wrapping.
			carryOver.Gems[i] = std::int32_t(std::clamp<std::int64_t>(std::int64_t(_levelStartGems[i]) + _inventory.gems[i], 0, INT_MAX));
		}
		std::copy(std::begin(_inventory.weaponAmmo), std::end(_inventory.weaponAmmo), carryOver.Ammo);
		std::copy(std::begin(_inventory.weaponUpgrades), std::end(_inventory.weaponUpgrades), carryOver.WeaponUpgrades);
		return carryOver;
	}

	void Player::ReceiveLevelCarryOver(ExitType exitType, const PlayerCarryOver& carryOver)
	{
		// The character itself came with the activation.
		_lives = carryOver.Lives;
		_score = carryOver.Score;
		_inventory.foodEaten = carryOver.FoodEaten;
		_checkpointInventory.foodEaten = carryOver.FoodEaten;
		_currentWeapon = (carryOver.CurrentWeapon < WeaponCount ? WeaponType(carryOver.CurrentWeapon) : WeaponType::Blaster);
		std::copy(std::begin(carryOver.Gems), std::end(carryOver.Gems), _levelStartGems);
		for (PlayerInventory* inventory : {&_inventory, &_checkpointInventory}) {
			std::copy(std::begin(carryOver.Ammo), std::end(carryOver.Ammo), inventory->weaponAmmo);
			std::copy(std::begin(carryOver.WeaponUpgrades), std::end(carryOver.WeaponUpgrades), inventory->weaponUpgrades);
			inventory->weaponAmmo[std::size_t(WeaponType::Blaster)] = BlasterAmmo;
		}

		const ExitType kind = (exitType & ExitType::TypeMask);
		if (kind == ExitType::Warp || kind == ExitType::Bonus || kind == ExitType::Boss) {
			// Through a warp: hidden and still until the frame lets the character appear.
			_renderer.SetVisitEnabled(false);
			SetState(ActorState::Gravity, false);
			_controllable = false;
			_levelEntryFlags = std::uint8_t(exitType);
			_controllableTimeout = ((exitType & ExitType::FastTransition) != ExitType::None ? FastWarpEntryFrames : WarpEntryFrames);
		} else if ((std::uint8_t(exitType) & 0x40) != 0) {
			Freeze(FrozenArrivalFrames);
		}

		for (std::size_t i = 0; i < WeaponCount; i++) {
			if (_inventory.weaponAmmo[i] != 0) {
				PreloadMetadata(WeaponMetadataPaths[i]);
			}
		}
	}
}
