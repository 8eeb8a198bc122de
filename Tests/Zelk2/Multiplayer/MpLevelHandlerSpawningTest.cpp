// Where, as what and in which team a player enters a multiplayer server's level, over the test
// transport: the host's players from their carry-over records, a ready peer's player or spectator's
// body (only for an authenticated peer) with its join cooldown, and a player replaced when its
// character or spectating changes, with every packet its clients receive in order.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingTransport.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Bosses/Gorp.h>
#include <Zelk2/Actors/Multiplayer/MpHostPlayer.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Actors::Multiplayer::MpHostPlayer;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace LevelState = Zelk2::Multiplayer::LevelState;
namespace LevelPackets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	/** The real level with its spawning state in the test's hands. */
	class SpawningLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_activeBoss;
		using MpLevelHandler::_checkpointAmbientLight;
		using MpLevelHandler::_checkpointPos;
		using MpLevelHandler::_elapsedFrames;
		using MpLevelHandler::_levelState;
		using MpLevelHandler::_missingPlayerCount;
		using MpLevelHandler::_players;
		using MpLevelHandler::_spawningEnabled;
		using MpLevelHandler::_syncedCameraLimit;
	};

	using Session = MultiplayerTesting::LevelSession<SpawningLevel>;

	/** An open floor whose start is at (64, 152). */
	const std::vector<std::string> OpenFloor = {"............", "............", "............", "............", "............", "..S.........", "############"};
	// Where the S of OpenFloor, in column 2 of row 5, puts a player. Moving the S in the rows
	// means changing this too.
	const Vorn::Vector2f Start(64.0f, 152.0f);

	constexpr std::uint8_t PlayerSetProperty = std::uint8_t(ServerPacketType::PlayerSetProperty);
	// Written as a plain number, so the byte comparisons below fail if the value sent to clients
	// ever changes.
	constexpr std::uint8_t SpectateStateProperty = 13;
	constexpr std::uint8_t InvulnerabilityProperty = std::uint8_t(Zelk2::Multiplayer::PlayerPropertyType::Invulnerability);

	/** What a `CreateControllablePlayer` says; a field missing fails the test. */
	struct Controllable
	{
		std::uint32_t Index = 0;
		std::uint8_t Type = 0;
		std::int32_t Health = 0;
		std::uint8_t Flags = 0;
		std::uint8_t Team = 0;
		std::int32_t X = 0, Y = 0;
		std::uint8_t HasCarryOver = 0;
		// What is left of the packet after the HasCarryOver byte; 0 for a player that brings
		// nothing along.
		std::size_t CarryOverBytes = 0;
	};

	// Reads the fields one after the other, so the order of these calls is the layout of the
	// packet and must follow the server's writer. The checks are EXPECT ones because ASSERT cannot
	// be used in a function that returns a value.
	Controllable readControllable(const SentPacket& packet)
	{
		EXPECT_EQ(packet.Type, std::uint8_t(ServerPacketType::CreateControllablePlayer));
		Controllable result;
		PacketReader reader(viewOf(packet.Bytes));
		EXPECT_TRUE(reader.ReadVariable(result.Index));
		EXPECT_TRUE(reader.ReadValue(result.Type));
		EXPECT_TRUE(reader.ReadVariableSigned(result.Health));
		EXPECT_TRUE(reader.ReadValue(result.Flags));
		EXPECT_TRUE(reader.ReadValue(result.Team));
		EXPECT_TRUE(reader.ReadVariableSigned(result.X));
		EXPECT_TRUE(reader.ReadVariableSigned(result.Y));
		EXPECT_TRUE(reader.ReadValue(result.HasCarryOver));
		// Measured before the carry-over is read, as reading it uses up the bytes being counted.
		result.CarryOverBytes = reader.GetRemaining();
		// When the flag is set, the whole rest of the packet has to parse as one carry-over
		// record.
		if (result.HasCarryOver != 0) {
			Haxel::Containers::ArrayView<const std::uint8_t> rest;
			EXPECT_TRUE(reader.ReadBytes(reader.GetRemaining(), rest));
			LevelPackets::Server::CarryOver carryOver;
			EXPECT_EQ(LevelPackets::ReadPacket(rest, carryOver), Zelk2::Multiplayer::PacketReadResult::Read);
		}
		return result;
	}

	LevelPackets::Server::MarkRemoteActorAsPlayer readIdentity(const SentPacket& packet)
	{
		EXPECT_EQ(packet.Type, std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer));
		LevelPackets::Server::MarkRemoteActorAsPlayer identity;
		EXPECT_EQ(LevelPackets::ReadPacket(viewOf(packet.Bytes), identity), Zelk2::Multiplayer::PacketReadResult::Read);
		return identity;
	}

	/** The `PlayerSetProperty` sub-type of `packet`, or 0 for any other packet. */
	std::uint8_t propertyOf(const SentPacket& packet)
	{
		// The sub-type is the first byte of the payload, hence the test for an empty one before it
		// is read.
		return (packet.Type == PlayerSetProperty && !packet.Bytes.empty() ? packet.Bytes[0] : 0);
	}

	/** Packet types in order, a `PlayerSetProperty` as 1000 + its sub-type. */
	std::vector<std::uint32_t> kinds(const std::vector<SentPacket>& packets)
	{
		std::vector<std::uint32_t> result;
		for (const SentPacket& packet : packets) {
			// Packet types fit in one byte, so numbers from 1000 up cannot collide with them: a
			// spectating change, sub-type 13, shows as 1013. This lets a single list comparison
			// check both the packets and their order.
			result.push_back(packet.Type == PlayerSetProperty ? 1000u + propertyOf(packet) : packet.Type);
		}
		return result;
	}

	class MpLevelHandlerSpawningTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		/** A server's level from `rows` started with host players of `playerTypes`; `prepare` edits the configuration first. */
		template<class Prepare>
		SpawningLevel& start(const std::vector<std::string>& rows, std::initializer_list<std::uint8_t> playerTypes, Prepare&& prepare)
		{
			// A test may call this once per case, so the former session and its level go before a
			// new server is made. References and peers from the earlier call must not be used
			// after it.
			_session.reset();
			ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.GameMode = MpGameMode::Battle;
			// At 60 frames a second this is 60000 frames, against the 182 at most that a test here
			// passes to SynchronizePeers.
			configuration.PreGameSecs = 1000;
			// Runs after the defaults and the fixture's own choices, so whatever it sets wins, the
			// game mode included.
			prepare(configuration);
			// The configuration is moved into the session. Later changes have to go through
			// configuration(), which returns the manager's own.
			_session = std::make_unique<Session>(MultiplayerTesting::SessionRole::Server, std::move(configuration));
			_content.writeLevel("tests/spawning", LevelTesting::textLevel(rows));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/spawning", playerTypes)));
			// Drops what was sent while the level started, so a test sees just the packets its own
			// steps cause.
			_session->transport.clear();
			return level();
		}
		SpawningLevel& start(std::initializer_list<std::uint8_t> playerTypes = {1})
		{
			return start(OpenFloor, playerTypes, [](ServerConfiguration&) {});
		}
		SpawningLevel& level()
		{
			return _session->level();
		}
		ServerConfiguration& configuration()
		{
			return _session->manager.GetServerConfiguration();
		}
		MultiplayerTesting::RecordingTransport& transport()
		{
			return _session->transport;
		}
		/** A connected peer in `state`, authenticated unless told otherwise, with the character `playerType`. */
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer, std::uint32_t state, std::uint8_t playerType = 1, bool authenticated = true, const char* name = "Tester")
		{
			// The descriptor's fields are written directly, which puts a peer in any state of
			// joining without going through the exchange that leads there. The spawn itself is
			// left to the next SynchronizePeers. The flags 0x01020304 have four different bytes,
			// so they can be recognised when they come back as fur colours.
			peer = transport().makeEnetPeer();
			EXPECT_TRUE(transport().connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			descriptor->PlayerName = name;
			descriptor->ClientFlags = 0x01020304;
			descriptor->IsAuthenticated = authenticated;
			descriptor->LevelState = state;
			descriptor->PreferredPlayerType = playerType;
			return descriptor;
		}
		/** A ready peer spawned by one synchronisation; the packets so far are cleared. */
		std::shared_ptr<PeerDescriptor> spawnPeer(Peer& peer, const char* name = "Tester")
		{
			std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::ReadyToSpawn, 1, true, name);
			// One call is enough, because the peer is already ReadyToSpawn; a peer in LevelLoaded
			// would need two.
			level().SynchronizePeers(1.0f);
			EXPECT_NE(descriptor->Player, nullptr);
			transport().clear();
			return descriptor;
		}
		PeerDescriptor& hostDescriptor(std::int32_t index = 0)
		{
			// Creates the descriptor if it is not there yet, so it can be reached before a level
			// has made any player.
			return *_session->manager.GetOrCreateLocalPeerDescriptor(index);
		}

		std::unique_ptr<Session> _session;
		LevelTesting::LevelContent _content;
	};
}

