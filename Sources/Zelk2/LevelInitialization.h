#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstdint>
#include <memory>

namespace Zelk2
{
	class LevelStateSnapshot;

	/** 1 easy, 2 normal, 3 hard: the menus store their choice index plus one. */
	enum class GameDifficulty : std::uint8_t
	{
		Default = 0,
		Easy = 1,
		Normal = 2,
		Hard = 3,
	};

	/**
		One local player's state carried from a level to the next. The player actor fills it when its
		level ends and applies it when the next level starts; an all-zero slot is an empty one.
	*/
	struct PlayerCarryOver
	{
		/** The character (`Actors::PlayerType`); 0 means that no player occupies the slot. */
		std::uint8_t Type = 0;
		/** The selected `Actors::WeaponType`. */
		std::uint8_t CurrentWeapon = 0;
		/** Capped at 255. */
		std::uint8_t Lives = 0;
		/** Capped at 255. */
		std::uint8_t FoodEaten = 0;
		std::int32_t Score = 0;
		std::int32_t Gems[4] = {};
		/** Per weapon, in 1/256 units. */
		std::uint16_t Ammo[10] = {};
		/** Upgrade bits per weapon. */
		std::uint8_t WeaponUpgrades[10] = {};
	};

	/**
		What every level change carries from whoever orders it (a menu, a level being left, the command
		line, a server) to the root controller, and on to the next level screen: the target, the rules,
		the play time and the local players' carry-over. Moved from owner to owner, never copied.
	*/
	class LevelInitialization
	{
	public:
		/** Room for the local players. */
		static constexpr std::int32_t MaxPlayerCount = 4;

		/** "episode/level", or one of ":end", ":credits", ":gameover"; levels of no episode use "unknown". Empty: no level follows, the change ends in the main menu. */
		Haxel::Containers::String LevelName;
		/** The episode of the level being left (its name up to the first '/'); empty when the change does not come from a level. */
		Haxel::Containers::String LastEpisodeName;
		/** The level runs on this machine alone (single player or local split screen); false in every online game. */
		bool IsLocalSession = true;
		/** With IsLocalSession, a mode other than None makes the level a local split-screen game. */
		Multiplayer::MpGameMode GameMode = Multiplayer::MpGameMode::None;
		GameDifficulty Difficulty = GameDifficulty::Normal;
		/** The enhanced rule set. */
		bool IsReforged = true;
		/** A cheat was used in this run; it marks episode records and highscores. */
		bool CheatsUsed = false;
		/** How the previous level was left. */
		std::uint8_t LastExitType = 0;
		/** Play time of the run so far. */
		std::uint64_t ElapsedMilliseconds = 0;
		/** One slot per local player index; slots need not be filled from the front. */
		PlayerCarryOver PlayerCarryOvers[MaxPlayerCount];
		/** The level being left, handed on so that the player can return to it. */
		std::shared_ptr<LevelStateSnapshot> PreviousLevelState;
		/** When set, the target level is restored from it instead of starting fresh. */
		std::shared_ptr<LevelStateSnapshot> LevelState;

		LevelInitialization() = default;
		/** Takes both names and both snapshots (the source's become empty) and copies the rest. */
		LevelInitialization(LevelInitialization&& other) noexcept;
		LevelInitialization& operator=(LevelInitialization&& other) noexcept;
		/** Releases LevelState, then PreviousLevelState, then the names, latest first. */
		~LevelInitialization() = default;

		LevelInitialization(const LevelInitialization&) = delete;
		LevelInitialization& operator=(const LevelInitialization&) = delete;

		/** How many slots hold a player. */
		std::int32_t GetPlayerCount() const noexcept;
		/** The lowest-numbered slot that holds a player; -1 when none does. */
		std::int32_t GetFirstPlayerIndex() const noexcept;
	};
}
