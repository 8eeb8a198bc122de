// What the server tells the clients of a player's state and of the game, over the test transport:
// nothing ever goes straight to the host's or a local session's players; positions and speeds go in
// 1/512 pixel, cut toward zero; an alert is shown once but sent each time, and a text longer than
// a client takes is refused; a new player type reaches the player's own client only as its type,
// the others as the player's new look; the welcome text is the server's alone; and a client reports
// only the weapon changes its player made itself.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/ControllablePlayerBytes.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"

#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Multiplayer/MpPlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/UI/HUD.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	class MessagesLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_localActorId;
		using MpLevelHandler::OnPacketReceived;

	protected:
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpAuthoritativePlayer>();
		}
	};

	using Role = MultiplayerTesting::SessionRole;

	/** A level in `role` with the server's defaults in Battle. */
	struct Session : MultiplayerTesting::LevelSession<MessagesLevel>
	{
		explicit Session(MultiplayerTesting::SessionRole role) : LevelSession(role, battle()) {}

		static ServerConfiguration battle()
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.GameMode = MpGameMode::Battle;
			return configuration;
		}
	};

	MpAuthoritativePlayer& mpPlayerOf(Player* player)
	{
		return *static_cast<MpAuthoritativePlayer*>(player->CastTo(MpAuthoritativePlayer::TypeId));
	}

	template<class TPacket>
	TPacket decoded(const SentPacket& sent)
	{
		TPacket packet;
		EXPECT_EQ(Packets::ReadPacket(viewOf(sent.Bytes), packet), PacketReadResult::Read);
		return packet;
	}

	std::int32_t int32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
	{
		std::int32_t value = 0;
		EXPECT_LE(offset + sizeof(value), bytes.size());
		if (offset + sizeof(value) <= bytes.size()) {
			std::memcpy(&value, bytes.data() + offset, sizeof(value));
		}
		return value;
	}

	std::int16_t int16At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
	{
		std::int16_t value = 0;
		EXPECT_LE(offset + sizeof(value), bytes.size());
		if (offset + sizeof(value) <= bytes.size()) {
			std::memcpy(&value, bytes.data() + offset, sizeof(value));
		}
		return value;
	}

	class MpLevelHandlerPlayerMessagesTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		/** A level in `role` with `playerCount` players, none of them owned yet. */
		MessagesLevel& start(Role role, std::size_t playerCount)
		{
			_session.reset();
			_session = std::make_unique<Session>(role);
			_content.writeLevel("tests/messages", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			std::initializer_list<std::uint8_t> types[] = {{1}, {1, 2}, {1, 2, 3}};
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/messages", types[playerCount - 1])));
			if (role == Role::Client) {
				// A client's one player is the server's to give.
				const std::vector<std::uint8_t> payload = MultiplayerTesting::controllablePlayerPayload(0, 1, 5, 0x03, 0, 80, 48);
				EXPECT_TRUE(level().OnPacketReceived(Peer(), std::uint8_t(ServerPacketType::CreateControllablePlayer), viewOf(payload)));
				_session->run->root.runCallbacks();
			}
			EXPECT_EQ(level().GetPlayers().size(), playerCount);
			return level();
		}
		MessagesLevel& level()
		{
			return *_session->run->level;
		}
		RecordingTransport& transport()
		{
			return _session->transport;
		}
		MpAuthoritativePlayer& player(std::size_t index)
		{
			return mpPlayerOf(level().GetPlayers()[index]);
		}
		/** Player `index` becomes one of the host's own: a descriptor without a peer. */
		void makeHostPlayer(std::size_t index)
		{
			MpAuthoritativePlayer& mpPlayer = player(index);
			mpPlayer._peerDescriptor = std::make_shared<PeerDescriptor>();
			mpPlayer._peerDescriptor->Player = &mpPlayer;
		}
		/** A peer of the server in `state`; it owns player `index` when one is given. */
		Peer joinPeer(std::uint32_t state, std::int32_t index = -1)
		{
			const Peer peer = transport().makeEnetPeer();
			EXPECT_TRUE(transport().connect(peer).IsSuccessful());
			const std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = "Visitor";
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = state;
				if (index >= 0) {
					MpAuthoritativePlayer& mpPlayer = player(std::size_t(index));
					mpPlayer._peerDescriptor = descriptor;
					descriptor->Player = &mpPlayer;
				}
			}
			return peer;
		}
		/** Every message of a player's own client, about `target`. */
		void sendEveryPlayerMessage(MpAuthoritativePlayer& target)
		{
			level().SendPlayerPosition(&target);
			level().SendPlayerEvent(&target, std::uint8_t(WeaponType::Bouncer));
			level().HandlePlayerWeaponChanged(&target, 2);
			level().SyncPlayerTypeChange(&target, 2);
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<Session> _session;
	};
}

