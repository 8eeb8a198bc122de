// The level's own operations under a multiplayer server's rules: who may use cheat codes in each
// role, the team scores of each mode, what the host's and the remote players carry into the next
// level, who may stand on whom, the away mark the clients get while the host has its console or
// pause menu open (over the test transport, and nothing in a local session), and the end of a
// sound that plays on a client's mirror.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"

#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/InGameConsole.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::PlayerCarryOver;
using Zelk2::PreferencesCache;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	/** A multiplayer level whose players are the server's own kind, with the overridden operations in the test's hands. */
	class OverridesLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_cheatsUsed;
		using MpLevelHandler::_lock;
		using MpLevelHandler::_playingSfx;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_remotePlayers;
		using MpLevelHandler::_teamCaptures;
		using MpLevelHandler::_teamKills;
		using MpLevelHandler::AreCheatsAllowed;
		using MpLevelHandler::HideConsole;
		using MpLevelHandler::PrepareNextLevel;
		using MpLevelHandler::ShowConsole;
		using MpLevelHandler::StopRemoteActorSound;

	protected:
		// Makes each player of the level an MpAuthoritativePlayer. mpPlayerOf() casts without a
		// check and relies on this.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpAuthoritativePlayer>();
		}
	};

	using Role = MultiplayerTesting::SessionRole;

	using Session = MultiplayerTesting::LevelSession<OverridesLevel>;

	// The defaults are filled in first, so that the private flag and the mode set after them
	// stand.
	ServerConfiguration configurationFor(MpGameMode mode)
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = mode;
		return configuration;
	}

	// The player must be an MpAuthoritativePlayer: the result of CastTo is followed without a
	// check. Players of an OverridesLevel are, since its CreatePlayer makes nothing else.
	MpAuthoritativePlayer& mpPlayerOf(Player* player)
	{
		return *static_cast<MpAuthoritativePlayer*>(player->CastTo(MpAuthoritativePlayer::TypeId));
	}

	/** A sound player that never plays and counts its stops. */
	class CountingSound : public Vorn::AudioBufferPlayer
	{
	public:
		// The player has no buffer, so there is nothing to be heard; it exists to be stopped.
		CountingSound() : AudioBufferPlayer(nullptr) {}

		void stop() override
		{
			// Counts before the base class acts, so a stop is counted whatever state the sound is
			// in. A sound stopped twice shows 2.
			stops++;
			AudioBufferPlayer::stop();
		}

		std::int32_t stops = 0;
	};

	// Holds one session and the level content. A test calls start(), then gives the players their
	// descriptors with makeHostPlayer() or joinPeer(), since a started player has none.
	class MpLevelHandlerOverridesTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
			// The preference and the console history are static and outlive the session. Without
			// this reset a test would pass its cheat switch and its console lines on to the next
			// one.
			PreferencesCache::AllowCheats = _allowCheats;
			Zelk2::UI::InGameConsole::ClearHistory();
		}

		/** A level in `role` started with one player of each of `playerTypes`, each without a descriptor yet. */
		OverridesLevel& start(Role role, MpGameMode mode, std::initializer_list<std::uint8_t> playerTypes)
		{
			// Ends the earlier session before the next is built, so calling start() again within a
			// test is fine, but references and players from before it are gone.
			_session.reset();
			_session = std::make_unique<Session>(role, configurationFor(mode));
			_content.writeLevel("tests/overrides", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/overrides", playerTypes)));
			// The player count is checked here, because player() indexes the list without a check.
			EXPECT_EQ(level().GetPlayers().size(), playerTypes.size());
			return level();
		}
		OverridesLevel& level()
		{
			return _session->level();
		}
		ServerConfiguration& configuration()
		{
			return _session->manager.GetServerConfiguration();
		}
		Player* player(std::size_t index)
		{
			return level().GetPlayers()[index];
		}
		/** Player `index` becomes one of the host's own, with a descriptor of its own. */
		PeerDescriptor& makeHostPlayer(std::size_t index)
		{
			// Links the two both ways: the player shares ownership of the descriptor, and the
			// descriptor points back at the player. The descriptor gets no remote peer, which is
			// what makes the player one of the host's own.
			MpAuthoritativePlayer& mpPlayer = mpPlayerOf(player(index));
			mpPlayer._peerDescriptor = std::make_shared<PeerDescriptor>();
			mpPlayer._peerDescriptor->Player = &mpPlayer;
			return *mpPlayer._peerDescriptor;
		}
		/** A peer of the server in `state`; it owns player `index` when one is given. */
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer, std::uint32_t state, std::int32_t index = -1)
		{
			// Goes through the transport's connect, so that the manager creates the descriptor
			// itself. Authentication and level state are then set by hand in place of the
			// handshake.
			peer = _session->transport.makeEnetPeer();
			EXPECT_TRUE(_session->transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = "Visitor";
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = state;
				// With the default of -1 the peer is known to the server but has no player, as
				// while it is still in the lobby or loading.
				if (index >= 0) {
					MpAuthoritativePlayer& mpPlayer = mpPlayerOf(player(std::size_t(index)));
					mpPlayer._peerDescriptor = descriptor;
					descriptor->Player = &mpPlayer;
				}
			}
			return descriptor;
		}

		// Read when the fixture is built, before a test body can change the preference, and
		// written back in TearDown().
		bool _allowCheats = PreferencesCache::AllowCheats;
		LevelTesting::LevelContent _content;
		// Declared last, so it is destroyed before the content its level was loaded from.
		std::unique_ptr<Session> _session;
	};
}

