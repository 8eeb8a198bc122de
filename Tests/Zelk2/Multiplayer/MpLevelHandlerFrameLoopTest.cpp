// The multiplayer level's frame on the server's test transport, on the frame, time-step, clock and
// pause seams: when its ticks run, the level states from the level's start through the countdown to
// the running round and its end (time limit, championship, restart), capture the flag, the peers'
// authentication time-out and inactivity, an empty server's pause, a client's key report, and the
// three webhook events of the level byte for byte, posted to a local HTTP endpoint.

#include "../LevelHandler/InputTestSupport.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/ControllablePlayerBytes.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/Base/DateTime.h>
#include <Shared/Base/Format.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServicePause.h>
#include <Zelk2/UI/InGameConsole.h>

#include <Support/LocalHttpServer.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using MultiplayerTesting::FakeClock;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	/** The level with its round state in the test's hands; the round operations it calls are recorded. */
	class FrameLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_ctfTeams;
		using MpLevelHandler::_gameTimeLeft;
		using MpLevelHandler::_missingPlayerCount;
		using MpLevelHandler::_playersCanMove;
		using MpLevelHandler::_teamCaptures;

		// Writes the field directly, so no transition runs and nothing is sent to the peers.
		// Callers set `_gameTimeLeft` beside it, since the next tick judges the state by that
		// time.
		void setLevelState(std::int32_t state)
		{
			_levelState = state;
		}

		// Records the call in place of the base version, which is not run, so the round is not
		// really ended here. A null winner is written as "end none", otherwise the player's index
		// follows.
		void EndGame(Zelk2::Actors::Player* winner) override
		{
			calls.push_back(winner != nullptr ? "end " + std::to_string(winner->_playerIndex) : "end none");
		}
		void EndGameWithTeam(std::uint8_t team) override
		{
			calls.push_back("team " + std::to_string(team));
		}
		// The team count follows `teamScores`, so a test sets both at once: {4, 4, 1} makes a
		// round of three teams.
		std::uint8_t GetTeamCount() override
		{
			return std::uint8_t(teamScores.size());
		}
		// A team beyond the vector scores 0 instead of reading past its end; an empty `teamScores`
		// is therefore allowed.
		std::uint32_t GetTeamScore(std::uint8_t team) override
		{
			return (team < teamScores.size() ? teamScores[team] : 0);
		}
		// Noted but not carried out: the level keeps its actors and positions, which lets a test
		// go on using the player pointers it holds.
		void RollbackToCheckpoint() override
		{
			calls.push_back("rollback");
		}
		void CalculatePositionsInRound(bool forceSend) override
		{
			calls.push_back(forceSend ? "positions forced" : "positions");
		}
		// A capture asks for this check; recording it without running it keeps the round going
		// after the capture.
		void CheckRoundEnd() override
		{
			calls.push_back("round end check");
		}

		/** What the level asked of the round, in order. */
		std::vector<std::string> calls;
		std::vector<std::uint32_t> teamScores = {0, 0};

	protected:
		// Every player is an `MpPeerPlayer`, whatever its index. The fixture's casts to that type
		// after `CastTo` depend on it.
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpPeerPlayer>();
		}
	};

	// The seams' values: the frame number, the time step and the pauses taken.
	std::uint32_t testFrame = 1;
	// A step of 1 is a sixtieth of a second, so 30 seconds are 1800 units of level time.
	float testTimeMult = 1.0f;
	// Atomic because the pause seam is reached from the webhook's delivery thread as well as from
	// the test's own.
	std::atomic<std::int32_t> pausedMs{0};

	/** A `LevelSetProperty` of the level state: the state and its value. */
	struct LevelStateSent
	{
		std::uint32_t State;
		// What it means depends on the state: the number of missing players for 3, the time left
		// in hundredths of a frame for 4 and 7. A countdown step of 60 frames is sent as 6000.
		std::int32_t Value;
		bool operator==(const LevelStateSent&) const = default;
	};

	// Reads the fields in wire order: a kind byte, the state byte, then the value as a
	// variable-length signed number. The `&&` chain stops at the first read that fails. The checks
	// are `EXPECT` because `ASSERT` cannot be used in a function that returns a value.
	LevelStateSent decodeLevelState(const SentPacket& packet)
	{
		PacketReader reader(viewOf(packet.Bytes));
		std::uint8_t kind = 0;
		std::uint8_t state = 0;
		std::int32_t value = 0;
		EXPECT_TRUE(reader.ReadValue(kind) && reader.ReadValue(state) && reader.ReadVariableSigned(value));
		EXPECT_EQ(kind, 1);
		return LevelStateSent{state, value};
	}

	// Takes the text out of an alert: a reserved byte, the length, then that many bytes. The bytes
	// are copied into a string before the reader and its view go out of scope.
	std::string textOf(const SentPacket& packet)
	{
		PacketReader reader(viewOf(packet.Bytes));
		std::uint8_t reserved = 0;
		std::uint32_t length = 0;
		Haxel::Containers::ArrayView<const std::uint8_t> bytes;
		EXPECT_TRUE(reader.ReadValue(reserved) && reader.ReadVariable(length) && reader.ReadBytes(length, bytes));
		return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	}

	class MpLevelHandlerFrameLoopTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// These values are globals that outlive a test, so each test puts them back before the
			// seams that read them are installed.
			testFrame = 1;
			testTimeMult = 1.0f;
			pausedMs = 0;
			MpLevelHandler::SetFrameNumberSource([] { return testFrame; });
			Vorn::RenderFrame::SetTimeMultSource([] { return testTimeMult; });
			// A pause does not sleep. It is added up and the fake clock moves on by the same
			// amount, so code that waits for a time to pass sees it pass at once.
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t ms) {
				pausedMs += ms;
				FakeClock::Advance(std::uint64_t(ms));
			});
			_configuration.SetDefaults();
			_configuration.IsPrivate = true;
			_configuration.GameMode = MpGameMode::Battle;
			// No pre-game time and no minimum of players: a level left at these values goes on to
			// the countdown without waiting. Tests about either one set their own.
			_configuration.PreGameSecs = 0;
			_configuration.MinPlayerCount = 0;
		}
		void TearDown() override
		{
			// The level was built on the manager's address, so it goes first, then the manager.
			// The seams are taken away last because both may still call them while they shut down.
			_run.reset();
			manager().Dispose();
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
			Vorn::RenderFrame::SetTimeMultSource(nullptr);
			MpLevelHandler::SetFrameNumberSource(nullptr);
		}

		/** A server of `_configuration` running a level with a player of each of `playerTypes`, made in frame 1. */
		void startServer(std::initializer_list<std::uint8_t> playerTypes = {1})
		{
			// The configuration is moved into the server, so it has to be filled again before
			// another server is started from it.
			ASSERT_TRUE(manager().CreateServer(&_session->handler, std::move(_configuration)));
			_content.writeLevel("tests/arena", LevelTesting::textLevel({"....................", "..S..............S..", "####################"}));
			_run = std::make_unique<LevelTesting::HeadlessLevel<FrameLevel>>(&manager());
			ASSERT_TRUE(_run->start(LevelTesting::levelRecord("tests/arena", playerTypes)));
			ASSERT_TRUE(level().IsServer());
		}
		FrameLevel& level()
		{
			// Valid only while `_run` is set, from a started level to the next `restart` or
			// `TearDown`.
			return *_run->level;
		}
		/** A peer of the server, authenticated and in `state`; with `player`, that player is its copy. */
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer, std::uint32_t state, Zelk2::Actors::Player* player = nullptr, const char* name = "Tester")
		{
			// Written to the caller's variable first, because the test later asks the transport
			// what was sent to this peer.
			peer = transport().makeEnetPeer();
			EXPECT_TRUE(transport().connect(peer).IsSuccessful());
			// Connecting is what makes the manager create the descriptor, so the lookup has to
			// follow it.
			std::shared_ptr<PeerDescriptor> descriptor = manager().GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = name;
				// Setting the fields by hand takes the place of the sign-in exchange and puts the
				// peer straight into the wanted state.
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = state;
				if (player != nullptr) {
					descriptor->Player = player;
					// The link goes both ways: the descriptor names the player and the player
					// holds the descriptor. Code that starts from either end finds the other.
					static_cast<MpPeerPlayer*>(player->CastTo(MpPeerPlayer::TypeId))->_peerDescriptor = descriptor;
				}
			}
			return descriptor;
		}
		/** The host's own descriptor for the level's player `index`, without a peer. */
		std::shared_ptr<PeerDescriptor> hostDescriptor(std::size_t index, std::uint8_t team = 0)
		{
			std::shared_ptr<PeerDescriptor> descriptor = manager().GetOrCreateLocalPeerDescriptor(std::int32_t(index));
			Zelk2::Actors::Player* player = level().GetPlayers()[index];
			descriptor->Player = player;
			descriptor->Team = team;
			// The names appear in the expected alerts and webhook texts, such as "First took the
			// Red flag!".
			descriptor->PlayerName = (index == 0 ? "First" : "Second");
			static_cast<MpPeerPlayer*>(player->CastTo(MpPeerPlayer::TypeId))->_peerDescriptor = descriptor;
			return descriptor;
		}
		void runFrames(std::int32_t count)
		{
			for (std::int32_t i = 0; i < count; i++) {
				// The number goes up before the frame runs, so with `testFrame` at 1 the first
				// frame run is frame 2.
				testFrame++;
				_run->runFrames(1);
			}
		}
		/** Runs frames until the level state is `state`; false when it is not within `limit` frames. */
		bool runUntilState(std::int32_t state, std::int32_t limit = 400)
		{
			// The state is checked before each frame, so a level already in `state` runs none and
			// the loop stops on the very frame that reached it.
			for (std::int32_t i = 0; i < limit && level().GetLevelState() != state; i++) {
				runFrames(1);
			}
			return level().GetLevelState() == state;
		}
		std::vector<LevelStateSent> levelStatesSentTo(const Peer& peer)
		{
			std::vector<LevelStateSent> states;
			// Other properties travel in the same packet type; a first byte of 1 marks the level
			// state. The order of sending is kept, so tests can compare whole sequences.
			for (const SentPacket& packet : transport().sentTo(peer, std::uint8_t(ServerPacketType::LevelSetProperty))) {
				if (!packet.Bytes.empty() && packet.Bytes[0] == 1) {
					states.push_back(decodeLevelState(packet));
				}
			}
			return states;
		}

		// Declared first and so destroyed last: the fake clock outlasts the session and the level
		// that read it.
		FakeClock _clock;
		Zelk2::Multiplayer::ServerConfiguration _configuration;
		/** A network manager on the test transport; a fresh one for every server a test starts. */
		struct Session
		{
			RecordingHandler handler;
			NetworkManager manager;
			// Built on the manager, so it has to stand after it; members are destroyed in reverse,
			// which takes the transport away first.
			RecordingTransport transport{manager};
		};
		/** Ends the level and its manager and starts over with the defaults, for the next case of a table. */
		void restart()
		{
			// Same order as in `TearDown`: the level before the manager it points to.
			_run.reset();
			_session->manager.Dispose();
			// The new session is built before the old one is destroyed, so the two exist together
			// for a moment; the old manager has been disposed of by then.
			_session = std::make_unique<Session>();
			// Starts from an empty value because `startServer` moved the old one away. Unlike
			// `SetUp`, this leaves the game mode, pre-game time and minimum player count at their
			// defaults.
			_configuration = {};
			_configuration.SetDefaults();
			_configuration.IsPrivate = true;
		}

		std::unique_ptr<Session> _session = std::make_unique<Session>();
		NetworkManager& manager()
		{
			return _session->manager;
		}
		RecordingTransport& transport()
		{
			return _session->transport;
		}
		LevelTesting::LevelContent _content;
		// Declared after the session, so it is destroyed before the manager even if `TearDown` did
		// not reset it.
		std::unique_ptr<LevelTesting::HeadlessLevel<FrameLevel>> _run;
	};
}

