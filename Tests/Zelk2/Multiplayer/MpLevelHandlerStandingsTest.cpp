// The order of the standings in races and in the scored modes, the round's leader among finishers,
// racers and spectators, the server's playlist restarted and advanced (with its seeded shuffle), and
// the actors the clients make themselves.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/RecordingHandler.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Environment/Bridge.h>
#include <Zelk2/Actors/Environment/MovingPlatform.h>
#include <Zelk2/Actors/Environment/PinballBumper.h>
#include <Zelk2/Actors/Environment/PinballPaddle.h>
#include <Zelk2/Actors/Environment/Pole.h>
#include <Zelk2/Actors/Environment/SpikeBall.h>
#include <Zelk2/Actors/Environment/SteamNote.h>
#include <Zelk2/Actors/Environment/SwingingVine.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Resources/Metadata.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Actors::Multiplayer::MpPlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PeerDescriptor;

namespace
{
	/**
		A level that counts the playlist entries it is asked to apply and takes each as applied: the
		entries name no level that exists, and applying one is not what these tests are about.
	*/
	class PlaylistLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		// Returning true tells the base class that the entry was taken, so the index and the
		// shuffle can be followed without a level to load. The counter is the only trace of a
		// call: two advances and one restart of a three-entry playlist leave it at 3.
		bool ApplyPlaylistEntry() override
		{
			applied++;
			return true;
		}

		// Zero at the start and never reset, so a test compares the running total rather than the
		// calls since its last step.
		std::int32_t applied = 0;

	protected:
		// The leader test needs players that MpPlayer::FromActor accepts, because it replaces the
		// descriptor of each one. The index does not matter here, since the rows of a case are
		// matched to the players by their order in the level's list.
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpPeerPlayer>();
		}
	};

	/** A player whose descriptor holds what the standings read. */
	struct Standing
	{
		std::uint32_t Kills = 0;
		std::uint32_t TimesKilled = 0;
		std::uint32_t Laps = 0;
		std::uint32_t TreasureCollected = 0;
		// Zero means still running, and places count from 1. A smaller place is therefore better
		// only among values above zero, and zero must not be read as the best place.
		std::uint32_t FinishedPosition = 0;
		// Breaks a tie between equal laps and nothing more: 3 laps at progress 1.0 rank before 2
		// laps at progress 900.0.
		float LapProgress = 0.0f;
	};

	// Builds a player outside any level, with a descriptor of its own. The comparison takes raw
	// pointers, so the caller has to hold the returned pointer for as long as it compares.
	std::shared_ptr<MpPeerPlayer> playerWith(const Standing& standing)
	{
		auto player = std::make_shared<MpPeerPlayer>();
		player->_peerDescriptor = std::make_shared<PeerDescriptor>();
		PeerDescriptor& descriptor = *player->_peerDescriptor;
		descriptor.Kills = standing.Kills;
		descriptor.TimesKilled = standing.TimesKilled;
		descriptor.Laps = standing.Laps;
		descriptor.TreasureCollected = standing.TreasureCollected;
		descriptor.FinishedPosition = standing.FinishedPosition;
		descriptor.LapProgress = standing.LapProgress;
		return player;
	}

	// Only the name and the mode are set. The shuffle test gives each name its own mode and later
	// uses the pair to see that entries move as a whole.
	Zelk2::Multiplayer::PlaylistEntry entryNamed(const char* name, MpGameMode mode)
	{
		Zelk2::Multiplayer::PlaylistEntry entry;
		entry.LevelName = name;
		entry.GameMode = mode;
		return entry;
	}

	class MpLevelHandlerStandingsTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			// The level was created with a pointer to the manager, so it has to go before the
			// manager is disposed. The handler given to the server is a member too and is still
			// alive at that point.
			_level.reset();
			_manager.Dispose();
		}

		// Starts a private server with the given playlist and creates the level on it, without
		// loading a level file. The playlist index is left to the tests, which set it before they
		// advance or restart.
		void startServer(std::vector<Zelk2::Multiplayer::PlaylistEntry> playlist, bool randomize)
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			// The defaults come first, so that they cannot overwrite the three settings made below
			// them.
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.RandomizePlaylist = randomize;
			for (auto& entry : playlist) {
				configuration.Playlist.push_back(std::move(entry));
			}
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_level = Zelk2::IScreenHandler::Create<PlaylistLevel>(&_root, &_manager);
			ASSERT_TRUE(_level->IsServer());
		}
		// This is the manager's own configuration, not the local one that startServer moved away.
		// Writing the index here is what the level sees, and reading it shows what the level did.
		Zelk2::Multiplayer::ServerConfiguration& configuration()
		{
			return _manager.GetServerConfiguration();
		}
		// Copies the names out, so the list stays as it was while AdvancePlaylist reorders the
		// entries. The length is passed along with the characters, so nothing depends on a
		// terminator.
		std::vector<std::string> levelNames()
		{
			std::vector<std::string> names;
			for (const auto& entry : configuration().Playlist) {
				names.emplace_back(entry.LevelName.data(), entry.LevelName.size());
			}
			return names;
		}

		MultiplayerTesting::NullRootController _root;
		MultiplayerTesting::RecordingHandler _handler;
		NetworkManager _manager;
		// Declared last and so destroyed first, while the root controller and the manager it was
		// created with still exist.
		std::shared_ptr<PlaylistLevel> _level;
	};
}