TEST_F(MpLevelHandlerOverridesTest, CheatsFollowTheRoleTheSwitchesTheModeAndWhoAsks)
{
	// The kinds differ in what AreCheatsAllowed is given: a null player for the console, a
	// descriptor with or without a remote peer, the administrator mark, or a player with no
	// descriptor at all.
	enum class Asker
	{
		HostConsole,
		HostPlayer,
		Administrator,
		RemotePlayer,
		PlayerWithoutDescriptor,
	};
	struct Case
	{
		const char* Name;
		Role SessionRole;
		bool ServerSwitch;
		bool Preference;
		MpGameMode Mode;
		Asker Who;
		bool Allowed;
	};
	// On a server one of the two switches must be on. Then Cooperation lets everyone ask, while
	// Battle lets only the host's console, the host's players and administrators. So the same
	// remote player with the same switch is refused in Battle and allowed in Cooperation. A client
	// refuses in either case.
	const Case cases[] = {
		{"a client, whatever its own preference", Role::Client, true, true, MpGameMode::Cooperation, Asker::HostConsole, false},
		{"a client's own player", Role::Client, true, true, MpGameMode::Cooperation, Asker::HostPlayer, false},
		{"neither switch, the host's console", Role::Server, false, false, MpGameMode::Cooperation, Asker::HostConsole, false},
		{"neither switch, the host's player", Role::Server, false, false, MpGameMode::Cooperation, Asker::HostPlayer, false},
		{"the server's switch, the host's console", Role::Server, true, false, MpGameMode::Battle, Asker::HostConsole, true},
		{"the host's preference, the host's console", Role::Server, false, true, MpGameMode::Battle, Asker::HostConsole, true},
		{"the host's player in Battle", Role::Server, true, false, MpGameMode::Battle, Asker::HostPlayer, true},
		{"an administrator in Battle", Role::Server, true, false, MpGameMode::Battle, Asker::Administrator, true},
		{"a remote player in Battle", Role::Server, true, false, MpGameMode::Battle, Asker::RemotePlayer, false},
		{"a remote player in Cooperation", Role::Server, true, false, MpGameMode::Cooperation, Asker::RemotePlayer, true},
		{"a player without a descriptor in Battle", Role::Server, true, true, MpGameMode::Battle, Asker::PlayerWithoutDescriptor, false},
		{"a player without a descriptor in Cooperation", Role::Server, true, true, MpGameMode::Cooperation, Asker::PlayerWithoutDescriptor, true},
		{"a local session's player", Role::LocalSession, false, true, MpGameMode::Battle, Asker::HostPlayer, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		ServerConfiguration config = configurationFor(c.Mode);
		config.AllowCheats = c.ServerSwitch;
		Session session(c.SessionRole, std::move(config));
		// For a client the switch and the mode are also written into the manager's configuration
		// after the session is built. The refusal then comes from the role and not from a switch
		// that was off.
		if (c.SessionRole == Role::Client) {
			session.manager.GetServerConfiguration().AllowCheats = c.ServerSwitch;
			session.manager.GetServerConfiguration().GameMode = c.Mode;
		}
		PreferencesCache::AllowCheats = c.Preference;

		const auto asker = std::make_shared<MpAuthoritativePlayer>();
		if (c.Who != Asker::PlayerWithoutDescriptor) {
			asker->_peerDescriptor = std::make_shared<PeerDescriptor>();
			asker->_peerDescriptor->IsAdmin = (c.Who == Asker::Administrator);
			if (c.Who == Asker::Administrator || c.Who == Asker::RemotePlayer) {
				// The remote peer is what tells a visitor from the host's own player. An
				// administrator has one too, so its permission has to come from IsAdmin alone.
				asker->_peerDescriptor->RemotePeer = session.transport.makeEnetPeer();
			}
		}
		// A null player stands for the host's console, which has no player to ask about.
		EXPECT_EQ(session.level().AreCheatsAllowed(c.Who == Asker::HostConsole ? nullptr : asker.get()), c.Allowed);
	}
}

TEST_F(MpLevelHandlerOverridesTest, TheHostsConsoleRunsCheatsOnlyWhereTheServerAllowsThem)
{
	PreferencesCache::AllowCheats = false;
	start(Role::Server, MpGameMode::Battle, {1});
	// The command counts as handled even when it is refused, so the return value does not tell
	// whether the cheat ran. _cheatsUsed does.
	EXPECT_TRUE(level().HandleConsoleCommand("ztlife"));
	EXPECT_FALSE(level()._cheatsUsed);

	// The switch is changed on the running server: the level asks the live configuration at each
	// command, so no restart is needed.
	configuration().AllowCheats = true;
	EXPECT_TRUE(level().HandleConsoleCommand("ztlife"));
	EXPECT_TRUE(level()._cheatsUsed);

	// A client runs none at its own console, even with its preference on: the line goes to the server, which decides.
	PreferencesCache::AllowCheats = true;
	Session client(Role::Client, configurationFor(MpGameMode::Cooperation));
	// The history is static and may hold lines from the first part of the test, so the size is
	// compared with the one before the command and not with zero.
	const std::size_t before = Zelk2::UI::InGameConsole::GetHistorySize();
	EXPECT_TRUE(client.level().HandleConsoleCommand("ztlife"));
	EXPECT_FALSE(client.level()._cheatsUsed);
	EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistorySize(), before);
	// Stops the test if nothing was sent, as the next line reads the first packet.
	ASSERT_EQ(client.transport.sent().size(), 1u);
	EXPECT_EQ(client.transport.sent()[0].Type, std::uint8_t(Zelk2::Multiplayer::ClientPacketType::ChatMessage));
}

