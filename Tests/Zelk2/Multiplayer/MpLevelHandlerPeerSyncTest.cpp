// A server brings a peer that loaded its level into step over the test transport: the peer alone is
// sent the level state, the tile map, the weather, a music that is not the default, the minimap's
// track where allowed, every player with its name and what it wears, then every replicated actor
// (a mirrored one as its event tile); its state becomes 6 with a known character, else 4. A peer
// that never authenticated gets nothing; a replicated actor's removal reaches the peers in game.
// What the client of a player hears of its weapons and its ambient light.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using LevelTesting::event;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::Player;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::RaceCheckpoint;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
using Zelk2::Multiplayer::LevelPackets::ReadPacket;
namespace Server = Zelk2::Multiplayer::LevelPackets::Server;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	/** A server level whose players are the server's own kind, with its replication records in the test's hands. */
	class SyncLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_gameTimeLeft;
		using MpLevelHandler::_levelState;
		using MpLevelHandler::_missingPlayerCount;
		using MpLevelHandler::_musicCurrentPath;
		using MpLevelHandler::_musicDefaultPath;
		using MpLevelHandler::_raceCheckpoints;
		using MpLevelHandler::_raceTrackBounds;
		using MpLevelHandler::_raceTrackMarkers;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_remotingActors;
		using MpLevelHandler::_weatherIntensity;
		using MpLevelHandler::_weatherType;
		using MpLevelHandler::HandleActorDestroyed;

		void addRemotingActor(Zelk2::Actors::ActorBase* actor, std::uint32_t id)
		{
			Vorn::SpinLock::Guard guard(_lock);
			RemotingActorInfo info;
			info.ActorID = id;
			_remotingActors.emplace(actor, std::move(info));
			_remoteActors.emplace(id, nullptr);
		}

	protected:
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpAuthoritativePlayer>();
		}
	};

	/** An actor with no behaviour of its own; without an animation the clients make it from its event. */
	class StillActor : public Zelk2::Actors::ActorBase
	{
	};

	ServerConfiguration configurationFor(MpGameMode mode)
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = mode;
		return configuration;
	}

	/** A property packet's leading kind byte. */
	std::uint8_t kindOf(const SentPacket& packet)
	{
		return packet.Bytes.empty() ? 0 : packet.Bytes[0];
	}

	class MpLevelHandlerPeerSyncTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		/** A server level of `mode` with one host player named "Host" and one authenticated peer "Joiner" in `peerState`. */
		SyncLevel& start(MpGameMode mode = MpGameMode::Battle, std::uint32_t peerState = PeerDescriptor::LevelLoaded)
		{
			_session.reset();
			_session = std::make_unique<MultiplayerTesting::LevelSession<SyncLevel>>(MultiplayerTesting::SessionRole::Server, configurationFor(mode));
			// A flag base is an event that makes no actor: the tile the mirrored actor below comes from.
			_content.writeLevel("tests/sync", LevelTesting::textLevel({"..........", "..S....b..", "##########"},
				{{'b', event(Zelk2::EventType::CtfBase, {1, 2, 3})}}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/sync")));
			EXPECT_EQ(level().GetPlayers().size(), 1u);
			_host = static_cast<MpAuthoritativePlayer*>(level().GetPlayers()[0]->CastTo(MpAuthoritativePlayer::TypeId));
			_host->_peerDescriptor = std::make_shared<PeerDescriptor>();
			_host->_peerDescriptor->Player = _host;
			_host->_peerDescriptor->PlayerName = "Host";
			_host->_peerDescriptor->ClientFlags = 0x11223344u;
			_host->_peerDescriptor->Team = 1;
			_peer = joinPeer("Joiner", peerState, true);
			_session->transport.clear();
			return level();
		}
		Peer joinPeer(const char* name, std::uint32_t state, bool authenticated)
		{
			const Peer peer = _session->transport.makeEnetPeer();
			EXPECT_TRUE(_session->transport.connect(peer).IsSuccessful());
			if (std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer)) {
				descriptor->PlayerName = name;
				descriptor->IsAuthenticated = authenticated;
				descriptor->LevelState = state;
			}
			return peer;
		}
		SyncLevel& level()
		{
			return *_session->run->level;
		}
		ServerConfiguration& configuration()
		{
			return _session->manager.GetServerConfiguration();
		}
		PeerDescriptor& descriptorOf(const Peer& peer)
		{
			return *_session->manager.GetPeerDescriptor(peer);
		}
		std::vector<SentPacket> sentTo(const Peer& peer, ServerPacketType type) const
		{
			return _session->transport.sentTo(peer, std::uint8_t(type));
		}
		/** The level properties of `kind` that went to the peer. */
		std::vector<SentPacket> levelProperties(std::uint8_t kind) const
		{
			std::vector<SentPacket> result;
			for (const SentPacket& packet : sentTo(_peer, ServerPacketType::LevelSetProperty)) {
				if (kindOf(packet) == kind) {
					result.push_back(packet);
				}
			}
			return result;
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<SyncLevel>> _session;
		MpAuthoritativePlayer* _host = nullptr;
		Peer _peer;
	};
}

