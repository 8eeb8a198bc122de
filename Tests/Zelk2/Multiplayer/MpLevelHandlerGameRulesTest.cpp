// The game mode and level rules of a multiplayer server over the test transport: the automatic
// treasure target, the mode switch with its countdown (none in Cooperation) and what it removes of
// capture the flag, the rules each peer in game receives with its own team, the round state that
// already reaches a peer that loaded the level, the minimap track, a local session that sends
// nothing, the playlist's entries, and the administrator's "/set mode" command.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/HostPlayers.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingTransport.h"

#include <Zelk2/Actors/ActorState.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/UI/Multiplayer/MpHUD.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::PlaylistEntry;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace LevelState = Zelk2::Multiplayer::LevelState;

namespace
{
	/** A server level whose players are the server's own kind; it counts the round resets it is asked for. */
	class RulesLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_autoTotalTreasure;
		using MpLevelHandler::_ctfTeams;
		using MpLevelHandler::_gameTimeLeft;
		using MpLevelHandler::_levelState;
		using MpLevelHandler::_missingPlayerCount;
		using MpLevelHandler::_players;
		using MpLevelHandler::_playersCanMove;
		using MpLevelHandler::_raceTrackBounds;
		using MpLevelHandler::_totalTreasureInLevel;
		using MpLevelHandler::ApplyLevelRules;
		using MpLevelHandler::ApplyPlaylistEntry;
		using MpLevelHandler::CreateCtfBases;
		using MpLevelHandler::GetAutoTreasureTarget;
		using MpLevelHandler::ProcessCommand;
		using MpLevelHandler::SendLevelStateToAll;
		using MpLevelHandler::SetGameMode;

		// Starts at zero with each level that `start` builds, so the tests compare it with
		// absolute counts: 1 after a switch that restarts the round, 0 after one that does not.
		std::int32_t roundResets = 0;