TEST_F(MpLevelHandlerOverridesTest, TeamScoresComeFromTheModesCountersOrTheTeamsPlayersInPlay)
{
	start(Role::Server, MpGameMode::Battle, {1, 1, 1, 1});
	struct Member
	{
		// A player counts for its team while it plays, or when it has a finished position. One
		// that watches without having finished is left out, which is why the third member's values
		// of 100 must not appear in a sum.
		std::uint8_t Team;
		std::uint8_t SpectateState;
		std::uint32_t FinishedPosition;
		std::uint32_t Kills, Laps, Treasure;
	};
	// The second finished the race and watches the rest; the third watches without having finished.
	const Member members[] = {{0, 0, 0, 1, 2, 10}, {0, 1, 1, 4, 3, 20}, {0, 1, 0, 100, 100, 100}, {1, 0, 0, 8, 4, 40}};
	for (std::size_t i = 0; i < std::size(members); i++) {
		// Host players are enough here: the score is read from the descriptors, and these have the
		// same fields for a remote player.
		PeerDescriptor& descriptor = makeHostPlayer(i);
		descriptor.Team = members[i].Team;
		descriptor.SpectateState = members[i].SpectateState;
		descriptor.FinishedPosition = members[i].FinishedPosition;
		descriptor.Kills = members[i].Kills;
		descriptor.Laps = members[i].Laps;
		descriptor.TreasureCollected = members[i].Treasure;
	}
	// The counters differ from the sums of the players. Team 0 has 7 team kills but 1 + 4 = 5
	// kills of its players, so the expected 7 in TeamBattle can only come from the counter.
	const std::uint32_t captures[] = {3, 5, 0, 9};
	const std::uint32_t kills[] = {7, 2, 6, 0};
	std::copy(std::begin(captures), std::end(captures), level()._teamCaptures);
	std::copy(std::begin(kills), std::end(kills), level()._teamKills);

	struct Case
	{
		MpGameMode Mode;
		std::uint8_t Team;
		std::uint32_t Score;
	};
	// CaptureTheFlag and TeamBattle read the level's counters, and a team beyond the four entries
	// scores 0. The other modes add up the players: team 0 has 2 + 3 = 5 laps in TeamRace and 10 +
	// 20 = 30 in TeamTreasureHunt.
	const Case cases[] = {
		{MpGameMode::CaptureTheFlag, 1, 5},
		{MpGameMode::CaptureTheFlag, 3, 9},
		{MpGameMode::CaptureTheFlag, 4, 0},
		{MpGameMode::TeamBattle, 0, 7},
		{MpGameMode::TeamBattle, 255, 0},
		{MpGameMode::TeamRace, 0, 5},
		{MpGameMode::TeamRace, 1, 4},
		{MpGameMode::TeamTreasureHunt, 0, 30},
		{MpGameMode::TeamTreasureHunt, 1, 40},
		{MpGameMode::Race, 0, 5},
		{MpGameMode::Battle, 1, 8},
		{MpGameMode::Battle, 2, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "mode " << std::int32_t(c.Mode) << ", team " << std::int32_t(c.Team));
		configuration().GameMode = c.Mode;
		EXPECT_EQ(level().GetTeamScore(c.Team), c.Score);
	}
}

