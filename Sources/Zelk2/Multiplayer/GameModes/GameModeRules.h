#pragma once

// The rules of the eight game modes. Each mode's class is the one class template for its mode, so
// that what the modes share is written once; what tells them apart is one row of the modes' table in
// GameModeRules.cpp, and each kind of behaviour a row names is written once in the files beside it.

#include "Zelk2/Multiplayer/IMpGameModeRules.h"

namespace Zelk2::Multiplayer
{
	/** The rules of `Mode` (1 to 8). */
	template<MpGameMode Mode>
	class GameModeRules : public IMpGameModeRules
	{
	public:
		MpGameMode GetGameMode() const override;
		bool IsTeamMode() const override;
		bool IsCooperative() const override;
		bool HasOwnScoring() const override;
		bool IsRace() const override;
		bool UsesWinCheck() const override;
		void OnRoundStarted(IMpLevelHandlerView& view) const override;
		void OnRoundEnded(IMpLevelHandlerView& view) const override;
		void OnPlayerJoined(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const override;
		void OnPlayerLeft(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const override;
		RespawnParameters GetRespawnParameters(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const override;
		void OnPlayerCoinsChanged(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player, std::int32_t previous,
			std::int32_t current) const override;
		void OnPlayerKilled(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* victim, Actors::Multiplayer::MpPlayer* killer) const override;
		ExitAction OnPlayerReachedExit(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const override;
		WinCheckResult CheckWinCondition(IMpLevelHandlerView& view) const override;
		void AssignTeams(IMpLevelHandlerView& view) const override;
		std::uint32_t GetPlayerScore(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const override;
		void DrawHud(IMpLevelHandlerView& view, UI::Multiplayer::IMpHudDrawing& hud, Actors::Multiplayer::MpPlayer* player, float x, float y,
			float width, float height) const override;
	};

	extern template class GameModeRules<MpGameMode::Battle>;
	extern template class GameModeRules<MpGameMode::TeamBattle>;
	extern template class GameModeRules<MpGameMode::Race>;
	extern template class GameModeRules<MpGameMode::TeamRace>;
	extern template class GameModeRules<MpGameMode::TreasureHunt>;
	extern template class GameModeRules<MpGameMode::TeamTreasureHunt>;
	extern template class GameModeRules<MpGameMode::CaptureTheFlag>;
	extern template class GameModeRules<MpGameMode::Cooperation>;

	using BattleRules = GameModeRules<MpGameMode::Battle>;
	using TeamBattleRules = GameModeRules<MpGameMode::TeamBattle>;
	using RaceRules = GameModeRules<MpGameMode::Race>;
	using TeamRaceRules = GameModeRules<MpGameMode::TeamRace>;
	using TreasureHuntRules = GameModeRules<MpGameMode::TreasureHunt>;
	using TeamTreasureHuntRules = GameModeRules<MpGameMode::TeamTreasureHunt>;
	using CaptureTheFlagRules = GameModeRules<MpGameMode::CaptureTheFlag>;
	using CooperationRules = GameModeRules<MpGameMode::Cooperation>;
}
