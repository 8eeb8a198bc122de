// The level's part of the resume file: the level as it was at its last checkpoint, written when the
// game is suspended and read when it is resumed. The file lies in the user's folder and may be cut
// short or damaged: counts, indices and names are checked, and a part that cannot be followed to its
// end fails the resume instead of restoring a level read out of step.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/Formats/StateReader.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;

namespace Zelk2
{
	namespace
	{
		// Both flags share the first byte of the level part: a reforged level with cheats used
		// stores 1 | 2 = 3. Initialize tests the same bits.
		constexpr std::uint8_t ReforgedFlag = 0x01;
		constexpr std::uint8_t CheatsUsedFlag = 0x02;
		// Sets the size of the saved weapon arrays and is itself written to the file, so a build
		// with another number of weapons refuses the state instead of reading arrays of the wrong
		// length.
		constexpr std::int32_t WeaponCount = std::int32_t(WeaponType::Count);
		/** Render layer of the first player; each further player is drawn one layer below. */
		constexpr std::int32_t FirstPlayerLayer = 520;
		/** Reason given to the player when its weapon changes because it has no ammunition. */
		constexpr std::int32_t NoAmmunitionReason = 2;
		/** A saved position beyond this is not trusted. */
		constexpr float PositionLimit = 4194304.0f;

		// The length takes one byte, so the caller must keep the value to 255 bytes. A size of 256
		// would be stored as 0 and put the reader out of step.
		void writeShortString(Haxel::IO::Stream& dest, StringView value)
		{
			dest.WriteValue<std::uint8_t>(std::uint8_t(value.size()));
			dest.Write(value.data(), std::int64_t(value.size()));
		}

		// Writes the length before the bytes, the form ReadBlock takes back. Empty data becomes a
		// lone zero, which the reader takes as "nothing stored".
		void writeBytes(Haxel::IO::Stream& dest, const std::uint8_t* data, std::size_t size)
		{
			dest.WriteVariableUint32(std::uint32_t(size));
			dest.Write(data, std::int64_t(size));
		}

		// NaN fails both comparisons and infinities fail one, so no separate test is needed. What
		// passes also fits the cast to a 32-bit integer that places the player.
		bool isValidPosition(float value) noexcept
		{
			return value > -PositionLimit && value < PositionLimit;
		}
	}

	// The order of the writes is the format: Initialize reads the header, then ResumeLevelState
	// takes the tiles, events, players, checkpoint, return level and visited names in the same
	// order. A field added here needs a new version there. A level name that does not fit is
	// refused before anything is written.
	bool LevelHandler::SerializeResumableToStream(Haxel::IO::Stream& dest)
	{
		const auto parts = StringView(_levelFileName).partition('/');
		// Both parts are stored with a one-byte length.
		if (_levelFileName.empty() || parts[0].size() > 255 || parts[2].size() > 255) {
			LOGE("Cannot save the state of level \"{}\"", _levelFileName);
			return false;
		}
		dest.WriteValue<std::uint8_t>(std::uint8_t((_isReforged ? ReforgedFlag : 0) | (_cheatsUsed ? CheatsUsedFlag : 0)));
		writeShortString(dest, parts[0]);
		writeShortString(dest, parts[2]);
		dest.WriteValue<std::uint8_t>(_difficulty);
		dest.WriteVariableUint64(_elapsedMillisecondsBegin);
		// The time of the checkpoint is stored, not the current one, because ResumeLevelState
		// starts the level's clock from it.
		dest.WriteValue<float>(_checkpointFrames);
		dest.WriteValue<float>(_waterLevel);
		dest.WriteValue<std::uint8_t>(std::uint8_t(_weatherType));
		dest.WriteValue<std::uint8_t>(_weatherIntensity);

		if (_tileMap != nullptr) {
			_tileMap->SerializeResumableToStream(dest, true);
		} else {
			// Marks a level without a tile map. ResumeLevelState accepts no other value there when
			// it has no tile map to fill.
			dest.WriteVariableInt32(-1);
		}
		if (_eventMap != nullptr) {
			_eventMap->SerializeResumableToStream(dest);
		} else {
			dest.WriteVariableInt32(0);
		}
		WritePlayersResumeState(dest);

		// A checkpoint still waiting to be captured is captured first, because its bytes are
		// written right below.
		if (_checkpointPending) {
			CaptureCheckpointState();
		}
		writeBytes(dest, _checkpointState.data(), _checkpointState.size());
		// The active event state follows only a checkpoint that has bytes. No flag is needed,
		// since the reader makes the same test on the block it has just read.
		if (!_checkpointState.empty()) {
			if (_eventMap != nullptr) {
				_eventMap->SerializeActiveStateToStream(dest);
			} else {
				dest.WriteVariableInt32(0);
			}
		}
		if (_returnLevelState != nullptr) {
			writeBytes(dest, _returnLevelState->data(), _returnLevelState->size());
		} else {
			dest.WriteVariableUint32(0);
		}
		dest.WriteVariableUint32(std::uint32_t(_visitedSpecialLevels.size()));
		for (const String& visited : _visitedSpecialLevels) {
			dest.WriteVariableUint32(std::uint32_t(visited.size()));
			dest.Write(visited.data(), std::int64_t(visited.size()));
		}
		return true;
	}