TEST_F(MpLevelHandlerOverridesTest, TheNextLevelCarriesTheHostsPlayersByIndexAndARemotePlayersStateInItsDescriptor)
{
	struct Case
	{
		// Preferred types 1 to 3 are characters. 0 and 4 lie outside that range, so the spectator
		// is carried as character 1.
		std::uint8_t Preferred;
		std::uint8_t CarriedAs;
	};
	// A spectator's body enters the next level as the character it prefers, or the first one.
	for (const Case c : {Case{0, 1}, Case{3, 3}, Case{4, 1}}) {
		SCOPED_TRACE(std::int32_t(c.Preferred));
		start(Role::Server, MpGameMode::Battle, {1, 2, 3, 2});
		for (std::size_t i = 0; i < 3; i++) {
			makeHostPlayer(i);
			// Scores of 100, 200 and 300 show which player each record came from, so a shifted
			// index would be noticed.
			player(i)->_score = std::int32_t(100 * (i + 1));
		}
		mpPlayerOf(player(1))._peerDescriptor->PreferredPlayerType = c.Preferred;
		// Player 1 was started as character 2. Neither that nor the spectator type may reach the
		// next level; the preferred type takes its place.
		player(1)->_playerType = PlayerType::Spectator;
		Peer peer;
		// Player 3 belongs to a peer from here on, while the first three are the host's own. The
		// two groups take different ways into the next level.
		const std::shared_ptr<PeerDescriptor> remote = joinPeer(peer, PeerDescriptor::PlayerSpawned, 3);
		ASSERT_NE(remote, nullptr);
		player(3)->_score = 700;

		Zelk2::LevelInitialization levelInit;
		level().PrepareNextLevel(levelInit);

		const std::uint8_t types[] = {1, c.CarriedAs, 3};
		for (std::size_t i = 0; i < 3; i++) {
			EXPECT_EQ(levelInit.PlayerCarryOvers[i].Type, types[i]) << i;
			EXPECT_EQ(levelInit.PlayerCarryOvers[i].Score, std::int32_t(100 * (i + 1))) << i;
		}
		// The remote player's record stays empty: its state waits in its descriptor for its next player.
		const PlayerCarryOver& empty = levelInit.PlayerCarryOvers[3];
		EXPECT_EQ(empty.Type, 0);
		EXPECT_EQ(empty.Score, 0);
		EXPECT_EQ(empty.Lives, 0);
		EXPECT_EQ(empty.Ammo[0], 0);
		EXPECT_TRUE(remote->HasProgression);
		// Type 2 is the character player 3 was started with, and 700 the score set above: its
		// state did get saved, only in the descriptor.
		EXPECT_EQ(remote->CarryOver.Type, 2);
		EXPECT_EQ(remote->CarryOver.Score, 700);
	}
}

