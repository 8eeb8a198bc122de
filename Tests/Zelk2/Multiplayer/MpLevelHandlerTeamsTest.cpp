// The teams of a multiplayer server over the test transport: the players dealt into teams when a
// team mode is applied (balanced, in an order the shared generator decides, locked players kept
// while their team exists), Cooperation's single team told to nobody, the capture-the-flag bases
// and flags made at their base events or at their team's spawn points without network ids, and the
// team state the peers in game receive.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/HostPlayers.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/ActorState.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using LevelTesting::event;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::MultiplayerSpawnPoint;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	/** A multiplayer level whose players are the server's own kind, with its team records in the test's hands. */
	class TeamsLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_ctfFlagStates;
		using MpLevelHandler::_ctfTeams;
		using MpLevelHandler::_multiplayerSpawnPoints;
		using MpLevelHandler::_remotingActors;
		using MpLevelHandler::_teamCaptures;
		using MpLevelHandler::_teamKills;
		using MpLevelHandler::_teamScoresSynced;

	protected:
		// The server's own player kind is used for each index, since the tests look at teams and
		// descriptors and not at differences between the players.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpAuthoritativePlayer>();
		}
	};

	/** A server level, or a local session's. */
	struct Session : MultiplayerTesting::LevelSession<TeamsLevel>
	{
		// Turns the flag into the role that the shared session fixture expects. The configuration
		// is moved on, so the caller's object must not be used afterwards.
		Session(bool localSession, ServerConfiguration&& configuration)
			: LevelSession(localSession ? MultiplayerTesting::SessionRole::LocalSession : MultiplayerTesting::SessionRole::Server, std::move(configuration))
		{
		}
	};

	// Prepares the settings before the session exists. Once it runs, the tests change the mode and
	// the team count through the manager's copy instead, because this object has been moved away.
	ServerConfiguration configurationFor(MpGameMode mode, std::uint8_t teamCount)
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = mode;
		configuration.TeamCount = teamCount;
		return configuration;
	}

	/** What a packet of one of the team messages says. */
	struct TeamState
	{
		std::vector<std::uint32_t> Scores;
		// Any value other than zero announces one flag record per team after this byte. With zero,
		// the message ends here.
		std::uint8_t WithFlags = 0;
		struct Flag
		{
			// In these tests 0 is a flag at its base, 1 a taken one and 2 a dropped one.
			std::uint8_t State = 0;
			std::int32_t HomeX = 0, HomeY = 0, DropX = 0, DropY = 0;
			// Holds a player only while the flag is taken, and is sent as 0 otherwise. It is
			// unsigned here, although the level's own record uses -1 for nobody.
			std::uint32_t Carrier = 0;
		};
		std::vector<Flag> Flags;
	};

	/** Decodes a team state whole; a field missing or a byte left over fails the test. */
	TeamState readTeamState(const SentPacket& packet)
	{
		EXPECT_EQ(packet.Type, std::uint8_t(ServerPacketType::SyncTeamScores));
		TeamState result;
		PacketReader reader(viewOf(packet.Bytes));
		std::uint8_t count = 0;
		// The function returns a value, so it can use EXPECT but not ASSERT. A failed read
		// therefore marks the test as failed and decoding goes on with the zero it started from.
		EXPECT_TRUE(reader.ReadValue(count));
		for (std::uint8_t i = 0; i < count; i++) {
			std::uint32_t score = 0;
			EXPECT_TRUE(reader.ReadVariable(score));
			result.Scores.push_back(score);
		}
		EXPECT_TRUE(reader.ReadValue(result.WithFlags));
		// The flag records carry no count of their own: there are as many as there were scores,
		// and the loop does not run at all when the flag byte is zero.
		for (std::uint8_t i = 0; result.WithFlags != 0 && i < count; i++) {
			TeamState::Flag flag;
			EXPECT_TRUE(reader.ReadValue(flag.State));
			EXPECT_TRUE(reader.ReadVariableSigned(flag.HomeX));
			EXPECT_TRUE(reader.ReadVariableSigned(flag.HomeY));
			EXPECT_TRUE(reader.ReadVariableSigned(flag.DropX));
			EXPECT_TRUE(reader.ReadVariableSigned(flag.DropY));
			EXPECT_TRUE(reader.ReadVariable(flag.Carrier));
			result.Flags.push_back(flag);
		}
		// Bytes left over would mean that the writer and this reader disagree about the layout,
		// even if each field looked plausible.
		EXPECT_EQ(reader.GetRemaining(), 0u);
		return result;
	}

	class MpLevelHandlerTeamsTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		/** A level of `mode` started with `playerCount` players of the host, each with a descriptor, and one peer in game. */
		TeamsLevel& start(MpGameMode mode, std::uint8_t teamCount, std::size_t playerCount, const Fixtures::LevelFile& file, bool localSession = false)
		{
			// The old session is destroyed before the new one is built. Assigning alone would
			// construct the new one while the old one still existed.
			_session.reset();
			_session = std::make_unique<Session>(localSession, configurationFor(mode, teamCount));
			// The level file has to be in place before the session starts, because the start loads
			// it by this name.
			_content.writeLevel("tests/teams", file);
			MultiplayerTesting::startWithHostPlayers(*_session, LevelTesting::levelRecord("tests/teams"), playerCount);
			// A local session has nobody to connect, so _peer is only meaningful after a start as
			// a server.
			if (!localSession) {
				_peer = _session->transport.makeEnetPeer();
				EXPECT_TRUE(_session->transport.connect(_peer).IsSuccessful());
				if (std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(_peer)) {
					// The handshake is skipped and its result written straight into the
					// descriptor, so that the peer counts as being in game and receives what the
					// level sends to such peers.
					descriptor->IsAuthenticated = true;
					descriptor->LevelState = PeerDescriptor::PlayerSpawned;
				}
			}
			// Forgets what the start and the connection sent, so that the tests can count exactly
			// the packets of their own calls.
			_session->transport.clear();
			return level();
		}
		TeamsLevel& start(MpGameMode mode, std::uint8_t teamCount, std::size_t playerCount)
		{
			return start(mode, teamCount, playerCount, LevelTesting::textLevel({"..........", "..S.......", "##########"}));
		}
		TeamsLevel& level()
		{
			return *_session->run->level;
		}
		ServerConfiguration& configuration()
		{
			return _session->manager.GetServerConfiguration();
		}
		// Hands out a reference, so the player must have a descriptor; startWithHostPlayers has
		// given one to each. The index is the position in the player list.
		PeerDescriptor& descriptorOf(std::size_t index)
		{
			return *level().GetPeerDescriptorOf(level().GetPlayers()[index]);
		}
		// Lists the teams in the order of the player list, which is the order in which the deal is
		// announced as well.
		std::vector<std::uint8_t> teams()
		{
			std::vector<std::uint8_t> result;
			for (std::size_t i = 0; i < level().GetPlayers().size(); i++) {
				result.push_back(descriptorOf(i).Team);
			}
			return result;
		}
		std::vector<SentPacket> sentToPeer() const
		{
			return _session->transport.sentTo(_peer);
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<Session> _session;
		Peer _peer;
	};
}