// Player i stands at the start plus (30·i, −30·i): index 2 at (60, −60) and index 3 at (90, −90)
// from it. If a wall is in the way half the offset is tried, (15, −15) for index 1, and if that is
// blocked too the player stands on the start itself.
TEST_F(MpLevelHandlerSpawningTest, HostPlayersStandApartDiagonallyWherePossibleAndARecordWithoutTypeMakesNone)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> rows;
		// Each host player's position by index; a missing one is not spawned.
		std::vector<std::optional<Vorn::Vector2f>> positions;
	};
	std::vector<std::string> blockedFull = OpenFloor;
	// Rows are indexed by row and then column, so this wall is in row 3, column 3, up and to the
	// right of the start.
	blockedFull[3][3] = '#';
	std::vector<std::string> blockedHalf = OpenFloor;
	blockedHalf[4][2] = '#';
	const Case cases[] = {
		{"open", OpenFloor, {Start, std::nullopt, Start + Vorn::Vector2f(60.0f, -60.0f), Start + Vorn::Vector2f(90.0f, -90.0f)}},
		{"the full offset blocked", blockedFull, {Start, Start + Vorn::Vector2f(15.0f, -15.0f)}},
		{"both offsets blocked", blockedHalf, {Start, Start}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Type 0 in the second record makes no player, yet the later ones keep their indices 2 and
		// 3. The lists are named because a braced list cannot be an operand of ?:, and their
		// elements live as long as these variables.
		std::initializer_list<std::uint8_t> open = {1, 0, 2, 3};
		std::initializer_list<std::uint8_t> two = {1, 1};
		start(c.rows, c.positions.size() == 4 ? open : two, [](ServerConfiguration&) {});
		std::size_t spawned = 0;
		for (std::size_t i = 0; i < c.positions.size(); i++) {
			if (!c.positions[i].has_value()) {
				continue;
			}
			ASSERT_LT(spawned, level().GetPlayers().size());
			// The player list has no gap for the record that was skipped, so it needs a counter of
			// its own: index 2 is the second entry of the list.
			Player* player = level().GetPlayers()[spawned++];
			EXPECT_EQ(player->_playerIndex, std::int32_t(i));
			EXPECT_NE(player->CastTo(MpHostPlayer::TypeId), nullptr);
			EXPECT_EQ(player->_position.X, c.positions[i]->X) << i;
			EXPECT_EQ(player->_position.Y, c.positions[i]->Y) << i;
			const PeerDescriptor& descriptor = hostDescriptor(std::int32_t(i));
			EXPECT_EQ(descriptor.Player, player);
			EXPECT_EQ(descriptor.LevelState.load(), PeerDescriptor::PlayerSpawned);
			EXPECT_FALSE(descriptor.HasProgression);
			// Outside team modes a player's team is its index.
			EXPECT_EQ(descriptor.Team, std::uint8_t(i));
		}
		EXPECT_EQ(level().GetPlayers().size(), spawned);
	}
}