TEST_F(MpLevelHandlerPlayerMessagesTest, TheHostsAndALocalSessionsPlayersNeverGetAPacketOfTheirOwn)
{
	const std::uint8_t direct[] = {std::uint8_t(ServerPacketType::PlayerMoveInstantly), std::uint8_t(ServerPacketType::PlayerSetProperty),
		std::uint8_t(ServerPacketType::PlayerChangeWeapon)};
	const auto directPackets = [&](const std::vector<SentPacket>& sent) {
		std::vector<std::uint8_t> types;
		for (const SentPacket& packet : sent) {
			if (std::find(std::begin(direct), std::end(direct), packet.Type) != std::end(direct)) {
				types.push_back(packet.Type);
			}
		}
		return types;
	};

	// A server with a peer in game: the host's player, and a player nobody owns, tell the peer only of their look.
	start(Role::Server, 3);
	makeHostPlayer(0);
	const Peer peer = joinPeer(PeerDescriptor::PlayerSpawned, 2);
	for (const std::size_t index : {0u, 1u}) {
		SCOPED_TRACE(index);
		transport().clear();
		sendEveryPlayerMessage(player(index));
		EXPECT_EQ(directPackets(transport().sent()), std::vector<std::uint8_t>{});
	}
	// The peer's own player, for contrast, hears each.
	transport().clear();
	sendEveryPlayerMessage(player(2));
	EXPECT_EQ(directPackets(transport().sentTo(peer)), (std::vector<std::uint8_t>{133, 130, 137, 130}));

	// A local session has no one to tell, whoever owns the player.
	start(Role::LocalSession, 2);
	makeHostPlayer(0);
	transport().clear();
	sendEveryPlayerMessage(player(0));
	sendEveryPlayerMessage(player(1));
	EXPECT_EQ(transport().sent().size(), 0u);
}