	protected:
		// The index plays no part: each player is made the same way, whichever slot asks for it.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpAuthoritativePlayer>();
		}
		// Counts the call and does not forward it to the base class, so nothing is rebuilt in
		// these tests. An object that is still there after a mode switch was therefore left alone
		// by the switch itself.
		void ResetRoundState() override
		{
			roundResets++;
		}
	};

	ServerConfiguration configurationFor(MpGameMode mode)
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = mode;
		// Two teams show up again in the expected values: the team count of a rules packet, and
		// the two entries of `_ctfTeams` with a base and a flag each.
		configuration.TeamCount = 2;
		return configuration;
	}

	/** What a game-rules packet says. */
	struct Rules
	{
		// The order of the fields matters: a test fills `Rules` by position, in the order in which
		// the packet carries the values. Moving a field here would silently shift the expected
		// numbers.
		std::uint8_t Flags = 0, Mode = 0, TeamCount = 0, Team = 0, PlayerTypes = 0;
		std::int32_t Health = 0;
		std::uint32_t TimeSecs = 0, Kills = 0, Laps = 0, Treasure = 0;
		std::uint8_t Colorize = 0;

		// Lets a test compare a whole packet with one expectation, so a field added to the struct
		// is compared as well.
		bool operator==(const Rules&) const = default;
	};

	/** Decodes a game-rules packet whole; a field missing or a byte left over fails the test. */
	Rules readRules(const SentPacket& packet)
	{
		// The checks are EXPECT and not ASSERT because a function that returns a value cannot use
		// gtest's fatal assertions. Decoding goes on after a mismatch, and the failed test may
		// then report several follow-up errors.
		EXPECT_EQ(packet.Type, std::uint8_t(ServerPacketType::LevelSetProperty));
		EXPECT_EQ(packet.Channel, Zelk2::Multiplayer::NetworkChannel::Main);
		PacketReader reader(viewOf(packet.Bytes));
		std::uint8_t kind = 0;
		Rules rules;
		// The first byte is the sub-kind, 2 for the rules; the round state travels under the same
		// packet type as 1. Five single bytes follow, then the health as a signed variable-length
		// number, four unsigned ones and a last byte.
		EXPECT_TRUE(reader.ReadValue(kind));
		EXPECT_EQ(kind, 2);
		EXPECT_TRUE(reader.ReadValue(rules.Flags));
		EXPECT_TRUE(reader.ReadValue(rules.Mode));
		EXPECT_TRUE(reader.ReadValue(rules.TeamCount));
		EXPECT_TRUE(reader.ReadValue(rules.Team));
		EXPECT_TRUE(reader.ReadValue(rules.PlayerTypes));
		EXPECT_TRUE(reader.ReadVariableSigned(rules.Health));
		EXPECT_TRUE(reader.ReadVariable(rules.TimeSecs));
		EXPECT_TRUE(reader.ReadVariable(rules.Kills));
		EXPECT_TRUE(reader.ReadVariable(rules.Laps));
		EXPECT_TRUE(reader.ReadVariable(rules.Treasure));
		EXPECT_TRUE(reader.ReadValue(rules.Colorize));
		EXPECT_EQ(reader.GetRemaining(), 0u);
		return rules;
	}

	/** The packets of `type` in `sent`; for the rules and the round state only the sub-kind `kind`. */
	std::vector<SentPacket> only(const std::vector<SentPacket>& sent, ServerPacketType type, int kind = -1)
	{
		std::vector<SentPacket> result;
		for (const SentPacket& packet : sent) {
			// A negative `kind` accepts any packet of the type. Otherwise the first byte must
			// match, and the test for an empty packet has to come before that byte is read.
			if (packet.Type == std::uint8_t(type) && (kind < 0 || (!packet.Bytes.empty() && packet.Bytes[0] == kind))) {
				result.push_back(packet);
			}
		}
		return result;
	}

	// The countdown numbers the HUD has been given, copied into a plain vector for comparison. A
	// level without a HUD yields an empty list, the same as a HUD that has shown nothing. The cast
	// is unchecked, so the level's HUD has to be an `MpHUD`.
	std::vector<std::int32_t> countdownOf(RulesLevel& level)
	{
		auto* hud = static_cast<Zelk2::UI::Multiplayer::MpHUD*>(level.GetHUD());
		std::vector<std::int32_t> shown;
		if (hud != nullptr) {
			for (std::int32_t n : hud->GetShownCountdown()) {
				shown.push_back(n);
			}
		}
		return shown;
	}

	class MpLevelHandlerGameRulesTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			// Ends the session while the fixture, and with it the level content on which the
			// session was started, is still whole.
			_session.reset();
		}

		/** A level "tests/rules" (or `levelName`) of `mode` started with `playerCount` of the host's players, each with a descriptor. */
		RulesLevel& start(MpGameMode mode, std::size_t playerCount, MultiplayerTesting::SessionRole role = MultiplayerTesting::SessionRole::Server,
			const std::string& levelName = "tests/rules")
		{
			// The old session goes before the new one is built. Assigning directly would construct
			// the second while the first still existed, which matters in the tests that call
			// `start` once per case.
			_session.reset();
			_session = std::make_unique<MultiplayerTesting::LevelSession<RulesLevel>>(role, configurationFor(mode));
			// The level has to be written before the players start on it in the next step.
			_content.writeLevel(levelName, LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			MultiplayerTesting::startWithHostPlayers(*_session, LevelTesting::levelRecord(levelName), playerCount);
			// Drops what the start itself sent, so that a test counts only the packets of its own
			// actions.
			_session->transport.clear();
			return level();
		}
		/** A connected peer whose descriptor is at `state` with `team`. */
		Peer addPeer(std::uint32_t state, std::uint8_t team = 0)
		{
			const Peer peer = _session->transport.makeEnetPeer();
			EXPECT_TRUE(_session->transport.connect(peer).IsSuccessful());
			const std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				// Every state except `Connected` counts as authenticated, so a test picks both
				// properties with the one argument.
				descriptor->IsAuthenticated = (state != PeerDescriptor::Connected);
				descriptor->LevelState = state;
				descriptor->Team = team;
			}
			// The traffic of connecting is dropped for all peers, not just the new one. Peers are
			// therefore added before the action whose packets a test wants to see.
			_session->transport.clear();
			return peer;
		}
		RulesLevel& level()
		{
			return _session->level();
		}
		ServerConfiguration& configuration()
		{
			// This is the live configuration, so a change takes effect on the next call into the
			// level. `start` builds a new one: settings belong after it, and a reference must not
			// be kept across it.
			return _session->manager.GetServerConfiguration();
		}
		std::vector<SentPacket> sentTo(const Peer& peer) const
		{
			// Returned as a copy, which stays valid after the transport is cleared.
			return _session->transport.sentTo(peer);
		}
		LevelTesting::RecordingRoot& root()
		{
			return _session->run->root;
		}

		// Declared before `_session` because members are destroyed in reverse order: the content
		// outlives the session that uses it.
		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<RulesLevel>> _session;
	};
}