TEST_F(MpLevelHandlerOverridesTest, APlayerLandsOnAnotherOnlyWhereStackingIsOnAndTheBoxesMeet)
{
	struct Case
	{
		const char* Name;
		MpGameMode Mode;
		/** -1 unset, else the configured value. */
		std::int32_t Stacking;
		// In pixels a frame, with positive values falling, as y grows downwards.
		float SpeedY;
		/** How far the feet are above the other player's head. */
		float FeetAbove;
		// The width in pixels that the two boxes share. 4 is enough to stand on, 3 is not.
		float Overlap;
		std::uint8_t OtherSpectates;
		bool Lands;
	};
	// Each limit has a row on either side. At a speed of 2, feet 5 px above the head land and feet
	// 9 px above do not; sunk 6 px still lands, 7 px does not; rising at 0.05 is tolerated, at 0.2
	// not. With stacking unset the mode decides: no in Battle, yes in Cooperation.
	const Case cases[] = {
		{"Battle with stacking unset", MpGameMode::Battle, -1, 2.0f, 5.0f, 4.0f, 0, false},
		{"Battle with stacking on", MpGameMode::Battle, 1, 2.0f, 5.0f, 4.0f, 0, true},
		{"an overlap of 3 px", MpGameMode::Battle, 1, 2.0f, 5.0f, 3.0f, 0, false},
		{"rising at 0.2 px a frame", MpGameMode::Battle, 1, -0.2f, 0.0f, 4.0f, 0, false},
		{"rising at 0.05 px a frame", MpGameMode::Battle, 1, -0.05f, 5.0f, 4.0f, 0, true},
		{"falling too short of the head", MpGameMode::Battle, 1, 2.0f, 9.0f, 4.0f, 0, false},
		{"sunk 6 px into the head", MpGameMode::Battle, 1, 0.0f, -6.0f, 4.0f, 0, true},
		{"sunk 7 px into the head", MpGameMode::Battle, 1, 0.0f, -7.0f, 4.0f, 0, false},
		{"a spectating other", MpGameMode::Battle, 1, 2.0f, 5.0f, 4.0f, 1, false},
		{"Cooperation with stacking unset", MpGameMode::Cooperation, -1, 2.0f, 5.0f, 4.0f, 0, true},
		{"Cooperation with stacking off", MpGameMode::Cooperation, 0, 2.0f, 5.0f, 4.0f, 0, false},
	};
	start(Role::Server, MpGameMode::Battle, {1, 2});
	Player* top = player(0);
	Player* other = player(1);
	makeHostPlayer(0);
	PeerDescriptor& otherDescriptor = makeHostPlayer(1);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		configuration().GameMode = c.Mode;
		// Back to unset before each case. The cases share one configuration, and a value from the
		// last one would otherwise decide the rows marked -1.
		configuration().PlayerStacking = {};
		if (c.Stacking >= 0) {
			configuration().PlayerStacking.Set(c.Stacking != 0);
		}
		otherDescriptor.SpectateState = c.OtherSpectates;
		// The other player's head is at y = 80, its box 20 px wide from x = 90; the falling one's box
		// is 20 px high above its position.
		other->_position = Vorn::Vector2f(100.0f, 100.0f);
		other->_hitbox = Vorn::AABBf(90.0f, 80.0f, 110.0f, 100.0f);
		// y grows downwards, so feet above the head have a smaller y: 5 px above gives 80 - 5 =
		// 75, and sunk by 6 px gives 80 + 6 = 86.
		const float feet = 80.0f - c.FeetAbove;
		// The falling box comes in from the left. An overlap of 4 puts its right edge at 94, so it
		// spans x from 74 to 94 against the other's 90 to 110.
		const float right = 90.0f + c.Overlap;
		top->_position = Vorn::Vector2f(right - 10.0f, feet);
		top->_hitbox = Vorn::AABBf(right - 20.0f, feet - 20.0f, right, feet);
		top->_velocity = Vorn::Vector2f(0.0f, c.SpeedY);
		EXPECT_EQ(level().FindPlayerToStandOn(top, 1.0f), c.Lands ? other : nullptr);

		// The overlap counts from either side.
		if (c.Lands) {
			// Now from the right: with an overlap of 4 the box spans 106 to 126. Only the box is
			// moved and the position stays on the left, so the boxes decide and not the positions.
			const float left = 110.0f - c.Overlap;
			top->_hitbox = Vorn::AABBf(left, feet - 20.0f, left + 20.0f, feet);
			EXPECT_EQ(level().FindPlayerToStandOn(top, 1.0f), other);
		}
	}
}