TEST_F(MpLevelHandlerPlayerMessagesTest, APlayersClientHearsItsPositionAmmunitionAndWeaponInTheirUnits)
{
	start(Role::Server, 2);
	const Peer peer = joinPeer(PeerDescriptor::PlayerSpawned, 1);
	MpAuthoritativePlayer& target = player(1);
	const std::uint32_t index = std::uint32_t(target._playerIndex);
	ASSERT_LT(index, 128u);
	target._position = Vorn::Vector2f(100.75f, -20.5f);
	target._velocity = Vorn::Vector2f(-0.001f, 3.999f);
	target._pushForce = Vorn::Vector2f(-2.25f, 0.0f);
	target._inventory.weaponAmmo[std::size_t(WeaponType::Seeker)] = 0x1234;
	target._currentWeapon = WeaponType::Toaster;
	transport().clear();

	level().SendPlayerPosition(&target);
	level().SendPlayerEvent(&target, std::uint8_t(WeaponType::Seeker));
	// A weapon beyond the inventory has no ammunition to tell of.
	level().SendPlayerEvent(&target, std::uint8_t(WeaponType::Count));
	level().HandlePlayerWeaponChanged(&target, 2);

	const std::vector<SentPacket> sent = transport().sentTo(peer);
	ASSERT_EQ(sent.size(), 3u);
	EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::PlayerMoveInstantly));
	// The index takes one byte; then x and y as int32, speeds and force as int16, in 1/512 pixel cut toward zero.
	ASSERT_EQ(sent[0].Bytes.size(), 1u + 4 + 4 + 2 * 4);
	EXPECT_EQ(sent[0].Bytes[0], index);
	EXPECT_EQ(int32At(sent[0].Bytes, 1), 51584);
	EXPECT_EQ(int32At(sent[0].Bytes, 5), -10496);
	EXPECT_EQ(int16At(sent[0].Bytes, 9), 0);
	EXPECT_EQ(int16At(sent[0].Bytes, 11), 2047);
	EXPECT_EQ(int16At(sent[0].Bytes, 13), -1152);
	EXPECT_EQ(int16At(sent[0].Bytes, 15), 0);
	const auto moved = decoded<Packets::Server::PlayerMoveInstantly>(sent[0]);
	EXPECT_EQ(moved.PositionX, 100.75f);

	EXPECT_EQ(sent[1].Type, std::uint8_t(ServerPacketType::PlayerSetProperty));
	EXPECT_EQ(sent[1].Bytes, (std::vector<std::uint8_t>{30, std::uint8_t(index), std::uint8_t(WeaponType::Seeker), 0x34, 0x12}));

	EXPECT_EQ(sent[2].Type, std::uint8_t(ServerPacketType::PlayerChangeWeapon));
	const auto changed = decoded<Packets::Server::PlayerChangeWeapon>(sent[2]);
	EXPECT_EQ(changed.ActorId, index);
	EXPECT_EQ(changed.Weapon, std::uint8_t(WeaponType::Toaster));
	EXPECT_EQ(changed.Reason, 2);
}

TEST_F(MpLevelHandlerPlayerMessagesTest, AnAlertIsShownOnceAndSentEachTimeToEveryConnectedPeer)
{
	start(Role::Server, 1);
	const Peer loading = joinPeer(PeerDescriptor::Authenticated);
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	const Peer bare = joinPeer(PeerDescriptor::Connected);
	Zelk2::UI::HUD* hud = level().GetHUD();
	ASSERT_NE(hud, nullptr);
	transport().clear();

	// An empty alert does nothing at all.
	level().ShowAlertToAll("");
	EXPECT_EQ(transport().sent().size(), 0u);
	EXPECT_EQ(Testing::str(hud->GetLevelText()), "");

	level().ShowAlertToAll("\n\nThe game will begin shortly!");
	EXPECT_EQ(Testing::str(hud->GetLevelText()), "\n\nThe game will begin shortly!");
	EXPECT_EQ(hud->GetLevelTextTime(), 0.0f);
	for (std::int32_t i = 0; i < 5; i++) {
		hud->OnUpdate(1.0f);
	}
	const float shownFor = hud->GetLevelTextTime();
	ASSERT_EQ(shownFor, 5.0f);
	// The same text again is not shown anew, but the peers hear it again.
	level().ShowAlertToAll("\n\nThe game will begin shortly!");
	EXPECT_EQ(hud->GetLevelTextTime(), shownFor);

	for (const Peer& peer : {loading, playing}) {
		const std::vector<SentPacket> alerts = transport().sentTo(peer, std::uint8_t(ServerPacketType::ShowAlert));
		ASSERT_EQ(alerts.size(), 2u);
		for (const SentPacket& alert : alerts) {
			const auto packet = decoded<Packets::Server::ShowAlert>(alert);
			EXPECT_EQ(packet.Reserved, 0);
			EXPECT_EQ(Testing::str(packet.Message), "\n\nThe game will begin shortly!");
		}
	}
	EXPECT_EQ(transport().sentTo(bare).size(), 0u);

	// A local session shows it and has no one to send it to.
	start(Role::LocalSession, 1);
	transport().clear();
	level().ShowAlertToAll("\n\nThe round ended in a draw");
	ASSERT_NE(level().GetHUD(), nullptr);
	EXPECT_EQ(Testing::str(level().GetHUD()->GetLevelText()), "\n\nThe round ended in a draw");
	EXPECT_EQ(transport().sent().size(), 0u);
}

