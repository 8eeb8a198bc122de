// Where players enter a multiplayer level (the team's spawn points in a team mode, any of them
// otherwise, the event map's starts without any) and the race track built from the level's events:
// authored checkpoints merged and ordered by group, race-marked warps merged by touching tiles, the
// markers of the race modes and the track's bounds.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/RecordingHandler.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using LevelTesting::event;
using Zelk2::EventType;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::MultiplayerSpawnPoint;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::RaceCheckpoint;

namespace
{
	/** A level with its spawn points and track in the test's hands; its players are peers' copies. */
	class TrackLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_multiplayerSpawnPoints;
		using MpLevelHandler::_raceCheckpoints;
		using MpLevelHandler::_raceTrackBounds;
		using MpLevelHandler::_raceTrackMarkers;
		using MpLevelHandler::_raceTrackReady;
		using MpLevelHandler::_raceWaypoints;

	protected:
		// Whatever the index, the level gets an MpPeerPlayer, so a test can cast its players to
		// that type and give each a peer descriptor with a team.
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpPeerPlayer>();
		}
	};

	/** Rows of a 16 × 12 level, ground at the bottom, with `marks` placed at their tiles. */
	std::vector<std::string> rowsWith(const std::vector<std::pair<Vorn::Vector2i, char>>& marks)
	{
		// Tiles are (x, y) but rows are indexed by y first: a mark at (2, 10) goes to row 10,
		// column 2, just above the ground in row 11. Marks are written after the ground, so one
		// with y = 11 would cut a hole in it. Tiles must lie within 0 to 15 and 0 to 11, as
		// nothing checks them.
		std::vector<std::string> rows(12, std::string(16, '.'));
		rows.back() = std::string(16, '#');
		for (const auto& [tile, symbol] : marks) {
			rows[std::size_t(tile.Y)][std::size_t(tile.X)] = symbol;
		}
		return rows;
	}

	// Copies the engine's container into a std::vector, in the same order, so that it can be
	// compared with a literal list; the order of the waypoints and markers is therefore part of
	// what the tests check.
	std::vector<Vorn::Vector2i> tilesOf(const Haxel::Containers::SmallVector<Vorn::Vector2i, 0>& tiles)
	{
		return std::vector<Vorn::Vector2i>(tiles.begin(), tiles.end());
	}

	class MpLevelHandlerSpawnPointsTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			// The level was built with a pointer to the manager, so it has to go before the
			// manager is disposed of.
			_run.reset();
			_manager.Dispose();
		}

		// Sets up the server, the level file and the running level in that order, since each needs
		// the one before it. The ASSERT macros return from the function they stand in, which is
		// why this one returns nothing.
		void start(MpGameMode mode, const std::vector<std::string>& rows, const std::map<char, LevelTesting::Symbol>& symbols = {},
			std::initializer_list<std::uint8_t> playerTypes = {1})
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			// The defaults come first, or they would overwrite the mode and the private flag set
			// below.
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.GameMode = mode;
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_content.writeLevel("tests/track", LevelTesting::textLevel(rows, symbols));
			_run = std::make_unique<LevelTesting::HeadlessLevel<TrackLevel>>(&_manager);
			ASSERT_TRUE(_run->start(LevelTesting::levelRecord("tests/track", playerTypes)));
		}
		TrackLevel& level()
		{
			return *_run->level;
		}
		/** The positions `count` spawns of a `team` player land on. */
		std::set<std::pair<float, float>> spawnsOf(std::uint8_t team, std::int32_t count = 64)
		{
			// Gathers the distinct positions of repeated spawns, so an equal set shows both that
			// each expected point is reached and that no other is. If the choice among three
			// points is even, the chance that 64 draws miss one of them is about 3 × (2/3)^64, far
			// below one in a billion.
			std::set<std::pair<float, float>> seen;
			for (std::int32_t i = 0; i < count; i++) {
				const Vorn::Vector2f position = level().GetSpawnPoint(Zelk2::Actors::PlayerType::Zelk, team);
				seen.emplace(position.X, position.Y);
			}
			return seen;
		}

		MultiplayerTesting::RecordingHandler _handler;
		NetworkManager _manager;
		LevelTesting::LevelContent _content;
		std::unique_ptr<LevelTesting::HeadlessLevel<TrackLevel>> _run;
	};

	using Spots = std::set<std::pair<float, float>>;
}