TEST_F(MpLevelHandlerOverridesTest, AClientStandsOnlyOnTheMirrorsOfRemotePlayers)
{
	Session client(Role::Client, configurationFor(MpGameMode::Battle));
	// Stacking is on from the start, so the first null result below is due to the missing
	// announcement and not to the rule.
	client.manager.GetServerConfiguration().PlayerStacking.Set(true);
	OverridesLevel& level = client.level();

	// Makes a mirror with its head at y = 80 and a box 20 px wide around x, the same shape as the
	// other player in the test above.
	const auto placed = [](float x) {
		auto actor = std::make_shared<Player>();
		actor->_position = Vorn::Vector2f(x, 100.0f);
		actor->_hitbox = Vorn::AABBf(x - 10.0f, 80.0f, x + 10.0f, 100.0f);
		return actor;
	};
	const auto own = std::make_shared<Player>();
	// The feet are at 75, 5 px above the mirrors' heads, and the fall is 2 px a frame: the same
	// placing that lands in the server's test.
	own->_position = Vorn::Vector2f(100.0f, 75.0f);
	own->_hitbox = Vorn::AABBf(90.0f, 55.0f, 110.0f, 75.0f);
	own->_velocity = Vorn::Vector2f(0.0f, 2.0f);

	// A mirror not announced as a player is passed over, even where the own player would land on it.
	const std::shared_ptr<Player> unannounced = placed(100.0f);
	const std::shared_ptr<Player> remote = placed(104.0f);
	{
		// The maps are changed under the level's lock. The block ends before the query, so the
		// lock is not held while the level's own code runs.
		Vorn::SpinLock::Guard guard(level._lock);
		level._remoteActors.emplace(300u, unannounced);
		level._remoteActors.emplace(301u, std::make_shared<MpAuthoritativePlayer>());
	}
	EXPECT_EQ(level.FindPlayerToStandOn(own.get(), 1.0f), nullptr);

	{
		Vorn::SpinLock::Guard guard(level._lock);
		// A mirror needs an entry in both maps under the same id: the actor itself, and the record
		// that announces it as a player. Actor 300 has just the first.
		level._remoteActors.emplace(302u, remote);
		level._remotePlayers.emplace(302u, MpLevelHandler::RemotePlayerInfo{});
	}
	// The mirror at x = 104 shares 16 px with the own player. The unannounced one at x = 100 lies
	// straight below and is still passed over.
	EXPECT_EQ(level.FindPlayerToStandOn(own.get(), 1.0f), remote.get());

	client.manager.GetServerConfiguration().PlayerStacking.Set(false);
	EXPECT_EQ(level.FindPlayerToStandOn(own.get(), 1.0f), nullptr);
}

