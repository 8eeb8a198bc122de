// A client's level shows what the server sends it: its own player (packet 110), mirrors of the
// server's actors of the class their metadata path names (111), actors it makes from the server's
// events (112), removed again by id (113), new metadata (115) and the other players' names, colours
// and teams (116). Broken or hostile records make nothing; the tables take players' ids only.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/ControllablePlayerBytes.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelPacketSeeds.h"
#include "Fixtures/LevelSession.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Actors/Multiplayer/ElectroShotMirror.h>
#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/UI/HUD.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using MultiplayerTesting::payloadOf;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Multiplayer::ElectroShotMirror;
using Zelk2::Actors::Multiplayer::MpClientPlayer;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Actors::Multiplayer::ThunderboltShotMirror;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Server = Zelk2::Multiplayer::LevelPackets::Server;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Drives a client's level handler with packets built by hand and checks the tables, actors,
	// HUD and log they leave behind. The using declarations bring the handler's own members into
	// public reach, so the tests read its real state. A packet goes through receive() into
	// OnPacketReceived; some effects, such as the new local id, are there at once, while players
	// and mirrors appear after runPosted() has run the posted changes. The fixture's start() has
	// to come first, since it makes the session and level that its other helpers read.
	class ClientLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_hud;
		using MpLevelHandler::_localActorId;
		using MpLevelHandler::_players;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_remotePlayers;
		using MpLevelHandler::_viewports;
		using MpLevelHandler::OnPacketReceived;
		using MpLevelHandler::WriteLightEmitters;
	};

	/** The packet's payload handed to the level as the server's; kept as a seed of the fuzzer of a client's packets. */
	void receive(ClientLevel& level, ServerPacketType type, const Bytes& payload)
	{
		MultiplayerTesting::KeepLevelPacketSeed(MultiplayerTesting::PacketDirection::FromServer, std::uint8_t(type), payload);
		// The result is dropped because the tests judge a packet by the tables and the log, for
		// good and malformed records alike.
		static_cast<void>(level.OnPacketReceived(Peer(), std::uint8_t(type), viewOf(payload)));
	}

	/** A light list as the server writes it. */
	Bytes lightList(const std::vector<LightEmitter>& lights, Vorn::Vector2f origin)
	{
		// One count byte comes first, then the lights. The sizes used in
		// ABrokenCreationRecordMakesNothing put a light at 10 bytes, so two lights take 21.
		Haxel::IO::MemoryStream stream(256);
		ClientLevel::WriteLightEmitters(stream, origin, lights.data(), std::uint32_t(lights.size()));
		// The returned vector holds its own copy, so it stays valid after the local stream is
		// gone.
		return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
	}

	// Builds a record that is accepted as it stands, so a test can spoil one field and know what
	// caused the refusal. Lights is a view of the caller's vector, which must live until
	// payloadOf() has packed the record; a temporary is fine only within the same statement.
	Server::CreateRemoteActor creationRecord(std::uint32_t actorId, Haxel::Containers::StringView path, const Bytes& lights)
	{
		Server::CreateRemoteActor record;
		record.ActorId = actorId;
		record.Flags = 0x04;
		// The lights test passes the same point, (96, 48), as the origin of its light list; change
		// both together.
		record.PositionX = 96;
		record.PositionY = 48;
		record.Depth = 300;
		record.State = 0x200;
		record.MetadataPath = path;
		record.AnimationState = 7;
		record.Rotation = 16384;
		record.ScaleX = 1.0f;
		record.ScaleY = 1.0f;
		record.RendererType = 1;
		record.BlendingMode = 2;
		record.Lights = Haxel::Containers::ArrayView<const std::uint8_t>(lights.data(), lights.size());
		return record;
	}

	// Every field is filled whatever the flags say. The flags are a separate argument so that a
	// test can announce fur colours without a team, as the test of a zero colour does.
	Server::MarkRemoteActorAsPlayer mark(std::uint32_t actorId, std::uint8_t flags, const char* name, std::uint32_t furColor, std::uint8_t team)
	{
		Server::MarkRemoteActorAsPlayer record;
		record.ActorId = actorId;
		record.Flags = flags;
		record.PlayerName = Haxel::Containers::StringView(name);
		record.FurColors = furColor;
		record.Team = team;
		return record;
	}

	constexpr std::uint8_t FullIdentity = Server::MarkRemoteActorAsPlayer::HasFurColors | Server::MarkRemoteActorAsPlayer::HasTeam;

	/** Which class a mirror is, by the type query. */
	std::string classOf(ActorBase* actor)
	{
		// A missing actor gets a name too, so a test can compare the class of an unlisted id and
		// see a failed expectation instead of a crash.
		if (actor == nullptr) {
			return "none";
		}
		// The shot mirrors are asked for before RemoteActor because they count as RemoteActors
		// too. With the base class first, each of them would be reported as a plain RemoteActor.
		if (actor->CastTo(ElectroShotMirror::TypeId) != nullptr) {
			return "ElectroShotMirror";
		}
		if (actor->CastTo(ThunderboltShotMirror::TypeId) != nullptr) {
			return "ThunderboltShotMirror";
		}
		return (actor->CastTo(RemoteActor::TypeId) != nullptr ? "RemoteActor" : "other");
	}

	// Compares level and whole text and gives the number of hits, for tests where a warning must
	// come exactly once and not merely be present.
	std::size_t countMessages(const Testing::LogCapture& log, Haxel::TraceLevel level, const std::string& text)
	{
		// The list is kept in one local so that begin() and end() belong to the same vector.
		const std::vector<Testing::LogRecord> records = log.records();
		return std::size_t(std::count_if(records.begin(), records.end(), [&](const Testing::LogRecord& r) { return r.level == level && r.message == text; }));
	}

	class MpLevelHandlerRemoteActorsTest : public ::testing::Test
	{
	protected:
		// Runs after the test body's own locals, such as log captures and held actors, are gone,
		// and ends the session while _content still exists.
		void TearDown() override
		{
			_session.reset();
		}

		// Starts a fresh client level and returns it. A second call in the same test destroys the
		// earlier level, so references and raw actor pointers taken from it must not be used
		// again; the looping tests take the new reference on every pass.
		ClientLevel& start(bool colorizeByTeam = false, MpGameMode mode = MpGameMode::Battle)
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			// One network manager at a time.
			_session.reset();
			// Assigning without the reset above would build the new session while the old one,
			// with its manager, was still alive.
			_session = std::make_unique<MultiplayerTesting::LevelSession<ClientLevel>>(MultiplayerTesting::SessionRole::Client, std::move(configuration));
			// The mode and the colouring setting go into the manager's own configuration after the
			// session is made and before the level starts, so the level finds them in place from
			// its beginning.
			ServerConfiguration& received = _session->manager.GetServerConfiguration();
			received.ColorizePlayersByTeam = colorizeByTeam;
			received.GameMode = mode;
			// Ten tiles by three. At 32 pixels a tile, the mirrors' point (96, 48) and the own
			// player's (64, 32) both fall in the middle row.
			_content.writeLevel("tests/remote", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			// EXPECT is used because the ASSERT macros return without a value and so cannot stand
			// in a function that returns a reference.
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/remote")));
			return level();
		}
		ClientLevel& level()
		{
			return *_session->run->level;
		}
		/** The posted changes run, as the next frame's start does. */
		void runPosted()
		{
			_session->run->root.runCallbacks();
		}
		// Looks an id up without adding it to the table and gives null for an unknown one. The
		// result shares ownership, so a test that keeps it can still question the actor after its
		// removal. Where only the raw pointer is kept, the table's entry is what holds the actor
		// alive.
		std::shared_ptr<ActorBase> listed(std::uint32_t actorId)
		{
			const auto found = level()._remoteActors.find(actorId);
			return (found != level()._remoteActors.end() ? found->second : nullptr);
		}
		// Searches the level's own actor list by address. That list is separate from
		// _remoteActors: a destroyed mirror leaves the table first and this list with a later
		// frame.
		bool inLevel(const ActorBase* actor)
		{
			for (const std::shared_ptr<ActorBase>& candidate : level().GetActors()) {
				if (candidate.get() == actor) {
					return true;
				}
			}
			return false;
		}
		// Sends the creation record only; the mirror is not listed until runPosted(). The default
		// light list is a single zero byte, a count of no lights.
		void createMirror(std::uint32_t actorId, Haxel::Containers::StringView path, const Bytes& lights = Bytes{0})
		{
			receive(level(), ServerPacketType::CreateRemoteActor, payloadOf(creationRecord(actorId, path, lights)));
		}

		// Declared before _session and therefore destroyed after it, since members go in reverse
		// order.
		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<ClientLevel>> _session;
	};
}