TEST_F(MpLevelHandlerSpawningTest, AHostPlayerWhoseDescriptorSpectatesIsSpawnedAsASpectatorsBody)
{
	// The descriptors outlive a level: the next level reads their spectating state.
	ServerConfiguration configuration;
	// The session is built by hand here because the descriptor has to be changed after the manager
	// exists and before the level starts, a gap that start() does not offer.
	configuration.SetDefaults();
	configuration.IsPrivate = true;
	configuration.GameMode = MpGameMode::Battle;
	configuration.SpawnInvulnerableSecs = 2;
	_session = std::make_unique<Session>(MultiplayerTesting::SessionRole::Server, std::move(configuration));
	_session->manager.GetOrCreateLocalPeerDescriptor(1)->SpectateState = 0x12;
	_content.writeLevel("tests/spawning", LevelTesting::textLevel(OpenFloor));
	ASSERT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/spawning", {2, 3})));

	ASSERT_EQ(level().GetPlayers().size(), 2u);
	Player* playing = level().GetPlayers()[0];
	EXPECT_EQ(playing->_playerType, PlayerType(2));
	// Two seconds at 60 frames each. The spectator below gets none of it.
	EXPECT_EQ(playing->_invulnerableTime, 120.0f);
	EXPECT_EQ(playing->_hitPoints, 5);

	Player* spectator = level().GetPlayers()[1];
	EXPECT_EQ(spectator->_playerType, PlayerType::Spectator);
	EXPECT_TRUE(spectator->_controllableExternal);
	EXPECT_EQ(spectator->_invulnerableTime, 0.0f);
	EXPECT_EQ(hostDescriptor(1).PreferredPlayerType, 3) << "the character of the record is kept for the return";
	// The state set before the level began is left as it was; the spawn reads it and does not
	// write another.
	EXPECT_EQ(hostDescriptor(1).SpectateState, 0x12);
}

// A configured health above 0 is used as it is, even in Race. With 0 or a negative number the mode
// decides: 5 in Battle and Cooperation, and the largest 32-bit signed number in Race and
// TeamTreasureHunt.
TEST_F(MpLevelHandlerSpawningTest, TheInitialHealthFollowsTheGameModeUnlessTheConfigurationSetsIt)
{
	const struct
	{
		MpGameMode mode;
		std::int32_t configured;
		std::int32_t health;
	} cases[] = {
		{MpGameMode::Battle, 0, 5},
		{MpGameMode::Race, 0, 0x7FFFFFFF},
		{MpGameMode::TeamTreasureHunt, -3, 0x7FFFFFFF},
		{MpGameMode::Cooperation, 0, 5},
		{MpGameMode::Race, 9, 9},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.mode));
		start(OpenFloor, {1}, [&](ServerConfiguration& configuration) {
			configuration.GameMode = c.mode;
			configuration.InitialPlayerHealth = c.configured;
		});
		EXPECT_EQ(level().GetPlayers()[0]->_hitPoints, c.health);
	}
}

// The refused peer stays in ReadyToSpawn and no packet goes out, so setting its authentication
// flag is all that is needed for the next synchronisation to spawn it.
TEST_F(MpLevelHandlerSpawningTest, OnlyAnAuthenticatedReadyPeerIsSpawned)
{
	start();
	Peer stranger;
	std::shared_ptr<PeerDescriptor> unchecked = joinPeer(stranger, PeerDescriptor::ReadyToSpawn, 1, false);
	level().SynchronizePeers(1.0f);
	EXPECT_EQ(unchecked->LevelState.load(), PeerDescriptor::ReadyToSpawn);
	EXPECT_EQ(unchecked->Player, nullptr);
	EXPECT_EQ(level().GetPlayers().size(), 1u);
	EXPECT_TRUE(transport().sent().empty());

	unchecked->IsAuthenticated = true;
	level().SynchronizePeers(1.0f);
	EXPECT_EQ(unchecked->LevelState.load(), PeerDescriptor::PlayerSpawned);
	ASSERT_NE(unchecked->Player, nullptr);
	EXPECT_EQ(level().GetPlayers().size(), 2u);
}