TEST_F(MpLevelHandlerFrameLoopTest, ATickRunsEveryThirdFrameAtOneStepAndEveryFrameAtTheLargestStep)
{
	const struct
	{
		float timeMult;
		std::vector<std::uint32_t> tickFrames;
	} cases[] = {
		{1.0f, {3, 6, 9, 12}},
		{2.5f, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.timeMult);
		_configuration.SetDefaults();
		_configuration.IsPrivate = true;
		// Keeps the level in the pre-game for the whole case: 1000 seconds are 60000 units, and
		// eleven frames of 2.5 use up 27.5.
		_configuration.PreGameSecs = 1000;
		startServer();
		// The first case leaves the frame number at 12; both count from 1 so that their tick
		// frames can be compared with the table.
		testFrame = 1;
		testTimeMult = c.timeMult;
		static_cast<void>(hostDescriptor(0));
		Peer peer;
		static_cast<void>(joinPeer(peer, PeerDescriptor::PlayerSpawned));

		// Each tick sends one actor update: the frames that sent one are the ticks'.
		std::vector<std::uint32_t> ticks;
		for (std::uint32_t frame = 2; frame <= 12; frame++) {
			// Comparing the count before and after the frame shows whether a tick ran in it,
			// without access to the level's own tick counter.
			const std::size_t before = transport().sentTo(peer, std::uint8_t(ServerPacketType::UpdateAllActors)).size();
			runFrames(1);
			ASSERT_EQ(testFrame, frame);
			if (transport().sentTo(peer, std::uint8_t(ServerPacketType::UpdateAllActors)).size() != before) {
				ticks.push_back(frame);
			}
		}
		EXPECT_EQ(ticks, c.tickFrames);
		restart();
	}
}