TEST_F(MpLevelHandlerRemoteActorsTest, AClientStartsWithTheHudAndNoPlayerOfItsOwn)
{
	ClientLevel& client = start();
	runPosted();

	// The posted changes have already run here, so the absence of a player is the lasting state
	// until packet 110 comes and not a matter of waiting.
	EXPECT_TRUE(client._players.empty());
	ASSERT_NE(client._hud, nullptr);
	EXPECT_EQ(client._hud->GetTransitionState(), Zelk2::UI::HUD::TransitionState::FadeIn);
}

TEST_F(MpLevelHandlerRemoteActorsTest, TheOwnPlayerComesFromTheServerWithItsIdAtOnce)
{
	ClientLevel& client = start();
	Testing::LogCapture log;

	receive(client, ServerPacketType::CreateControllablePlayer, MultiplayerTesting::controllablePlayerPayload(2, 1, 5, 0x03, 1, 64, 32));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info,
		"[MP] ServerPacketType::CreateControllablePlayer - playerIndex: 2, playerType: 1, health: 5, flags: 0x03, team: 1, x: 64, y: 32"));
	// The packets that follow on the network thread find the new id before the main thread made the player.
	EXPECT_EQ(client._localActorId.load(), 2u);
	// The id is set while the packet is handled, but the player itself waits for the posted
	// change.
	EXPECT_TRUE(client._players.empty());

	runPosted();
	ASSERT_EQ(client._players.size(), 1u);
	Zelk2::Actors::Player* player = client._players[0];
	ASSERT_NE(MpClientPlayer::FromActor(player), nullptr);
	EXPECT_TRUE(inLevel(player));
	EXPECT_EQ(player->_position, Vorn::Vector2f(64.0f, 32.0f));
	EXPECT_EQ(player->_hitPoints, 5);
	// Flags 0x03 switch both kinds of control on; the next test sends flags without these two bits
	// and finds both off.
	EXPECT_TRUE(player->_controllable);
	EXPECT_TRUE(player->_controllableExternal);
	ASSERT_EQ(client._viewports.size(), 1u);

	const std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = _session->manager.GetLocalPeerDescriptor();
	ASSERT_NE(descriptor, nullptr);
	// The descriptor and the player must point at each other: the descriptor names the player, and
	// the player holds this same descriptor.
	EXPECT_EQ(descriptor->Player, player);
	EXPECT_EQ(descriptor->Team, 1);
	EXPECT_EQ(MpClientPlayer::FromActor(player)->_peerDescriptor, descriptor);
}