	// Position, light, coins, food, gems, ammunition and upgrades come from the checkpoint, while
	// lives, score and the chosen weapon are the current ones. ReadPlayersResumeState must read
	// the fields in this exact order.
	void LevelHandler::WritePlayersResumeState(Haxel::IO::Stream& dest)
	{
		dest.WriteValue<std::uint8_t>(std::uint8_t(_players.size()));
		for (Player* player : _players) {
			dest.WriteVariableInt32(player->_playerIndex);
			dest.WriteValue<std::uint8_t>(std::uint8_t(player->_playerTypeInitial));
			dest.WriteValue<std::uint8_t>(std::uint8_t(player->_playerTypeOriginal));
			dest.WriteValue<float>(player->_checkpointPos.X);
			dest.WriteValue<float>(player->_checkpointPos.Y);
			dest.WriteValue<float>(player->_checkpointAmbientLight);
			dest.WriteVariableInt32(player->_lives);
			dest.WriteVariableInt32(player->_checkpointInventory.coins);
			dest.WriteVariableInt32(player->_checkpointInventory.foodEaten);
			dest.WriteVariableInt32(player->_score);
			for (std::int32_t gems : player->_checkpointInventory.gems) {
				dest.WriteVariableInt32(gems);
			}
			// With the four counts before them these make eight gem values per player, the layout
			// read for version 3 and later.
			for (std::int32_t gems : player->_levelStartGems) {
				dest.WriteVariableInt32(gems);
			}
			// Goes ahead of the arrays so that the reader can compare it with its own count before
			// it reads them.
			dest.WriteVariableInt32(WeaponCount);
			dest.WriteVariableInt32(std::int32_t(player->_currentWeapon));
			dest.Write(player->_checkpointInventory.weaponAmmo, sizeof(player->_checkpointInventory.weaponAmmo));
			dest.Write(player->_checkpointInventory.weaponUpgrades, sizeof(player->_checkpointInventory.weaponUpgrades));
		}
	}

	// Reads the header into locals, checks it, then lets StartSavedLevel load the level by name
	// and call back for the rest. Water and weather wait in locals because they are applied after
	// AttachComponents, over whatever it set from the level's descriptor.
	bool LevelHandler::Initialize(Haxel::IO::Stream& stream, std::uint16_t version)
	{
		Formats::StateReader src(stream);
		const std::uint8_t flags = src.Read<std::uint8_t>();
		String episode, level;
		src.ReadShortString(episode);
		src.ReadShortString(level);
		_difficulty = src.Read<std::uint8_t>();
		_isReforged = ((flags & ReforgedFlag) != 0);
		_cheatsUsed = ((flags & CheatsUsedFlag) != 0);
		// Versions up to 2 hold no total time, so nothing may be read for them here, or the floats
		// below would start at the wrong byte.
		_elapsedMillisecondsBegin = (version > 2 ? src.ReadVariableUint64() : 0);
		const float checkpointFrames = src.Read<float>();
		const float waterLevel = src.Read<float>();
		const WeatherType weatherType = WeatherType(src.Read<std::uint8_t>());
		const std::uint8_t weatherIntensity = src.Read<std::uint8_t>();
		_levelFileName = String::concatenate(episode, StringView("/"), level);
		// One check covers the reads above, and it has to come before the name is used to load a
		// level.
		if (!src.IsValid() || episode.empty() || level.empty() || !IsSafeContentName(_levelFileName)) {
			LOGE("Cannot resume the level: its saved state is damaged");
			return false;
		}
		_checkpointFrames = ClampSavedFrames(checkpointFrames);

		// The callback runs inside this call, so it can hold the stream reader and the locals by
		// reference.
		return StartSavedLevel("Level \"{}\" initialized", [&](LevelDescriptor&& descriptor) {
			AttachComponents(std::move(descriptor));
			_waterLevel = (std::isfinite(waterLevel) ? waterLevel : _waterLevel);
			_weatherType = weatherType;
			_weatherIntensity = weatherIntensity;
			if (!ResumeLevelState(src, version)) {
				LOGE("Cannot resume level \"{}\": its saved state does not fit the level or is damaged", _levelFileName);
				return false;
			}
			return true;
		});
	}

