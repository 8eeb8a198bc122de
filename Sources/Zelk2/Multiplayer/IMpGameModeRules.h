#pragma once

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Actors::Multiplayer
{
	class MpPlayer;
}

namespace Zelk2::UI::Multiplayer
{
	class IMpHudDrawing;
}

namespace Zelk2::Multiplayer
{
	class IMpLevelHandlerView;

	/** Where a player who died comes back, and how long it cannot be hurt there. */
	struct RespawnParameters
	{
		/** True leaves the player's checkpoint as it is; SpawnPosition is then unused. */
		bool KeepCheckpoint = false;
		/** The new checkpoint, in pixels. */
		Vorn::Vector2f SpawnPosition;
		/** Seconds of spawn invulnerability; 0 for none. */
		float InvulnerableSecs = 0.0f;
	};

	/** What reaching the level's exit does. */
	enum class ExitAction : std::int32_t
	{
		/** The exit does nothing. */
		Ignore = 0,
		/** The level changes as in single player. */
		ChangeLevel = 1,
		/** The player who reached the exit wins the round. */
		PlayerWins = 2,
		/** The player is sent back to a spawn point. */
		ReturnToSpawn = 3,
	};

	/** Whether a round is decided, and by whom. */
	struct WinCheckResult
	{
		bool GameOver = false;
		/** The winner is a team (Team), not a player (Winner). */
		bool ByTeam = false;
		/** With GameOver and not ByTeam; null means the round ends without a winner. */
		Actors::Multiplayer::MpPlayer* Winner = nullptr;
		std::uint8_t Team = 0;
	};

	/**
		The rules of one game mode: what a multiplayer level asks at the few points where the modes
		differ. The level owns one for its current mode and creates it anew for every mode it sets. A rules
		object keeps no state: it reads and changes the level only through the view and the players it is
		handed, holds none of them between calls, and draws only through the HUD it is handed. Main thread.
	*/
	class IMpGameModeRules
	{
	public:
		virtual ~IMpGameModeRules() = default;

		virtual MpGameMode GetGameMode() const = 0;
		virtual bool IsTeamMode() const = 0;
		virtual bool IsCooperative() const = 0;
		/** Whether the mode keeps a score of its own beside kills, laps and treasure; no mode does yet. */
		virtual bool HasOwnScoring() const = 0;
		virtual bool IsRace() const = 0;
		/** Whether the level asks CheckWinCondition() each time a player has died. */
		virtual bool UsesWinCheck() const = 0;

		// What the level may tell a mode in time; every mode lets these pass, and the level calls none yet.
		virtual void OnRoundStarted(IMpLevelHandlerView& view) const = 0;
		virtual void OnRoundEnded(IMpLevelHandlerView& view) const = 0;
		virtual void OnPlayerJoined(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const = 0;
		virtual void OnPlayerLeft(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const = 0;

		/** Asked after `player` died and respawned. */
		virtual RespawnParameters GetRespawnParameters(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const = 0;
		/** The coin count of `player` went from `previous` to `current`; asked on the server before the counts are sent. */
		virtual void OnPlayerCoinsChanged(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player, std::int32_t previous,
			std::int32_t current) const = 0;
		/** Lets a mode follow a kill; every mode lets it pass. */
		virtual void OnPlayerKilled(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* victim, Actors::Multiplayer::MpPlayer* killer) const = 0;
		/** Asked on the server when `player` reached the exit during a round; `player` may be null for an exit no player took. */
		virtual ExitAction OnPlayerReachedExit(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const = 0;
		virtual WinCheckResult CheckWinCondition(IMpLevelHandlerView& view) const = 0;
		virtual void AssignTeams(IMpLevelHandlerView& view) const = 0;
		virtual std::uint32_t GetPlayerScore(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const = 0;
		/** The mode's status line of `player`'s view, whose rectangle is given in HUD pixels; once per view and frame of a round. */
		virtual void DrawHud(IMpLevelHandlerView& view, UI::Multiplayer::IMpHudDrawing& hud, Actors::Multiplayer::MpPlayer* player, float x,
			float y, float width, float height) const = 0;

	protected:
		IMpGameModeRules() = default;
		IMpGameModeRules(const IMpGameModeRules&) = default;
		IMpGameModeRules& operator=(const IMpGameModeRules&) = default;
	};

	/** A new rules object for `mode` (1 to 8), owned by the caller; empty for any other value. */
	std::unique_ptr<IMpGameModeRules> CreateGameModeRules(MpGameMode mode);
}