TEST_F(MpLevelHandlerTeamsTest, ATeamModeDealsUnlockedPlayersEvenlyInAnOrderTheSeedDecidesAndTellsThePeersEachTeam)
{
	// The level starts in Battle and is switched afterwards, as happens when a running server
	// changes its mode.
	start(MpGameMode::Battle, 2, 4);
	configuration().GameMode = MpGameMode::TeamBattle;

	std::set<std::vector<std::uint8_t>> deals;
	for (std::uint64_t seed = 1; seed <= 12; seed++) {
		SCOPED_TRACE(seed);
		// Battle left each player on the team of its index.
		for (std::size_t i = 0; i < 4; i++) {
			// Restored for each seed. The values 2 and 3 do not exist with two teams, so a player
			// left untouched by the deal would show up in the counts below.
			descriptorOf(i).Team = std::uint8_t(i);
		}
		_session->transport.clear();
		// Seeded directly before the deal, because the generator is shared and anything drawn in
		// between would change the order.
		Vorn::Random().Initialize(seed, 5);
		level().ApplyGameModeTeams(MpGameMode::TeamBattle);
		const std::vector<std::uint8_t> dealt = teams();
		EXPECT_EQ(std::count(dealt.begin(), dealt.end(), 0), 2);
		EXPECT_EQ(std::count(dealt.begin(), dealt.end(), 1), 2);
		deals.insert(dealt);

		// Every player's team reaches the peer in game, in the order of the player list.
		const std::vector<SentPacket> sent = sentToPeer();
		ASSERT_EQ(sent.size(), 4u);
		for (std::size_t i = 0; i < 4; i++) {
			EXPECT_EQ(sent[i].Type, std::uint8_t(ServerPacketType::PlayerSetProperty));
			// After the leading 14 come the player's index and its new team, one byte each.
			EXPECT_EQ(sent[i].Bytes, (std::vector<std::uint8_t>{14, std::uint8_t(level().GetPlayers()[i]->_playerIndex), dealt[i]}));
		}

		// The same seed deals the same way.
		Vorn::Random().Initialize(seed, 5);
		level().ApplyGameModeTeams(MpGameMode::TeamBattle);
		// This second deal started from the teams of the first one and not from 0 to 3, so the
		// result does not depend on where unlocked players stood before.
		EXPECT_EQ(teams(), dealt);
	}
	// Four players can be split into two pairs of teams in six ways. A single result over twelve
	// seeds would mean that the order ignores the generator.
	EXPECT_GT(deals.size(), 1u);
}