TEST(MpLevelHandlerStandings, PlayersRankByPlaceLapsAndTheModesScore)
{
	struct Case
	{
		const char* Name;
		// Passed apart from the mode, because the race order is a choice of its own. With false,
		// TeamRace still ranks by laps: 2 laps and no kills come before 1 lap and 7 kills.
		bool RaceMode;
		MpGameMode Mode;
		Standing A;
		Standing B;
		bool ABeforeB;
		// Kept apart from ABeforeB because both may be false, which is how a tie looks. Both being
		// true would break the strict order that a sort relies on.
		bool BBeforeA;
	};
	const Case cases[] = {
		{"a finisher before a racer with more laps", true, MpGameMode::Race, {.Laps = 1, .FinishedPosition = 2}, {.Laps = 5}, true, false},
		{"place 1 before place 2", true, MpGameMode::TeamRace, {.FinishedPosition = 1}, {.FinishedPosition = 2}, true, false},
		{"running racers by laps", true, MpGameMode::Race, {.Laps = 3, .LapProgress = 1.0f}, {.Laps = 2, .LapProgress = 900.0f}, true, false},
		{"equal laps by progress", true, MpGameMode::Race, {.Laps = 2, .LapProgress = 10.5f}, {.Laps = 2, .LapProgress = 10.0f}, true, false},
		{"kills in Battle", false, MpGameMode::Battle, {.Kills = 4, .TimesKilled = 9}, {.Kills = 3}, true, false},
		{"equal kills: fewer deaths first", false, MpGameMode::Battle, {.Kills = 3, .TimesKilled = 1}, {.Kills = 3, .TimesKilled = 2}, true, false},
		{"equal on both: neither first", false, MpGameMode::CaptureTheFlag, {.Kills = 3, .TimesKilled = 1}, {.Kills = 3, .TimesKilled = 1}, false, false},
		{"laps in a race mode without the race order", false, MpGameMode::TeamRace, {.Kills = 0, .Laps = 2}, {.Kills = 7, .Laps = 1}, true, false},
		{"treasure in TreasureHunt", false, MpGameMode::TeamTreasureHunt, {.Kills = 9, .TreasureCollected = 10}, {.TreasureCollected = 20}, false, true},
		{"kills in Cooperation", false, MpGameMode::Cooperation, {.Kills = 2, .TreasureCollected = 0}, {.Kills = 1, .TreasureCollected = 50}, true, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		const auto a = playerWith(c.A);
		const auto b = playerWith(c.B);
		EXPECT_EQ(MpLevelHandler::ComparePlayersForStandings(c.RaceMode, c.Mode, a.get(), b.get()), c.ABeforeB);
		EXPECT_EQ(MpLevelHandler::ComparePlayersForStandings(c.RaceMode, c.Mode, b.get(), a.get()), c.BBeforeA);
	}

	// A player without a descriptor is last, and never before another without one.
	const auto ranked = playerWith({});
	// Made directly instead of through playerWith, which would give it a descriptor.
	const auto bare = std::make_shared<MpPeerPlayer>();
	EXPECT_TRUE(MpLevelHandler::ComparePlayersForStandings(false, MpGameMode::Battle, ranked.get(), bare.get()));
	EXPECT_FALSE(MpLevelHandler::ComparePlayersForStandings(false, MpGameMode::Battle, bare.get(), ranked.get()));
	// A null pointer ranks like a player without a descriptor, so neither comes before the other
	// and the comparison has to cope with both.
	EXPECT_FALSE(MpLevelHandler::ComparePlayersForStandings(true, MpGameMode::Race, bare.get(), nullptr));
}

TEST(MpLevelHandlerStandings, TheLeaderIsTheBestFinisherElseTheBestPlayingPlayer)
{
	struct Row
	{
		std::uint32_t FinishedPosition;
		// Zero means that the player has no rank yet. The row of three zeros in the first case is
		// playing, but it still cannot lead.
		std::uint32_t PositionInRound;
		// A value other than zero keeps a player out of the choice by position, but not out of the
		// choice among finishers: in the last case the leader has place 1 and is spectating.
		std::uint8_t SpectateState;
	};
	struct Case
	{
		const char* Name;
		std::vector<Row> Players;
		/** Index of the leader; -1 for none. */
		std::int32_t Leader;
	};
	const Case cases[] = {
		{"only spectators and unranked players", {{0, 3, 1}, {0, 0, 0}, {0, 1, 1}}, -1},
		{"the best position among those playing", {{0, 3, 0}, {0, 1, 1}, {0, 2, 0}}, 2},
		{"a finisher replaces a better-placed racer", {{0, 1, 0}, {3, 2, 0}, {0, 1, 0}}, 1},
		{"the smallest place among finishers, the first of equals", {{2, 0, 0}, {1, 0, 1}, {1, 0, 0}}, 1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		Zelk2::Multiplayer::ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		MultiplayerTesting::RecordingHandler handler;
		NetworkManager manager;
		ASSERT_TRUE(manager.CreateServer(&handler, std::move(configuration)));
		{
			// The inner block ends the life of the level and its content before the manager is
			// disposed below.
			LevelTesting::LevelContent content;
			content.writeLevel("tests/arena", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			LevelTesting::HeadlessLevel<PlaylistLevel> run(&manager);
			// Three players are started because each case has three rows; the size check that
			// follows keeps the indices of the two lists in step.
			ASSERT_TRUE(run.start(LevelTesting::levelRecord("tests/arena", {1, 1, 1})));
			const auto players = run.level->GetPlayers();
			ASSERT_EQ(players.size(), c.Players.size());
			std::vector<MpPlayer*> mpPlayers;
			for (std::size_t i = 0; i < players.size(); i++) {
				MpPlayer* player = MpPlayer::FromActor(players[i]);
				ASSERT_NE(player, nullptr);
				// A fresh descriptor replaces whatever the start left behind, so that the three
				// fields set below are the only input to the choice.
				player->_peerDescriptor = std::make_shared<PeerDescriptor>();
				player->_peerDescriptor->FinishedPosition = c.Players[i].FinishedPosition;
				player->_peerDescriptor->PositionInRound = c.Players[i].PositionInRound;
				player->_peerDescriptor->SpectateState = c.Players[i].SpectateState;
				mpPlayers.push_back(player);
			}
			// Compared by address, so that equal places can be told apart: rows 1 and 2 of the
			// last case both have place 1, and the earlier one must be returned.
			EXPECT_EQ(run.level->FindRoundLeader(), c.Leader < 0 ? nullptr : mpPlayers[std::size_t(c.Leader)]);
		}
		manager.Dispose();
	}
}

TEST_F(MpLevelHandlerStandingsTest, APlaylistOfOneEntryIsNeverRestartedOrAdvanced)
{
	// Shuffling is switched on to show that a single entry is left alone in that case as well: no
	// call is counted and the index stays 0.
	startServer({entryNamed("only", MpGameMode::Battle)}, true);
	configuration().PlaylistIndex = 0;
	EXPECT_FALSE(_level->RestartPlaylist());
	_level->AdvancePlaylist();
	EXPECT_EQ(configuration().PlaylistIndex, 0);
	EXPECT_EQ(_level->applied, 0);
}

TEST_F(MpLevelHandlerStandingsTest, AdvancingWalksThePlaylistAndWrapsToTheFirstEntry)
{
	startServer({entryNamed("a", MpGameMode::Battle), entryNamed("b", MpGameMode::Race), entryNamed("c", MpGameMode::CaptureTheFlag)}, false);
	// Starting at 1, the first step reaches the last index, 2, and the second would reach 3, which
	// is past the end and so becomes 0. Each step applies one entry, which makes two.
	configuration().PlaylistIndex = 1;
	_level->AdvancePlaylist();
	EXPECT_EQ(configuration().PlaylistIndex, 2);
	_level->AdvancePlaylist();
	EXPECT_EQ(configuration().PlaylistIndex, 0);
	EXPECT_EQ(_level->applied, 2);
	// Without shuffling the order stays as the file gave it.
	EXPECT_EQ(levelNames(), (std::vector<std::string>{"a", "b", "c"}));

	configuration().PlaylistIndex = 2;
	EXPECT_TRUE(_level->RestartPlaylist());
	EXPECT_EQ(configuration().PlaylistIndex, 0);
	EXPECT_EQ(_level->applied, 3);
}

TEST_F(MpLevelHandlerStandingsTest, TheWrapReshufflesWholeEntriesByRejectionFromTheSeededGenerator)
{
	const char* const names[] = {"a", "b", "c", "d", "e", "f", "g"};
	// There are seven different modes for seven names, so a mode identifies its entry even after
	// the order has changed.
	const MpGameMode modes[] = {MpGameMode::Battle, MpGameMode::TeamBattle, MpGameMode::Race, MpGameMode::TeamRace, MpGameMode::TreasureHunt,
		MpGameMode::TeamTreasureHunt, MpGameMode::CaptureTheFlag};
	std::vector<Zelk2::Multiplayer::PlaylistEntry> playlist;
	for (std::size_t i = 0; i < std::size(names); i++) {
		playlist.push_back(entryNamed(names[i], modes[i]));
	}
	startServer(std::move(playlist), true);

	for (const std::uint64_t seed : {1ull, 77ull, 0xDEADBEEFull}) {
		SCOPED_TRACE(seed);
		// Taken anew for each seed, because the playlist is not put back between passes: the
		// second shuffle starts from the order that the first one left.
		std::vector<std::string> expected = levelNames();
		// From the last entry down to the second, each swapped with one drawn uniformly up to it.
		Vorn::RandomGenerator reference(seed, 5);
		// With seven entries, i runs from 6 down to 1. The first draw is Next(0, 7), giving 0 to
		// 6, and the last is Next(0, 2), giving 0 or 1. The upper bound is exclusive, so an entry
		// may be swapped with itself. Another direction or another bound would draw differently
		// and give another order.
		for (std::size_t i = expected.size() - 1; i >= 1; i--) {
			std::swap(expected[i], expected[reference.Next(0, std::uint32_t(i + 1))]);
		}

		// The shared generator gets the same two values as the reference, right before the call
		// under test, so that draws made while the server started do not count.
		Vorn::Random().Initialize(seed, 5);
		// The index is put on the last entry, 6, so that a single advance wraps and thereby
		// shuffles.
		configuration().PlaylistIndex = std::int32_t(std::size(names)) - 1;
		_level->AdvancePlaylist();
		EXPECT_EQ(configuration().PlaylistIndex, 0);
		EXPECT_EQ(levelNames(), expected);
		// The generator is where the reference's is: the shuffle drew no more and no fewer.
		EXPECT_EQ(Vorn::Random().GetState(), reference.GetState());
		// Each entry's rules moved with its level.
		for (const auto& entry : configuration().Playlist) {
			// The names are single letters in the order of the modes, so "c" gives 2 and has to
			// carry modes[2], Race.
			const std::size_t original = std::size_t(entry.LevelName[0] - 'a');
			EXPECT_EQ(entry.GameMode, modes[original]);
		}
	}
}

TEST(MpLevelHandlerStandings, AClientKeepsItsPlaylistPositionButAppliesNothing)
{
	MultiplayerTesting::NullRootController root;
	// The manager is never told to create a server, which is enough for the level to take itself
	// for a client. Its configuration can be filled all the same.
	NetworkManager manager;
	auto& configuration = manager.GetServerConfiguration();
	configuration.Playlist.push_back(entryNamed("a", MpGameMode::Battle));
	configuration.Playlist.push_back(entryNamed("b", MpGameMode::Battle));
	configuration.PlaylistIndex = 1;
	auto level = Zelk2::IScreenHandler::Create<PlaylistLevel>(&root, &manager);
	ASSERT_FALSE(level->IsServer());
	EXPECT_FALSE(level->RestartPlaylist());
	// The index has moved from 1 to 0 although the call returned false, so the return value tells
	// whether an entry was applied and not whether the position changed.
	EXPECT_EQ(configuration.PlaylistIndex, 0);
	EXPECT_EQ(level->applied, 0);
}

TEST(MpLevelHandlerStandings, ClientsMakeTheUnanimatedActorsAndTheEightEnvironmentKinds)
{
	// One entry serves for each animated case, because the question is only whether an actor has
	// an animation, not which one.
	Zelk2::Resources::AnimationEntry animation;
	struct Case
	{
		const char* Name;
		// A factory, so that the actor is made while its own case runs and none is shared between
		// cases.
		std::function<std::shared_ptr<Zelk2::Actors::ActorBase>()> Make;
		bool Animated;
		bool Mirrored;
	};
	using namespace Zelk2::Actors::Environment;
	const Case cases[] = {
		{"an actor without animation", [] { return std::make_shared<Zelk2::Actors::ActorBase>(); }, false, true},
		{"an animated actor of another kind", [] { return std::make_shared<Zelk2::Actors::ActorBase>(); }, true, false},
		{"an animated player", [] { return std::make_shared<MpPeerPlayer>(); }, true, false},
		{"SwingingVine", [] { return std::make_shared<SwingingVine>(); }, true, true},
		{"SteamNote", [] { return std::make_shared<SteamNote>(); }, true, true},
		{"Pole", [] { return std::make_shared<Pole>(); }, true, true},
		{"PinballPaddle", [] { return std::make_shared<PinballPaddle>(); }, true, true},
		{"PinballBumper", [] { return std::make_shared<PinballBumper>(); }, true, true},
		{"MovingPlatform", [] { return std::make_shared<MovingPlatform>(); }, true, true},
		{"Bridge", [] { return std::make_shared<Bridge>(); }, true, true},
		{"SpikeBall", [] { return std::make_shared<SpikeBall>(); }, true, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		const std::shared_ptr<Zelk2::Actors::ActorBase> actor = c.Make();
		actor->_animation = (c.Animated ? &animation : nullptr);
		EXPECT_EQ(MpLevelHandler::IsMirroredActor(actor.get()), c.Mirrored);
		// The actor was given the address of a local of this test, so the pointer is taken away
		// before the actor is destroyed.
		actor->_animation = nullptr;
	}
	// An actor showing only a transition is animated too.
	auto plain = std::make_shared<Zelk2::Actors::ActorBase>();
	plain->_transition = &animation;
	EXPECT_FALSE(MpLevelHandler::IsMirroredActor(plain.get()));
	plain->_transition = nullptr;
	EXPECT_FALSE(MpLevelHandler::IsMirroredActor(nullptr));
}
