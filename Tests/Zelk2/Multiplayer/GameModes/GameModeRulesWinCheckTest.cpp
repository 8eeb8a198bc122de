// When Battle and Team Battle rounds are decided: by kills or team score in list and team order,
// or with elimination by the last player or team with lives left; spectators take no part.

#include "GameModeTestSupport.h"

#include <Zelk2/Actors/Multiplayer/MpPlayer.h>
#include <Zelk2/Multiplayer/GameModes/GameModeRules.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using GameModeTesting::FakeLevelView;
using Zelk2::Actors::Multiplayer::MpPlayer;
using Zelk2::Multiplayer::WinCheckResult;

namespace
{
	// The case tables fill this by position, so the field order matters: {0, 3} is a player
	// without kills who was killed three times, and {0, 0, 0, true} is a spectator.
	struct PlayerState
	{
		std::uint32_t kills = 0;
		std::uint32_t timesKilled = 0;
		std::uint8_t team = 0;
		bool spectating = false;
	};

	// Gives back the players in the order of `states`, so an index into a row's list is also an
	// index into the result. The view owns them; the pointers hold only as long as the view lives.
	std::vector<MpPlayer*> addPlayers(FakeLevelView& view, const std::vector<PlayerState>& states)
	{
		std::vector<MpPlayer*> players;
		for (const PlayerState& state : states) {
			MpPlayer* player = view.addPlayer();
			Zelk2::Multiplayer::PeerDescriptor& descriptor = FakeLevelView::descriptorOf(player);
			descriptor.Kills = state.kills;
			descriptor.TimesKilled = state.timesKilled;
			descriptor.Team = state.team;
			// The fake view takes any state other than 0 as spectating, so 1 is enough here.
			descriptor.SpectateState = (state.spectating ? 1 : 0);
			players.push_back(player);
		}
		return players;
	}
}

TEST(GameModeRulesWinCheckTest, BattleEndsWithKillsOrTheLastSurvivor)
{
	const struct
	{
		const char* name;
		bool elimination;
		std::int32_t totalKills;
		std::vector<PlayerState> players;
		bool over;
		/** -1: no winner. */
		std::int32_t winner;
	} cases[] = {
		{"a target of 0, won by the first who plays", false, 0, {{0, 0, 0, true}, {0, 0, 0, false}, {0, 0, 0, false}}, true, 1},
		{"the first in the list at the target", false, 3, {{2, 0}, {3, 0}, {5, 0}}, true, 1},
		{"nobody at the target", false, 3, {{2, 0}, {2, 0}}, false, -1},
		{"a spectator at the target", false, 3, {{5, 0, 0, true}, {2, 0}}, false, -1},
		{"the last survivor", true, 3, {{0, 3}, {0, 1}, {0, 3}}, true, 1},
		{"a spectating survivor counts for nothing", true, 3, {{0, 3}, {0, 0, 0, true}, {0, 2}}, true, 2},
		{"no survivor", true, 3, {{0, 3}, {0, 4}}, true, -1},
		{"two survivors", true, 3, {{0, 1}, {0, 2}, {0, 3}}, false, -1},
		{"kills count for nothing in elimination", true, 3, {{9, 0}, {9, 1}}, false, -1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Each row gets a view of its own, so no player or setting carries over from the row
		// before.
		FakeLevelView view;
		view.configuration.Elimination = c.elimination;
		// With elimination the same number counts lives: at 3, a player killed twice still plays,
		// and one killed three or four times is out.
		view.configuration.TotalKills = c.totalKills;
		const std::vector<MpPlayer*> players = addPlayers(view, c.players);

		const WinCheckResult result = Zelk2::Multiplayer::BattleRules().CheckWinCondition(view);

		EXPECT_EQ(result.GameOver, c.over);
		EXPECT_FALSE(result.ByTeam);
		// The winner is compared by pointer. A row with -1 takes the null branch, so -1 is never
		// turned into an index.
		EXPECT_EQ(result.Winner, c.winner >= 0 ? players[std::size_t(c.winner)] : nullptr);
	}
}

TEST(GameModeRulesWinCheckTest, TeamBattleEndsWithATeamScoreOrTheLastTeam)
{
	const struct
	{
		const char* name;
		bool elimination;
		std::uint8_t teamCount;
		std::vector<std::uint32_t> teamScores;
		std::vector<PlayerState> players;
		bool over;
		// Team 0 is also what an undecided round reports, so this number says something only
		// together with `over`.
		std::uint8_t team;
	} cases[] = {
		{"the first team at the target", false, 3, {1, 5, 6}, {}, true, 1},
		{"no team at the target", false, 3, {1, 4, 2}, {}, false, 0},
		{"a team beyond the count at the target", false, 2, {1, 4, 9}, {}, false, 0},
		{"only team 2 of four alive", true, 4, {}, {{0, 5, 0}, {0, 5, 1}, {0, 1, 2}, {0, 5, 3}, {0, 2, 2}}, true, 2},
		{"no team alive", true, 4, {}, {{0, 5, 0}, {0, 5, 1}, {0, 5, 2}}, true, 0},
		{"two teams alive", true, 4, {}, {{0, 1, 0}, {0, 5, 1}, {0, 1, 3}}, false, 0},
		{"a spectator keeps no team alive", true, 2, {}, {{0, 0, 0, true}, {0, 1, 1}}, true, 1},
		{"a player beyond the teams keeps none alive", true, 2, {}, {{0, 0, 3}, {0, 1, 0}}, true, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		FakeLevelView view;
		view.configuration.Elimination = c.elimination;
		// Serves as score target and as lives alike: in "only team 2 of four alive" five deaths
		// put a player out, while those with one and two deaths keep team 2 in.
		view.configuration.TotalKills = 5;
		// May be smaller than the list of scores: with 2 teams and {1, 4, 9}, the 9 belongs to
		// team 2, which does not take part.
		view.teamCount = c.teamCount;
		view.teamScores = c.teamScores;
		addPlayers(view, c.players);

		const WinCheckResult result = Zelk2::Multiplayer::TeamBattleRules().CheckWinCondition(view);

		EXPECT_EQ(result.GameOver, c.over);
		// A decided round is marked as won by team even when no team is alive; it then reports
		// team 0.
		EXPECT_EQ(result.ByTeam, c.over);
		EXPECT_EQ(result.Team, c.team);
		EXPECT_EQ(result.Winner, nullptr);
	}
}