TEST_F(MpLevelHandlerSpawnPointsTest, ATeamModeSpawnsAtTheTeamsPointsAndFallsBackToAnyPoint)
{
	// The S gives the event map a start as well. It is in none of the expected sets below, so
	// spawn points take precedence over it.
	start(MpGameMode::TeamBattle, rowsWith({{{2, 10}, 'S'}}));
	level()._multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{Vorn::Vector2f(100, 50), 0});
	level()._multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{Vorn::Vector2f(200, 50), 0});
	level()._multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{Vorn::Vector2f(300, 70), 2});

	EXPECT_EQ(spawnsOf(0), (Spots{{100, 50}, {200, 50}}));
	EXPECT_EQ(spawnsOf(2), (Spots{{300, 70}}));
	// No point of team 1: any point of any team.
	EXPECT_EQ(spawnsOf(1), (Spots{{100, 50}, {200, 50}, {300, 70}}));

	// Outside the team modes the team does not matter.
	_manager.GetServerConfiguration().GameMode = MpGameMode::Battle;
	// The same call gave one point above. Nothing but the mode in the manager's configuration has
	// changed, so the level has to read the mode when it spawns and not keep the one it started
	// with.
	EXPECT_EQ(spawnsOf(2), (Spots{{100, 50}, {200, 50}, {300, 70}}));
}

TEST_F(MpLevelHandlerSpawnPointsTest, WithoutSpawnPointsThePlayersStartOfTheEventMapIsUsed)
{
	// Only a start for the first character: every other one is placed there too.
	start(MpGameMode::Battle, rowsWith({{{3, 10}, 'S'}}));
	Zelk2::Events::EventMap* eventMap = level().GetEventMap();
	ASSERT_NE(eventMap, nullptr);
	const Vorn::Vector2f start = eventMap->GetSpawnPosition(Zelk2::Actors::PlayerType::Zelk);
	// The expected position comes from the event map itself, so this makes sure that it is a real
	// place in the level before the spawns are compared with it.
	ASSERT_GE(start.X, 0.0f);
	for (const Zelk2::Actors::PlayerType type : {Zelk2::Actors::PlayerType::Zelk, Zelk2::Actors::PlayerType::Brix}) {
		EXPECT_EQ(level().GetSpawnPoint(type, 0), start);
	}
}

// Each player is first given a shield, dizziness and an unconfirmed position, so that the clean
// state afterwards can come only from the reset. Each team has a single spawn point, which leaves
// the random choice one outcome and makes the positions exact.
TEST_F(MpLevelHandlerSpawnPointsTest, ARoundStartPutsEveryPlayerOnASpawnPointAsItWasMade)
{
	start(MpGameMode::TeamBattle, rowsWith({{{2, 10}, 'S'}}), {}, {1, 1});
	level()._multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{Vorn::Vector2f(100, 40), 0});
	level()._multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{Vorn::Vector2f(400, 60), 1});
	const auto players = level().GetPlayers();
	ASSERT_EQ(players.size(), 2u);
	for (std::size_t i = 0; i < players.size(); i++) {
		auto* player = static_cast<MpPeerPlayer*>(players[i]->CastTo(MpPeerPlayer::TypeId));
		ASSERT_NE(player, nullptr);
		// The team is taken from the peer descriptor, which these players are given here. Player 0
		// joins team 0 and must land on (100, 40), player 1 joins team 1 and must land on (400,
		// 60).
		player->_peerDescriptor = std::make_shared<PeerDescriptor>();
		player->_peerDescriptor->Team = std::uint8_t(i);
		ASSERT_TRUE(player->SetShield(Zelk2::Actors::ShieldType::Fire, 600.0f));
		ASSERT_TRUE(player->SetDizzyTime(300.0f));
		player->_positionConfirmed = false;
	}

	level().ResetPlayersToSpawnPoints();
	const Vorn::Vector2f expected[] = {{100, 40}, {400, 60}};
	for (std::size_t i = 0; i < players.size(); i++) {
		SCOPED_TRACE(i);
		auto* player = static_cast<MpPeerPlayer*>(players[i]->CastTo(MpPeerPlayer::TypeId));
		EXPECT_EQ(player->_position, expected[i]);
		EXPECT_EQ(player->_activeShield, Zelk2::Actors::ShieldType::None);
		EXPECT_EQ(player->_dizzyTime, 0.0f);
		EXPECT_TRUE(player->_positionConfirmed);
	}
}

