// A server tells the peers in game of every actor its level makes: ids from 256, the lowest free one
// again once an actor is gone; a mirrored actor as its event tile, any other as its creation record;
// nothing while remoting is suppressed, nor to a peer still loading. A player's shield reaches every
// peer in game. A spectator may follow the players that do not spectate themselves.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"

#include <Shared/Containers/SmallVector.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using LevelTesting::event;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::Player;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
using Zelk2::Multiplayer::LevelPackets::ReadPacket;
namespace Server = Zelk2::Multiplayer::LevelPackets::Server;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	class AnnouncingLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_localActorId;
		using MpLevelHandler::_players;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_remotePlayers;
		using MpLevelHandler::_remotingActors;
		using MpLevelHandler::_suppressRemoting;
		using MpLevelHandler::HandleActorDestroyed;

		std::uint32_t idOf(Zelk2::Actors::ActorBase* actor)
		{
			const auto found = _remotingActors.find(actor);
			return (found != _remotingActors.end() ? found->second.ActorID : 0);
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

	ServerConfiguration battle()
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = MpGameMode::Battle;
		return configuration;
	}

	class MpLevelHandlerAnnouncementsTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		AnnouncingLevel& start(MultiplayerTesting::SessionRole role = MultiplayerTesting::SessionRole::Server)
		{
			_session = std::make_unique<MultiplayerTesting::LevelSession<AnnouncingLevel>>(role, battle());
			// A flag base is an event that makes no actor: the tile a mirrored actor comes from.
			_content.writeLevel("tests/announce", LevelTesting::textLevel({"..........", "..S....b..", "##########"},
				{{'b', event(Zelk2::EventType::CtfBase, {1, 2, 3})}}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/announce")));
			_session->transport.clear();
			return level();
		}
		Peer joinPeer(std::uint32_t state)
		{
			const Peer peer = _session->transport.makeEnetPeer();
			EXPECT_TRUE(_session->transport.connect(peer).IsSuccessful());
			if (std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer)) {
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = state;
			}
			return peer;
		}
		AnnouncingLevel& level()
		{
			return *_session->run->level;
		}
		std::vector<SentPacket> sentTo(const Peer& peer) const
		{
			return _session->transport.sentTo(peer);
		}
		/** A described actor: it has an animation. */
		static std::shared_ptr<StillActor> animatedActor()
		{
			static Zelk2::Resources::AnimationEntry walking;
			walking.State = 42;
			auto actor = std::make_shared<StillActor>();
			actor->_animation = &walking;
			return actor;
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<AnnouncingLevel>> _session;
	};
}

TEST_F(MpLevelHandlerAnnouncementsTest, NewActorsTakeTheLowestFreeIdFrom256AndOnlyPeersInGameHearOfThem)
{
	start();
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	const Peer lobby = joinPeer(PeerDescriptor::LevelSynchronized);
	const Peer loading = joinPeer(PeerDescriptor::LevelLoaded);

	auto first = animatedActor();
	auto second = animatedActor();
	level().AddActor(first);
	level().AddActor(second);
	EXPECT_EQ(level().idOf(first.get()), 256u);
	EXPECT_EQ(level().idOf(second.get()), 257u);

	for (const Peer& peer : {playing, lobby}) {
		const std::vector<SentPacket> sent = sentTo(peer);
		ASSERT_EQ(sent.size(), 2u);
		for (std::size_t i = 0; i < sent.size(); i++) {
			SCOPED_TRACE(i);
			EXPECT_EQ(sent[i].Type, std::uint8_t(ServerPacketType::CreateRemoteActor));
			Server::CreateRemoteActor record;
			ASSERT_EQ(ReadPacket(viewOf(sent[i].Bytes), record), Zelk2::Multiplayer::PacketReadResult::Read);
			EXPECT_EQ(record.ActorId, 256u + i);
			EXPECT_EQ(record.AnimationState, 42u);
		}
	}
	// A peer still loading gets the actors with the level's full state instead.
	EXPECT_TRUE(sentTo(loading).empty());

	// Once 256 is gone, the search from 256 finds it free again.
	level().HandleActorDestroyed(first.get());
	auto third = animatedActor();
	level().AddActor(third);
	EXPECT_EQ(level().idOf(third.get()), 256u);
}

