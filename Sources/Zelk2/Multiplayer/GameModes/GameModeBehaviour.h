#pragma once

// What the modes' table says of each game mode, and the behaviours its rows name, for the files of
// the game-mode rules alone.

#include "Vorn/Primitives/Rect.h"
#include "Zelk2/Multiplayer/IMpGameModeRules.h"

#include <cstdint>

namespace Zelk2::Multiplayer::GameModes
{
	enum class RespawnRule : std::uint8_t
	{
		/** A new checkpoint at the player's spawn point, with the configured invulnerability. */
		AtSpawnPoint,
		/** The player's own checkpoint, without invulnerability. */
		AtCheckpoint,
	};

	enum class CoinRule : std::uint8_t
	{
		Kept,
		/** A gain goes to every other player too. */
		GainShared,
	};

	enum class ExitRule : std::uint8_t
	{
		Ignored,
		ReturnsToSpawn,
		/** The player who holds the treasure target wins, with one more treasure. */
		WinsWithTreasure,
		ChangesLevel,
	};

	enum class WinRule : std::uint8_t
	{
		/** Never decided by the rules. */
		None,
		/** Kills or the last survivor. */
		Kills,
		/** A team's score or the last team alive. */
		TeamScore,
	};

	enum class TeamRule : std::uint8_t
	{
		Untouched,
		/** Each player alone, on the team of its place in the list. */
		ListIndex,
		/** Everybody on team 0. */
		FirstTeam,
	};

	enum class ScoreRule : std::uint8_t
	{
		None,
		Kills,
		Laps,
		Treasure,
	};

	enum class HudRule : std::uint8_t
	{
		Kills,
		Laps,
		Treasure,
		FlagStates,
		Score,
	};

	/** One game mode's row of the modes' table. */
	struct GameModeRow
	{
		MpGameMode Mode;
		bool IsTeamMode;
		bool IsCooperative;
		bool IsRace;
		bool UsesWinCheck;
		RespawnRule Respawn;
		CoinRule Coins;
		ExitRule Exit;
		WinRule Win;
		TeamRule Teams;
		ScoreRule Score;
		HudRule Hud;
	};

	/** The row of `mode`, 1 to 8. */
	const GameModeRow& GetGameModeRow(MpGameMode mode);

	WinCheckResult CheckWinCondition(WinRule rule, IMpLevelHandlerView& view);
	void DrawHud(HudRule rule, IMpLevelHandlerView& view, UI::Multiplayer::IMpHudDrawing& hud, Actors::Multiplayer::MpPlayer* player,
		const Vorn::Rectf& rect);
}