TEST_F(MpLevelHandlerRemoteActorsTest, ARecreatedPlayerLeavesTheHudAsItIs)
{
	struct Case
	{
		std::uint8_t flags;
		Zelk2::UI::HUD::TransitionState expected;
	};
	// With 0x10 the HUD must stay in the fade-out it was given; with 0x00 the arriving player
	// starts a fade-in.
	for (const Case& c : {Case{0x10, Zelk2::UI::HUD::TransitionState::FadeOut}, Case{0x00, Zelk2::UI::HUD::TransitionState::FadeIn}}) {
		SCOPED_TRACE(int(c.flags));
		ClientLevel& client = start();
		runPosted();
		ASSERT_NE(client._hud, nullptr);
		// A new level's HUD is already fading in, so without this step the FadeIn case would pass
		// even if the packet did nothing to the HUD.
		client._hud->BeginFadeOut(0.0f);

		receive(client, ServerPacketType::CreateControllablePlayer, MultiplayerTesting::controllablePlayerPayload(1, 1, 5, c.flags, 0, 64, 32));
		runPosted();
		EXPECT_EQ(client._hud->GetTransitionState(), c.expected);
		EXPECT_FALSE(client._players[0]->_controllable);
		EXPECT_FALSE(client._players[0]->_controllableExternal);
	}
}