TEST_F(MpLevelHandlerSpawnPointsTest, AuthoredCheckpointsAreMergedAndOrderedByGroupThenOrder)
{
	// Two checkpoints sharing order 0 and group 1 at (10, 4) and (13, 7); then group 2 before group 1 in
	// the map, and group 1's order 1 before its order 0.
	const std::map<char, LevelTesting::Symbol> symbols = {{'a', event(EventType::RaceWaypoint, {0, 1})},
		{'b', event(EventType::RaceWaypoint, {0, 2})}, {'c', event(EventType::RaceWaypoint, {1, 1})}, {'d', event(EventType::RaceWaypoint, {5, 2})}};
	// The parameters of a checkpoint event are its order and then its group, so 'd' with {5, 2} is
	// order 5 of group 2. The two 'a' tiles are the pair to be merged, although they do not touch.
	start(MpGameMode::Race, rowsWith({{{10, 4}, 'a'}, {{13, 7}, 'a'}, {{1, 1}, 'b'}, {{2, 2}, 'c'}, {{3, 1}, 'd'}, {{2, 10}, 'S'}}), symbols);
	// The capture has to exist before the call below, whose log line is checked at the end.
	Testing::LogCapture log;
	level().ConsolidateOrderedRaceCheckpoints();

	struct Expected
	{
		std::int32_t X, Y;
		std::uint16_t Order;
		std::uint8_t Group;
	};
	// The pair at (10, 4) and (13, 7) becomes its mean, (11.5, 5.5), cut to (11, 5). Sorting by
	// group first puts order 1 of group 1 before order 0 of group 2, and orders may leave gaps, as
	// 0 and 5 do in group 2.
	const Expected expected[] = {{11, 5, 0, 1}, {2, 2, 1, 1}, {1, 1, 0, 2}, {3, 1, 5, 2}};
	ASSERT_EQ(level()._raceCheckpoints.size(), std::size(expected));
	for (std::size_t i = 0; i < std::size(expected); i++) {
		SCOPED_TRACE(i);
		const RaceCheckpoint& checkpoint = level()._raceCheckpoints[i];
		EXPECT_EQ(checkpoint.TileX, expected[i].X);
		EXPECT_EQ(checkpoint.TileY, expected[i].Y);
		EXPECT_EQ(checkpoint.Order, expected[i].Order);
		EXPECT_EQ(checkpoint.Group, expected[i].Group);
	}
	EXPECT_TRUE(level()._raceTrackReady);
	// The bounds are taken after merging: the far corner is the merged (11, 5) and not the
	// authored tile (13, 7). For the same reason the log line counts four waypoints for five
	// events.
	EXPECT_EQ(level()._raceTrackBounds[0], Vorn::Vector2i(1, 1));
	EXPECT_EQ(level()._raceTrackBounds[1], Vorn::Vector2i(11, 5));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Minimap track: 4 authored waypoints, bounds [1, 1]-[11, 5]"));
}

TEST_F(MpLevelHandlerSpawnPointsTest, RaceMarkedWarpsMergeByTouchingTilesAndAreMarkersOnlyInTheRaceModes)
{
	// Race-marked warps at (5, 5), (6, 5) and (9, 9), an unmarked one, and one checkpoint at (12, 2).
	const std::map<char, LevelTesting::Symbol> symbols = {{'w', event(EventType::WarpOrigin, {0, 0, 1})},
		{'v', event(EventType::WarpOrigin, {0, 0, 0})}, {'k', event(EventType::RaceWaypoint, {0, 0})}};
	const std::vector<std::string> rows = rowsWith({{{5, 5}, 'w'}, {{6, 5}, 'w'}, {{9, 9}, 'w'}, {{7, 7}, 'v'}, {{12, 2}, 'k'}, {{2, 10}, 'S'}});
	struct Case
	{
		MpGameMode Mode;
		std::vector<Vorn::Vector2i> Markers;
		Vorn::Vector2i Min, Max;
		const char* Line;
	};
	// The checkpoint at (12, 2) with the markers from (5, 5) to (9, 9) spans [5, 2] to [12, 9]. In
	// Battle there are no markers, so the bounds shrink to the checkpoint alone.
	const Case cases[] = {
		{MpGameMode::Race, {{5, 5}, {6, 5}, {9, 9}}, {5, 2}, {12, 9}, "Minimap track: 1 authored waypoints, bounds [5, 2]-[12, 9]"},
		{MpGameMode::TeamRace, {{5, 5}, {6, 5}, {9, 9}}, {5, 2}, {12, 9}, "Minimap track: 1 authored waypoints, bounds [5, 2]-[12, 9]"},
		{MpGameMode::Battle, {}, {12, 2}, {12, 2}, "Minimap track: 1 authored waypoints, bounds [12, 2]-[12, 2]"},
	};
	start(MpGameMode::Race, rows, symbols);
	for (const Case& c : cases) {
		SCOPED_TRACE(std::uint32_t(c.Mode));
		_manager.GetServerConfiguration().GameMode = c.Mode;
		Testing::LogCapture log;
		// One level serves all the cases, so each call must replace the results of the last one.
		// Battle comes after the race modes and would still show their markers if the lists were
		// only added to.
		level().ConsolidateOrderedRaceCheckpoints();
		// The waypoints are the same in each mode: (5, 5) and (6, 5) touch and merge to (5.5, 5),
		// cut to (5, 5), while (9, 9) stays alone. The markers keep the tiles unmerged.
		EXPECT_EQ(tilesOf(level()._raceWaypoints), (std::vector<Vorn::Vector2i>{{5, 5}, {9, 9}}));
		EXPECT_EQ(tilesOf(level()._raceTrackMarkers), c.Markers);
		EXPECT_EQ(level()._raceTrackBounds[0], c.Min);
		EXPECT_EQ(level()._raceTrackBounds[1], c.Max);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, c.Line));
	}
}