// The peer is authenticated but has no player yet, which is the stage where the assets are
// checked. Cooperation skips the pre-game and its alert and goes straight to state 7.
TEST_F(MpLevelHandlerFrameLoopTest, AReadyLevelAsksForTheAssetsThenGoesToPreGameOrStraightToTheRoundInCooperation)
{
	const struct
	{
		MpGameMode mode;
		std::int32_t state;
		std::vector<std::string> alerts;
	} cases[] = {
		{MpGameMode::Cooperation, 7, {}},
		{MpGameMode::Battle, 2, {"\n\nThe game will begin shortly!"}},
		{MpGameMode::TeamRace, 2, {"\n\nThe game will begin shortly!"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.mode));
		_configuration.SetDefaults();
		_configuration.IsPrivate = true;
		_configuration.GameMode = c.mode;
		_configuration.PreGameSecs = 30;
		startServer();
		Peer peer;
		static_cast<void>(joinPeer(peer, PeerDescriptor::Authenticated));
		// Opened after the server has started, so the ready message must come from the two frames
		// below and not from the start.
		Testing::LogCapture log;
		runFrames(2);
		EXPECT_EQ(level().GetLevelState(), c.state);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Level \"tests/arena\" is ready"));
		EXPECT_EQ(transport().sentTo(peer, std::uint8_t(ServerPacketType::ValidateAssets)).size(), 1u);
		std::vector<std::string> alerts;
		for (const SentPacket& packet : transport().sentTo(peer, std::uint8_t(ServerPacketType::ShowAlert))) {
			alerts.push_back(textOf(packet));
		}
		EXPECT_EQ(alerts, c.alerts);
		if (c.state == 2) {
			// 30 seconds give 1800 units, still whole because the pre-game has only just begun.
			EXPECT_FLOAT_EQ(level()._gameTimeLeft, 30.0f * 60.0f);
		}
		restart();
	}
}

TEST_F(MpLevelHandlerFrameLoopTest, TooFewPlayersWaitAndTheLastOneToJoinStartsTheRoundAtTheNextTick)
{
	_configuration.MinPlayerCount = 3;
	_configuration.PreGameSecs = 1;
	startServer({1, 1});
	Peer peer;
	static_cast<void>(joinPeer(peer, PeerDescriptor::PlayerSpawned));

	// The limit of 70 used after this leaves room for the 60 frames of a one-second pre-game and
	// the few frames until a tick notices its end.
	ASSERT_TRUE(runUntilState(2));
	// The pre-game time runs out with two players of three.
	ASSERT_TRUE(runUntilState(3, 70));
	// Three players are required and the level has two, so one is missing. The same number goes
	// out as the value of state 3.
	EXPECT_EQ(level()._missingPlayerCount, 1);
	EXPECT_EQ(levelStatesSentTo(peer), (std::vector<LevelStateSent>{{3, 1}}));

	// Waiting does not start it; a join that leaves nobody missing does, at the next tick.
	runFrames(300);
	EXPECT_EQ(level().GetLevelState(), 3);
	// Stands in for the join: the level reads the count at its tick, so setting it to zero is
	// enough.
	level()._missingPlayerCount = 0;
	// At a step of 1 a tick comes every third frame, so three frames hold exactly one.
	runFrames(3);
	EXPECT_EQ(level().GetLevelState(), 4);
	EXPECT_FALSE(level()._playersCanMove);
	// The pre-game itself was not sent as a level state, since the list begins with 3. The 6000 is
	// the first countdown step, 60 frames in hundredths.
	EXPECT_EQ(levelStatesSentTo(peer), (std::vector<LevelStateSent>{{3, 1}, {4, 6000}}));
}