TEST_F(MpLevelHandlerPeerSyncTest, ALoadedPeerHearsTheLevelThenThePlayersThenTheActorsInOrderAndWaitsInTheLobby)
{
	start();
	level()._levelState = Zelk2::Multiplayer::LevelState::RoundRunning;
	level()._gameTimeLeft = 12.345f;
	level()._weatherType = Zelk2::WeatherType::Snow;
	level()._weatherIntensity = 7;
	level()._musicCurrentPath = level()._musicDefaultPath;
	_host->_activeShield = Zelk2::Actors::ShieldType::Water;
	_host->_shieldTime = 99.9f;
	_host->_sugarRushLeft = 30.5f;
	_host->_peerDescriptor->SpectateState = 0x11;

	// An animated actor is described; a mirrored one is made from its event; one whose tile holds none is not sent.
	static Zelk2::Resources::AnimationEntry walking;
	walking.State = 42;
	auto animated = std::make_shared<StillActor>();
	animated->_animation = &walking;
	animated->_position = Vorn::Vector2f(100.75f, -20.5f);
	auto mirrored = std::make_shared<StillActor>();
	mirrored->_eventTile = Vorn::Vector2i(7, 1);
	mirrored->_renderer.SetLayer(345);
	auto stray = std::make_shared<StillActor>();
	stray->_eventTile = Vorn::Vector2i(4, 0);
	level().addRemotingActor(animated.get(), 256);
	level().addRemotingActor(mirrored.get(), 257);
	level().addRemotingActor(stray.get(), 258);
	// Another peer is not told anything of this one's state.
	const Peer other = joinPeer("Other", PeerDescriptor::PlayerSpawned, true);

	level().SynchronizePeers(1.0f);

	EXPECT_EQ(descriptorOf(_peer).LevelState, PeerDescriptor::LevelSynchronized);
	// The peers in game hear the rules again, which follow the player count, and nothing of this one's state.
	const auto isRules = [](const SentPacket& packet) { return packet.Type == std::uint8_t(ServerPacketType::LevelSetProperty) && kindOf(packet) == 2; };
	const std::vector<SentPacket> toOther = _session->transport.sentTo(other);
	EXPECT_EQ(toOther.size(), 1u);
	for (const SentPacket& packet : toOther) {
		EXPECT_TRUE(isRules(packet));
	}
	// The joining peer has the rules first; the rest follows in its order.
	const std::vector<SentPacket> all = _session->transport.sentTo(_peer);
	ASSERT_FALSE(all.empty());
	EXPECT_TRUE(isRules(all[0]));
	const std::vector<SentPacket> sent(all.begin() + 1, all.end());
	const std::uint8_t index = std::uint8_t(_host->_playerIndex);
	const std::vector<std::uint8_t> expectedTypes = {
		std::uint8_t(ServerPacketType::LevelSetProperty), std::uint8_t(ServerPacketType::SyncTileMap), std::uint8_t(ServerPacketType::LevelSetProperty),
		std::uint8_t(ServerPacketType::CreateRemoteActor), std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer),
		std::uint8_t(ServerPacketType::PlayerSetProperty), std::uint8_t(ServerPacketType::PlayerSetProperty), std::uint8_t(ServerPacketType::PlayerSetProperty)};
	ASSERT_EQ(sent.size(), expectedTypes.size() + 2);
	for (std::size_t i = 0; i < expectedTypes.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(sent[i].Type, expectedTypes[i]);
		EXPECT_EQ(sent[i].Channel, Zelk2::Multiplayer::NetworkChannel::Main);
	}
	// The level state with its time in hundredths, cut toward zero; the weather.
	EXPECT_EQ(sent[0].Bytes, (Bytes{1, 7, 0xA4, 0x13}));
	Haxel::IO::MemoryStream tiles(64);
	level().GetTileMap()->SerializeResumableToStream(tiles, false);
	EXPECT_EQ(sent[1].Bytes, Bytes(tiles.GetBuffer(), tiles.GetBuffer() + tiles.GetSize()));
	EXPECT_EQ(sent[2].Bytes, (Bytes{13, 1, 7}));

	Server::CreateRemoteActor player;
	ASSERT_EQ(ReadPacket(viewOf(sent[3].Bytes), player), Zelk2::Multiplayer::PacketReadResult::Read);
	EXPECT_EQ(player.ActorId, index);
	Server::MarkRemoteActorAsPlayer mark;
	ASSERT_EQ(ReadPacket(viewOf(sent[4].Bytes), mark), Zelk2::Multiplayer::PacketReadResult::Read);
	EXPECT_EQ(mark.ActorId, index);
	EXPECT_EQ(mark.Flags, 6);
	EXPECT_EQ(std::string(mark.PlayerName.data(), mark.PlayerName.size()), "Host");
	EXPECT_EQ(mark.FurColors, 0x11223344u);
	EXPECT_EQ(mark.Team, 1);
	// Spectating, the shield with its whole frames, the sugar rush.
	EXPECT_EQ(sent[5].Bytes, (Bytes{13, index, 0x11}));
	EXPECT_EQ(sent[6].Bytes, (Bytes{9, index, 2, 0xC6, 0x01}));
	EXPECT_EQ(sent[7].Bytes, (Bytes{16, index, 60}));

	// The replicated actors come in the map's order, so they are found by type.
	const SentPacket* described = nullptr;
	const SentPacket* remade = nullptr;
	for (std::size_t i = expectedTypes.size(); i < sent.size(); i++) {
		(sent[i].Type == std::uint8_t(ServerPacketType::CreateRemoteActor) ? described : remade) = &sent[i];
	}
	ASSERT_NE(described, nullptr);
	ASSERT_NE(remade, nullptr);
	Server::CreateRemoteActor actor;
	ASSERT_EQ(ReadPacket(viewOf(described->Bytes), actor), Zelk2::Multiplayer::PacketReadResult::Read);
	EXPECT_EQ(actor.ActorId, 256u);
	EXPECT_EQ(actor.PositionX, 100);
	EXPECT_EQ(actor.PositionY, -20);
	EXPECT_EQ(actor.AnimationState, 42u);
	ASSERT_EQ(remade->Type, std::uint8_t(ServerPacketType::CreateMirroredActor));
	Server::CreateMirroredActor remadeRecord;
	ASSERT_EQ(ReadPacket(viewOf(remade->Bytes), remadeRecord), Zelk2::Multiplayer::PacketReadResult::Read);
	EXPECT_EQ(remadeRecord.ActorId, 257u);
	EXPECT_EQ(remadeRecord.EventType, std::uint32_t(Zelk2::EventType::CtfBase));
	EXPECT_EQ(Bytes(std::begin(remadeRecord.EventParams), std::end(remadeRecord.EventParams)), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(remadeRecord.ActorFlags, 0u);
	EXPECT_EQ(remadeRecord.TileX, 7);
	EXPECT_EQ(remadeRecord.TileY, 1);
	EXPECT_EQ(remadeRecord.Depth, 345);

	// Nothing more for it in the next walk: the full state goes once.
	_session->transport.clear();
	level().SynchronizePeers(1.0f);
	EXPECT_TRUE(_session->transport.sentTo(_peer).empty());
}

