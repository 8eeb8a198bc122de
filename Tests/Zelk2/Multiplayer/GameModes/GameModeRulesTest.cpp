// The rules of each game mode: every answer of the eight classes (a row per mode), the factory's
// empty answers, the treasure target at the exit, and the coins a Cooperation gain gives the others.

#include "GameModeTestSupport.h"

#include <Zelk2/Actors/Multiplayer/MpPlayer.h>
#include <Zelk2/Multiplayer/GameModes/GameModeRules.h>
#include <Zelk2/Multiplayer/IMpGameModeRules.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using GameModeTesting::FakeLevelView;
using Zelk2::Actors::Multiplayer::MpPlayer;
using Zelk2::Multiplayer::ExitAction;
using Zelk2::Multiplayer::IMpGameModeRules;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::RespawnParameters;
using Zelk2::Multiplayer::WinCheckResult;

namespace
{
	// Gives every class a builder with the same return type, so that builders of unrelated classes
	// fit the one `named` field of the table.
	template<class Rules>
	std::unique_ptr<IMpGameModeRules> make()
	{
		return std::make_unique<Rules>();
	}

	/** Three players with kills 4, laps 5 and treasure 6 each, on team 7; the first has won by kills but holds too little treasure. */
	struct ThreePlayers
	{
		// Kills, laps and treasure differ so that a score shows which counter it came from. Team 7
		// is a number no mode hands out to these three players, so a 7 found later means the team
		// was left alone. The 6 treasures stay below the target of 10, so reaching the exit must
		// not win.
		ThreePlayers()
		{
			view.configuration.TotalKills = 4;
			view.configuration.TotalTreasureCollected = 10;
			view.configuration.SpawnInvulnerableSecs = 3;
			view.spawnPoint = Vorn::Vector2f(100.0f, 200.0f);
			view.teamScores = {9, 9};
			for (std::int32_t i = 0; i < 3; i++) {
				MpPlayer* player = view.addPlayer();
				Zelk2::Multiplayer::PeerDescriptor& descriptor = FakeLevelView::descriptorOf(player);
				descriptor.Kills = 4;
				descriptor.Laps = 5;
				descriptor.TreasureCollected = 6;
				descriptor.Team = 7;
				player->_inventory.coins = 20;
				players.push_back(player);
			}
		}

		FakeLevelView view;
		// Plain pointers as addPlayer() returned them, in the order of joining; the struct does
		// not free them.
		std::vector<MpPlayer*> players;
	};
}