TEST(MpLevelHandlerGameRules, TheAutomaticTreasureTargetSharesFourFifthsAmongAtLeastThreeToMultiplesOfFive)
{
	struct Case
	{
		std::int32_t Total;
		std::uint32_t Players;
		std::int32_t Target;
	};
	// Four fifths of the total are divided by the players, counted as at least three, and rounded
	// to the nearest five: 100 for 2 gives 80 / 3 = 26.7, so 25, and 120 for 4 gives 96 / 4 = 24,
	// also 25. Small shares end at 20, as with 100 for 10, where the share is only 8. The target
	// does not exceed the total, so 10 for 4 gives 10.
	const Case cases[] = {{100, 2, 25}, {100, 3, 25}, {120, 4, 25}, {250, 4, 50}, {1000, 8, 100}, {100, 10, 20}, {37, 3, 20}, {10, 4, 10}, {0, 5, 0}};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.Total << " for " << c.Players);
		EXPECT_EQ(RulesLevel::GetAutoTreasureTarget(c.Total, c.Players), c.Target);
	}
}

TEST(MpLevelHandlerGameRules, AModeWithoutADisplayNameIsUnknown)
{
	EXPECT_EQ(Testing::str(MpLevelHandler::GetGameModeName(MpGameMode::None)), "Unknown");
	// A value cast from a number without a display name must get the same fallback text as `None`.
	EXPECT_EQ(Testing::str(MpLevelHandler::GetGameModeName(MpGameMode(9))), "Unknown");
	EXPECT_EQ(Testing::str(MpLevelHandler::GetGameModeName(MpGameMode::TeamTreasureHunt)), "Team Treasure Hunt");
}

TEST_F(MpLevelHandlerGameRulesTest, TheTreasureTargetFollowsThePlayersOnlyInTheTreasureModesWhenLeftToTheLevel)
{
	struct Case
	{
		const char* Name;
		MpGameMode Mode;
		bool Automatic;
		bool WithoutPlayers;
		std::int32_t Target;
	};
	const Case cases[] = {
		{"TreasureHunt, two players", MpGameMode::TreasureHunt, true, false, 25},
		{"TeamTreasureHunt, two players", MpGameMode::TeamTreasureHunt, true, false, 25},
		{"a target the configuration gave", MpGameMode::TreasureHunt, false, false, 7},
		{"Battle", MpGameMode::Battle, true, false, 7},
		{"no players", MpGameMode::TreasureHunt, true, true, 7},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start(c.Mode, 2);
		level()._totalTreasureInLevel = 100;
		level()._autoTotalTreasure = c.Automatic;
		// The 7 is a marker: it survives wherever the rules leave the target alone, while a
		// computed target for 100 treasure and two players is 25.
		configuration().TotalTreasureCollected = 7;
		// A copy of the list, put back after the call so that the level has its players again when
		// the session ends.
		const auto players = level()._players;
		if (c.WithoutPlayers) {
			// Cleared only after the start, which needs the players. The 7 must then survive,
			// which shows that an empty list leaves the target as it was.
			level()._players.clear();
		}
		EXPECT_TRUE(level().ApplyLevelRules());
		level()._players = players;
		EXPECT_EQ(configuration().TotalTreasureCollected, c.Target);
	}
}