TEST_F(MpLevelHandlerRemoteActorsTest, TheMirrorClassFollowsTheWholeMetadataPath)
{
	struct Case
	{
		const char* path;
		const char* mirrorClass;
	};
	// The special classes need an exact match: other letter case, a longer last part, a further
	// folder and an empty path all give the plain mirror.
	const Case cases[] = {
		{"Weapon/Electro", "ElectroShotMirror"},
		{"Weapon/Thunderbolt", "ThunderboltShotMirror"},
		{"weapon/electro", "RemoteActor"},
		{"Weapon/ElectroX", "RemoteActor"},
		{"Weapon/Electro/Big", "RemoteActor"},
		{"Enemy/Turtle", "RemoteActor"},
		{"", "RemoteActor"},
	};
	start();
	// Ids from 300 up lie beyond the players' range, so none of these mirrors is taken for a
	// player. Each case needs its own id, as a second creation for a listed one is refused.
	std::uint32_t id = 300;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.path);
		createMirror(id, c.path);
		EXPECT_EQ(listed(id), nullptr) << "listed on the main thread only";
		runPosted();
		const std::shared_ptr<ActorBase> mirror = listed(id);
		EXPECT_EQ(classOf(mirror.get()), c.mirrorClass);
		EXPECT_TRUE(inLevel(mirror.get()));
		ASSERT_NE(mirror, nullptr);
		EXPECT_EQ(mirror->_position, Vorn::Vector2f(96.0f, 48.0f));
		EXPECT_EQ(mirror->_renderer.GetLayer(), 300);
		id++;
	}
}

TEST_F(MpLevelHandlerRemoteActorsTest, AMirrorTakesTheReceivedLightsRelativeToItself)
{
	start();
	// Empty braces leave Extent at zero, which is what tells this light from the ring below.
	LightEmitter round{};
	round.Pos = Vorn::Vector2f(100.0f, 40.0f);
	round.Intensity = 1.0f;
	round.Brightness = 0.2f;
	round.RadiusNear = 10.0f;
	round.RadiusFar = 40.0f;
	LightEmitter ring = round;
	ring.Extent = 12.0f;
	// The origin equals the position in creationRecord(). The light at (100, 40) therefore arrives
	// as (100 - 96, 40 - 48) = (4, -8).
	createMirror(300, "Weapon/Thunderbolt", lightList({round, ring}, Vorn::Vector2f(96.0f, 48.0f)));
	runPosted();

	RemoteActor* mirror = RemoteActor::FromActor(listed(300).get());
	ASSERT_NE(mirror, nullptr);
	ASSERT_EQ(mirror->_lights.size(), 2u);
	EXPECT_EQ(mirror->_lights[0].Pos, Vorn::Vector2f(4.0f, -8.0f));
	EXPECT_FLOAT_EQ(mirror->_lights[0].Intensity, 1.0f);
	// Brightness travels as one byte: 0.2 * 255 = 51, which is read back as 51 / 255. A value that
	// is no multiple of 1/255 would come back rounded.
	EXPECT_FLOAT_EQ(mirror->_lights[0].Brightness, 51.0f / 255.0f);
	EXPECT_FLOAT_EQ(mirror->_lights[0].RadiusNear, 10.0f);
	EXPECT_FLOAT_EQ(mirror->_lights[0].RadiusFar, 40.0f);
	EXPECT_FLOAT_EQ(mirror->_lights[0].Extent, 0.0f);
	EXPECT_FLOAT_EQ(mirror->_lights[1].Extent, 12.0f);
}