TEST_F(MpLevelHandlerAnnouncementsTest, AMirroredActorIsAnnouncedAsItsEventTileAndNotAtAllWithoutOne)
{
	start();
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);

	auto mirrored = std::make_shared<StillActor>();
	mirrored->_eventTile = Vorn::Vector2i(7, 1);
	mirrored->_renderer.SetLayer(345);
	level().AddActor(mirrored);
	auto stray = std::make_shared<StillActor>();
	stray->_eventTile = Vorn::Vector2i(4, 0);
	level().AddActor(stray);

	const std::vector<SentPacket> sent = sentTo(playing);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::CreateMirroredActor));
	Server::CreateMirroredActor record;
	ASSERT_EQ(ReadPacket(viewOf(sent[0].Bytes), record), Zelk2::Multiplayer::PacketReadResult::Read);
	EXPECT_EQ(record.ActorId, 256u);
	EXPECT_EQ(record.EventType, std::uint32_t(Zelk2::EventType::CtfBase));
	EXPECT_EQ(record.EventParams[0], 1);
	EXPECT_EQ(record.EventParams[2], 3);
	EXPECT_EQ(record.TileX, 7);
	EXPECT_EQ(record.TileY, 1);
	EXPECT_EQ(record.Depth, 345);
	// The one without an event keeps its id for the updates all the same.
	EXPECT_EQ(level().idOf(stray.get()), 257u);
}

TEST_F(MpLevelHandlerAnnouncementsTest, NothingIsReplicatedWhileSuppressedNorInALocalSession)
{
	start();
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	level()._suppressRemoting = true;
	auto actor = animatedActor();
	level().AddActor(actor);
	level()._suppressRemoting = false;
	EXPECT_EQ(level().idOf(actor.get()), 0u);
	EXPECT_TRUE(sentTo(playing).empty());

	_session.reset();
	start(MultiplayerTesting::SessionRole::LocalSession);
	auto local = animatedActor();
	level().AddActor(local);
	EXPECT_EQ(level().idOf(local.get()), 0u);
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpLevelHandlerAnnouncementsTest, AShieldReachesEveryPeerInGameInWholeFrames)
{
	start();
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	const Peer loading = joinPeer(PeerDescriptor::LevelLoaded);
	ASSERT_FALSE(level().GetPlayers().empty());
	Player* player = level().GetPlayers()[0];
	const std::uint8_t index = std::uint8_t(player->_playerIndex);

	level().SendPlayerPropertyToAll(player, 2, 99.9f);
	const std::vector<SentPacket> sent = sentTo(playing);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::PlayerSetProperty));
	EXPECT_EQ(sent[0].Bytes, (Bytes{9, index, 2, 0xC6, 0x01}));
	EXPECT_TRUE(sentTo(loading).empty());
}

TEST_F(MpLevelHandlerAnnouncementsTest, ASpectatorFollowsThePlayersThatDoNotSpectateInIdOrder)
{
	// On the server: players 3, 1 and 2, where 2 spectates.
	start();
	std::vector<std::shared_ptr<MpAuthoritativePlayer>> players;
	std::vector<Player*> list;
	for (std::int32_t index : {3, 1, 2}) {
		auto player = std::make_shared<MpAuthoritativePlayer>();
		player->_playerIndex = index;
		player->_peerDescriptor = std::make_shared<PeerDescriptor>();
		player->_peerDescriptor->SpectateState = (index == 2 ? 1 : 0);
		list.push_back(player.get());
		players.push_back(std::move(player));
	}
	const std::vector<Player*> levelPlayers(level()._players.begin(), level()._players.end());
	level()._players.clear();
	for (Player* player : list) {
		level()._players.push_back(player);
	}
	Haxel::Containers::SmallVector<std::uint32_t, 0> ids;
	level().GetSpectatablePlayerIds(ids);
	EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()), (std::vector<std::uint32_t>{1, 3}));
	level()._players.clear();
	for (Player* player : levelPlayers) {
		level()._players.push_back(player);
	}

	// On a client: known players that do not spectate, have a mirror, and are not its own.
	_session.reset();
	start(MultiplayerTesting::SessionRole::Client);
	level()._localActorId = 4;
	auto mirror = std::make_shared<StillActor>();
	for (std::uint32_t id : {5u, 2u, 4u, 7u}) {
		MpLevelHandler::RemotePlayerInfo info;
		info.IsSpectating = (id == 7);
		level()._remotePlayers.emplace(id, std::move(info));
	}
	// Player 9 is known, but its mirror has not come yet.
	level()._remotePlayers.emplace(9u, MpLevelHandler::RemotePlayerInfo());
	for (std::uint32_t id : {5u, 2u, 4u, 7u}) {
		level()._remoteActors.emplace(id, mirror);
	}
	level().GetSpectatablePlayerIds(ids);
	EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()), (std::vector<std::uint32_t>{2, 5}));
}