TEST_F(MpLevelHandlerGameRulesTest, TheRulesReachOnlyPeersInGameEachWithItsOwnTeamWhileTheRoundStateReachesThoseThatLoaded)
{
	start(MpGameMode::TeamBattle, 1);
	// One peer for each step on the way into the game. The rules begin at `LevelSynchronized`, the
	// round state one step earlier at `LevelLoaded`. The teams differ so that a packet carrying
	// another peer's team would be noticed.
	const Peer loading = addPeer(PeerDescriptor::LoadingLevel, 1);
	const Peer loaded = addPeer(PeerDescriptor::LevelLoaded, 1);
	const Peer synchronised = addPeer(PeerDescriptor::LevelSynchronized, 1);
	const Peer playing = addPeer(PeerDescriptor::PlayerSpawned, 0);
	ServerConfiguration& rules = configuration();
	rules.Elimination = true;
	rules.FriendlyFire = true;
	rules.AllowLedgeClimb = false;
	rules.EnableSpectate = false;
	rules.AllowTeamSelection = false;
	rules.AutoBalanceTeams = false;
	rules.AllowedPlayerTypes = 0x05;
	// A negative health checks that the field is sent as a signed number. The limits below it all
	// differ, so two swapped fields cannot pass.
	rules.InitialPlayerHealth = -1;
	rules.MaxGameTimeSecs = 300;
	rules.TotalKills = 12;
	rules.TotalLaps = 3;
	rules.TotalTreasureCollected = 200;
	rules.ColorizePlayersByTeam = true;

	// The four options switched off above leave their bits clear, so the flags come to 0x01 + 0x04
	// + 0x40 = 0x45.
	EXPECT_TRUE(level().ApplyLevelRules());
	EXPECT_TRUE(only(sentTo(loading), ServerPacketType::LevelSetProperty).empty());
	EXPECT_TRUE(only(sentTo(loaded), ServerPacketType::LevelSetProperty).empty());
	// Reforged (the level's), elimination and friendly fire; stacking stays off outside Cooperation.
	Rules expected{0x01 | 0x04 | 0x40, 2, 2, 1, 0x05, -1, 300, 12, 3, 200, 1};
	const std::vector<SentPacket> toSynchronised = only(sentTo(synchronised), ServerPacketType::LevelSetProperty);
	// Fatal, because the next line reads element 0.
	ASSERT_EQ(toSynchronised.size(), 1u);
	EXPECT_EQ(readRules(toSynchronised[0]), expected);
	// The team is the one field in which the two packets may differ.
	expected.Team = 0;
	const std::vector<SentPacket> toPlaying = only(sentTo(playing), ServerPacketType::LevelSetProperty);
	ASSERT_EQ(toPlaying.size(), 1u);
	EXPECT_EQ(readRules(toPlaying[0]), expected);
	// The team state follows the rules.
	EXPECT_EQ(only(sentTo(playing), ServerPacketType::SyncTeamScores).size(), 1u);

	_session->transport.clear();
	// Set directly, without a transition, so the one packet expected below comes from
	// `SendLevelStateToAll` alone.
	level()._levelState = LevelState::WaitingForPlayers;
	level()._missingPlayerCount = 2;
	level().SendLevelStateToAll();
	EXPECT_TRUE(sentTo(loading).empty());
	for (const Peer& peer : {loaded, synchronised, playing}) {
		const std::vector<SentPacket> sent = sentTo(peer);
		ASSERT_EQ(sent.size(), 1u);
		// Sub-kind 1, state 3 for waiting, then the two missing players as a zig-zag number: 2
		// becomes 4.
		EXPECT_EQ(sent[0].Bytes, (std::vector<std::uint8_t>{1, 3, 4}));
	}
}

TEST_F(MpLevelHandlerGameRulesTest, TheRulesFlagsFollowTheConfigurationAndTheDerivedStacking)
{
	struct Case
	{
		const char* Name;
		MpGameMode Mode;
		Zelk2::Multiplayer::OptionalBool Stacking;
		std::uint8_t Flags;
	};
	// The second value of a stacking pair tells whether it was given at all; `{}` leaves the
	// choice to the mode. Stacking is the 0x10 bit: Cooperation without a setting gives 0xBB, and
	// the same with stacking given off gives 0xAB.
	const Case cases[] = {
		{"Cooperation stacks by default", MpGameMode::Cooperation, {}, 0x01 | 0x10 | 0x02 | 0x08 | 0x20 | 0x80},
		{"stacking given off in Cooperation", MpGameMode::Cooperation, {false, true}, 0x01 | 0x02 | 0x08 | 0x20 | 0x80},
		{"stacking given on in Battle", MpGameMode::Battle, {true, true}, 0x01 | 0x10 | 0x02 | 0x08 | 0x20 | 0x80},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start(c.Mode, 1);
		const Peer playing = addPeer(PeerDescriptor::PlayerSpawned);
		// Set after `start`, which has just replaced the configuration.
		configuration().PlayerStacking = c.Stacking;
		configuration().AllowLedgeClimb = true;
		configuration().EnableSpectate = true;
		configuration().AllowTeamSelection = true;
		configuration().AutoBalanceTeams = true;
		configuration().Elimination = false;
		configuration().FriendlyFire = false;
		EXPECT_TRUE(level().ApplyLevelRules());
		const std::vector<SentPacket> sent = only(sentTo(playing), ServerPacketType::LevelSetProperty, 2);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(readRules(sent[0]).Flags, c.Flags);
	}
}