// Waits for the mirrors' own SyncWithServer, which keeps what it is handed.
TEST_F(MpLevelHandlerRemoteActorsTest, TheMirrorIsHandedTheServersLook)
{
	ClientLevel& client = start();
	createMirror(300, "Weapon/Blaster");
	runPosted();

	RemoteActor* mirror = RemoteActor::FromActor(listed(300).get());
	ASSERT_NE(mirror, nullptr);
	// The 7, the blending mode 2 and the renderer type 1 below are the values set in
	// creationRecord().
	EXPECT_EQ(mirror->_serverAnimation, Zelk2::AnimState(7));
	EXPECT_EQ(mirror->_blendingMode, 2);
	ASSERT_NE(mirror->_metadata, nullptr);
	EXPECT_EQ(Testing::str(mirror->_metadata->Path), "Weapon/Blaster");
	EXPECT_EQ(std::int32_t(mirror->_renderer.GetRendererType()), 1);

	// A renderer type no renderer has leaves the renderer's own.
	Server::CreateRemoteActor record = creationRecord(301, "Weapon/Blaster", Bytes{0});
	// The temporary light list passed in the statement above is already destroyed, so Lights is
	// pointed at a vector that lives until the record is packed.
	const Bytes noLights{0};
	record.Lights = viewOf(noLights);
	// Unlike a blending mode of 5, which has the whole record refused, an unknown renderer type
	// still gives a mirror.
	record.RendererType = 9;
	receive(client, ServerPacketType::CreateRemoteActor, payloadOf(record));
	runPosted();
	RemoteActor* other = RemoteActor::FromActor(listed(301).get());
	ASSERT_NE(other, nullptr);
	// Compared with a newly made RemoteActor, so the test does not depend on which renderer type
	// is the default.
	EXPECT_EQ(other->_renderer.GetRendererType(), RemoteActor()._renderer.GetRendererType());
}

TEST_F(MpLevelHandlerRemoteActorsTest, PlayersAreColouredByTheirTeamWhereTheServerSaysSo)
{
	struct Case
	{
		const char* name;
		bool colorize;
		MpGameMode mode;
		std::uint8_t team;
		/** The player's identity comes after its mirror. */
		bool markedLater;
		std::uint32_t expected;
	};
	// Colouring by team needs the setting, a team mode and a chosen team all at once. It changes
	// the lowest byte alone: for team 2, 0x1234567F becomes 0x123456D8.
	const Case cases[] = {
		{"team mode, coloured by team", true, MpGameMode::TeamBattle, 2, false, 0x123456D8u},
		{"the same, marked after the mirror came", true, MpGameMode::TeamBattle, 2, true, 0x123456D8u},
		{"setting off", false, MpGameMode::TeamBattle, 2, false, 0x1234567Fu},
		{"no team mode", true, MpGameMode::Battle, 2, false, 0x1234567Fu},
		{"no team chosen", true, MpGameMode::TeamBattle, 255, false, 0x1234567Fu},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ClientLevel& client = start(c.colorize, c.mode);
		// Both orders must end the same. In the first, the mirror's creation is still only posted
		// when the identity arrives, so the colour cannot be handed to a listed mirror at that
		// moment.
		if (c.markedLater) {
			createMirror(3, "Interactive/PlayerZelk");
			receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark(3, FullIdentity, "Ann", 0x1234567Fu, c.team)));
		} else {
			receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark(3, FullIdentity, "Ann", 0x1234567Fu, c.team)));
			createMirror(3, "Interactive/PlayerZelk");
		}
		runPosted();

		RemoteActor* mirror = RemoteActor::FromActor(listed(3).get());
		ASSERT_NE(mirror, nullptr);
		EXPECT_EQ(mirror->GetFurColor(), c.expected);
		// Asserted before the entries are read by index, so a missing player stops the test here.
		ASSERT_TRUE(client._remotePlayers.contains(3u));
		EXPECT_EQ(Testing::str(client._remotePlayers[3u].Name), "Ann");
		// The table keeps the colour as the server sent it, even where the mirror wears the
		// team's. The original has to remain known apart from the mirror.
		EXPECT_EQ(client._remotePlayers[3u].Colors, 0x1234567Fu);
		EXPECT_EQ(client._remotePlayers[3u].Team, c.team);
	}
}