TEST_F(MpLevelHandlerSpawningTest, APeerWithAKnownCharacterIsSpawnedInTheNextFrameWithoutTheLobby)
{
	start();
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::LevelLoaded, 2, true, "Joiner");
	// The first synchronisation takes the peer from LevelLoaded to ReadyToSpawn, because its
	// character is already known, and creates no player. The second one spawns it. The transport
	// is cleared in between, so the packets compared below belong to the spawn alone.
	level().SynchronizePeers(1.0f);
	EXPECT_EQ(descriptor->LevelState.load(), PeerDescriptor::ReadyToSpawn);
	EXPECT_EQ(descriptor->Player, nullptr);
	transport().clear();

	level().SynchronizePeers(1.0f);
	EXPECT_EQ(descriptor->LevelState.load(), PeerDescriptor::PlayerSpawned);
	ASSERT_NE(descriptor->Player, nullptr);
	Player* player = descriptor->Player;
	EXPECT_NE(player->CastTo(MpPeerPlayer::TypeId), nullptr);
	EXPECT_EQ(player->_playerType, PlayerType(2));
	EXPECT_EQ(player->_playerIndex, 1) << "the host's player has 0";
	EXPECT_EQ(player->_furColor, 0x01020304u);
	EXPECT_EQ(descriptor->SpectateState, 0);

	// Its own client hears its player, the spawn's invulnerability and its identity; the host has no client.
	const std::vector<SentPacket> sent = transport().sentTo(peer);
	// The order matters to the client: its player has to exist before a property or an identity
	// can refer to it.
	ASSERT_EQ(kinds(sent), (std::vector<std::uint32_t>{std::uint8_t(ServerPacketType::CreateControllablePlayer), 1000u + InvulnerabilityProperty,
							   std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer)}));
	const Controllable own = readControllable(sent[0]);
	EXPECT_EQ(own.Index, 1u);
	EXPECT_EQ(own.Type, 2);
	EXPECT_EQ(own.Health, 5);
	// Bit 0x01 stands for enabled control and 0x02 for being allowed to move. A player waiting out
	// a cooldown has just the first, and one that replaces another adds 0x10.
	EXPECT_EQ(own.Flags, 0x03) << "control enabled, may move";
	EXPECT_EQ(own.X, std::int32_t(player->_position.X));
	EXPECT_EQ(own.Y, std::int32_t(player->_position.Y));
	EXPECT_EQ(own.HasCarryOver, 0);
	EXPECT_EQ(own.CarryOverBytes, 0u);
	const auto identity = readIdentity(sent[2]);
	EXPECT_EQ(identity.ActorId, 1u);
	EXPECT_EQ(identity.Flags, 6);
	EXPECT_EQ(std::string(identity.PlayerName.data(), identity.PlayerName.size()), "Joiner");
	EXPECT_EQ(identity.FurColors, 0x01020304u);
	EXPECT_EQ(identity.Team, 1) << "outside team modes the team is the index";
}