TEST_F(MpLevelHandlerPlayerMessagesTest, AnAlertOrAWelcomeTextLongerThanAClientTakesIsRefusedWithAWarning)
{
	start(Role::Server, 1);
	const Peer peer = joinPeer(PeerDescriptor::PlayerSpawned);
	Zelk2::UI::HUD* hud = level().GetHUD();
	ASSERT_NE(hud, nullptr);
	ServerConfiguration& configuration = _session->manager.GetServerConfiguration();
	configuration.WelcomeMessage = "Welcome";
	transport().clear();

	struct Case
	{
		const char* Name;
		bool Alert;
		std::size_t Length;
		bool Sent;
	};
	const Case cases[] = {
		{"an alert of the largest size", true, Packets::MaxMessageLength, true},
		{"an alert a byte longer", true, Packets::MaxMessageLength + 1, false},
		{"a welcome text of the largest size", false, Packets::MaxWelcomeMessageLength, true},
		{"a welcome text a byte longer", false, Packets::MaxWelcomeMessageLength + 1, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		const std::string text(c.Length, c.Alert ? 'a' : 'w');
		const std::string shownBefore = Testing::str(hud->GetLevelText());
		const std::string welcomeBefore = Testing::str(configuration.WelcomeMessage);
		transport().clear();
		Testing::LogCapture log;
		if (c.Alert) {
			level().ShowAlertToAll(Haxel::Containers::StringView(text.data(), text.size()));
		} else {
			level().SetWelcomeMessage(Haxel::Containers::StringView(text.data(), text.size()));
		}
		EXPECT_EQ(transport().sentTo(peer).size(), c.Sent ? 1u : 0u);
		if (c.Sent) {
			EXPECT_EQ(c.Alert ? Testing::str(hud->GetLevelText()) : Testing::str(configuration.WelcomeMessage), text);
			EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);
			continue;
		}
		// Nothing changes here either: the host sees what its clients see.
		EXPECT_EQ(Testing::str(hud->GetLevelText()), shownBefore);
		EXPECT_EQ(Testing::str(configuration.WelcomeMessage), welcomeBefore);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, std::string(c.Alert ? "[MP] ServerPacketType::ShowAlert" : "[MP] ServerPacketType::ShowInGameLobby") +
															   " - Text of " + std::to_string(c.Length) + " bytes is longer than the " +
															   std::to_string(c.Length - 1) + " bytes a client takes, not sent"));
	}
}

TEST_F(MpLevelHandlerPlayerMessagesTest, ANewPlayerTypeReachesItsOwnClientAsItsTypeAndEveryOtherAsTheNewLook)
{
	start(Role::Server, 2);
	const Peer owner = joinPeer(PeerDescriptor::PlayerSpawned, 1);
	const Peer other = joinPeer(PeerDescriptor::PlayerSpawned);
	// The look goes to a peer whatever its state: it is told of the actor again when it synchronises anyway.
	const Peer loading = joinPeer(PeerDescriptor::LevelLoaded);
	MpAuthoritativePlayer& target = player(1);
	ASSERT_NE(target._metadata, nullptr);
	const std::string path = Testing::str(target._metadata->Path);
	ASSERT_FALSE(path.empty());
	const std::uint32_t index = std::uint32_t(target._playerIndex);
	transport().clear();

	level().SyncPlayerTypeChange(&target, 3);

	const std::vector<SentPacket> own = transport().sentTo(owner);
	ASSERT_EQ(own.size(), 1u);
	EXPECT_EQ(own[0].Type, std::uint8_t(ServerPacketType::PlayerSetProperty));
	EXPECT_EQ(own[0].Bytes, (std::vector<std::uint8_t>{1, std::uint8_t(index), 3}));
	for (const Peer& peer : {other, loading}) {
		const std::vector<SentPacket> sent = transport().sentTo(peer);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::ChangeRemoteActorMetadata));
		const auto packet = decoded<Packets::Server::ChangeRemoteActorMetadata>(sent[0]);
		EXPECT_EQ(packet.ActorId, index);
		EXPECT_EQ(packet.Reserved, 0);
		EXPECT_EQ(Testing::str(packet.MetadataPath), path);
	}

	// A look whose path no client reads goes to none of them; the own client still hears its type.
	Zelk2::Resources::Metadata longPath;
	const std::string tooLong(Packets::MaxMetadataPathLength + 1, 'p');
	longPath.Path = Haxel::Containers::StringView(tooLong.data(), tooLong.size());
	Zelk2::Resources::Metadata* const shown = target._metadata;
	target._metadata = &longPath;
	transport().clear();
	Testing::LogCapture log;
	level().SyncPlayerTypeChange(&target, 2);
	target._metadata = shown;
	EXPECT_EQ(transport().sentTo(other).size(), 0u);
	EXPECT_EQ(transport().sentTo(owner, std::uint8_t(ServerPacketType::PlayerSetProperty)).size(), 1u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::ChangeRemoteActorMetadata - Text of 513 bytes"));
}