TEST(GameModeRulesTest, EachModeAnswersItsOwnRow)
{
	const struct
	{
		MpGameMode mode;
		// Builds the class by its name, to be held against what the factory makes for the same
		// mode.
		std::function<std::unique_ptr<IMpGameModeRules>()> named;
		bool team;
		bool cooperative;
		bool race;
		bool winCheck;
		// Also decides the rest of the expected respawn: with a kept checkpoint the position and
		// the invulnerable time stay zero, otherwise they are the view's spawn point and the
		// configured 3 seconds.
		bool keepsCheckpoint;
		bool sharesCoins;
		ExitAction exit;
		/** After a check with the first player's kills and every team's score at the target. */
		bool overByKills;
		/** The three players' teams after AssignTeams(); 7 is what they had. */
		std::vector<std::uint8_t> teams;
		// The second player's score: 4 is its kills, 5 its laps and 6 its treasure. Capture the
		// Flag gives 0 although the team scores are 9.
		std::uint32_t score;
	} cases[] = {
		{MpGameMode::Battle, make<Zelk2::Multiplayer::BattleRules>, false, false, false, true, false, false, ExitAction::Ignore, true, {0, 1, 2}, 4},
		{MpGameMode::TeamBattle, make<Zelk2::Multiplayer::TeamBattleRules>, true, false, false, true, false, false, ExitAction::Ignore, true, {0, 1, 2}, 4},
		{MpGameMode::Race, make<Zelk2::Multiplayer::RaceRules>, false, false, true, false, false, false, ExitAction::ReturnToSpawn, false, {7, 7, 7}, 5},
		{MpGameMode::TeamRace, make<Zelk2::Multiplayer::TeamRaceRules>, true, false, true, false, false, false, ExitAction::ReturnToSpawn, false, {7, 7, 7}, 5},
		{MpGameMode::TreasureHunt, make<Zelk2::Multiplayer::TreasureHuntRules>, false, false, false, false, false, false, ExitAction::Ignore, false, {7, 7, 7}, 6},
		{MpGameMode::TeamTreasureHunt, make<Zelk2::Multiplayer::TeamTreasureHuntRules>, true, false, false, false, false, false, ExitAction::Ignore, false,
			{7, 7, 7}, 6},
		{MpGameMode::CaptureTheFlag, make<Zelk2::Multiplayer::CaptureTheFlagRules>, true, false, false, false, false, false, ExitAction::Ignore, false,
			{7, 7, 7}, 0},
		{MpGameMode::Cooperation, make<Zelk2::Multiplayer::CooperationRules>, false, true, false, true, true, true, ExitAction::ChangeLevel, false, {0, 0, 0},
			0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::uint32_t(c.mode));
		const std::unique_ptr<IMpGameModeRules> created = Zelk2::Multiplayer::CreateGameModeRules(c.mode);
		// An ASSERT, because the next line dereferences the pointer.
		ASSERT_NE(created, nullptr);
		EXPECT_EQ(created->GetGameMode(), c.mode);
		const std::unique_ptr<IMpGameModeRules> named = c.named();
		for (IMpGameModeRules* rules : {created.get(), named.get()}) {
			// A new fixture for each object, since the checks below change coins and teams and the
			// second object would otherwise start from what the first one left.
			ThreePlayers fixture;
			EXPECT_EQ(rules->GetGameMode(), c.mode);
			EXPECT_EQ(rules->IsTeamMode(), c.team);
			EXPECT_EQ(rules->IsCooperative(), c.cooperative);
			EXPECT_FALSE(rules->HasOwnScoring());
			EXPECT_EQ(rules->IsRace(), c.race);
			EXPECT_EQ(rules->UsesWinCheck(), c.winCheck);

			const RespawnParameters respawn = rules->GetRespawnParameters(fixture.view, fixture.players[0]);
			EXPECT_EQ(respawn.KeepCheckpoint, c.keepsCheckpoint);
			EXPECT_EQ(respawn.SpawnPosition, c.keepsCheckpoint ? Vorn::Vector2f(0.0f, 0.0f) : Vorn::Vector2f(100.0f, 200.0f));
			EXPECT_EQ(respawn.InvulnerableSecs, c.keepsCheckpoint ? 0.0f : 3.0f);

			// Reports a gain of 5 without putting it into the first player's inventory. That
			// player must therefore stay at 20, while a sharing mode raises the second one to 20 +
			// 5 = 25.
			rules->OnPlayerCoinsChanged(fixture.view, fixture.players[0], 20, 25);
			EXPECT_EQ(fixture.players[0]->_inventory.coins, 20);
			EXPECT_EQ(fixture.players[1]->_inventory.coins, c.sharesCoins ? 25 : 20);

			EXPECT_EQ(rules->OnPlayerReachedExit(fixture.view, fixture.players[0]), c.exit);
			// A winning exit adds one to this count, so an unchanged 6 shows that the exit was not
			// taken as a win.
			EXPECT_EQ(FakeLevelView::descriptorOf(fixture.players[0]).TreasureCollected, 6u);

			// Cooperation is asked too and must answer that the game goes on, although it says it
			// uses the win check.
			const WinCheckResult result = rules->CheckWinCondition(fixture.view);
			EXPECT_EQ(result.GameOver, c.overByKills);
			// A game that goes on must name no winner. For a finished one this table compares
			// nothing but GameOver.
			if (!c.overByKills) {
				EXPECT_FALSE(result.ByTeam);
				EXPECT_EQ(result.Winner, nullptr);
				EXPECT_EQ(result.Team, 0);
			}

			EXPECT_EQ(rules->GetPlayerScore(fixture.view, fixture.players[1]), c.score);
			// Both battle modes number the three players 0, 1, 2 here, Cooperation puts them all
			// on team 0, and the other modes leave the 7.
			rules->AssignTeams(fixture.view);
			std::vector<std::uint8_t> teams;
			for (MpPlayer* player : fixture.players) {
				teams.push_back(FakeLevelView::descriptorOf(player).Team);
			}
			EXPECT_EQ(teams, c.teams);

			// The hooks no mode uses leave everything as it was.
			rules->OnRoundStarted(fixture.view);
			rules->OnRoundEnded(fixture.view);
			rules->OnPlayerJoined(fixture.view, fixture.players[2]);
			rules->OnPlayerLeft(fixture.view, fixture.players[2]);
			rules->OnPlayerKilled(fixture.view, fixture.players[2], fixture.players[1]);
			EXPECT_EQ(FakeLevelView::descriptorOf(fixture.players[2]).Kills, 4u);
			// The 25 comes from the gain shared earlier in this pass, so the expected value
			// depends on that call having run before; the hooks must add nothing to it.
			EXPECT_EQ(fixture.players[2]->_inventory.coins, c.sharesCoins ? 25 : 20);
		}
	}
}