TEST_F(MpLevelHandlerRemoteActorsTest, AFurColourOfZeroLeavesTheMirrorUncoloured)
{
	ClientLevel& client = start();
	// The flag announces a colour, yet zero counts as none: the mirror's palette offset stays at
	// -1.
	receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark(3, Server::MarkRemoteActorAsPlayer::HasFurColors, "Ann", 0, 0)));
	createMirror(3, "Weapon/Blaster");
	runPosted();

	RemoteActor* mirror = RemoteActor::FromActor(listed(3).get());
	ASSERT_NE(mirror, nullptr);
	EXPECT_EQ(mirror->GetFurColor(), 0u);
	EXPECT_EQ(mirror->_paletteOffset, -1);
}

TEST_F(MpLevelHandlerRemoteActorsTest, MarkingTheOwnIdChangesOnlyTheLocalDescriptor)
{
	ClientLevel& client = start();
	receive(client, ServerPacketType::CreateControllablePlayer, MultiplayerTesting::controllablePlayerPayload(2, 1, 5, 0x03, 1, 64, 32));
	// Sent before the posted changes run. The mark is recognised as the client's own because the
	// packet before it has already set _localActorId to 2.
	receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark(2, FullIdentity, "Me", 0x11223344u, 3)));
	runPosted();

	EXPECT_TRUE(client._remotePlayers.empty());
	const std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = _session->manager.GetLocalPeerDescriptor();
	ASSERT_NE(descriptor, nullptr);
	EXPECT_EQ(Testing::str(descriptor->PlayerName), "Me");
	// The mark's team 3 replaces the team 1 that came with the player.
	EXPECT_EQ(descriptor->Team, 3);
}

TEST_F(MpLevelHandlerRemoteActorsTest, OnlyPlayersIdsArePlayers)
{
	ClientLevel& client = start();
	Testing::LogCapture log;
	// 256 is one more than a byte can hold, so this mark is refused as malformed and enters
	// nothing in the table.
	receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark(256, FullIdentity, "Nobody", 1, 0)));
	// 255 stands for the client's own player until the server gives it one: 254 is the last other player.
	receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark(254, FullIdentity, "Last", 1, 0)));
	runPosted();

	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::MarkRemoteActorAsPlayer - Malformed packet"));
	EXPECT_FALSE(client._remotePlayers.contains(256u));
	EXPECT_TRUE(client._remotePlayers.contains(254u));
}

TEST_F(MpLevelHandlerRemoteActorsTest, ASecondCreationForAnIdWarnsOnceAndKeepsTheFirst)
{
	ClientLevel& client = start();
	Testing::LogCapture log;
	createMirror(300, "Weapon/Electro");
	// Arrives while the first creation is still posted and id 300 is not yet in _remoteActors, so
	// a look into that table at arrival would not reveal the duplicate.
	createMirror(300, "Enemy/Turtle");
	runPosted();

	EXPECT_EQ(classOf(listed(300).get()), "ElectroShotMirror");
	EXPECT_EQ(countMessages(log, Haxel::TraceLevel::Warning, "[MP] ServerPacketType::CreateRemoteActor - Actor (300) already exists"), 1u);
	const auto& actors = client.GetActors();
	// The table holds one entry per id in any case, so the level's actors are counted too: a
	// refused mirror must not be left in the level unlisted.
	EXPECT_EQ(std::count_if(actors.begin(), actors.end(), [](const std::shared_ptr<ActorBase>& a) { return RemoteActor::FromActor(a.get()) != nullptr; }), 1);
}