	// Fills the loaded level from the rest of the stream, in the order it was written. Any false
	// ends the resume, since after a part that failed the position of the next one is unknown.
	bool LevelHandler::ResumeLevelState(Formats::StateReader& src, std::uint16_t version)
	{
		if (_tileMap != nullptr && _tileMap->GetSpriteLayerIndex() != Tiles::TileMap::NoSpriteLayer) {
			if (!_tileMap->InitializeFromStream(src.GetStream())) {
				return false;
			}
		} else if (src.ReadVariableInt32() != -1 || !src.IsValid()) {
			HX_LOG_AT(Assert, "Layout size mismatch");
			return false;
		}
		if (_eventMap == nullptr || !_eventMap->InitializeFromStream(src)) {
			return false;
		}
		if (!ReadPlayersResumeState(src, version)) {
			return false;
		}

		_hud = CreateHUD();
		_hud->BeginFadeIn();
		AttachHUD();
		PreloadCommonResources();
		// The level goes on from its checkpoint, so time played after it does not count.
		_elapsedFrames = _checkpointFrames;

		// Files up to version 4 end after the players. Version 5 adds the checkpoint and the
		// return level, and later ones the visited special levels as well.
		if (version > 4) {
			if (!src.ReadBlock(_checkpointState, MaxLevelStateLength)) {
				return false;
			}
			if (!_checkpointState.empty()) {
				if (!_eventMap->InitializeActiveStateFromStream(src)) {
					return false;
				}
				// Without snapshot support the checkpoint is dropped only now, after its bytes and
				// the event state were read, so that the return level behind them is still found
				// at the right place.
				if (SupportsStateSnapshots()) {
					RestoreCheckpointState();
				} else {
					_checkpointState.clear();
				}
			}
			Haxel::Containers::SmallVector<std::uint8_t, 0> returnState;
			if (!src.ReadBlock(returnState, MaxLevelStateLength)) {
				return false;
			}
			if (!returnState.empty()) {
				_returnLevelState = std::make_shared<LevelStateSnapshot>(std::move(returnState));
			}
			if (version != 5) {
				const std::uint32_t visited = src.ReadVariableUint32();
				// The count is bounded before the loop: 4096 names pass, 4097 fail the resume.
				if (!src.IsValid() || visited > 4096) {
					return false;
				}
				_visitedSpecialLevels.clear();
				for (std::uint32_t k = 0; k < visited; k++) {
					String name;
					if (!src.ReadString(name, MaxResumedNameLength)) {
						return false;
					}
					_visitedSpecialLevels.push_back(std::move(name));
				}
			}
		}
		return true;
	}