// When the server is the one that makes a peer spectate, the state becomes 1, or 0x11 with the
// free camera enabled. A state the peer had asked for itself, 2 here, is kept unchanged.
TEST_F(MpLevelHandlerSpawningTest, AReadyPeerJoinsAsASpectatorWhenItMayNotPlayNow)
{
	struct Case
	{
		const char* name;
		bool freeCamera;
		std::uint8_t spectateState;
		std::uint8_t spectateAfter;
		// A plain function pointer suffices because the lambdas capture nothing; what they change
		// is handed to them.
		void (*arrange)(SpawningLevel& level, ServerConfiguration& configuration);
	};
	const Case cases[] = {
		{"spawning off", false, 0, 1, [](SpawningLevel& level, ServerConfiguration&) { level._spawningEnabled = false; }},
		{"spawning off, free camera", true, 0, 0x11, [](SpawningLevel& level, ServerConfiguration&) { level._spawningEnabled = false; }},
		{"a boss fight", false, 0, 1, [](SpawningLevel& level, ServerConfiguration&) { level._activeBoss = std::make_shared<Zelk2::Actors::Bosses::Gorp>(); }},
		{"a running round without joining", true, 0, 0x11,
			[](SpawningLevel& level, ServerConfiguration& configuration) {
				level._levelState = LevelState::RoundRunning;
				configuration.AllowJoinDuringRound = false;
			}},
		{"its own request", false, 2, 2, [](SpawningLevel&, ServerConfiguration&) {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start();
		configuration().EnableFreeCamera = c.freeCamera;
		// Applied after the start, so it alters a running level whose host player was already
		// spawned normally.
		c.arrange(level(), configuration());
		Peer peer;
		Peer other;
		// This peer is entered as PlayerSpawned without having a player. The synchronisation
		// therefore does not spawn it, but it does receive what is sent to the others.
		std::shared_ptr<PeerDescriptor> watcher = joinPeer(other, PeerDescriptor::PlayerSpawned, 1, true, "Watcher");
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::ReadyToSpawn);
		descriptor->SpectateState = c.spectateState;
		level().SynchronizePeers(1.0f);

		EXPECT_EQ(descriptor->LevelState.load(), PeerDescriptor::PlayerSpawned);
		ASSERT_NE(descriptor->Player, nullptr);
		EXPECT_EQ(descriptor->Player->_playerType, PlayerType::Spectator);
		EXPECT_TRUE(descriptor->Player->_controllableExternal);
		EXPECT_EQ(descriptor->SpectateState, c.spectateAfter);

		const std::vector<SentPacket> own = transport().sentTo(peer);
		ASSERT_EQ(kinds(own), (std::vector<std::uint32_t>{std::uint8_t(ServerPacketType::CreateControllablePlayer), 1000u + SpectateStateProperty}));
		EXPECT_EQ(readControllable(own[0]).Type, 255);
		// The payload is the sub-type, the player's index 1 and the new state, each one byte here.
		EXPECT_EQ(own[1].Bytes, (std::vector<std::uint8_t>{SpectateStateProperty, 1, c.spectateAfter}));
		// The others hear that it spectates; no body of a spectator is shown to them.
		const std::vector<SentPacket> others = transport().sentTo(other);
		ASSERT_EQ(kinds(others), (std::vector<std::uint32_t>{1000u + SpectateStateProperty}));
		EXPECT_EQ(others[0].Bytes, own[1].Bytes);
		static_cast<void>(watcher);
		// The boss of the third case was set by the test, so the test takes it away before the
		// next start destroys the level.
		level()._activeBoss = nullptr;
	}
}

// Three seconds are 180 frames. After 179 synchronisations of one frame each there is 1 left, and
// the 180th allows movement and sends the one packet that says so.
TEST_F(MpLevelHandlerSpawningTest, APeerJoiningARunningRoundWaitsOutItsCooldownThenMayMove)
{
	start();
	configuration().AllowJoinDuringRound = true;
	configuration().JoinCooldownSecs = 3;
	level()._levelState = LevelState::RoundRunning;
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::ReadyToSpawn);
	level().SynchronizePeers(1.0f);
	ASSERT_NE(descriptor->Player, nullptr);
	// Still the full 180, so the synchronisation that spawns the player does not also count a
	// frame off its cooldown.
	EXPECT_EQ(descriptor->JoinCooldown, 180.0f);
	EXPECT_FALSE(descriptor->Player->_controllableExternal);
	EXPECT_EQ(readControllable(transport().sentTo(peer)[0]).Flags, 0x01) << "control enabled, not moving yet";
	transport().clear();

	for (int frame = 0; frame < 179; frame++) {
		level().SynchronizePeers(1.0f);
	}
	EXPECT_FALSE(descriptor->Player->_controllableExternal);
	EXPECT_TRUE(transport().sent().empty());
	level().SynchronizePeers(1.0f);
	EXPECT_TRUE(descriptor->Player->_controllableExternal);
	const std::vector<SentPacket> sent = transport().sentTo(peer);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].Type, PlayerSetProperty);
	// Sub-type 4 for the player with index 1, with the value 1 for being allowed to move.
	EXPECT_EQ(sent[0].Bytes, (std::vector<std::uint8_t>{4, 1, 1}));
	level().SynchronizePeers(1.0f);
	EXPECT_EQ(transport().sent().size(), 1u) << "told once";
}

// The host holds index 0, so a lone peer gets 1, and with 1, 2 and 4 taken it gets 3. With 1 to
// 253 taken the answer is 255, although 254 is free: the search does not offer that one.
TEST_F(MpLevelHandlerSpawningTest, AJoiningPlayerTakesTheSmallestFreeIndexAndPastThemTheLastResort)
{
	const struct
	{
		const char* name;
		std::vector<std::int32_t> taken;
		std::int32_t index;
	} cases[] = {
		{"none", {}, 1},
		{"a gap", {1, 2, 4}, 3},
		{"all", {}, 255},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		start();
		std::vector<std::int32_t> taken = c.taken;
		if (c.index == 255) {
			for (std::int32_t i = 1; i <= 253; i++) {
				taken.push_back(i);
			}
		}
		// Stand-ins in the player list, never in the level.
		std::vector<std::shared_ptr<MpAuthoritativePlayer>> standIns;
		// The level's list holds raw pointers while the vector above owns the players, so they
		// must remain in that vector for as long as the list names them.
		for (std::int32_t index : taken) {
			standIns.push_back(std::make_shared<MpAuthoritativePlayer>());
			standIns.back()->_playerIndex = index;
			level()._players.push_back(standIns.back().get());
		}
		Peer peer;
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::ReadyToSpawn);
		level().SynchronizePeers(1.0f);
		ASSERT_NE(descriptor->Player, nullptr);
		EXPECT_EQ(descriptor->Player->_playerIndex, c.index);
		// The extra players are freed at the end of this pass, but the level lives until the next
		// start, so their pointers have to leave its list first. They are looked up by address
		// because the list now also holds the peer's player. The loop stops after an erase, since
		// the positions behind it have shifted.
		for (const auto& standIn : standIns) {
			for (std::size_t i = 0; i < level()._players.size(); i++) {
				if (level()._players[i] == standIn.get()) {
					level()._players.erase(level()._players.begin() + i);
					break;
				}
			}
		}
	}
}