TEST_F(MpLevelHandlerFrameLoopTest, EnoughPlayersStartTheRoundWhenThePreGameEnds)
{
	_configuration.MinPlayerCount = 3;
	_configuration.PreGameSecs = 1;
	startServer({1, 1, 1});
	ASSERT_TRUE(runUntilState(2));
	Testing::LogCapture log;
	// With a player missing the level would stay in state 3, as the test before shows, and the
	// limit would run out.
	ASSERT_TRUE(runUntilState(4, 70));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Starting round..."));
}

TEST_F(MpLevelHandlerFrameLoopTest, TheCountdownTakesSixtyFramesAStepRollsTheLevelBackAndTellsEachPeerItsLaps)
{
	_configuration.MaxGameTimeSecs = 300;
	_configuration.TotalLaps = 5;
	// Makes the round's start report an invulnerability for the player too, which is why the
	// properties are filtered further down.
	_configuration.SpawnInvulnerableSecs = 2;
	startServer({1});
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::PlayerSpawned, level().GetPlayers()[0]);
	descriptor->Laps = 2;
	ASSERT_TRUE(runUntilState(4));
	// Drops what was recorded on the way to state 4, so the list holds the countdown's calls
	// alone.
	level().calls.clear();

	// Each step lasts its 60 frames, to the tick that finds them over.
	for (const std::int32_t next : {5, 6, 7}) {
		SCOPED_TRACE(next);
		std::int32_t stepFrames = 0;
		// The cap of 100 turns a countdown that hangs into a failed check instead of an endless
		// loop.
		while (level().GetLevelState() != next && stepFrames < 100) {
			runFrames(1);
			stepFrames++;
		}
		EXPECT_GE(stepFrames, 60);
		// A step is over after 60 frames but is noticed at a tick, and ticks are three frames
		// apart: hence up to 63.
		EXPECT_LE(stepFrames, 63);
		if (next == 5) {
			// The level goes back to its checkpoint as the second step begins, and only then.
			EXPECT_EQ(level().calls, (std::vector<std::string>{"rollback"}));
		}
	}
	EXPECT_EQ(level().calls, (std::vector<std::string>{"rollback", "positions forced"}));
	EXPECT_TRUE(level()._playersCanMove);
	EXPECT_FLOAT_EQ(level()._gameTimeLeft, 300.0f * 60.0f);
	const std::vector<LevelStateSent> states = levelStatesSentTo(peer);
	// Guards the indexing from the end below. The last three entries are used because state 4 was
	// sent before them.
	ASSERT_GE(states.size(), 3u);
	EXPECT_EQ(states[states.size() - 3].State, 5u);
	EXPECT_EQ(states[states.size() - 2].State, 6u);
	// 300 seconds are 18000 frames, sent in hundredths as 1800000.
	EXPECT_EQ(states.back(), (LevelStateSent{7, 1800000}));

	// `Laps` (94): the player's index, its laps and the round's.
	// The player's copy on the server also reports what the round's start did to it (dizziness, invulnerability).
	std::vector<SentPacket> properties;
	for (const SentPacket& packet : transport().sentTo(peer, std::uint8_t(ServerPacketType::PlayerSetProperty))) {
		if (!packet.Bytes.empty() && packet.Bytes[0] == std::uint8_t(Zelk2::Multiplayer::PlayerPropertyType::Laps)) {
			properties.push_back(packet);
		}
	}
	ASSERT_EQ(properties.size(), 1u);
	EXPECT_EQ(properties[0].Bytes, (std::vector<std::uint8_t>{94, 0, 2, 5}));
	// The first lap is timed from the start of the round, not from when the peer joined.
	EXPECT_EQ(descriptor->LastLapTime, level().GetElapsedFrames());
}