TEST_F(MpLevelHandlerGameRulesTest, ANewModeRestartsTheRoundWithTheCountdownAndLeavesCaptureTheFlagToTheRoundReset)
{
	start(MpGameMode::CaptureTheFlag, 2);
	const Peer playing = addPeer(PeerDescriptor::PlayerSpawned);
	level().CreateCtfBases();
	ASSERT_EQ(level()._ctfTeams.size(), 2u);
	const auto base = level()._ctfTeams[0].Base;
	const auto flag = level()._ctfTeams[1].Flag;
	// The round is put into the opposite condition first, running and with players free to move,
	// so the checks below can only pass if the switch changes both.
	level()._levelState = LevelState::RoundRunning;
	level()._playersCanMove = true;
	_session->transport.clear();

	// Has to exist before the switch, or the message would be missed.
	Testing::LogCapture log;
	// The mode is the one already running: setting it again still restarts the round.
	EXPECT_TRUE(level().SetGameMode(MpGameMode::CaptureTheFlag));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Game mode set to Capture The Flag"));
	EXPECT_EQ(configuration().GameMode, MpGameMode::CaptureTheFlag);
	// The objects of the game are the round reset's to make again, not the mode switch's.
	ASSERT_EQ(level()._ctfTeams.size(), 2u);
	EXPECT_EQ(level()._ctfTeams[0].Base, base);
	EXPECT_FALSE(base->GetState(ActorState::Destroyed));
	EXPECT_FALSE(flag->GetState(ActorState::Destroyed));
	EXPECT_EQ(level().roundResets, 1);
	EXPECT_EQ(level()._levelState.load(), LevelState::CountdownThree);
	EXPECT_EQ(level()._gameTimeLeft, 60.0f);
	EXPECT_FALSE(level()._playersCanMove);
	EXPECT_EQ(countdownOf(level()), (std::vector<std::int32_t>{3}));

	// The peer hears the rules, then the track, then the countdown's first step with its 60 frames in hundredths.
	const std::vector<SentPacket> sent = sentTo(playing);
	EXPECT_EQ(only(sent, ServerPacketType::LevelSetProperty, 2).size(), 1u);
	EXPECT_EQ(only(sent, ServerPacketType::SyncMinimapTrack).size(), 1u);
	// The bytes are sub-kind 1, state 4 for the first countdown step, then the time left. 60
	// frames in hundredths are 6000, zig-zag 12000, written seven bits at a time from the low end:
	// 12000 = 93 * 128 + 96, so 0x60 with the continuation bit is 0xE0, then 93 is 0x5D.
	const std::vector<SentPacket> states = only(sent, ServerPacketType::LevelSetProperty, 1);
	ASSERT_EQ(states.size(), 1u);
	EXPECT_EQ(states[0].Bytes, (std::vector<std::uint8_t>{1, 4, 0xE0, 0x5D}));
	ASSERT_FALSE(sent.empty());
	// The round state comes last, so a peer already knows the new rules when the countdown reaches
	// it.
	EXPECT_EQ(sent.back().Bytes, states[0].Bytes);
}