TEST_F(MpLevelHandlerSpawningTest, AJoiningPlayerHearsTheCameraLimitWithTheFirstOtherPlayersPosition)
{
	start();
	level()._syncedCameraLimit[0] = 100;
	level()._syncedCameraLimit[1] = 640;
	Player* host = level().GetPlayers()[0];
	// The fractions show how positions are sent: cut towards zero, so −12.75 arrives as −12 and
	// not −13, and 300.5 as 300.
	host->_position = Vorn::Vector2f(-12.75f, 300.5f);
	Peer peer;
	spawnPeer(peer);
	// A second peer: the first other player is still the host's.
	Peer second;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(second, PeerDescriptor::ReadyToSpawn);
	level().SynchronizePeers(1.0f);
	ASSERT_NE(descriptor->Player, nullptr);

	std::vector<SentPacket> limits;
	for (const SentPacket& packet : transport().sentTo(second)) {
		// Sub-type 10 carries the camera limit. Other packets count as 0 in propertyOf and are
		// passed over.
		if (propertyOf(packet) == 10) {
			limits.push_back(packet);
		}
	}
	ASSERT_EQ(limits.size(), 1u);
	PacketReader reader(viewOf(limits[0].Bytes));
	std::uint8_t property = 0;
	std::uint32_t index = 0;
	std::int32_t left = 0, width = 0, x = 0, y = 0;
	EXPECT_TRUE(reader.ReadValue(property));
	EXPECT_TRUE(reader.ReadVariable(index));
	EXPECT_TRUE(reader.ReadVariableSigned(left));
	EXPECT_TRUE(reader.ReadVariableSigned(width));
	EXPECT_TRUE(reader.ReadVariableSigned(x));
	EXPECT_TRUE(reader.ReadVariableSigned(y));
	// Nothing may follow the six fields, so a field added to the packet shows up here.
	EXPECT_EQ(reader.GetRemaining(), 0u);
	// The index names the player that receives the limit, while the position in the same packet is
	// the host's.
	EXPECT_EQ(index, std::uint32_t(descriptor->Player->_playerIndex));
	EXPECT_EQ(left, 100);
	EXPECT_EQ(width, 640);
	EXPECT_EQ(x, -12);
	EXPECT_EQ(y, 300);

	// The first peer sees the second's body and identity; the second only its own identity.
	EXPECT_EQ(kinds(transport().sentTo(peer)),
		(std::vector<std::uint32_t>{std::uint8_t(ServerPacketType::CreateRemoteActor), std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer)}));
	EXPECT_EQ(transport().sentTo(second, std::uint8_t(ServerPacketType::CreateRemoteActor)).size(), 0u);
}

// The checkpoint takes the place of the level's start, which is at (64, 152). Its light has to
// reach both the player's checkpoint value and its current target. In Cooperation the team is 0,
// whereas in Battle this player with index 1 would be on team 1.
TEST_F(MpLevelHandlerSpawningTest, CooperationJoinsAtTheCheckpointWithItsAmbientLight)
{
	start(OpenFloor, {1}, [](ServerConfiguration& configuration) { configuration.GameMode = MpGameMode::Cooperation; });
	level()._checkpointPos = Vorn::Vector2f(160.0f, 120.0f);
	level()._checkpointAmbientLight = 0.25f;
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::ReadyToSpawn);
	level().SynchronizePeers(1.0f);
	ASSERT_NE(descriptor->Player, nullptr);
	EXPECT_EQ(descriptor->Player->_position.X, 160.0f);
	EXPECT_EQ(descriptor->Player->_position.Y, 120.0f);
	EXPECT_EQ(descriptor->Player->_checkpointAmbientLight, 0.25f);
	EXPECT_EQ(descriptor->Player->_ambientLightTarget, 0.25f);
	EXPECT_EQ(descriptor->Team, 0);
}

TEST_F(MpLevelHandlerSpawningTest, RecreatingAPeersPlayerTellsItsClientAndTheOthersInOrderWithTheTeamItHadBefore)
{
	start();
	Peer own;
	Peer other;
	std::shared_ptr<PeerDescriptor> descriptor = spawnPeer(own, "Owner");
	spawnPeer(other, "Other");
	Player* old = descriptor->Player;
	old->_position = Vorn::Vector2f(200.5f, 100.25f);
	// No choice made in this level can give team 7, so it separates the two moments: packets with
	// 7 were written before the new team was chosen, and the descriptor with 1 was changed after
	// it.
	descriptor->Team = 7;
	descriptor->LapProgress = 5.0f;
	descriptor->LastLapTime = -1.0f;
	// The frame count at the time of the change becomes the start of the new lap: LastLapTime goes
	// from −1 to 42 and the lap's progress from 5 to 0.
	level()._elapsedFrames = 42.0f;

	// The second argument is the spectating state, 0 for playing. The call makes a new player
	// object with the same index, so everything afterwards has to be read through the descriptor.
	level().RecreatePlayer(old, 0);

	Player* player = descriptor->Player;
	ASSERT_NE(player, old);
	EXPECT_NE(player->CastTo(MpPeerPlayer::TypeId), nullptr);
	EXPECT_EQ(player->_playerIndex, 1);
	// The old actor is marked for removal here, and the test relies on the object still being
	// there right after the call.
	EXPECT_TRUE(old->GetState(Zelk2::Actors::ActorState::Destroyed));
	EXPECT_EQ(player->_position.X, Start.X) << "a fresh spawn point";
	EXPECT_EQ(descriptor->LapProgress, 0.0f);
	EXPECT_EQ(descriptor->LastLapTime, 42.0f);
	EXPECT_FALSE(descriptor->HasProgression);
	EXPECT_EQ(descriptor->Team, 1) << "chosen after the packets";

	// 6, 13, 15, 16, 17 as the player's own client hears them: away, its own new player with its
	// weapons, its identity and its spectating state.
	const std::vector<SentPacket> sent = transport().sentTo(own);
	std::vector<std::uint32_t> expected = {std::uint8_t(ServerPacketType::DestroyRemoteActor), std::uint8_t(ServerPacketType::CreateControllablePlayer)};
	// Ten weapons with two properties each make 20 packets, at positions 2 to 21. That puts the
	// identity at 22 and the spectating state at 23, the positions used below.
	for (int weapon = 0; weapon < 10; weapon++) {
		expected.push_back(1030);
		expected.push_back(1031);
	}
	expected.push_back(std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer));
	expected.push_back(1000u + SpectateStateProperty);
	// The new player's spawn invulnerability, as its copy on the server reports it.
	expected.push_back(1000u + InvulnerabilityProperty);
	ASSERT_EQ(kinds(sent), expected);
	// The old and the new player share id 1, so this packet has to come before the creation; after
	// it, it would name the new player.
	EXPECT_EQ(sent[0].Bytes, (std::vector<std::uint8_t>{1}));
	const Controllable controllable = readControllable(sent[1]);
	EXPECT_EQ(controllable.Index, 1u);
	EXPECT_EQ(controllable.Type, 1);
	EXPECT_EQ(controllable.Flags, 0x13) << "replaces a player, control enabled, may move";
	EXPECT_EQ(controllable.Team, 7) << "the team before the choice";
	EXPECT_EQ(controllable.HasCarryOver, 1);
	EXPECT_EQ(readIdentity(sent[22]).Team, 7);
	EXPECT_EQ(sent[23].Bytes, (std::vector<std::uint8_t>{SpectateStateProperty, 1, 0}));

	// Every other client: away, the new body, its identity, its spectating state.
	const std::vector<SentPacket> others = transport().sentTo(other);
	// Compared with the owner's list, the weapons and the invulnerability are absent: those go to
	// the player's own client alone.
	ASSERT_EQ(kinds(others), (std::vector<std::uint32_t>{std::uint8_t(ServerPacketType::DestroyRemoteActor), std::uint8_t(ServerPacketType::CreateRemoteActor),
								 std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer), 1000u + SpectateStateProperty}));
	EXPECT_EQ(readIdentity(others[2]).ActorId, 1u);
	EXPECT_EQ(others[3].Bytes, sent[23].Bytes);
}