TEST_F(MpLevelHandlerTeamsTest, ALockedPlayerKeepsOnlyATeamThatStillExistsAndASpectatorsBodyKeepsItsOwn)
{
	struct Case
	{
		const char* Name;
		std::uint8_t LockedTeam;
		bool Kept;
	};
	const Case cases[] = {
		{"an administrator's team 1 of two", 1, true},
		{"a team 3 when only two exist", 3, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start(MpGameMode::TeamBattle, 2, 4);
		// An unlocked player would land on team 1 of two about half of the time. Keeping it for
		// six seeds in a row by chance would happen about once in 64 runs.
		for (std::uint64_t seed = 1; seed <= 6; seed++) {
			descriptorOf(0).Team = c.LockedTeam;
			descriptorOf(0).IsTeamLocked = true;
			descriptorOf(0).PreferredTeam = c.LockedTeam;
			// No mode here has a team 9, so finding it afterwards proves that the deal did not
			// write to this player at all.
			descriptorOf(3).Team = 9;
			// It is the body's player type that excludes it from the deal; nothing is set in its
			// descriptor's SpectateState.
			level().GetPlayers()[3]->_playerType = PlayerType::Spectator;
			Vorn::Random().Initialize(seed, 5);
			level().ApplyGameModeTeams(MpGameMode::TeamBattle);
			if (c.Kept) {
				EXPECT_EQ(descriptorOf(0).Team, c.LockedTeam);
			} else {
				EXPECT_LT(descriptorOf(0).Team, 2);
			}
			EXPECT_LT(descriptorOf(1).Team, 2);
			EXPECT_LT(descriptorOf(2).Team, 2);
			EXPECT_EQ(descriptorOf(3).Team, 9);
		}
	}
}

TEST_F(MpLevelHandlerTeamsTest, CooperationPutsEveryPlayerOnTeamZeroAndTellsNobody)
{
	start(MpGameMode::TeamBattle, 4, 3);
	for (std::size_t i = 0; i < 3; i++) {
		// The teams start as 1, 2 and 3, so none is 0 by accident and the zeros below are the work
		// of the call.
		descriptorOf(i).Team = std::uint8_t(i + 1);
	}
	configuration().GameMode = MpGameMode::Cooperation;
	level().ApplyGameModeTeams(MpGameMode::Cooperation);
	EXPECT_EQ(teams(), (std::vector<std::uint8_t>{0, 0, 0}));
	EXPECT_TRUE(_session->transport.sent().empty());

	// Outside the team modes each player is a team of its own.
	configuration().GameMode = MpGameMode::Battle;
	level().ApplyGameModeTeams(MpGameMode::Battle);
	for (std::size_t i = 0; i < 3; i++) {
		// After Cooperation all three stood on team 0, so a different team for each again shows
		// that leaving the mode assigns them anew.
		EXPECT_EQ(descriptorOf(i).Team, std::uint8_t(level().GetPlayers()[i]->_playerIndex));
	}
}

TEST_F(MpLevelHandlerTeamsTest, CaptureTheFlagBasesStandAtTheirEventsOrATeamSpawnPointLowerWithoutNetworkIds)
{
	// Bases for teams 0 and 2 only, and one for a team the level does not have.
	const auto file = LevelTesting::textLevel({"..........", ".a..S..c.z", "##########"},
		{{'a', event(Zelk2::EventType::CtfBase, {0})}, {'c', event(Zelk2::EventType::CtfBase, {2})}, {'z', event(Zelk2::EventType::CtfBase, {3})}});
	// With three teams the valid numbers are 0 to 2, which leaves the event for team 3 without an
	// owner. Team 1 has no event and must fall back to a spawn point.
	start(MpGameMode::CaptureTheFlag, 3, 2, file);
	const Vorn::Vector2f teamOneSpawns[] = {{200.5f, 10.0f}, {260.0f, 40.0f}};
	// Team 0 gets a spawn point as well as its event, so that the checks below also show that the
	// event wins.
	level()._multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{{64.0f, 16.0f}, 0});
	for (const Vorn::Vector2f& spawn : teamOneSpawns) {
		level()._multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{spawn, 1});
	}
	// Set to something other than zero to make visible that creating the bases starts the count of
	// captures again.
	level()._teamCaptures[1] = 4;

	level().CreateCtfBases();

	ASSERT_EQ(level()._ctfTeams.size(), 3u);
	EXPECT_EQ(level()._teamCaptures[1], 0u);
	// The event for team 0 stands in column 1 of row 1, which gives (32, 56). The last 32 is the
	// same lowering that a base at a spawn point gets. Team 2 in column 7 gives (224, 56).
	const Vorn::Vector2f teamZero(32.0f * 1, 32.0f * 1 - 8 + 32);
	const Vorn::Vector2f teamTwo(32.0f * 7, 32.0f * 1 - 8 + 32);
	EXPECT_EQ(level()._ctfTeams[0].HomePosition, teamZero);
	EXPECT_EQ(level()._ctfTeams[2].HomePosition, teamTwo);
	const Vorn::Vector2f teamOne = level()._ctfTeams[1].HomePosition;
	// No seed is set here, so either spawn point is accepted: (200.5, 42) or (260, 72), each 32
	// below the point itself.
	EXPECT_TRUE(teamOne == Vorn::Vector2f(teamOneSpawns[0].X, teamOneSpawns[0].Y + 32) || teamOne == Vorn::Vector2f(teamOneSpawns[1].X, teamOneSpawns[1].Y + 32))
		<< teamOne.X << ", " << teamOne.Y;

	std::vector<std::shared_ptr<Zelk2::Actors::ActorBase>> made;
	for (std::uint8_t team = 0; team < 3; team++) {
		const auto& record = level()._ctfTeams[team];
		EXPECT_EQ(record.Team, team);
		EXPECT_EQ(record.DropPosition, record.HomePosition);
		EXPECT_EQ(record.FlagState, 0);
		EXPECT_EQ(record.CarrierID, -1);
		ASSERT_NE(record.Base, nullptr);
		ASSERT_NE(record.Flag, nullptr);
		EXPECT_EQ(record.Base->_activationPos.Z, 460);
		EXPECT_EQ(record.Flag->_activationPos.Z, 470);
		// The activation position is in whole pixels, so a home at 200.5 is compared as 200.
		EXPECT_EQ(record.Base->_activationPos.X, std::int32_t(record.HomePosition.X));
		// Only actors in this map have a network id. Bases and flags stay out of it, since the
		// peers learn of them from the team state instead.
		EXPECT_EQ(level()._remotingActors.find(record.Base.get()), level()._remotingActors.end());
		EXPECT_EQ(level()._remotingActors.find(record.Flag.get()), level()._remotingActors.end());
		// Holding the actors keeps them alive after the level lets go of them. They can then be
		// asked whether they were destroyed, and a new base cannot be given the address of an old
		// one.
		made.push_back(record.Base);
		made.push_back(record.Flag);
	}

	// The peer learns of the bases from the team state alone.
	const std::vector<SentPacket> sent = sentToPeer();
	ASSERT_EQ(sent.size(), 1u);
	const TeamState state = readTeamState(sent[0]);
	EXPECT_EQ(state.Scores, (std::vector<std::uint32_t>{0, 0, 0}));
	EXPECT_EQ(state.WithFlags, 1);
	ASSERT_EQ(state.Flags.size(), 3u);
	// Positions travel as whole numbers, so the expected value is cut in the same way: 200.5
	// arrives as 200.
	EXPECT_EQ(state.Flags[1].HomeX, std::int32_t(teamOne.X));
	EXPECT_EQ(state.Flags[1].HomeY, std::int32_t(teamOne.Y));
	EXPECT_EQ(state.Flags[2].DropX, std::int32_t(teamTwo.X));

	// Making them again removes the old ones.
	level().CreateCtfBases();
	for (const auto& actor : made) {
		EXPECT_TRUE(actor->GetState(ActorState::Destroyed));
	}
	EXPECT_EQ(level()._ctfTeams.size(), 3u);
	EXPECT_NE(level()._ctfTeams[0].Base, made[0]);

	// Outside capture the flag nothing is made again.
	configuration().GameMode = MpGameMode::TeamBattle;
	level().CreateCtfBases();
	// The records of the former mode are removed even though no new ones are made, so no flag of
	// the old round survives the change.
	EXPECT_TRUE(level()._ctfTeams.empty());
}

