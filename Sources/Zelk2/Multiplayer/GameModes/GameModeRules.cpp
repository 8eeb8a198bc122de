// The modes' table, the rules that read it, and the answers of respawn, coins, exits, teams and
// scores. Win checks and status lines are in the files beside this one.

#include "Zelk2/Multiplayer/GameModes/GameModeRules.h"

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/GameModes/GameModeBehaviour.h"
#include "Zelk2/Multiplayer/IMpLevelHandlerView.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"

#include <cstddef>

namespace Zelk2::Multiplayer
{
	namespace GameModes
	{
		namespace
		{
			using enum RespawnRule;
			using enum CoinRule;
			using enum ExitRule;
			using enum TeamRule;
			using enum HudRule;

			// clang-format off
			constexpr GameModeRow Rows[] = {
				// mode                          team   coop   race   win check  respawn       coins       exit              win                 teams      score               status line
				{MpGameMode::Battle,             false, false, false, true,      AtSpawnPoint, Kept,       Ignored,          WinRule::Kills,     ListIndex, ScoreRule::Kills,    HudRule::Kills},
				{MpGameMode::TeamBattle,         true,  false, false, true,      AtSpawnPoint, Kept,       Ignored,          WinRule::TeamScore, ListIndex, ScoreRule::Kills,    HudRule::Kills},
				{MpGameMode::Race,               false, false, true,  false,     AtSpawnPoint, Kept,       ReturnsToSpawn,   WinRule::None,      Untouched, ScoreRule::Laps,     Laps},
				{MpGameMode::TeamRace,           true,  false, true,  false,     AtSpawnPoint, Kept,       ReturnsToSpawn,   WinRule::None,      Untouched, ScoreRule::Laps,     Laps},
				{MpGameMode::TreasureHunt,       false, false, false, false,     AtSpawnPoint, Kept,       WinsWithTreasure, WinRule::None,      Untouched, ScoreRule::Treasure, Treasure},
				{MpGameMode::TeamTreasureHunt,   true,  false, false, false,     AtSpawnPoint, Kept,       WinsWithTreasure, WinRule::None,      Untouched, ScoreRule::Treasure, Treasure},
				{MpGameMode::CaptureTheFlag,     true,  false, false, false,     AtSpawnPoint, Kept,       Ignored,          WinRule::None,      Untouched, ScoreRule::None,     FlagStates},
				{MpGameMode::Cooperation,        false, true,  false, true,      AtCheckpoint, GainShared, ChangesLevel,     WinRule::None,      FirstTeam, ScoreRule::None,     Score},
			};
			// clang-format on

			constexpr bool RowsFollowTheModes()
			{
				for (std::size_t i = 0; i < std::size(Rows); i++) {
					// Modes count from 1 and rows from 0: Race, the third row at index 2, must
					// have the value 3.
					if (std::size_t(Rows[i].Mode) != i + 1) {
						return false;
					}
				}
				return true;
			}
			// GetGameModeRow() takes a row by position and never searches, so a row moved or
			// inserted out of order would give a mode another one's rules. This stops the build
			// instead.
			static_assert(RowsFollowTheModes(), "the row of mode n is row n - 1");

			// Folds a null player and a player without a descriptor into one null answer, so that
			// callers need a single check.
			PeerDescriptor* DescriptorOf(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player)
			{
				return (player != nullptr ? view.GetPeerDescriptorOf(player) : nullptr);
			}

			RespawnParameters GetRespawnParameters(RespawnRule rule, IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player)
			{
				RespawnParameters parameters;
				// Must return before the configuration is read below, or a player coming back at a
				// checkpoint would also get the invulnerability.
				if (rule == AtCheckpoint) {
					parameters.KeepCheckpoint = true;
					return parameters;
				}
				// A null player leaves SpawnPosition at its default, but the invulnerability is
				// still filled in.
				if (player != nullptr) {
					parameters.SpawnPosition = view.GetSpawnPointForPlayer(player);
				}
				// Without a configuration InvulnerableSecs keeps its default.
				if (const ServerConfiguration* configuration = view.GetServerConfiguration()) {
					parameters.InvulnerableSecs = float(std::uint32_t(configuration->SpawnInvulnerableSecs));
				}
				return parameters;
			}

			// `player` already has the new amount, so only the others are changed. Going from 10
			// to 13 coins gives each of them 3 more, whatever they held before.
			void ShareCoins(CoinRule rule, IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player, std::int32_t previous, std::int32_t current)
			{
				// Spending stays the spender's own.
				if (rule != GainShared || previous >= current) {
					return;
				}
				const std::int32_t gain = current - previous;
				for (Actors::Player* other : view.GetPlayers()) {
					// The list is not filtered any further: players without a descriptor receive
					// the gain too, and a null `player` leaves nobody out.
					if (other != player) {
						// Added to the inventory itself, without calling OnPlayerCoinsChanged()
						// for the receivers, so a shared gain is not shared again from here.
						other->_inventory.coins += gain;
					}
				}
			}