TEST_F(MpLevelHandlerSpawnPointsTest, ALevelWithoutCheckpointsHandsTheRouteToTheGenerator)
{
	const std::map<char, LevelTesting::Symbol> symbols = {{'w', event(EventType::WarpOrigin, {0, 0, 1})}};
	start(MpGameMode::Battle, rowsWith({{{5, 5}, 'w'}, {{2, 10}, 'S'}}), symbols);
	// Old values are planted in the ready flag and the bounds, so that finding them cleared
	// afterwards shows that the call resets them even when it ends without a track.
	level()._raceTrackReady = true;
	level()._raceTrackBounds[1] = Vorn::Vector2i(9, 9);
	Testing::LogCapture log;
	level().ConsolidateOrderedRaceCheckpoints();
	// No markers in Battle; the generator finds no route through this level, so the track stays unready.
	EXPECT_TRUE(level()._raceTrackMarkers.empty());
	EXPECT_EQ(tilesOf(level()._raceWaypoints), (std::vector<Vorn::Vector2i>{{5, 5}}));
	EXPECT_TRUE(level()._raceCheckpoints.empty());
	EXPECT_FALSE(level()._raceTrackReady);
	EXPECT_EQ(level()._raceTrackBounds[1], Vorn::Vector2i(0, 0));
	EXPECT_FALSE(log.contains("Minimap track:"));
}

TEST_F(MpLevelHandlerSpawnPointsTest, TouchingWarpTilesBecomeOneWaypointAtTheirMean)
{
	start(MpGameMode::Race, rowsWith({{{2, 10}, 'S'}}));
	struct Case
	{
		const char* Name;
		std::vector<Vorn::Vector2i> Tiles;
		std::set<std::pair<std::int32_t, std::int32_t>> Merged;
	};
	// Means are cut to whole tiles. The L has x = 1/3 and y = 2/3, which gives (0, 0); the column
	// has y = (0 + 1 + 2 + 3) / 4 = 1.5, which gives 1; the tiles (2, 2) and (3, 2) have x = 2.5,
	// which gives 2.
	const Case cases[] = {
		{"none", {}, {}},
		{"one tile stays", {{4, -3}}, {{4, -3}}},
		{"an L of three", {{0, 0}, {0, 1}, {1, 1}}, {{0, 0}}},
		{"diagonals do not touch", {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
		{"a column and a lone tile", {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {8, 8}}, {{3, 1}, {8, 8}}},
		{"a tile given twice counts once", {{2, 2}, {2, 2}, {3, 2}}, {{2, 2}}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		level()._raceWaypoints.clear();
		for (const Vorn::Vector2i& tile : c.Tiles) {
			level()._raceWaypoints.push_back(tile);
		}
		level().MergeAdjacentWaypoints();
		std::set<std::pair<std::int32_t, std::int32_t>> merged;
		for (const Vorn::Vector2i& tile : level()._raceWaypoints) {
			merged.emplace(tile.X, tile.Y);
		}
		// The set below ignores order but would also hide a waypoint listed twice, so the size is
		// compared on its own.
		EXPECT_EQ(level()._raceWaypoints.size(), c.Merged.size());
		EXPECT_EQ(merged, c.Merged);
	}
}