TEST(GameModeRulesTest, NoModeHasNoRules)
{
	EXPECT_EQ(Zelk2::Multiplayer::CreateGameModeRules(MpGameMode::None), nullptr);
	// A number past the eight modes must give null as well, not some default mode.
	EXPECT_EQ(Zelk2::Multiplayer::CreateGameModeRules(MpGameMode(9)), nullptr);
	// Each call makes an object of its own.
	EXPECT_NE(Zelk2::Multiplayer::CreateGameModeRules(MpGameMode::Race), Zelk2::Multiplayer::CreateGameModeRules(MpGameMode::Race));
}

TEST(GameModeRulesTest, TheTreasureTargetWinsAtTheExit)
{
	const struct
	{
		MpGameMode mode;
		std::uint32_t collected;
		ExitAction action;
		// A win adds one treasure to the player's count, also when it is already past the target:
		// 10 becomes 11 and 12 becomes 13. A refused exit leaves 9 at 9.
		std::uint32_t collectedAfter;
	} cases[] = {
		{MpGameMode::TreasureHunt, 10, ExitAction::PlayerWins, 11},
		{MpGameMode::TreasureHunt, 9, ExitAction::Ignore, 9},
		{MpGameMode::TreasureHunt, 12, ExitAction::PlayerWins, 13},
		{MpGameMode::TeamTreasureHunt, 10, ExitAction::PlayerWins, 11},
		{MpGameMode::TeamTreasureHunt, 9, ExitAction::Ignore, 9},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << std::uint32_t(c.mode) << " with " << c.collected);
		// Made anew for each row, so the treasure added by a win does not reach the next one.
		FakeLevelView view;
		view.configuration.TotalTreasureCollected = 10;
		MpPlayer* player = view.addPlayer();
		FakeLevelView::descriptorOf(player).TreasureCollected = c.collected;
		EXPECT_EQ(Zelk2::Multiplayer::CreateGameModeRules(c.mode)->OnPlayerReachedExit(view, player), c.action);
		EXPECT_EQ(FakeLevelView::descriptorOf(player).TreasureCollected, c.collectedAfter);
	}

	// An exit no player took, or taken by a player without a participant, wins nothing.
	FakeLevelView view;
	// Made without addPlayer(), so the view has no entry for it and the rules must cope with
	// finding none.
	auto lone = std::make_shared<MpPlayer>();
	EXPECT_EQ(Zelk2::Multiplayer::TreasureHuntRules().OnPlayerReachedExit(view, nullptr), ExitAction::Ignore);
	EXPECT_EQ(Zelk2::Multiplayer::TreasureHuntRules().OnPlayerReachedExit(view, lone.get()), ExitAction::Ignore);
}

TEST(GameModeRulesTest, CooperationSharesGainsButNotSpending)
{
	const struct
	{
		const char* name;
		std::int32_t previous;
		std::int32_t current;
		// What the other two hold afterwards, starting from 20. The gain is current minus
		// previous: 15 - 10 adds 5, and so does 2 - (-3). A difference of zero or less changes
		// nothing, so spending is not taken from the others.
		std::int32_t others;
	} cases[] = {
		{"a gain of 5", 10, 15, 25},
		{"spending", 15, 10, 20},
		{"no change", 15, 15, 20},
		{"a gain from below zero", -3, 2, 25},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		FakeLevelView view;
		std::vector<MpPlayer*> players;
		for (std::int32_t i = 0; i < 3; i++) {
			players.push_back(view.addPlayer());
			players.back()->_inventory.coins = 20;
		}
		// The inventory already holds the new amount when the rule is told. If the rule paid the
		// gainer as well, a gain of 5 would leave 20 here instead of 15.
		players[1]->_inventory.coins = c.current;

		// The gainer is the middle player, so the others checked below stand both before and after
		// it in the list.
		Zelk2::Multiplayer::CooperationRules().OnPlayerCoinsChanged(view, players[1], c.previous, c.current);

		EXPECT_EQ(players[0]->_inventory.coins, c.others);
		EXPECT_EQ(players[1]->_inventory.coins, c.current);
		EXPECT_EQ(players[2]->_inventory.coins, c.others);
	}
}