TEST_F(MpLevelHandlerGameRulesTest, CooperationRemovesTheFlagsAndBasesAndStartsNoCountdown)
{
	start(MpGameMode::CaptureTheFlag, 2);
	const Peer playing = addPeer(PeerDescriptor::PlayerSpawned);
	level().CreateCtfBases();
	// Shared pointers of the test's own keep the actors alive, so their state can still be read
	// once the level has let go of its teams.
	std::vector<std::shared_ptr<Zelk2::Actors::ActorBase>> made;
	for (const auto& team : level()._ctfTeams) {
		made.push_back(team.Base);
		made.push_back(team.Flag);
	}
	ASSERT_EQ(made.size(), 4u);
	level()._levelState = LevelState::RoundRunning;
	_session->transport.clear();

	EXPECT_TRUE(level().SetGameMode(MpGameMode::Cooperation));
	EXPECT_EQ(configuration().GameMode, MpGameMode::Cooperation);
	EXPECT_TRUE(level()._ctfTeams.empty());
	for (const auto& actor : made) {
		EXPECT_TRUE(actor->GetState(ActorState::Destroyed));
	}
	// The running round goes on: neither the state nor the reset count moves, and the peer gets no
	// round-state packet. Only sub-kind 1 is checked there, because rules may still be sent.
	EXPECT_EQ(level()._levelState.load(), LevelState::RoundRunning);
	EXPECT_EQ(level().roundResets, 0);
	EXPECT_TRUE(countdownOf(level()).empty());
	EXPECT_TRUE(only(sentTo(playing), ServerPacketType::LevelSetProperty, 1).empty());
	// Every player is on the one team.
	for (Player* player : level().GetPlayers()) {
		EXPECT_EQ(level().GetPeerDescriptorOf(player)->Team, 0);
	}
}

TEST_F(MpLevelHandlerGameRulesTest, ABattleWithoutTheMinimapSendsTheTrackBoundsWithEmptyListsToEveryAuthenticatedPeer)
{
	start(MpGameMode::Race, 1);
	const Peer connected = addPeer(PeerDescriptor::Connected);
	const Peer authenticated = addPeer(PeerDescriptor::Authenticated);
	// The values cover a small positive number, a negative one and one that needs two bytes.
	// Zig-zag turns 70 into 140 = 1 * 128 + 12, hence 0x8C (12 with the continuation bit) and
	// 0x01.
	level()._raceTrackBounds[0] = Vorn::Vector2i(2, 3);
	level()._raceTrackBounds[1] = Vorn::Vector2i(-1, 70);
	// The precondition of the test: with no explicit setting, the mode decides whether the track
	// is filled in.
	ASSERT_FALSE(configuration().AllowMinimap.IsSet);

	EXPECT_TRUE(level().SetGameMode(MpGameMode::Battle));
	EXPECT_TRUE(sentTo(connected).empty());
	// `Authenticated` is enough here, although this peer has not loaded the level; the rules need
	// a peer much further along.
	const std::vector<SentPacket> tracks = only(sentTo(authenticated), ServerPacketType::SyncMinimapTrack);
	ASSERT_EQ(tracks.size(), 1u);
	EXPECT_EQ(tracks[0].Channel, Zelk2::Multiplayer::NetworkChannel::Main);
	// Zig-zag bounds: 2 → 4, 3 → 6, -1 → 1, 70 → 140 (two bytes); then two counts of 0.
	EXPECT_EQ(tracks[0].Bytes, (std::vector<std::uint8_t>{4, 6, 1, 0x8C, 0x01, 0, 0}));
}

TEST_F(MpLevelHandlerGameRulesTest, ALocalSessionSendsNothingButSwitchesCountsDownAndSetsTheTreasureTarget)
{
	start(MpGameMode::Battle, 3, MultiplayerTesting::SessionRole::LocalSession);
	level()._totalTreasureInLevel = 250;
	level()._autoTotalTreasure = true;

	EXPECT_TRUE(level().SetGameMode(MpGameMode::TreasureHunt));
	EXPECT_EQ(configuration().GameMode, MpGameMode::TreasureHunt);
	// 250 * 4 / 5 = 200, shared among the three players of the session is 66.7, and the nearest
	// multiple of five is 65.
	EXPECT_EQ(configuration().TotalTreasureCollected, 65);
	EXPECT_EQ(level()._levelState.load(), LevelState::CountdownThree);
	EXPECT_EQ(countdownOf(level()), (std::vector<std::int32_t>{3}));
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpLevelHandlerGameRulesTest, APlaylistEntryOutOfRangeChangesNothing)
{
	start(MpGameMode::Battle, 1);
	PlaylistEntry entry;
	entry.LevelName = "tests/rules";
	// Mode and kills both differ from the running configuration, so an entry applied by mistake
	// would show in either check.
	entry.GameMode = MpGameMode::Race;
	entry.TotalKills = 99;
	configuration().Playlist.push_back(entry);
	configuration().TotalKills = 5;
	// With a single entry, -1 lies just below the valid range and 1 just above it.
	for (const std::int32_t index : {-1, 1}) {
		SCOPED_TRACE(index);
		configuration().PlaylistIndex = index;
		EXPECT_FALSE(level().ApplyPlaylistEntry());
		EXPECT_EQ(configuration().TotalKills, 5);
		EXPECT_EQ(configuration().GameMode, MpGameMode::Battle);
	}
	EXPECT_TRUE(root().changedLevels.empty());
}