TEST_F(MpLevelHandlerOverridesTest, OnlyTheServerActivatesTheLevelsEvents)
{
	// A coin beside the player's start: the server makes it, a client waits for the server's actors.
	for (const Role role : {Role::Server, Role::LocalSession, Role::Client}) {
		SCOPED_TRACE(std::int32_t(role));
		// The old session is ended by hand, since this test builds its sessions without start():
		// it needs a different level and the role of each round.
		_session.reset();
		_session = std::make_unique<Session>(role, configurationFor(MpGameMode::Battle));
		_content.writeLevel("tests/coin", LevelTesting::textLevel({"..........", "..S..C....", "##########"},
											  {{'C', LevelTesting::event(Zelk2::EventType::CoinCollectible)}}));
		ASSERT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/coin")));
		// The events around the player are activated as frames run, so the coin cannot be expected
		// right after the start.
		_session->run->runFrames(3);
		std::size_t coins = 0;
		for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level().GetActors()) {
			coins += (actor->_eventType == Zelk2::EventType::CoinCollectible ? 1 : 0);
		}
		// Exactly one on the server and in a local session: three frames must not make the coin
		// again.
		EXPECT_EQ(coins, role == Role::Client ? 0u : 1u);
	}
}

TEST_F(MpLevelHandlerOverridesTest, TheClientsSeeTheHostsPlayersAwayWhileItsConsoleOrPauseMenuIsOpen)
{
	start(Role::Server, MpGameMode::Battle, {1, 2, 3});
	makeHostPlayer(0);
	makeHostPlayer(1);
	Peer playing, inLobby, loading;
	// Three stages of joining: one peer plays and owns player 2, one is synchronized but has no
	// player, and one has just loaded the level. The first two are told about the host's players,
	// the last is not.
	joinPeer(playing, PeerDescriptor::PlayerSpawned, 2);
	joinPeer(inLobby, PeerDescriptor::LevelSynchronized);
	joinPeer(loading, PeerDescriptor::LevelLoaded);
	RecordingTransport& transport = _session->transport;

	struct Case
	{
		const char* Name;
		std::function<void(OverridesLevel&)> Operation;
		std::uint8_t Flags;
	};
	// The order matters, as the cases run on one level: each closing step undoes the opening one
	// before it, and the pause starts with the console closed.
	const Case cases[] = {
		{"ShowConsole", [](OverridesLevel& l) { l.ShowConsole(); }, Packets::Server::MarkRemoteActorAsPlayer::IsAway},
		{"HideConsole", [](OverridesLevel& l) { l.HideConsole(); }, 0},
		{"PauseGame", [](OverridesLevel& l) { l.PauseGame(); }, Packets::Server::MarkRemoteActorAsPlayer::IsAway},
		{"ResumeGame", [](OverridesLevel& l) { l.ResumeGame(); }, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		// Leaves just the packets of this operation to be counted, without those of the joins or
		// the step before.
		transport.clear();
		c.Operation(level());
		// Once for each of the host's players, to each peer in game: never about the remote player.
		for (const Peer& peer : {playing, inLobby}) {
			const std::vector<SentPacket> sent = transport.sentTo(peer);
			// Two packets for the host's players 0 and 1. A third would mean that the remote
			// player 2 had been marked away as well.
			ASSERT_EQ(sent.size(), 2u);
			for (std::size_t i = 0; i < sent.size(); i++) {
				EXPECT_EQ(sent[i].Type, std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer));
				EXPECT_EQ(sent[i].Channel, NetworkChannel::Main);
				Packets::Server::MarkRemoteActorAsPlayer packet;
				ASSERT_EQ(Packets::ReadPacket(viewOf(sent[i].Bytes), packet), PacketReadResult::Read);
				// The host's players are announced in the order of their index, which is also
				// their actor id here.
				EXPECT_EQ(packet.ActorId, std::uint32_t(i));
				// The whole flag byte is compared: opening sends IsAway and nothing else, closing
				// sends 0. The packet therefore carries no name, and the client must keep what it
				// knows about the player.
				EXPECT_EQ(packet.Flags, c.Flags);
				EXPECT_TRUE(packet.PlayerName.empty());
			}
		}
		EXPECT_TRUE(transport.sentTo(loading).empty());
	}
}