// The top score must be unique for a team to win: 3 against 7 gives team 1, while 4, 4 and 1 tie
// at the top and end without a winner. Without teams the player with the most kills wins, and the
// lower index wins when they are equal.
TEST_F(MpLevelHandlerFrameLoopTest, TheTimeLimitDecidesTheRoundOrCallsADraw)
{
	const struct
	{
		const char* what;
		MpGameMode mode;
		std::vector<std::uint32_t> teamScores;
		std::uint32_t firstKills;
		std::uint32_t secondKills;
		std::int32_t maxGameTimeSecs;
		std::vector<std::string> calls;
		// Kept apart from `calls` because "end none" alone does not tell: a battle without kills
		// also ends with no winner, but sends no draw alert.
		bool draw;
	} cases[] = {
		{"team ahead", MpGameMode::TeamBattle, {3, 7}, 0, 0, 60, {"team 1"}, false},
		{"teams tied", MpGameMode::CaptureTheFlag, {4, 4, 1}, 0, 0, 60, {"end none"}, true},
		{"teams without points", MpGameMode::TeamTreasureHunt, {0, 0}, 0, 0, 60, {"end none"}, true},
		{"most kills", MpGameMode::Battle, {}, 2, 5, 60, {"end 1"}, false},
		{"equal kills, the first wins", MpGameMode::Battle, {}, 5, 5, 60, {"end 0"}, false},
		{"no kills", MpGameMode::Battle, {}, 0, 0, 60, {"end none"}, false},
		{"no time limit", MpGameMode::TeamBattle, {3, 7}, 0, 0, 0, {}, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		_configuration.SetDefaults();
		_configuration.IsPrivate = true;
		_configuration.GameMode = c.mode;
		_configuration.MaxGameTimeSecs = c.maxGameTimeSecs;
		startServer({1, 1});
		Peer peer;
		static_cast<void>(joinPeer(peer, PeerDescriptor::PlayerSpawned));
		hostDescriptor(0)->Kills = c.firstKills;
		hostDescriptor(1)->Kills = c.secondKills;
		level().teamScores = c.teamScores;
		// Goes straight to a running round with its time used up, so the countdown and its
		// messages play no part.
		level().setLevelState(7);
		level()._gameTimeLeft = 0.0f;
		// Forgets the packets sent so far, so the alerts counted below come from the time limit.
		transport().clear();
		runFrames(3);
		// Compared as a whole, so a second call would fail the case as well as a wrong one.
		EXPECT_EQ(level().calls, c.calls);
		std::vector<std::string> alerts;
		for (const SentPacket& packet : transport().sentTo(peer, std::uint8_t(ServerPacketType::ShowAlert))) {
			alerts.push_back(textOf(packet));
		}
		EXPECT_EQ(alerts, c.draw ? std::vector<std::string>{"\n\nThe round ended in a draw"} : std::vector<std::string>{});
		if (c.maxGameTimeSecs == 0) {
			// Never, however long it runs.
			runFrames(600);
			EXPECT_TRUE(level().calls.empty());
		}
		restart();
	}
}

// A champion needs at least the configured points: 12 of 10 is enough, 9 of 10 is not, and a limit
// of 0 turns the championship off even at 50 points.
TEST_F(MpLevelHandlerFrameLoopTest, ARoundsEndCrownsTheChampionAndRestartsALevelWithoutAPlaylist)
{
	const struct
	{
		const char* what;
		std::int32_t totalPoints;
		std::uint32_t points;
		bool champion;
	} cases[] = {
		{"champion", 10, 12, true},
		{"not yet", 10, 9, false},
		{"no championship", 0, 50, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		_configuration.SetDefaults();
		_configuration.IsPrivate = true;
		_configuration.TotalPlayerPoints = c.totalPoints;
		_configuration.Playlist.push_back(Zelk2::Multiplayer::PlaylistEntry{});
		startServer();
		Peer peer;
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::PlayerSpawned, level().GetPlayers()[0], "Ace");
		descriptor->Points = c.points;
		// State 8 with no time left is the moment after a finished round when the level decides
		// what comes next.
		level().setLevelState(8);
		level()._gameTimeLeft = 0.0f;
		Testing::LogCapture log;
		runFrames(3);

		EXPECT_EQ(log.contains(Haxel::TraceLevel::Warning, Testing::str(Haxel::format("Champion is \"Ace\" [{}] (12 points)", peer))), c.champion);
		// Crowning clears the points so that the next championship starts from zero; without a
		// champion they are carried over to the next level.
		EXPECT_EQ(descriptor->Points, c.champion ? 0u : c.points);
		// One playlist entry: the same level again, as a level change.
		EXPECT_EQ(_run->root.changedLevels, std::vector<std::string>{"tests/arena"});
		EXPECT_EQ(_run->root.lastLevelInit.LastExitType, 1);
		restart();
	}
}

// The peers connect five seconds apart and are never marked as authenticated. At 19900 ms for the
// first and 14900 for the second nobody is kicked; 100 ms more brings the first to 20000, and
// another 5000 the second.
TEST_F(MpLevelHandlerFrameLoopTest, APeerNotAuthenticatedInTwentySecondsIsKickedOnce)
{
	startServer();
	const Peer first = transport().makeEnetPeer();
	ASSERT_TRUE(transport().connect(first).IsSuccessful());
	FakeClock::Advance(5000);
	const Peer second = transport().makeEnetPeer();
	ASSERT_TRUE(transport().connect(second).IsSuccessful());

	FakeClock::Advance(14900);
	runFrames(5);
	EXPECT_TRUE(transport().kicks().empty());

	Testing::LogCapture log;
	// Five frames follow each step of the clock, enough to hold at least one tick at a step of 1.
	FakeClock::Advance(100);
	runFrames(5);
	FakeClock::Advance(5000);
	runFrames(5);
	// Still connected while the transport closes: neither is kicked twice.
	FakeClock::Advance(1000);
	runFrames(5);
	const std::vector<MultiplayerTesting::KickRecord> kicks = transport().kicks();
	ASSERT_EQ(kicks.size(), 2u);
	EXPECT_EQ(kicks[0].Target, first);
	EXPECT_EQ(kicks[1].Target, second);
	for (const MultiplayerTesting::KickRecord& kick : kicks) {
		EXPECT_EQ(kick.KickReason, Reason::AuthenticationFailed);
		const std::string line = Testing::str(Haxel::format("Peer kicked (127.0.0.1) [{}]: Not authenticated within 20 seconds", kick.Target));
		// Counts the matching lines instead of asking whether one exists, so a message repeated
		// for the same peer fails the test.
		std::size_t lines = 0;
		for (const Testing::LogRecord& record : log.records()) {
			lines += (record.level == Haxel::TraceLevel::Info && record.message.find(line) != std::string::npos ? 1 : 0);
		}
		EXPECT_EQ(lines, 1u);
	}
}

TEST_F(MpLevelHandlerFrameLoopTest, AnIdlePeerIsKickedAfterItsTimeUnlessTheCheckIsOff)
{
	// 2 seconds are 120 frames of idling; -1 turns the check off.
	for (const std::int32_t idleSecs : {2, -1}) {
		SCOPED_TRACE(idleSecs);
		_configuration.SetDefaults();
		_configuration.IsPrivate = true;
		_configuration.IdleKickTimeSecs = idleSecs;
		startServer();
		auto* player = static_cast<MpPeerPlayer*>(level().GetPlayers()[0]->CastTo(MpPeerPlayer::TypeId));
		Peer peer;
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::PlayerSpawned, player);

		// A held key keeps it playing; the frame's walk takes the mask over as the previous one once.
		player->_pressedActions = 0x04;
		// Longer than the 120 frames allowed, so a held key that did not clear the idle time would
		// already have led to a kick here.
		runFrames(200);
		EXPECT_EQ(descriptor->IdleTime, 0.0f);
		EXPECT_EQ(player->_previousPressedActions, 0x04u);
		EXPECT_EQ(player->_pressedActionsFrame, testFrame);
		EXPECT_TRUE(transport().kicks().empty());

		player->_pressedActions = 0;
		// One frame short of the two seconds, counted from the release of the key: still too early
		// for a kick.
		runFrames(119);
		EXPECT_TRUE(transport().kicks().empty());
		runFrames(600);
		const std::vector<MultiplayerTesting::KickRecord> kicks = transport().kicks();
		if (idleSecs > 0) {
			ASSERT_FALSE(kicks.empty());
			EXPECT_EQ(kicks[0].Target, peer);
			EXPECT_EQ(kicks[0].KickReason, Reason::Idle);
		} else {
			EXPECT_TRUE(kicks.empty());
		}
		restart();
	}
}