TEST_F(MpLevelHandlerGameRulesTest, AMissingLevelKeepsTheEntrysRulesButNotItsModeOrLevel)
{
	start(MpGameMode::Battle, 1);
	PlaylistEntry entry;
	entry.LevelName = "tests/absent";
	entry.GameMode = MpGameMode::Race;
	entry.TotalKills = 99;
	entry.TotalTreasureCollected = 0;
	entry.AllowMinimap.Set(true);
	configuration().Playlist.push_back(entry);
	configuration().PlaylistIndex = 0;
	// Starts as false so that the check below sees it change: a treasure target of 0 in the entry
	// hands the target back to the level.
	level()._autoTotalTreasure = false;

	// A false result does not mean that nothing happened. The entry's rules are taken over before
	// the missing level stops the rest, unlike an index out of range, which leaves the
	// configuration untouched.
	EXPECT_FALSE(level().ApplyPlaylistEntry());
	EXPECT_EQ(configuration().TotalKills, 99);
	EXPECT_TRUE(configuration().AllowMinimap.IsSet);
	EXPECT_TRUE(level()._autoTotalTreasure);
	EXPECT_EQ(configuration().GameMode, MpGameMode::Battle);
	EXPECT_TRUE(root().changedLevels.empty());
}

TEST_F(MpLevelHandlerGameRulesTest, AnEntryOfTheRunningLevelSwitchesTheModeAndABareNameIsALooseLevel)
{
	struct Case
	{
		const char* Name;
		const char* Running;
		const char* Entry;
		/** Empty: the running level goes on in the entry's mode. */
		const char* Changed;
	};
	const Case cases[] = {
		{"the running level by its full name", "tests/rules", "tests/rules", ""},
		{"the running loose level by its bare name", "unknown/rules", "rules", ""},
		{"another loose level by its bare name", "tests/rules", "other", "unknown/other"},
		{"another level of an episode", "tests/rules", "tests/other", "tests/other"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start(MpGameMode::Battle, 1, MultiplayerTesting::SessionRole::Server, c.Running);
		// The level to change to has to exist, since an entry with a missing level is refused.
		// When the running level stays, its own file is simply written again.
		_content.writeLevel(c.Changed[0] != '\0' ? c.Changed : c.Running, LevelTesting::textLevel({"..S..", "#####"}));
		PlaylistEntry entry;
		entry.LevelName = c.Entry;
		entry.GameMode = MpGameMode::TeamRace;
		entry.ReforgedGameplay = false;
		// A target other than 0 is a fixed one, so `_autoTotalTreasure` must end up false.
		entry.TotalTreasureCollected = 40;
		configuration().Playlist.clear();
		configuration().Playlist.push_back(entry);
		configuration().PlaylistIndex = 0;

		EXPECT_TRUE(level().ApplyPlaylistEntry());
		// Holds in both branches: the mode is already in the configuration when another level is
		// requested.
		EXPECT_EQ(configuration().GameMode, MpGameMode::TeamRace);
		EXPECT_FALSE(level()._autoTotalTreasure);
		if (c.Changed[0] == '\0') {
			EXPECT_TRUE(root().changedLevels.empty());
			// Staying on the level acts like a mode switch and starts the countdown.
			EXPECT_EQ(level()._levelState.load(), LevelState::CountdownThree);
		} else {
			// A bare name becomes a level under "unknown/", so "other" is requested as
			// "unknown/other". The root only records the request, and the running level stays at
			// `LevelReady` without a countdown. The entry's gameplay setting travels in the level
			// init.
			EXPECT_EQ(root().changedLevels, (std::vector<std::string>{c.Changed}));
			EXPECT_FALSE(root().lastLevelInit.IsReforged);
			EXPECT_EQ(root().lastLevelInit.LastExitType, 1);
			EXPECT_EQ(level()._levelState.load(), LevelState::LevelReady);
		}
	}
}

TEST_F(MpLevelHandlerGameRulesTest, AnAdministratorSetsTheModeByAnyOfItsKeywordsAndIsAnswered)
{
	struct Case
	{
		const char* Keyword;
		MpGameMode Mode;
	};
	const Case cases[] = {{"battle", MpGameMode::Battle}, {"b", MpGameMode::Battle}, {"teambattle", MpGameMode::TeamBattle}, {"tb", MpGameMode::TeamBattle},
		{"race", MpGameMode::Race}, {"r", MpGameMode::Race}, {"teamrace", MpGameMode::TeamRace}, {"tr", MpGameMode::TeamRace},
		{"treasurehunt", MpGameMode::TreasureHunt}, {"th", MpGameMode::TreasureHunt}, {"teamtreasurehunt", MpGameMode::TeamTreasureHunt},
		{"tth", MpGameMode::TeamTreasureHunt}, {"capturetheflag", MpGameMode::CaptureTheFlag}, {"ctf", MpGameMode::CaptureTheFlag},
		{"cooperation", MpGameMode::Cooperation}, {"coop", MpGameMode::Cooperation}, {"c", MpGameMode::Cooperation}};
	start(MpGameMode::Battle, 1);
	const Peer admin = addPeer(PeerDescriptor::PlayerSpawned);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Keyword);
		// Reset before each keyword, because neighbouring cases set the same mode: without it, "b"
		// would pass on the result of "battle".
		configuration().GameMode = MpGameMode::None;
		_session->transport.clear();
		EXPECT_TRUE(level().ProcessCommand(admin, Testing::view(std::string("/set mode ") + c.Keyword), true));
		EXPECT_EQ(configuration().GameMode, c.Mode);
		// Filtered by type, since the switch also sends this peer the rules, the track and the
		// countdown.
		const std::vector<SentPacket> replies = only(sentTo(admin), ServerPacketType::ChatMessage);
		ASSERT_EQ(replies.size(), 1u);
		const std::string expected = "Game mode set to \f[w:80]\f[c:#707070]" + Testing::str(MpLevelHandler::GetGameModeName(c.Mode)) + "\f[/c]\f[/w]";
		const std::string bytes(replies[0].Bytes.begin(), replies[0].Bytes.end());
		// Must be fatal: with a shorter packet the unsigned subtraction below would wrap around.
		// Only the end of the packet is compared, as other bytes come before the text.
		ASSERT_GE(bytes.size(), expected.size());
		EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected);
	}
}