TEST_F(MpLevelHandlerPeerSyncTest, AKnownCharacterSkipsTheLobbyAndWaitingPlayersAreCountedInsteadOfTime)
{
	struct Case
	{
		const char* Name;
		std::uint8_t PreferredPlayerType;
		std::uint32_t After;
	};
	const Case cases[] = {
		{"a character to choose", 0, PeerDescriptor::LevelSynchronized},
		{"a known character", 2, PeerDescriptor::ReadyToSpawn},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start();
		level()._levelState = Zelk2::Multiplayer::LevelState::WaitingForPlayers;
		level()._missingPlayerCount = 3;
		descriptorOf(_peer).PreferredPlayerType = c.PreferredPlayerType;
		descriptorOf(_peer).TeamChangeCooldown = 10.0f;

		level().SynchronizePeers(1.5f);

		EXPECT_EQ(descriptorOf(_peer).LevelState, c.After);
		EXPECT_EQ(descriptorOf(_peer).TeamChangeCooldown, 8.5f);
		EXPECT_TRUE(sentTo(_peer, ServerPacketType::ShowInGameLobby).empty());
		// A playing host player without a shield or a sugar rush has no property of its own to tell.
		EXPECT_TRUE(sentTo(_peer, ServerPacketType::PlayerSetProperty).empty());
		EXPECT_EQ(sentTo(_peer, ServerPacketType::MarkRemoteActorAsPlayer).size(), 1u);
		const std::vector<SentPacket> state = levelProperties(1);
		ASSERT_EQ(state.size(), 1u);
		EXPECT_EQ(state[0].Bytes, (Bytes{1, 3, 6}));
	}
}