// A player that starts spectating stays where it was, unlike one that returns to play and gets a
// spawn point. Its place is cut to whole pixels, (200.75, 100.25) to (200, 100), and the state 1
// becomes 0x11 because the free camera is enabled.
TEST_F(MpLevelHandlerSpawningTest, ASpectatorRecreatedByTheServerKeepsItsPlaceAndGetsTheFreeCamera)
{
	start();
	configuration().EnableFreeCamera = true;
	Peer own;
	std::shared_ptr<PeerDescriptor> descriptor = spawnPeer(own);
	descriptor->Player->_position = Vorn::Vector2f(200.75f, 100.25f);

	level().RecreatePlayer(descriptor->Player, 1);

	Player* player = descriptor->Player;
	EXPECT_EQ(player->_playerType, PlayerType::Spectator);
	EXPECT_EQ(player->_position.X, 200.0f);
	EXPECT_EQ(player->_position.Y, 100.0f);
	EXPECT_TRUE(player->_controllableExternal);
	EXPECT_EQ(descriptor->SpectateState, 0x11);
	// A spectator's body has no weapons to tell of.
	EXPECT_EQ(kinds(transport().sentTo(own)), (std::vector<std::uint32_t>{std::uint8_t(ServerPacketType::DestroyRemoteActor),
												   std::uint8_t(ServerPacketType::CreateControllablePlayer), std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer),
												   1000u + SpectateStateProperty}));
	EXPECT_EQ(readControllable(transport().sentTo(own)[1]).Type, 255);
}

TEST_F(MpLevelHandlerSpawningTest, ACharacterChangeDuringARoundWaitsOutTheJoinCooldown)
{
	start();
	configuration().JoinCooldownSecs = 5;
	Peer own;
	std::shared_ptr<PeerDescriptor> descriptor = spawnPeer(own);
	// Set after the peer has spawned, so the cooldown found below comes from the change of
	// character: 5 seconds × 60 = 300 frames.
	level()._levelState = LevelState::RoundRunning;
	// The new character is not an argument of the call; it is taken from the descriptor.
	descriptor->PreferredPlayerType = 3;

	level().RecreatePlayer(descriptor->Player, 0);

	EXPECT_EQ(descriptor->Player->_playerType, PlayerType(3));
	EXPECT_EQ(descriptor->JoinCooldown, 300.0f);
	EXPECT_FALSE(descriptor->Player->_controllableExternal);
}

TEST_F(MpLevelHandlerSpawningTest, WhileWaitingForPlayersTheMissingCountLeavesSpectatorsOut)
{
	start(OpenFloor, {1}, [](ServerConfiguration& configuration) { configuration.MinPlayerCount = 2; });
	level()._levelState = LevelState::WaitingForPlayers;
	Player* host = level().GetPlayers()[0];

	// Two players are needed and a spectator does not count, so 2 − 0 = 2 are missing. Once the
	// host plays again it is 2 − 1 = 1.
	level().RecreatePlayer(host, 1);
	EXPECT_EQ(level()._missingPlayerCount, 2);
	ASSERT_EQ(level().GetPlayers().size(), 1u);
	EXPECT_EQ(level().GetPlayers()[0]->_playerType, PlayerType::Spectator);
	EXPECT_NE(level().GetPlayers()[0]->CastTo(MpHostPlayer::TypeId), nullptr);

	// The first call replaced the player object, so the player is fetched from the list again; the
	// earlier pointer is out of date.
	level().RecreatePlayer(level().GetPlayers()[0], 0);
	EXPECT_EQ(level()._missingPlayerCount, 1);
	EXPECT_EQ(level().GetPlayers()[0]->_playerType, PlayerType(1));
	EXPECT_FALSE(hostDescriptor(0).HasProgression) << "a host player starts from its initial state";
}