	// Reads and checks a player's whole record before it creates that player, so a damaged record
	// never yields a half-filled one. Saved values are set after Initialize, which would otherwise
	// be free to overwrite them.
	bool LevelHandler::ReadPlayersResumeState(Formats::StateReader& src, std::uint16_t version)
	{
		const std::uint8_t count = src.Read<std::uint8_t>();
		// A local session has at most four players.
		if (!src.IsValid() || count > LevelInitialization::MaxPlayerCount) {
			LOGE("Saved players are damaged");
			return false;
		}
		for (std::int32_t i = 0; i < std::int32_t(count); i++) {
			const std::int32_t index = src.ReadVariableInt32();
			const std::uint8_t type = src.Read<std::uint8_t>();
			const std::uint8_t previousType = src.Read<std::uint8_t>();
			const float x = src.Read<float>();
			const float y = src.Read<float>();
			const float ambientLight = src.Read<float>();
			const std::int32_t lives = src.ReadVariableInt32();
			const std::int32_t coins = src.ReadVariableInt32();
			const std::int32_t foodEaten = src.ReadVariableInt32();
			const std::int32_t score = src.ReadVariableInt32();
			std::int32_t gems[4] = {};
			std::int32_t gemsPending[4] = {};
			// Before version 3 a record has a single gem count. A version 2 record with 7 gives
			// {7, 0, 0, 0}, and the gems of the level start stay zero.
			gems[0] = src.ReadVariableInt32();
			if (version >= 3) {
				for (std::int32_t g = 1; g < 4; g++) {
					gems[g] = src.ReadVariableInt32();
				}
				for (std::int32_t& pending : gemsPending) {
					pending = src.ReadVariableInt32();
				}
			}
			const std::int32_t weaponCount = src.ReadVariableInt32();
			// The type must be 1 to 4. The previous type is not tested here, because a bad one is
			// replaced further down by the current type.
			if (!src.IsValid() || index < 0 || index >= LevelInitialization::MaxPlayerCount || type < 1 || type > 4 || !isValidPosition(x) ||
				!isValidPosition(y)) {
				LOGE("Saved players are damaged");
				return false;
			}
			if (weaponCount != WeaponCount) {
				HX_LOG_AT(Assert, "Weapon count mismatch");
				return false;
			}
			const std::int32_t currentWeapon = src.ReadVariableInt32();
			std::uint16_t ammo[WeaponCount];
			std::uint8_t upgrades[WeaponCount];
			src.ReadBytes(ammo, sizeof(ammo));
			src.ReadBytes(upgrades, sizeof(upgrades));
			// The weapon is used as an index into the ammunition array below, so it has to be in
			// range before a player is made.
			if (!src.IsValid() || currentWeapon < 0 || currentWeapon >= WeaponCount) {
				LOGE("Saved players are damaged");
				return false;
			}

			std::shared_ptr<Player> player = CreatePlayer(i);
			Player* ptr = player.get();
			AssignViewport(ptr);
			const std::uint8_t playerParams[EventParameterSize] = {type, std::uint8_t(index)};
			Actors::ActorActivationDetails details;
			details.Level = this;
			// The saved index, not the loop counter, sets the layer: index 2 is drawn at 520 - 2 =
			// 518.
			details.Position = Vorn::Vector3i(std::int32_t(x), std::int32_t(y), FirstPlayerLayer - index);
			details.EventParams = playerParams;
			ptr->Initialize(details);
			ptr->_playerTypeOriginal = (previousType >= 1 && previousType <= 4 ? PlayerType(previousType) : PlayerType(type));
			ptr->_playerTypeInitial = PlayerType(type);
			ptr->_checkpointPos = Vorn::Vector2f(x, y);
			ptr->_checkpointAmbientLight = (std::isfinite(ambientLight) ? ambientLight : _ambientColor.W);
			ptr->_lives = lives;
			ptr->_score = score;
			Actors::PlayerInventory inventory;
			inventory.coins = coins;
			inventory.foodEaten = foodEaten;
			std::memcpy(inventory.gems, gems, sizeof(gems));
			std::memcpy(inventory.weaponAmmo, ammo, sizeof(ammo));
			std::memcpy(inventory.weaponUpgrades, upgrades, sizeof(upgrades));
			// Both inventories get the checkpoint's values, so a later return to the checkpoint
			// gives the player the same things as the resume itself.
			ptr->_inventory = inventory;
			ptr->_checkpointInventory = inventory;
			std::memcpy(ptr->_levelStartGems, gemsPending, sizeof(gemsPending));
			SetAmbientLight(ptr, ptr->_checkpointAmbientLight);
			ptr->_currentWeapon = WeaponType(currentWeapon);
			// The saved weapon is current but the ammunition is the checkpoint's, so the two may
			// not match. A weapon with a count of 0 there gives way to the blaster.
			if (ptr->_inventory.weaponAmmo[currentWeapon] == 0) {
				ptr->SetCurrentWeapon(WeaponType::Blaster, NoAmmunitionReason);
			}
			// The list keeps a plain pointer, while ownership moves to AddActor on the next line.
			// That is why the pointer was taken before the move.
			_players.push_back(ptr);
			AddActor(std::move(player));
		}
		return true;
	}
}