			// More than a query: under WinsWithTreasure it changes the player's treasure count
			// when the player wins.
			ExitAction GetExitAction(ExitRule rule, IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player)
			{
				switch (rule) {
					case ReturnsToSpawn: return ExitAction::ReturnToSpawn;
					case ChangesLevel: return ExitAction::ChangeLevel;
					case WinsWithTreasure: {
						PeerDescriptor* descriptor = DescriptorOf(view, player);
						const ServerConfiguration* configuration = view.GetServerConfiguration();
						// The count is the player's own in the team mode as well, since both
						// treasure modes name this rule. Too little treasure, or no descriptor or
						// configuration to judge by, leaves the exit without effect.
						if (descriptor == nullptr || configuration == nullptr ||
							descriptor->TreasureCollected < std::uint32_t(configuration->TotalTreasureCollected)) {
							return ExitAction::Ignore;
						}
						// Puts the winner ahead of others who merely hold the target, as
						// GetPlayerScore() reports this same count: with a target of 10 the winner
						// has 11. The count stays above the target, so each further call for this
						// player wins again and adds another; call it once per arrival.
						descriptor->TreasureCollected++;
						return ExitAction::PlayerWins;
					}
					case Ignored: break;
				}
				return ExitAction::Ignore;
			}

			void AssignTeams(TeamRule rule, IMpLevelHandlerView& view)
			{
				// These modes keep whatever team each descriptor already has.
				if (rule == Untouched) {
					return;
				}
				std::uint8_t index = 0;
				for (Actors::Player* player : view.GetPlayers()) {
					if (PeerDescriptor* descriptor = view.GetPeerDescriptorOf(player)) {
						descriptor->Team = (rule == ListIndex ? index : std::uint8_t(0));
					}
					// Advances for players without a descriptor too, so that a team number matches
					// the place in the list: if the second of three has none, the others get teams
					// 0 and 2.
					index++;
				}
			}

			std::uint32_t GetPlayerScore(ScoreRule rule, IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player)
			{
				const PeerDescriptor* descriptor = DescriptorOf(view, player);
				if (descriptor == nullptr) {
					// The same 0 as for a mode without a score, so a caller cannot tell the two
					// apart.
					return 0;
				}
				// The cases need their full names, because the unqualified Kills, Laps and
				// Treasure are those of HudRule in this namespace.
				switch (rule) {
					case ScoreRule::Kills: return descriptor->Kills;
					case ScoreRule::Laps: return descriptor->Laps;
					case ScoreRule::Treasure: return descriptor->TreasureCollected;
					case ScoreRule::None: break;
				}
				return 0;
			}
		}

		const GameModeRow& GetGameModeRow(MpGameMode mode)
		{
			// `mode` must be 1 to 8 and is not checked: 1 takes index 0 and 8 takes index 7, while
			// any other value would index outside the table.
			return Rows[std::size_t(mode) - 1];
		}
	}

	// Mode is fixed at compile time, so the members hold no state and look their row up on each
	// call. Their bodies can stay in this file because the instantiations near its end emit them
	// for all eight modes.
	template<MpGameMode Mode>
	MpGameMode GameModeRules<Mode>::GetGameMode() const
	{
		return GameModes::GetGameModeRow(Mode).Mode;
	}

	template<MpGameMode Mode>
	bool GameModeRules<Mode>::IsTeamMode() const
	{
		return GameModes::GetGameModeRow(Mode).IsTeamMode;
	}

	template<MpGameMode Mode>
	bool GameModeRules<Mode>::IsCooperative() const
	{
		return GameModes::GetGameModeRow(Mode).IsCooperative;
	}

	template<MpGameMode Mode>
	bool GameModeRules<Mode>::HasOwnScoring() const
	{
		// The same for all modes, so the table has no column for it.
		return false;
	}

	template<MpGameMode Mode>
	bool GameModeRules<Mode>::IsRace() const
	{
		return GameModes::GetGameModeRow(Mode).IsRace;
	}