TEST_F(MpLevelHandlerTeamsTest, TheTeamStateCarriesTheScoresAndOnlyInCaptureTheFlagTheFlags)
{
	start(MpGameMode::TeamBattle, 3, 2);
	// The array is filled with four values, but only as many as there are teams are sent: three
	// here.
	const std::uint32_t kills[] = {5, 300, 0, 0};
	std::copy(std::begin(kills), std::end(kills), level()._teamKills);

	level().SyncTeamState();
	std::vector<SentPacket> sent = sentToPeer();
	ASSERT_EQ(sent.size(), 1u);
	// The bytes are the team count 3, the scores 5, 300 and 0, and a flag byte of 0. A score is
	// written in groups of seven bits, lowest first, with the top bit set when more follow: 300 is
	// 2 * 128 + 44, so 44 becomes 0xAC and 2 follows.
	EXPECT_EQ(sent[0].Bytes, (std::vector<std::uint8_t>{3, 5, 0xAC, 0x02, 0, 0}));

	// A taken flag names its carrier; a dropped one names nobody, whatever its record holds.
	configuration().GameMode = MpGameMode::CaptureTheFlag;
	configuration().TeamCount = 2;
	level().CreateCtfBases();
	// Captures are the score in this mode. The 5 and 300 kills from above are still stored and
	// must not turn up in the message.
	level()._teamCaptures[0] = 2;
	level()._ctfTeams[0].FlagState = 1;
	level()._ctfTeams[0].CarrierID = 3;
	level()._ctfTeams[1].FlagState = 2;
	// A carrier left in the record of a dropped flag; the message has to send 0 for it all the
	// same.
	level()._ctfTeams[1].CarrierID = 6;
	level()._ctfTeams[1].DropPosition = Vorn::Vector2f(-40.75f, 99.9f);
	// Creating the bases has already sent a team state of its own, which would otherwise be
	// counted with the next one.
	_session->transport.clear();
	level().SyncTeamState();
	sent = sentToPeer();
	ASSERT_EQ(sent.size(), 1u);
	const TeamState state = readTeamState(sent[0]);
	EXPECT_EQ(state.Scores, (std::vector<std::uint32_t>{2, 0}));
	ASSERT_EQ(state.Flags.size(), 2u);
	EXPECT_EQ(state.Flags[0].State, 1);
	EXPECT_EQ(state.Flags[0].Carrier, 3u);
	EXPECT_EQ(state.Flags[1].State, 2);
	EXPECT_EQ(state.Flags[1].Carrier, 0u);
	// The fraction is cut towards zero: -40.75 becomes -40, where rounding down would give -41,
	// and 99.9 becomes 99.
	EXPECT_EQ(state.Flags[1].DropX, -40);
	EXPECT_EQ(state.Flags[1].DropY, 99);
	EXPECT_EQ(level().GetFlagCount(), 2);
	EXPECT_EQ(level().GetFlagState(1), 2);

	// Outside the team modes nothing is sent.
	configuration().GameMode = MpGameMode::Battle;
	_session->transport.clear();
	level().SyncTeamState();
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpLevelHandlerTeamsTest, ALocalSessionKeepsTheTeamStateAndSendsNothing)
{
	start(MpGameMode::TeamBattle, 2, 2, LevelTesting::textLevel({"..........", "..S.......", "##########"}), true);
	level()._teamKills[1] = 7;
	// Called before the teams are dealt, and both calls would send packets on a server with a
	// peer. Here only the level's own copy of the scores may change.
	level().SyncTeamState();
	level().ApplyGameModeTeams(MpGameMode::TeamBattle);
	// The copy has one entry per team, so its size follows the team count, 2, and not the number
	// of stored kill counters.
	EXPECT_EQ(level()._teamScoresSynced.size(), 2u);
	EXPECT_EQ(level()._teamScoresSynced[1], 7u);
	EXPECT_TRUE(_session->transport.sent().empty());
}