TEST_F(MpLevelHandlerGameRulesTest, AnyOtherCommandOrCallerIsRefused)
{
	start(MpGameMode::Battle, 1);
	const Peer peer = addPeer(PeerDescriptor::PlayerSpawned);
	// In order: no mode, an unknown one, an extra word, another property, no slash, the words run
	// together, and an empty line. Where a mode is named it is a valid keyword, apart from
	// "chess", so the form of the line is what gets it refused.
	for (const char* line : {"/set mode", "/set mode chess", "/set mode tb now", "/set level tb", "set mode tb", "/setmode tb", ""}) {
		SCOPED_TRACE(line);
		EXPECT_FALSE(level().ProcessCommand(peer, Testing::view(std::string(line)), true));
	}
	// The line that works for an administrator, refused by the last argument alone.
	EXPECT_FALSE(level().ProcessCommand(peer, "/set mode tb", false));
	EXPECT_EQ(configuration().GameMode, MpGameMode::Battle);
	// A refused command sends nothing back from here, not even an error text.
	EXPECT_TRUE(sentTo(peer).empty());

	// A client never runs it.
	MultiplayerTesting::LevelSession<RulesLevel> client(MultiplayerTesting::SessionRole::Client, configurationFor(MpGameMode::Battle));
	EXPECT_FALSE(client.level().ProcessCommand(Peer(), "/set mode tb", true));
}