// The team's colour goes into the lowest byte and the upper three stay: 0x00112233 becomes
// 0x001122D8 for team 2 and 0x00112220 for team 0. Team 4 is past the last team and changes
// nothing, and neither does a missing configuration.
TEST_F(MpLevelHandlerSpawningTest, ATeamColourReplacesTheFirstFurColourOnlyInATeamModeThatColoursByTeam)
{
	const struct
	{
		const char* name;
		MpGameMode mode;
		bool colorize;
		std::uint8_t team;
		std::uint32_t colours;
	} cases[] = {
		{"team battle", MpGameMode::TeamBattle, true, 2, 0x001122D8},
		{"team 0 of capture the flag", MpGameMode::CaptureTheFlag, true, 0, 0x00112220},
		{"colouring off", MpGameMode::TeamBattle, false, 2, 0x00112233},
		{"no team", MpGameMode::TeamBattle, true, 4, 0x00112233},
		{"no team mode", MpGameMode::Battle, true, 2, 0x00112233},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ServerConfiguration configuration;
		configuration.GameMode = c.mode;
		configuration.ColorizePlayersByTeam = c.colorize;
		// The function is static and gets all it needs as arguments, so this test needs neither a
		// session nor a level.
		EXPECT_EQ(MpLevelHandler::ColorPlayerByTeam(&configuration, 0x00112233, c.team), c.colours);
	}
	EXPECT_EQ(MpLevelHandler::ColorPlayerByTeam(nullptr, 0x00112233, 2), 0x00112233u);
}

TEST_F(MpLevelHandlerSpawningTest, ATeamIsChosenBySizeAndBalanceInTeamModesAndByIndexOutsideThem)
{
	struct Case
	{
		const char* name;
		MpGameMode mode;
		std::uint8_t teamCount;
		bool balance;
		std::uint8_t requested;
		// The teams of the other three host players.
		std::vector<std::uint8_t> others;
		// The teams the choice may give.
		std::vector<std::uint8_t> allowed;
	};
	// With teams {0, 0, 1}, team 0 has two players and team 1 has one. Asking for team 0 would
	// make it 3 against 1, more than the allowed difference of 1, so team 1 is given instead.
	// Without balancing the same request is granted. A request of 255 leaves the choice to the
	// level, and another player on team 255 counts for none.
	const Case cases[] = {
		{"automatic: a smallest team", MpGameMode::TeamBattle, 3, true, 255, {0, 0, 1}, {2}},
		{"automatic: either smallest", MpGameMode::TeamBattle, 2, true, 255, {0, 1, 255}, {0, 1}},
		{"balancing off grants any team", MpGameMode::TeamBattle, 2, false, 0, {0, 0, 1}, {0}},
		{"one more than the smallest is refused", MpGameMode::TeamBattle, 2, true, 0, {0, 0, 1}, {1}},
		{"the smallest is granted", MpGameMode::TeamRace, 2, true, 1, {0, 0, 1}, {1}},
		{"team count 0 means 2", MpGameMode::TeamBattle, 0, true, 255, {0, 0, 0}, {1}},
		{"team count 7 means 4", MpGameMode::CaptureTheFlag, 7, true, 255, {0, 1, 2}, {3}},
		{"outside team modes the index", MpGameMode::Battle, 2, true, 1, {0, 0, 0}, {3}},
		{"Cooperation", MpGameMode::Cooperation, 2, true, 1, {0, 0, 0}, {0}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start(OpenFloor, {1, 1, 1, 1}, [&](ServerConfiguration& configuration) {
			configuration.GameMode = c.mode;
			configuration.TeamCount = c.teamCount;
			configuration.AutoBalanceTeams = c.balance;
			configuration.MaxTeamSizeDiff = 1;
		});
		ASSERT_EQ(level().GetPlayers().size(), 4u);
		for (std::int32_t i = 0; i < 3; i++) {
			// Set after the start, because spawning the players has already given each of them a
			// team.
			hostDescriptor(i).Team = c.others[std::size_t(i)];
		}
		// Equal teams are decided at random, so the choice is repeated with eight fixed seeds,
		// which keeps a failure repeatable. Each result has to be among the allowed teams, but not
		// every allowed team has to turn up.
		for (std::uint64_t seed = 1; seed <= 8; seed++) {
			Vorn::Random().Initialize(seed, 3);
			const std::uint8_t team = level().ChooseTeamForPlayer(level().GetPlayers()[3], c.requested);
			EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), team), c.allowed.end()) << int(team);
		}
	}
	// A player with an index past the teams' range is on team 0.
	start(OpenFloor, {1}, [](ServerConfiguration&) {});
	level().GetPlayers()[0]->_playerIndex = 255;
	EXPECT_EQ(level().ChooseTeamForPlayer(level().GetPlayers()[0], 255), 0);
	// The index is put back before the fixture takes the level down.
	level().GetPlayers()[0]->_playerIndex = 0;
}