	template<MpGameMode Mode>
	bool GameModeRules<Mode>::UsesWinCheck() const
	{
		return GameModes::GetGameModeRow(Mode).UsesWinCheck;
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::OnRoundStarted(IMpLevelHandlerView& view) const
	{
		// The start of a round changes nothing in any mode; the cast only marks the parameter as
		// deliberately unused. The other empty callbacks below do the same.
		static_cast<void>(view);
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::OnRoundEnded(IMpLevelHandlerView& view) const
	{
		static_cast<void>(view);
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::OnPlayerJoined(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const
	{
		static_cast<void>(view);
		static_cast<void>(player);
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::OnPlayerLeft(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const
	{
		static_cast<void>(view);
		static_cast<void>(player);
	}

	template<MpGameMode Mode>
	RespawnParameters GameModeRules<Mode>::GetRespawnParameters(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const
	{
		// The namespace must be written out: inside the class the bare name finds this member,
		// which hides the free function that takes the rule. The forwarding members below follow
		// the same pattern.
		return GameModes::GetRespawnParameters(GameModes::GetGameModeRow(Mode).Respawn, view, player);
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::OnPlayerCoinsChanged(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player, std::int32_t previous,
		std::int32_t current) const
	{
		// Only Cooperation has a coin rule that acts; for the other modes the call returns at
		// once.
		GameModes::ShareCoins(GameModes::GetGameModeRow(Mode).Coins, view, player, previous, current);
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::OnPlayerKilled(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* victim, Actors::Multiplayer::MpPlayer* killer) const
	{
		// Nothing is counted here. The win checks and scores read Kills and TimesKilled from the
		// descriptors, so those must be kept up to date elsewhere.
		static_cast<void>(view);
		static_cast<void>(victim);
		static_cast<void>(killer);
	}

	template<MpGameMode Mode>
	ExitAction GameModeRules<Mode>::OnPlayerReachedExit(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const
	{
		// May raise the player's treasure count, see GetExitAction().
		return GameModes::GetExitAction(GameModes::GetGameModeRow(Mode).Exit, view, player);
	}

	template<MpGameMode Mode>
	WinCheckResult GameModeRules<Mode>::CheckWinCondition(IMpLevelHandlerView& view) const
	{
		// Race, treasure, flag and cooperation rows name WinRule::None, so for them this reports
		// an undecided round. Cooperation does so although its UsesWinCheck() is true.
		return GameModes::CheckWinCondition(GameModes::GetGameModeRow(Mode).Win, view);
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::AssignTeams(IMpLevelHandlerView& view) const
	{
		// Acts in Battle, Team Battle and Cooperation; the other modes' rows say Untouched.
		GameModes::AssignTeams(GameModes::GetGameModeRow(Mode).Teams, view);
	}

	template<MpGameMode Mode>
	std::uint32_t GameModeRules<Mode>::GetPlayerScore(IMpLevelHandlerView& view, Actors::Multiplayer::MpPlayer* player) const
	{
		return GameModes::GetPlayerScore(GameModes::GetGameModeRow(Mode).Score, view, player);
	}

	template<MpGameMode Mode>
	void GameModeRules<Mode>::DrawHud(IMpLevelHandlerView& view, UI::Multiplayer::IMpHudDrawing& hud, Actors::Multiplayer::MpPlayer* player, float x,
		float y, float width, float height) const
	{
		// Packs the view's four numbers into the rectangle that the drawing functions place
		// everything against.
		GameModes::DrawHud(GameModes::GetGameModeRow(Mode).Hud, view, hud, player, Vorn::Rectf(x, y, width, height));
	}

	// These match the extern declarations in the header, which stop other files from instantiating
	// the class themselves. A new mode needs a line in both places, a row in the table and a case
	// in CreateGameModeRules(); without its line here, its members would be undefined at link
	// time.
	template class GameModeRules<MpGameMode::Battle>;
	template class GameModeRules<MpGameMode::TeamBattle>;
	template class GameModeRules<MpGameMode::Race>;
	template class GameModeRules<MpGameMode::TeamRace>;
	template class GameModeRules<MpGameMode::TreasureHunt>;
	template class GameModeRules<MpGameMode::TeamTreasureHunt>;
	template class GameModeRules<MpGameMode::CaptureTheFlag>;
	template class GameModeRules<MpGameMode::Cooperation>;

	// Turns a mode known only at run time into the class built for it. The caller owns the new
	// object.
	std::unique_ptr<IMpGameModeRules> CreateGameModeRules(MpGameMode mode)
	{
		switch (mode) {
			case MpGameMode::Battle: return std::make_unique<BattleRules>();
			case MpGameMode::TeamBattle: return std::make_unique<TeamBattleRules>();
			case MpGameMode::Race: return std::make_unique<RaceRules>();
			case MpGameMode::TeamRace: return std::make_unique<TeamRaceRules>();
			case MpGameMode::TreasureHunt: return std::make_unique<TreasureHuntRules>();
			case MpGameMode::TeamTreasureHunt: return std::make_unique<TeamTreasureHuntRules>();
			case MpGameMode::CaptureTheFlag: return std::make_unique<CaptureTheFlagRules>();
			case MpGameMode::Cooperation: return std::make_unique<CooperationRules>();
			// A value that is no mode gives null, so the caller has to check before using the
			// rules. It also means that no rules object exists whose row lookup could leave the
			// table.
			default: return nullptr;
		}
	}
}