TEST_F(MpLevelHandlerRemoteActorsTest, ABrokenCreationRecordMakesNothing)
{
	const std::string longPath(513, 'a');
	Bytes seventeenLights{17};
	// One count byte and 17 lights of 10 bytes make 171 bytes. The list is complete for its count,
	// so it is the number of lights that gets it refused.
	seventeenLights.resize(1 + 17 * 10, 0);
	// The count promises one light of 10 bytes, but only two bytes follow.
	Bytes cutLight{1, 0, 0};
	const Bytes noLights{0};

	struct Case
	{
		const char* name;
		Server::CreateRemoteActor record;
	};
	// The records keep views of the path and light vectors above, which is why those are named
	// locals that outlive this list.
	std::vector<Case> cases;
	cases.push_back({"a path of 513 bytes", creationRecord(300, Testing::view(longPath), noLights)});
	{
		Server::CreateRemoteActor record = creationRecord(300, "Enemy/Turtle", noLights);
		record.BlendingMode = 5;
		cases.push_back({"blending mode 5", record});
	}
	cases.push_back({"17 lights", creationRecord(300, "Enemy/Turtle", seventeenLights)});
	cases.push_back({"a light cut by the end", creationRecord(300, "Enemy/Turtle", cutLight)});
	cases.push_back({"a path out of the content", creationRecord(300, "../../secret", noLights)});
	cases.push_back({"an absolute path", creationRecord(300, "/etc/passwd", noLights)});

	ClientLevel& client = start();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// A new capture for each case, so a warning from an earlier one cannot satisfy this check.
		Testing::LogCapture log;
		receive(client, ServerPacketType::CreateRemoteActor, payloadOf(c.record));
		runPosted();
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::CreateRemoteActor - Malformed packet"));
		// Nothing may be listed after any case, which also lets all of them share one level and
		// the id 300.
		EXPECT_TRUE(client._remoteActors.empty());
	}
}

TEST_F(MpLevelHandlerRemoteActorsTest, AnActorMadeFromTheServersEventIsListedWhereItsTileIs)
{
	ClientLevel& client = start();
	Testing::LogCapture log;
	Server::CreateMirroredActor packet;
	packet.ActorId = 400;
	packet.EventType = std::uint32_t(Zelk2::EventType::Spring);
	packet.TileX = 3;
	packet.TileY = 1;
	packet.Depth = 250;
	receive(client, ServerPacketType::CreateMirroredActor, payloadOf(packet));
	// The same id with another event: the first must stay, so the actor is still a Spring below
	// and the second packet leaves a warning.
	packet.EventType = std::uint32_t(Zelk2::EventType::CarrotCollectible);
	receive(client, ServerPacketType::CreateMirroredActor, payloadOf(packet));
	runPosted();

	const std::shared_ptr<ActorBase> actor = listed(400);
	ASSERT_NE(actor, nullptr);
	EXPECT_EQ(actor->_eventType, Zelk2::EventType::Spring);
	// The actor is activated at the middle of its tile: 3 * 32 + 16 = 112 across and 1 * 32 + 16 =
	// 48 down, with the depth as Z.
	EXPECT_EQ(actor->_activationPos.X, 3 * 32 + 16);
	EXPECT_EQ(actor->_activationPos.Y, 1 * 32 + 16);
	EXPECT_EQ(actor->_activationPos.Z, 250);
	EXPECT_TRUE(inLevel(actor.get()));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::CreateMirroredActor - Actor (400) already exists"));

	// An event that makes no actor lists nothing.
	packet.ActorId = 401;
	packet.EventType = 0xFFFF;
	receive(client, ServerPacketType::CreateMirroredActor, payloadOf(packet));
	runPosted();
	EXPECT_EQ(listed(401), nullptr);

	// The depth is a render layer: one beyond 16 bits is no actor's.
	for (const std::int32_t depth : {-1, 65536, std::numeric_limits<std::int32_t>::min()}) {
		// The values lie just below and just above the range 0 to 65535, with the lowest 32-bit
		// number as the extreme. Id 402 can be used each time because none of them lists an actor.
		SCOPED_TRACE(depth);
		Testing::LogCapture malformed;
		packet.ActorId = 402;
		packet.EventType = std::uint32_t(Zelk2::EventType::Spring);
		packet.Depth = depth;
		receive(client, ServerPacketType::CreateMirroredActor, payloadOf(packet));
		runPosted();
		EXPECT_TRUE(malformed.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::CreateMirroredActor - Malformed packet"));
		EXPECT_EQ(listed(402), nullptr);
	}
}

TEST_F(MpLevelHandlerRemoteActorsTest, DestroyingAnIdRemovesItsMirrorAndItsPlayer)
{
	ClientLevel& client = start();
	receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark(3, FullIdentity, "Ann", 1, 0)));
	createMirror(3, "Interactive/PlayerZelk");
	runPosted();
	// This shared pointer keeps the actor alive once the table and the level have let go of it, so
	// its state can still be read.
	const std::shared_ptr<ActorBase> mirror = listed(3);
	ASSERT_NE(mirror, nullptr);

	Testing::LogCapture log;
	Server::ActorOnly destroy;
	destroy.ActorId = 3;
	receive(client, ServerPacketType::DestroyRemoteActor, payloadOf(destroy));
	// An id the client does not know must do no more than leave a warning.
	destroy.ActorId = 999;
	receive(client, ServerPacketType::DestroyRemoteActor, payloadOf(destroy));
	runPosted();

	EXPECT_EQ(listed(3), nullptr);
	EXPECT_FALSE(client._remotePlayers.contains(3u));
	EXPECT_TRUE(mirror->GetState(Zelk2::Actors::ActorState::Destroyed));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::DestroyRemoteActor - actorId: 999 - Actor not found"));
	// The packet marks the actor as destroyed and unlists it; the level's own list drops it in the
	// next frame.
	_session->run->runFrames(1);
	EXPECT_FALSE(inLevel(mirror.get()));
}