TEST_F(MpLevelHandlerOverridesTest, ALocalSessionSendsNothingForTheConsoleOrThePauseMenu)
{
	start(Role::LocalSession, MpGameMode::Battle, {1, 2});
	// The players get descriptors like on a server, so the silence below comes from the role and
	// not from having nobody to announce.
	makeHostPlayer(0);
	makeHostPlayer(1);
	level().ShowConsole();
	level().HideConsole();
	level().PauseGame();
	level().ResumeGame();
	// The transport is not cleared after start(), so the start of a local session must send
	// nothing either.
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpLevelHandlerOverridesTest, StoppingARemoteActorsSoundEndsEveryMatchAndMovesTheLastIntoItsPlace)
{
	Session client(Role::Client, configurationFor(MpGameMode::Battle));
	OverridesLevel& level = client.level();
	struct Entry
	{
		std::uint32_t Actor;
		const char* Identifier;
	};
	// Actor 300 plays "Jump" at the places 0, 2 and 5. The others differ in the actor (301) or in
	// the identifier, and "JumpHigh" is there because it begins with the name searched for.
	const Entry entries[] = {{300, "Jump"}, {301, "Jump"}, {300, "Jump"}, {300, "JumpHigh"}, {300, "Run"}, {300, "Jump"}};
	std::vector<std::shared_ptr<CountingSound>> sounds;
	for (const Entry& entry : entries) {
		sounds.push_back(std::make_shared<CountingSound>());
		// The test keeps a share of each sound, so its stop count can still be read after the
		// level has dropped the entry.
		level._playingSfx.push_back(MpLevelHandler::PlayingSound{entry.Actor, entry.Identifier, sounds.back()});
	}

	level.StopRemoteActorSound(300, "Jump");
	// Walked from the end: the last match goes, "Run" takes the place of the middle match and
	// "JumpHigh" that of the first.
	std::vector<std::pair<std::uint32_t, std::string>> left;
	for (const MpLevelHandler::PlayingSound& sound : level._playingSfx) {
		left.emplace_back(sound.ActorID, Testing::str(sound.Identifier));
	}
	EXPECT_EQ(left, (std::vector<std::pair<std::uint32_t, std::string>>{{300, "JumpHigh"}, {301, "Jump"}, {300, "Run"}}));
	// Indexed like `entries`, not like the reordered list: the three matches at 0, 2 and 5 are
	// stopped once and the rest not at all. An entry moved into a freed place must not be stopped
	// in its stead.
	const std::int32_t stops[] = {1, 0, 1, 0, 0, 1};
	for (std::size_t i = 0; i < std::size(stops); i++) {
		EXPECT_EQ(sounds[i]->stops, stops[i]) << i;
	}

	// Nothing plays on an unknown actor or under an unknown identifier.
	level.StopRemoteActorSound(302, "Jump");
	// The identifier has to match as a whole: "Jum" is the beginning of two entries still in the
	// list and ends neither.
	level.StopRemoteActorSound(300, "Jum");
	EXPECT_EQ(level._playingSfx.size(), 3u);
	for (const std::shared_ptr<CountingSound>& sound : sounds) {
		EXPECT_LE(sound->stops, 1);
	}
}