TEST_F(MpLevelHandlerPlayerMessagesTest, TheWelcomeTextIsTheServersToSetAndReachesThePeersInGame)
{
	struct Case
	{
		const char* Name;
		Role SessionRole;
		bool Kept;
		bool Sent;
	};
	const Case cases[] = {
		{"a server", Role::Server, true, true},
		{"a local session", Role::LocalSession, true, false},
		{"a client", Role::Client, false, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		start(c.SessionRole, 1);
		ServerConfiguration& configuration = _session->manager.GetServerConfiguration();
		configuration.WelcomeMessage = "Welcome";
		Peer inGame, loaded;
		if (c.SessionRole == Role::Server) {
			inGame = joinPeer(PeerDescriptor::LevelSynchronized);
			loaded = joinPeer(PeerDescriptor::LevelLoaded);
		}
		transport().clear();

		level().SetWelcomeMessage("Play fair");

		EXPECT_EQ(Testing::str(configuration.WelcomeMessage), c.Kept ? "Play fair" : "Welcome");
		if (!c.Sent) {
			EXPECT_EQ(transport().sent().size(), 0u);
			continue;
		}
		EXPECT_EQ(transport().sentTo(loaded).size(), 0u);
		const std::vector<SentPacket> sent = transport().sentTo(inGame);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::ShowInGameLobby));
		const auto packet = decoded<Packets::Server::ShowInGameLobby>(sent[0]);
		EXPECT_EQ(packet.Flags, 0x04);
		EXPECT_EQ(packet.AllowedPlayerTypes, 0);
		EXPECT_EQ(Testing::str(packet.WelcomeMessage), "Play fair");
	}
}

TEST_F(MpLevelHandlerPlayerMessagesTest, AClientReportsOnlyTheWeaponChangesItsPlayerMadeItself)
{
	start(Role::Client, 1);
	level()._localActorId = 5;
	ASSERT_NE(Zelk2::Actors::Multiplayer::MpPlayer::FromActor(level().GetPlayers()[0]), nullptr);
	Zelk2::Actors::Multiplayer::MpPlayer& own = *Zelk2::Actors::Multiplayer::MpPlayer::FromActor(level().GetPlayers()[0]);
	own._currentWeapon = WeaponType::Seeker;
	transport().clear();

	level().HandlePlayerWeaponChanged(&own, 1);
	const std::vector<SentPacket> sent = transport().sent();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].Type, std::uint8_t(ClientPacketType::PlayerChangeWeapon));
	// The reason stays with the client.
	EXPECT_EQ(sent[0].Bytes, (std::vector<std::uint8_t>{5, std::uint8_t(WeaponType::Seeker)}));

	transport().clear();
	own._weaponChangeFromServer = true;
	level().HandlePlayerWeaponChanged(&own, 1);
	EXPECT_EQ(transport().sent().size(), 0u);

	// The server's own messages are not a client's to send.
	own._weaponChangeFromServer = false;
	level().SendPlayerPosition(&own);
	level().SendPlayerEvent(&own, 0);
	level().SyncPlayerTypeChange(&own, 2);
	EXPECT_EQ(transport().sent().size(), 0u);
}