TEST_F(MpLevelHandlerRemoteActorsTest, DestroyingTheOwnIdRemovesTheOwnPlayerAndItsView)
{
	ClientLevel& client = start();
	receive(client, ServerPacketType::CreateControllablePlayer, MultiplayerTesting::controllablePlayerPayload(2, 1, 5, 0x03, 1, 64, 32));
	runPosted();
	ASSERT_EQ(client._players.size(), 1u);
	// A raw pointer, so it is read below before any frame runs, as a frame is when the level drops
	// its destroyed actors.
	Zelk2::Actors::Player* own = client._players[0];

	Testing::LogCapture log;
	Server::ActorOnly destroy;
	destroy.ActorId = 2;
	receive(client, ServerPacketType::DestroyRemoteActor, payloadOf(destroy));
	runPosted();

	EXPECT_TRUE(client._players.empty());
	EXPECT_TRUE(client._viewports.empty());
	EXPECT_TRUE(own->GetState(Zelk2::Actors::ActorState::Destroyed));
	// The id outlasts the player: the client still knows itself as 2 after its player is gone.
	EXPECT_EQ(client._localActorId.load(), 2u);
	EXPECT_FALSE(log.contains(Haxel::TraceLevel::Warning, "Actor not found"));
}

TEST_F(MpLevelHandlerRemoteActorsTest, NewMetadataReachesAListedMirrorFromASafePathOnly)
{
	ClientLevel& client = start();
	createMirror(300, "Enemy/Turtle");
	runPosted();
	// Stays valid to the end of the test because the mirror remains listed; new metadata is given
	// to the same actor and makes no new one.
	RemoteActor* mirror = RemoteActor::FromActor(listed(300).get());
	ASSERT_NE(mirror, nullptr);

	Testing::LogCapture log;
	Server::ChangeRemoteActorMetadata change;
	change.ActorId = 300;
	// A path that climbs out of the content is refused here just as in a creation record.
	change.MetadataPath = Haxel::Containers::StringView("../Weapon/Blaster");
	receive(client, ServerPacketType::ChangeRemoteActorMetadata, payloadOf(change));
	runPosted();
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::ChangeRemoteActorMetadata - Malformed packet"));

	change.MetadataPath = Haxel::Containers::StringView("Weapon/Blaster");
	receive(client, ServerPacketType::ChangeRemoteActorMetadata, payloadOf(change));
	// No mirror has this id, and a change of metadata must not make one.
	change.ActorId = 301;
	receive(client, ServerPacketType::ChangeRemoteActorMetadata, payloadOf(change));
	runPosted();
	ASSERT_NE(mirror->_metadata, nullptr);
	EXPECT_EQ(Testing::str(mirror->_metadata->Path), "Weapon/Blaster");
	EXPECT_EQ(listed(301), nullptr);
}