TEST_F(MpLevelHandlerPeerSyncTest, MusicGoesOnlyWhenItIsNotTheLevelsDefault)
{
	struct Case
	{
		const char* Name;
		const char* Default;
		const char* Current;
		bool Sent;
	};
	const Case cases[] = {
		{"the default", "Music/Castle.it", "Music/Castle.it", false},
		{"a longer path", "Music/Castle.it", "Music/Castle.it2", true},
		{"the same length", "Music/Castle.it", "Music/Boss_1.it", true},
		{"a path longer than a client reads", "Music/Castle.it", nullptr, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start();
		level()._musicDefaultPath = c.Default;
		level()._musicCurrentPath = (c.Current != nullptr ? std::string(c.Current) : "Music/" + std::string(507, 'a')).c_str();
		level().SynchronizePeers(1.0f);
		const std::vector<SentPacket> music = levelProperties(11);
		if (!c.Sent) {
			EXPECT_TRUE(music.empty());
			continue;
		}
		ASSERT_EQ(music.size(), 1u);
		const std::string path = c.Current;
		Bytes expected{11, 0, std::uint8_t(path.size())};
		expected.insert(expected.end(), path.begin(), path.end());
		EXPECT_EQ(music[0].Bytes, expected);
	}
}

TEST_F(MpLevelHandlerPeerSyncTest, TheMinimapTrackGoesOnlyWhereTheMinimapIsAllowedAndTheTrackHasCheckpoints)
{
	struct Case
	{
		const char* Name;
		MpGameMode Mode;
		int AllowMinimap;
		bool WithCheckpoints;
		bool Sent;
	};
	// AllowMinimap: -1 unset, else its value.
	const Case cases[] = {
		{"a race by default", MpGameMode::Race, -1, true, true},
		{"cooperation by default", MpGameMode::Cooperation, -1, true, true},
		{"a battle by default", MpGameMode::Battle, -1, true, false},
		{"a battle that allows it", MpGameMode::Battle, 1, true, true},
		{"a race that forbids it", MpGameMode::Race, 0, true, false},
		{"a race without checkpoints", MpGameMode::Race, -1, false, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start(c.Mode);
		if (c.AllowMinimap >= 0) {
			configuration().AllowMinimap.IsSet = true;
			configuration().AllowMinimap.Value = (c.AllowMinimap != 0);
		}
		level()._raceCheckpoints.clear();
		level()._raceTrackMarkers.clear();
		if (c.WithCheckpoints) {
			level()._raceCheckpoints.push_back(RaceCheckpoint{3, -2, 1, 0});
			level()._raceCheckpoints.push_back(RaceCheckpoint{70, 5, 300, 2});
			level()._raceTrackMarkers.push_back(Vorn::Vector2i(4, 4));
		}
		level()._raceTrackBounds[0] = Vorn::Vector2i(3, -2);
		level()._raceTrackBounds[1] = Vorn::Vector2i(70, 5);
		level().SynchronizePeers(1.0f);

		const std::vector<SentPacket> track = sentTo(_peer, ServerPacketType::SyncMinimapTrack);
		if (!c.Sent) {
			EXPECT_TRUE(track.empty());
			continue;
		}
		ASSERT_EQ(track.size(), 1u);
		// Zig-zag bounds, two checkpoints (order 300 takes two bytes), one marker.
		EXPECT_EQ(track[0].Bytes, (Bytes{6, 3, 140, 1, 10, 2, 6, 3, 1, 0, 140, 1, 10, 0xAC, 0x02, 2, 1, 8, 8}));
	}
}

TEST_F(MpLevelHandlerPeerSyncTest, APeerThatNeverAuthenticatedGetsNothingWhateverStateItClaims)
{
	start();
	const Peer stranger = joinPeer("Stranger", PeerDescriptor::LevelLoaded, false);
	level().SynchronizePeers(1.0f);
	EXPECT_TRUE(_session->transport.sentTo(stranger).empty());
	EXPECT_EQ(descriptorOf(stranger).LevelState, PeerDescriptor::LevelLoaded);
	// The authenticated one beside it was brought into step.
	EXPECT_EQ(descriptorOf(_peer).LevelState, PeerDescriptor::LevelSynchronized);
}

TEST_F(MpLevelHandlerPeerSyncTest, ARegisteredActorsRemovalReachesThePeersInGameOnlyAndAnUnregisteredOneSendsNothing)
{
	start(MpGameMode::Battle, PeerDescriptor::LevelLoaded);
	const Peer playing = joinPeer("Playing", PeerDescriptor::PlayerSpawned, true);
	const Peer lobby = joinPeer("Lobby", PeerDescriptor::LevelSynchronized, true);
	auto registered = std::make_shared<StillActor>();
	auto unregistered = std::make_shared<StillActor>();
	level().addRemotingActor(registered.get(), 300);

	level().HandleActorDestroyed(unregistered.get());
	EXPECT_TRUE(_session->transport.sent().empty());

	level().HandleActorDestroyed(registered.get());
	for (const Peer& peer : {playing, lobby}) {
		const std::vector<SentPacket> sent = _session->transport.sentTo(peer);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::DestroyRemoteActor));
		EXPECT_EQ(sent[0].Bytes, (Bytes{0xAC, 0x02}));
	}
	// The peer that has only loaded the level is not in game yet: the full state will not name the actor.
	EXPECT_TRUE(_session->transport.sentTo(_peer).empty());
	EXPECT_EQ(level()._remotingActors.find(registered.get()), level()._remotingActors.end());
	EXPECT_EQ(level()._remoteActors.find(300u), level()._remoteActors.end());

	// Once gone it is unknown: a second removal tells nobody.
	_session->transport.clear();
	level().HandleActorDestroyed(registered.get());
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpLevelHandlerPeerSyncTest, APlayersClientHearsEachWeaponsAmmunitionAndUpgradesAndItsAmbientLight)
{
	start();
	_host->_peerDescriptor->RemotePeer = _peer;
	for (std::uint8_t weapon = 0; weapon < 10; weapon++) {
		_host->_inventory.weaponAmmo[weapon] = std::uint16_t(0x100 * weapon + 1);
		_host->_inventory.weaponUpgrades[weapon] = std::uint8_t(weapon & 1);
	}
	const std::uint8_t index = std::uint8_t(_host->_playerIndex);

	level().SyncPlayerWeapons(_host);
	const std::vector<SentPacket> weapons = sentTo(_peer, ServerPacketType::PlayerSetProperty);
	ASSERT_EQ(weapons.size(), 20u);
	for (std::uint8_t weapon = 0; weapon < 10; weapon++) {
		SCOPED_TRACE(int(weapon));
		EXPECT_EQ(weapons[2 * weapon].Bytes, (Bytes{30, index, weapon, 1, weapon}));
		EXPECT_EQ(weapons[2 * weapon + 1].Bytes, (Bytes{31, index, weapon, std::uint8_t(weapon & 1)}));
	}

	struct Case
	{
		bool Target;
		bool Checkpoint;
		std::uint8_t Mode;
	};
	const Case cases[] = {{true, false, 1}, {false, true, 2}, {true, true, 3}, {false, false, 0}};
	const std::uint32_t bits = std::bit_cast<std::uint32_t>(0.25f);
	for (const Case& c : cases) {
		SCOPED_TRACE(int(c.Mode));
		_session->transport.clear();
		level().SendPlayerAmbientLight(_host, c.Target, c.Checkpoint, 0.25f);
		const std::vector<SentPacket> light = sentTo(_peer, ServerPacketType::PlayerSetProperty);
		if (c.Mode == 0) {
			EXPECT_TRUE(light.empty());
			continue;
		}
		ASSERT_EQ(light.size(), 1u);
		EXPECT_EQ(light[0].Bytes, (Bytes{17, index, c.Mode, std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)}));
	}

	// A player without a client of its own hears nothing.
	_host->_peerDescriptor->RemotePeer = Peer();
	_session->transport.clear();
	level().SyncPlayerWeapons(_host);
	level().SendPlayerAmbientLight(_host, true, true, 0.25f);
	EXPECT_TRUE(_session->transport.sent().empty());
}