// Seen from the first player, who is on team 0: flag state 0 is at home, 1 carried and 2 dropped.
// Offsets of 20 or 30 are within reach of the player; 200 and 400 are not.
TEST_F(MpLevelHandlerFrameLoopTest, FlagsAreDroppedReturnedTakenAndCapturedOnlyWithTheOwnFlagHome)
{
	using CtfTeam = MpLevelHandler::CtfTeam;
	const struct
	{
		const char* what;
		/** Team 0's flag record and team 1's; positions relative to the first player, who is on team 0. */
		std::uint8_t states[2];
		Vorn::Vector2f places[2];
		// The index of the player who carries the flag, or -1 while nobody does.
		std::int32_t carriers[2];
		bool firstDies;
		std::uint8_t statesAfter[2];
		std::int32_t carriersAfter[2];
		std::uint32_t captures;
		std::vector<std::string> alerts;
	} cases[] = {
		{"a carrier that dies drops the flag", {0, 1}, {{-200, 0}, {0, 0}}, {-1, 0}, true, {0, 2}, {-1, -1}, 0, {}},
		{"a teammate returns its dropped flag", {2, 0}, {{30, 0}, {400, 0}}, {-1, -1}, false, {0, 0}, {-1, -1}, 0, {"\n\nThe Blue flag was returned"}},
		{"an enemy takes a dropped flag", {0, 2}, {{-200, 0}, {0, 30}}, {-1, -1}, false, {0, 1}, {-1, 0}, 0, {"\n\nFirst took the Red flag!"}},
		{"a carrier at home scores", {0, 1}, {{20, 0}, {400, 0}}, {-1, 0}, false, {0, 0}, {-1, -1}, 1, {"\n\nBlue team captured the Red flag!"}},
		{"a carrier whose own flag is carried away scores nothing", {1, 1}, {{20, 0}, {400, 0}}, {1, 0}, false, {1, 1}, {1, 0}, 0, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		_configuration.SetDefaults();
		_configuration.IsPrivate = true;
		_configuration.GameMode = MpGameMode::CaptureTheFlag;
		startServer({1, 1});
		// At the largest step every frame is a tick, so a single frame below shows one change of
		// the flags and nothing that would follow it.
		testTimeMult = 2.5f;
		Peer peer;
		static_cast<void>(joinPeer(peer, PeerDescriptor::PlayerSpawned));
		static_cast<void>(hostDescriptor(0, 0));
		static_cast<void>(hostDescriptor(1, 1));
		Zelk2::Actors::Player* first = level().GetPlayers()[0];
		// Copied before the frame runs, because it is where a dying carrier must leave the flag.
		const Vorn::Vector2f origin = first->_position;
		for (std::uint8_t team = 0; team < 2; team++) {
			CtfTeam record;
			record.Team = team;
			record.FlagState = c.states[team];
			record.CarrierID = c.carriers[team];
			// Home and drop place alike: the state says which one counts.
			record.HomePosition = Vorn::Vector2f(origin.X + c.places[team].X, origin.Y + c.places[team].Y);
			record.DropPosition = record.HomePosition;
			// Added in team order to an empty list, so the index is the team in the checks below.
			level()._ctfTeams.push_back(record);
		}
		if (c.firstDies) {
			first->_hitPoints = 0;
		}
		level().setLevelState(7);
		// Enough time that the limit cannot end the round during the case.
		level()._gameTimeLeft = 1.0e6f;
		runFrames(1);

		for (std::size_t team = 0; team < 2; team++) {
			SCOPED_TRACE(team);
			EXPECT_EQ(level()._ctfTeams[team].FlagState, c.statesAfter[team]);
			EXPECT_EQ(level()._ctfTeams[team].CarrierID, c.carriersAfter[team]);
		}
		EXPECT_EQ(level()._teamCaptures[0], c.captures);
		if (c.firstDies) {
			// The record started with its own place as drop place; the flag now lies where its
			// carrier died.
			EXPECT_EQ(level()._ctfTeams[1].DropPosition, origin);
		}
		std::vector<std::string> alerts;
		for (const SentPacket& packet : transport().sentTo(peer, std::uint8_t(ServerPacketType::ShowAlert))) {
			alerts.push_back(textOf(packet));
		}
		EXPECT_EQ(alerts, c.alerts);
		// A capture is what may finish the round, so it asks for the check; taking, dropping or
		// returning a flag does not.
		EXPECT_EQ(level().calls, c.captures != 0 ? std::vector<std::string>{"round end check"} : std::vector<std::string>{});
		restart();
	}
}

// The pause keeps an empty server from running its frames at full speed. One player is enough to
// stop it.
TEST_F(MpLevelHandlerFrameLoopTest, AServerWhoseLevelHasNoPlayerPausesEachFrame)
{
	startServer({});
	ASSERT_TRUE(level().GetPlayers().empty());
	runFrames(4);
	EXPECT_EQ(pausedMs.load(), 4 * MpLevelHandler::IdlePauseMs);
	restart();
	// The counter is global and still holds the first server's pauses.
	pausedMs = 0;
	_configuration.SetDefaults();
	_configuration.IsPrivate = true;
	startServer({1});
	runFrames(4);
	EXPECT_EQ(pausedMs.load(), 0);
}

TEST_F(MpLevelHandlerFrameLoopTest, AClientWithItsConsoleOpenReportsNoKeysOnceAndItsLevelReadyItself)
{
	manager().CreateClient(&_session->handler, "127.0.0.1", 7438, 0);
	const Peer server = transport().makeEnetPeer();
	ASSERT_TRUE(transport().connect(server).IsSuccessful());
	_content.writeLevel("tests/arena", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
	_run = std::make_unique<LevelTesting::HeadlessLevel<FrameLevel>>(&manager());
	ASSERT_TRUE(_run->start(LevelTesting::levelRecord("tests/arena")));
	ASSERT_FALSE(level().IsServer());
	// The server gives the client its player, at the level's start.
	ASSERT_TRUE(level().OnPacketReceived(server, std::uint8_t(Zelk2::Multiplayer::ServerPacketType::CreateControllablePlayer),
		viewOf(MultiplayerTesting::controllablePlayerPayload(0, 1, 5, 0x03, 0, 80, 48))));
	// Runs what handling the packet left for the root, so that the player exists before the first
	// frame.
	_run->root.runCallbacks();
	transport().clear();

	// A client does not wait for the pre-game or the countdown: it goes to state 7 by itself and
	// tells the server once that its level is ready.
	runFrames(2);
	EXPECT_EQ(level().GetLevelState(), 7);
	EXPECT_EQ(transport().sentTo(server, std::uint8_t(ClientPacketType::LevelReady)).size(), 1u);
	// A movement report at every tick: the first at the level's second frame.
	EXPECT_EQ(transport().sentTo(server, std::uint8_t(ClientPacketType::PlayerUpdate)).size(), 1u);

	// A key held, then the console opened over it: the server hears the key, then no key, once.
	Zelk2::UI::InGameConsole* console = level().GetConsole();
	ASSERT_NE(console, nullptr);
	// The key is not released afterwards, so the empty mask that follows can only come from the
	// console.
	level().OnKeyPressed(LevelTesting::key(Vorn::KeySym::LEFT));
	runFrames(1);
	console->Open();
	// Several frames with the console open still give one empty report: a mask is sent when it
	// changes, not repeated.
	runFrames(5);
	std::vector<std::uint64_t> masks;
	for (const SentPacket& packet : transport().sentTo(server, std::uint8_t(ClientPacketType::PlayerKeyPress))) {
		EXPECT_EQ(packet.Channel, NetworkChannel::UnreliableUpdates);
		PacketReader reader(viewOf(packet.Bytes));
		std::uint32_t actorId = 0;
		std::uint64_t mask = 0;
		EXPECT_TRUE(reader.ReadVariable(actorId) && reader.ReadVariable(mask));
		masks.push_back(mask);
	}
	ASSERT_EQ(masks.size(), 2u);
	EXPECT_NE(masks[0], 0u);
	EXPECT_EQ(masks[1], 0u);
	const std::vector<SentPacket> updates = transport().sentTo(server, std::uint8_t(ClientPacketType::PlayerUpdate));
	ASSERT_GE(updates.size(), 2u);
	// Actor id, the clock's milliseconds, position and speed, then the flags: the console's bit is set.
	PacketReader reader(viewOf(updates.back().Bytes));
	std::uint32_t actorId = 0;
	std::uint64_t time = 0;
	std::int32_t x = 0;
	std::int32_t y = 0;
	std::int16_t speedX = 0;
	std::int16_t speedY = 0;
	std::uint32_t flags = 0;
	ASSERT_TRUE(reader.ReadVariable(actorId) && reader.ReadVariable(time) && reader.ReadValue(x) && reader.ReadValue(y) && reader.ReadValue(speedX) &&
		reader.ReadValue(speedY) && reader.ReadVariable(flags));
	// The fake clock has not moved since the packet was sent, so the times match exactly.
	EXPECT_EQ(time, FakeClock::NowMs());
	// Positions travel as whole numbers in 1/512 of a pixel: an x of 80 is sent as 40960.
	EXPECT_EQ(x, std::int32_t(level().GetPlayers()[0]->_position.X * 512.0f));
	EXPECT_NE(flags & 0x2000u, 0u);
	// Nothing may be left over, so a field added to the packet's end shows up here.
	EXPECT_EQ(reader.GetRemaining(), 0u);
}

TEST_F(MpLevelHandlerFrameLoopTest, TheLevelTheRoundAndACaptureArePostedToTheWebhookByteForByte)
{
	// 2025-12-18T01:02:03Z.
	Haxel::DateTime::SetNowSource([]() -> std::int64_t { return 1766019723000; });
	// Lives until the end of the test, past the manager's disposal below, so the delivery thread
	// has an endpoint for as long as it posts.
	Testing::LocalHttpServer endpoint([](const Testing::LocalHttpServer::Request&) { return Testing::LocalHttpServer::Reply(); });
	_configuration.ServerName = "Frame Server";
	_configuration.WebhookUrl = Testing::view("http://127.0.0.1:" + std::to_string(endpoint.port()) + "/hook");
	_configuration.WebhookEvents = 4095;
	_configuration.GameMode = MpGameMode::CaptureTheFlag;
	_configuration.Elimination = true;
	// In capture the flag this limit counts captures: it gives the "Captures" field its 5 and the
	// last message its "1/5".
	_configuration.TotalKills = 5;
	_configuration.Playlist.push_back(Zelk2::Multiplayer::PlaylistEntry{});
	_configuration.Playlist.push_back(Zelk2::Multiplayer::PlaylistEntry{});
	// Counted from zero, so index 1 of two entries is announced as "2 of 2".
	_configuration.PlaylistIndex = 1;
	startServer({1, 1});
	static_cast<void>(hostDescriptor(0, 0));
	static_cast<void>(hostDescriptor(1, 1));
	testTimeMult = 2.5f;
	// Goes through the real countdown instead of setting the state, because the message about the
	// round's start comes from that change.
	ASSERT_TRUE(runUntilState(7));

	// The first player carries the Red flag home, where its own flag is.
	Zelk2::Actors::Player* first = level().GetPlayers()[0];
	// The flag state is left at its default, at home, which the capture needs. Its home is the
	// player's own position, so the carrier is already there.
	MpLevelHandler::CtfTeam blue;
	blue.Team = 0;
	blue.HomePosition = first->_position;
	MpLevelHandler::CtfTeam red;
	red.Team = 1;
	red.FlagState = 1;
	red.CarrierID = 0;
	red.HomePosition = Vorn::Vector2f(first->_position.X + 400.0f, first->_position.Y);
	level()._ctfTeams.push_back(blue);
	level()._ctfTeams.push_back(red);
	runFrames(1);
	ASSERT_EQ(level()._teamCaptures[0], 1u);

	// Taken from the level itself, so the expected texts do not depend on how a level without a
	// title is named.
	const std::string name = Testing::str(level().GetLevelDisplayName());
	const std::string tail = ",\"footer\":{\"text\":\"Frame Server\"},\"timestamp\":\"2025-12-18T01:02:03Z\",\"color\":";
	const std::string expected[] = {
		"{\"description\":\"\xF0\x9F\x97\xBA\xEF\xB8\x8F\xE2\x80\x83Now playing: **" + name + "**\",\"fields\":["
			"{\"name\":\"Game Mode\",\"value\":\"" + Testing::str(MpLevelHandler::GetGameModeName(MpGameMode::CaptureTheFlag)) + " (Elimination)\",\"inline\":true},"
			"{\"name\":\"Gameplay\",\"value\":\"Reforged\",\"inline\":true},"
			"{\"name\":\"Captures\",\"value\":\"5\",\"inline\":true},"
			"{\"name\":\"Playlist\",\"value\":\"2 of 2\",\"inline\":true}]" + tail + "9414890}",
		"{\"description\":\"\xF0\x9F\x8F\x81\xE2\x80\x83Round started on **" + name + "** (" + Testing::str(MpLevelHandler::GetGameModeName(MpGameMode::CaptureTheFlag)) +
			")\"" + tail + "9414890}",
		"{\"description\":\"\xF0\x9F\x9A\xA9\xE2\x80\x83**First** captured the **Red** flag for the **Blue** team (1/5)\"" + tail + "15912558}",
	};
	// The delivery thread posts what is queued at its pace, which the pause seam runs through at once.
	std::string posted;
	for (int attempt = 0; attempt < 8; attempt++) {
		// The bodies are joined afresh on every attempt, since `requests` returns the whole list
		// again.
		posted.clear();
		for (const Testing::LocalHttpServer::Request& request : endpoint.requests()) {
			posted += request.Body;
		}
		// The capture is the last of the three events raised, so its arrival ends the waiting; the
		// other two are checked afterwards.
		if (posted.find(expected[2]) != std::string::npos) {
			break;
		}
		// Waits for one request more than have come, at most two seconds of real time, so eight
		// attempts limit the test to about sixteen.
		static_cast<void>(endpoint.waitForRequests(endpoint.requests().size() + 1, 2000));
	}
	// An empty name would still be found between the asterisks, so it is ruled out separately.
	EXPECT_FALSE(name.empty());
	for (const std::string& embed : expected) {
		// Searched in the joined bodies, so it does not matter whether the events come in one post
		// or in several.
		EXPECT_NE(posted.find(embed), std::string::npos) << embed << "\nin\n" << posted;
	}
	// Shut down here and not left to `TearDown`, because the delivery thread may read the time
	// source until the manager is disposed of. `TearDown` then disposes of the same manager again,
	// so a second call has to be harmless.
	_run.reset();
	manager().Dispose();
	Haxel::DateTime::SetNowSource(nullptr);
}

TEST_F(MpLevelHandlerFrameLoopTest, ATimeLimitBeyondTheWiresRangeIsSentAsItsLargestValue)
{
	// Years of seconds, in hundredths of frames, are far beyond 32 bits.
	_configuration.MaxGameTimeSecs = 2147483647;
	startServer();
	Peer peer;
	static_cast<void>(joinPeer(peer, PeerDescriptor::PlayerSpawned));
	// State 6 with no time left lets the level make the step to 7 itself, which is what sends the
	// value.
	level().setLevelState(6);
	level()._gameTimeLeft = 0.0f;
	runFrames(3);
	ASSERT_EQ(level().GetLevelState(), 7);
	// 2147483647 seconds times 60 frames times 100 is about 1.3e13, so the value is held at the
	// largest signed 32-bit number instead of wrapping to a wrong or negative time.
	EXPECT_EQ(levelStatesSentTo(peer), (std::vector<LevelStateSent>{{7, 2147483647}}));
}
