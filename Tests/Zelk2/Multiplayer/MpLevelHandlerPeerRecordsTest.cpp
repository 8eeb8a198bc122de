// A peer's authentication on a server level, on the test transport: its state, the console line and
// the webhook's arrival, the notice to every other peer, the asset list it is sent; and the records a
// joining client receives byte for byte: the asset list, `LoadLevel` with its flags, the carry-over,
// an actor's creation record with its angle, scales and drawing mode, and the light list.

#include "Fixtures/NullRootController.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RHI/DrawFlags.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServicePause.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/UI/InGameConsole.h>

#include <Support/LocalHttpServer.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using MultiplayerTesting::FakeClock;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Spelled as a number, so these tests also pin the packet type's value on the wire.
	constexpr std::uint8_t AuthType = 10;

	/** The level with its records' inputs in the test's hands. */
	class TestLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		void setLevel(const char* name, bool reforged, std::uint8_t levelState)
		{
			_levelFileName = name;
			_isReforged = reforged;
			_levelState = levelState;
		}
		void addAsset(Zelk2::Multiplayer::AssetType type, const char* name)
		{
			_requiredAssets.push_back(RequiredAsset{type, 0, name, "", 0});
		}
	};

	/** An actor whose lights and collectible answer the test chooses. */
	class ProbeActor : public Zelk2::Actors::ActorBase
	{
	public:
		void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<Zelk2::Actors::LightEmitter>& lights) override
		{
			for (const Zelk2::Actors::LightEmitter& light : emitted) {
				lights.push_back(light);
			}
		}
		bool IsCollectible() override
		{
			return collectible;
		}

		std::vector<Zelk2::Actors::LightEmitter> emitted;
		bool collectible = false;
	};

	/** A root controller that keeps what the level posts until the test runs it, as the next frame would. */
	class QueueingRoot : public MultiplayerTesting::NullRootController
	{
	public:
		// The owner is dropped unchecked, so a callback would run even when its owner is gone; a
		// test must call runPending while the level still lives.
		void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override
		{
			static_cast<void>(owner);
			pending.push_back(std::move(callback));
		}
		void runPending()
		{
			// The queue is moved out first, so a callback that posts another one adds it to
			// pending for the next run and does not disturb the loop.
			std::vector<Haxel::Containers::Function<void()>> taken = std::move(pending);
			pending.clear();
			for (auto& callback : taken) {
				callback();
			}
		}

		std::vector<Haxel::Containers::Function<void()>> pending;
	};

	Bytes bytesOf(const Haxel::IO::MemoryStream& stream)
	{
		return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
	}

	Bytes textBytes(const std::string& text)
	{
		// A single length byte is right only below 128, since the variable-length form of a
		// greater length needs a second byte. "Ice" gives 3 and its three letters.
		Bytes bytes{std::uint8_t(text.size())};
		bytes.insert(bytes.end(), text.begin(), text.end());
		return bytes;
	}

	Bytes operator+(Bytes a, const Bytes& b)
	{
		a.insert(a.end(), b.begin(), b.end());
		return a;
	}

	class MpLevelHandlerPeerRecordsTest : public ::testing::Test
	{
	protected:
		// The level goes first, as it was given the manager's address, and the manager is disposed
		// of while the transport and the handler still exist. After the webhook tests this is its
		// second Dispose. The pause function is global and would otherwise stay in place for later
		// tests.
		void TearDown() override
		{
			_level.reset();
			_manager.Dispose();
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
		}

		// Has to run before a test touches _level, which is null until then. webhookEvents is a
		// bit mask, and the 8 players are the limit shown in the webhook's "(1/8)".
		void startServer(const std::string& webhookUrl = "", std::uint32_t webhookEvents = 0)
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.MaxPlayerCount = 8;
			configuration.WebhookUrl = Testing::view(webhookUrl);
			configuration.WebhookEvents = webhookEvents;
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_level = Zelk2::IScreenHandler::Create<TestLevel>(&_root, &_manager);
		}
		// Connects a peer through the test transport and then writes its descriptor directly,
		// which puts it in any state without the real handshake. The peer comes back through the
		// reference, the descriptor as the result.
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer, const char* name, std::uint32_t state, bool authenticated)
		{
			peer = _transport.makeEnetPeer();
			EXPECT_TRUE(_transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = _manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = name;
				descriptor->IsAuthenticated = authenticated;
				descriptor->LevelState = state;
			}
			return descriptor;
		}
		// Hands the packet straight to the level with an empty payload; its replies are then read
		// from _transport and its console line from _root.
		bool authenticate(const Peer& peer)
		{
			return _level->OnPacketReceived(peer, AuthType, {});
		}

		FakeClock _clock;
		QueueingRoot _root;
		RecordingHandler _handler;
		NetworkManager _manager;
		RecordingTransport _transport{_manager};
		std::shared_ptr<TestLevel> _level;
	};
}

TEST_F(MpLevelHandlerPeerRecordsTest, APeerWithoutADescriptorIsOnlySentTheAssetList)
{
	startServer();
	_level->addAsset(Zelk2::Multiplayer::AssetType::Level, "tests/arena");
	Peer other;
	// This playing peer would get a notice if the stranger's arrival were announced; the total of
	// one sent packet shows that it was not.
	joinPeer(other, "Other", PeerDescriptor::PlayerSpawned, true);
	// Known to the transport, but the manager keeps no descriptor for it.
	const Peer stranger = _transport.makeEnetPeer();

	EXPECT_TRUE(authenticate(stranger));
	const auto sent = _transport.sent();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].To, stranger);
	EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::ValidateAssets));
	EXPECT_EQ(sent[0].Bytes, (Bytes{1, 1} + textBytes("tests/arena")));
	EXPECT_TRUE(_root.pending.empty());
	EXPECT_EQ(_manager.GetPeerDescriptor(other)->LevelState.load(), std::uint32_t(PeerDescriptor::PlayerSpawned));
}

TEST_F(MpLevelHandlerPeerRecordsTest, EveryOtherConnectedPeerHearsOfTheArrivalWhateverItsState)
{
	startServer();
	Peer fresh;
	Peer playing;
	Peer joining;
	joinPeer(fresh, "Fresh", PeerDescriptor::Connected, false);
	joinPeer(playing, "Playing", PeerDescriptor::PlayerSpawned, true);
	const std::shared_ptr<PeerDescriptor> descriptor = joinPeer(joining, "Rin \f[c:#ff0000]x", PeerDescriptor::Connected, true);
	ASSERT_NE(descriptor, nullptr);
	Zelk2::UI::InGameConsole::ClearHistory();

	EXPECT_TRUE(authenticate(joining));
	EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
	Bytes notice{1};
	// The notice built below spells the number as one byte, which matches the variable-length form
	// only below 128.
	ASSERT_LT(descriptor->ConnectionNumber, 128u);
	notice.push_back(std::uint8_t(descriptor->ConnectionNumber));
	notice = notice + textBytes("Rin \f[c:#ff0000]x");
	for (const Peer& other : {fresh, playing}) {
		const auto sent = _transport.sentTo(other);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::PlayerNotice));
		EXPECT_EQ(sent[0].Bytes, notice);
	}
	const auto own = _transport.sentTo(joining);
	// One packet also means that the arriving peer gets no notice about itself.
	ASSERT_EQ(own.size(), 1u);
	// A level without required assets lists none: a single 0 byte.
	EXPECT_EQ(own[0].Type, std::uint8_t(ServerPacketType::ValidateAssets));
	EXPECT_EQ(own[0].Bytes, Bytes{0});

	// The console line waits for the main thread.
	EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistorySize(), 0u);
	_root.runPending();
	const auto history = Zelk2::UI::InGameConsole::GetHistory();
	ASSERT_EQ(history.size(), 1u);
	EXPECT_EQ(history[0].Level, Zelk2::UI::MessageLevel::Info);
	// The name's own tags are taken out: only the line's colour remains.
	EXPECT_EQ(Testing::str(history[0].Text.GetText()), "\f[c:#d0705d]Rin x\f[/c] connected");
	Zelk2::UI::InGameConsole::ClearHistory();
}

TEST_F(MpLevelHandlerPeerRecordsTest, TheWebhookHearsOfAnArrivalWithTheCountOnlyWhenItsEventIsOn)
{
	Testing::LocalHttpServer service([](const Testing::LocalHttpServer::Request&) { return Testing::LocalHttpServer::Reply(); });
	ASSERT_TRUE(service.ok());
	// Yields instead of sleeping, so the service's pauses cost hardly any time.
	Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t) { std::this_thread::yield(); });
	constexpr std::uint32_t PlayerConnected = 2;
	startServer(service.url("/hook"), PlayerConnected);
	Peer joining;
	joinPeer(joining, "Bad_Guy*", PeerDescriptor::Connected, true);
	EXPECT_TRUE(authenticate(joining));
	// Only the arrival's event is on: the manager's own events of the server's life stay unsent.
	_manager.Dispose();

	std::string posted;
	// The bodies are joined, so it does not matter how the posts are spread over requests. Nothing
	// waits here: the test relies on Dispose having delivered what was queued.
	for (const Testing::LocalHttpServer::Request& request : service.requests()) {
		posted += request.Body;
	}
	// Markdown marks in the name are escaped with a backslash, which JSON doubles, so each mark
	// has two backslashes before it in the body. The count is one connected player of at most 8.
	const std::string text = "{\"description\":\"\xF0\x9F\x93\xA5\xE2\x80\x83**Bad\\\\_Guy\\\\*** joined the server (1/8)\"";
	const std::size_t at = posted.find(text);
	ASSERT_NE(at, std::string::npos) << posted;
	EXPECT_NE(posted.find("\"color\":7327639}", at), std::string::npos) << posted;
}

TEST_F(MpLevelHandlerPeerRecordsTest, AnArrivalIsNotPostedWhenItsEventIsOff)
{
	Testing::LocalHttpServer service([](const Testing::LocalHttpServer::Request&) { return Testing::LocalHttpServer::Reply(); });
	ASSERT_TRUE(service.ok());
	Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t) { std::this_thread::yield(); });
	// 4095 sets the twelve low bits and the mask clears bit 1, which leaves 4093: the other events
	// stay on, so requests may well arrive, but none may mention the arrival.
	startServer(service.url("/hook"), 4095 & ~2u);
	Peer joining;
	joinPeer(joining, "Quiet", PeerDescriptor::Connected, true);
	EXPECT_TRUE(authenticate(joining));
	_manager.Dispose();
	for (const Testing::LocalHttpServer::Request& request : service.requests()) {
		EXPECT_EQ(request.Body.find("joined the server"), std::string::npos) << request.Body;
	}
}

TEST_F(MpLevelHandlerPeerRecordsTest, TheAssetListNamesEachAssetWithItsTypeInListOrder)
{
	startServer();
	_level->addAsset(Zelk2::Multiplayer::AssetType::Level, "ep/one");
	_level->addAsset(Zelk2::Multiplayer::AssetType::TileSet, "Ice");
	_level->addAsset(Zelk2::Multiplayer::AssetType::Music, "song.it");
	Haxel::IO::MemoryStream stream(0);
	// The byte in front shows that the writer appends to the stream and does not start it over.
	stream.WriteValue<std::uint8_t>(0xEE);
	_level->WriteRequiredAssets(stream);
	// After 0xEE comes the count 3, then type, length and name of each asset: 1, 6, "ep/one"; 2,
	// 3, "Ice"; 3, 7, "song.it".
	EXPECT_EQ(bytesOf(stream), (Bytes{0xEE, 3, 1} + textBytes("ep/one") + Bytes{2} + textBytes("Ice") + Bytes{3} + textBytes("song.it")));
}

TEST_F(MpLevelHandlerPeerRecordsTest, LoadLevelCarriesTheRulesAndTheLevel)
{
	startServer();
	auto& configuration = _manager.GetServerConfiguration();
	configuration.GameMode = MpGameMode::Battle;
	configuration.AllowLedgeClimb = true;
	configuration.Elimination = false;
	configuration.EnableSpectate = true;
	configuration.InitialPlayerHealth = -5;
	configuration.MaxGameTimeSecs = 600;
	configuration.TotalKills = 10;
	configuration.TotalLaps = 3;
	configuration.TotalTreasureCollected = 100;
	configuration.AllowedPlayerTypes = 7;
	_level->setLevel("tests/arena", true, 3);
	Haxel::IO::MemoryStream stream(0);
	_level->WriteLoadLevel(stream);
	// 0x0B has three bits set for the three settings that are on: reforged, ledge climb and
	// spectating. After the name, the health is zigzag coded, so -5 becomes 2 * 5 - 1 = 9. The
	// time takes two bytes, low seven bits first: 600 = 4 * 128 + 88, written as 88 + 128 = 0xD8
	// and then 4.
	EXPECT_EQ(bytesOf(stream), (Bytes{0x0B, 3, 1, 0} + textBytes("tests/arena") + Bytes{9, 0xD8, 0x04, 10, 3, 100, 7}));
}

TEST_F(MpLevelHandlerPeerRecordsTest, PlayerStackingFollowsTheConfigurationElseCooperationAlone)
{
	startServer();
	struct Case
	{
		MpGameMode Mode;
		bool IsSet;
		bool Value;
		bool Expected;
	};
	const Case cases[] = {
		{MpGameMode::Cooperation, false, false, true},
		{MpGameMode::Battle, false, false, false},
		{MpGameMode::Race, false, false, false},
		{MpGameMode::Cooperation, true, false, false},
		{MpGameMode::Battle, true, true, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(std::uint32_t(c.Mode)) + (c.IsSet ? (c.Value ? " on" : " off") : " unset"));
		auto& configuration = _manager.GetServerConfiguration();
		configuration.GameMode = c.Mode;
		configuration.AllowLedgeClimb = false;
		configuration.EnableSpectate = false;
		// All rows share one configuration, so a value set by an earlier row has to be cleared.
		configuration.PlayerStacking = {};
		if (c.IsSet) {
			configuration.PlayerStacking.Set(c.Value);
		}
		Haxel::IO::MemoryStream stream(0);
		_level->WriteLoadLevel(stream);
		ASSERT_GT(stream.GetSize(), 0);
		EXPECT_EQ((stream.GetBuffer()[0] & 0x10) != 0, c.Expected);
	}
}

TEST(MpLevelHandlerPeerRecordsEncodingTest, TheCarryOverRecordLeavesOutItsPlayerType)
{
	Zelk2::PlayerCarryOver carryOver;
	carryOver.Type = 2;
	carryOver.CurrentWeapon = 3;
	carryOver.Lives = 2;
	carryOver.FoodEaten = 5;
	carryOver.Score = -1;
	carryOver.Gems[0] = 1;
	carryOver.Gems[3] = 200;
	carryOver.Ammo[0] = 0x0102;
	carryOver.Ammo[9] = 0xFFFF;
	carryOver.WeaponUpgrades[1] = 0x81;
	Haxel::IO::MemoryStream stream(0);
	MpLevelHandler::WritePlayerCarryOver(stream, carryOver);
	// Weapon, lives and food come first. Score and gems are zigzag coded: -1 gives 1, 1 gives 2,
	// and 200 gives 400 = 3 * 128 + 16, written 0x90, 0x03. Ammo is little-endian, so 0x0102
	// starts with 0x02.
	Bytes expected{3, 2, 5, 1, 2, 0, 0, 0x90, 0x03, 0x02, 0x01};
	// Ammo 1 to 8 is zero at two bytes each; ammo 9 and upgrades 0 and 1 follow, then the eight
	// remaining upgrades, 39 bytes in all.
	expected.insert(expected.end(), 16, 0);
	expected = expected + Bytes{0xFF, 0xFF, 0, 0x81};
	expected.insert(expected.end(), 8, 0);
	EXPECT_EQ(bytesOf(stream), expected);
}

TEST(MpLevelHandlerPeerRecordsEncodingTest, AnglesAndScalesTakeTheirSixteenBits)
{
	constexpr float Pi = 3.14159265f;
	const struct
	{
		float Angle;
		std::uint16_t Expected;
	} angles[] = {{0.0f, 0}, {-Pi / 2.0f, 49151}, {Pi, 32767}, {Pi / 2.0f, 16383}, {std::numeric_limits<float>::quiet_NaN(), 0},
		{std::numeric_limits<float>::infinity(), 0}};
	// A full turn maps to 65535 and the fraction is cut: Pi / 2 is 16383.75 and becomes 16383,
	// while -Pi / 2 wraps to three quarters, 49151.25, and becomes 49151. Values that are not
	// finite give 0.
	for (const auto& c : angles) {
		EXPECT_EQ(Zelk2::Multiplayer::ToAngle16(c.Angle), c.Expected) << c.Angle;
	}
	const struct
	{
		float Scale;
		std::uint16_t Expected;
	} scales[] = {{1.0f, 0x3C00}, {70000.0f, 0x7C00}, {std::numeric_limits<float>::infinity(), 0x7C00}, {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
		{-2.0f, 0xC000}, {0.5f, 0x3800}};
	// These are IEEE half floats, whose largest finite value is 65504, so 70000 becomes infinity,
	// 0x7C00. -2 is the sign bit 0x8000 plus 0x4000.
	for (const auto& c : scales) {
		EXPECT_EQ(Zelk2::Multiplayer::ToHalf(c.Scale), c.Expected) << c.Scale;
	}
}

TEST_F(MpLevelHandlerPeerRecordsTest, AnActorsCreationRecordCarriesItsLookAndItsFirstSixteenLights)
{
	startServer();
	auto actor = std::make_shared<ProbeActor>();
	actor->_position = Vorn::Vector2f(-10.75f, 64.5f);
	actor->_renderer.SetLayer(520);
	actor->_renderer.SetRotation(-1.5707964f);
	actor->_renderer.SetScale(Vorn::Vector2f(1.0f, 70000.0f));
	actor->_renderer._paused = true;
	actor->_renderer.GetRenderCommand().GetMaterial().SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::One);
	actor->_state = Zelk2::Actors::ActorState(0x05);
	Zelk2::Resources::Metadata metadata;
	metadata.Path = "Weapon/Electro";
	// The actor keeps plain addresses of this and the two animation entries below, so they must
	// live until the records are written.
	actor->_metadata = &metadata;
	Zelk2::Resources::AnimationEntry animation;
	animation.State = 5;
	Zelk2::Resources::AnimationEntry transition;
	transition.State = 300;
	actor->_animation = &animation;
	actor->_transition = &transition;
	for (std::int32_t i = 0; i < 20; i++) {
		actor->emitted.push_back(Zelk2::Actors::LightEmitter{Vorn::Vector2f(-10.75f + float(i), 64.5f), 1.0f, 0.0f, 10.0f, 20.0f, 0.0f});
	}

	Haxel::IO::MemoryStream stream(0);
	_level->WriteRemoteActorCreation(stream, 300, actor.get());
	// Id 300 is 0xAC, 0x02. Position and layer are zigzag coded: x is cut to -10 and gives 19, y
	// gives 128 and layer 520 gives 1040. State 5 loses bit 2 and becomes 1. After the path comes
	// 300, the transition's state in place of the animation's 5, then the angle 49151 low byte
	// first, the scales 1 and infinity, and, as the last byte, drawing mode 3.
	const Bytes record = bytesOf(stream);
	// Visible and paused; the state keeps bit 2 only for a collectible.
	Bytes head = Bytes{0xAC, 0x02, 0x0C, 19, 0x80, 0x01, 0x90, 0x08, 0x01} + textBytes("Weapon/Electro") + Bytes{0xAC, 0x02, 0xFF, 0xBF, 0x00, 0x3C, 0x00, 0x7C, 0, 3};
	ASSERT_GE(record.size(), head.size() + 1);
	EXPECT_EQ(Bytes(record.begin(), record.begin() + std::ptrdiff_t(head.size())), head);
	ASSERT_EQ(record.size(), head.size() + 1 + 16 * 10);
	EXPECT_EQ(record[head.size()], 16);
	// Sixteen of twenty, evenly spaced: each record's x offset names its light.
	const int taken[] = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18};
	// Pick i is i * 20 / 16 rounded down: 4 gives 5 and 15 gives 18, so lights 4, 9, 14 and 19 are
	// left out.
	for (std::size_t i = 0; i < 16; i++) {
		const std::uint8_t* light = record.data() + head.size() + 1 + 10 * i;
		EXPECT_EQ(std::int16_t(light[0] | (light[1] << 8)), taken[i]) << i;
		EXPECT_EQ(Bytes(light + 2, light + 10), (Bytes{0, 0, 255, 0, 10, 0, 20, 0})) << i;
	}

	actor->collectible = true;
	actor->_renderer.SetVisitEnabled(false);
	actor->emitted.clear();
	Haxel::IO::MemoryStream again(0);
	_level->WriteRemoteActorCreation(again, 300, actor.get());
	const Bytes second = bytesOf(again);
	// Hiding the actor turns 0x0C into 0x08, so 0x04 marks a visible actor and 0x08 a paused one.
	EXPECT_EQ(second[2], 0x08);
	// Index 8 comes after two id bytes, the flags, one byte of x, two of y and two of the layer.
	EXPECT_EQ(second[8], 0x05);
	EXPECT_EQ(second.back(), 0);
}

TEST_F(MpLevelHandlerPeerRecordsTest, DrawingModesComeFromTheBlendingFactors)
{
	startServer();
	namespace Factor = Vorn::RHI::BlendFactor;
	const struct
	{
		std::uint32_t Source;
		std::uint32_t Destination;
		std::uint8_t Mode;
	} cases[] = {{Factor::One, Factor::Zero, 0}, {Factor::SrcAlpha, Factor::OneMinusSrcAlpha, 1}, {Factor::One, Factor::OneMinusSrcAlpha, 2},
		{Factor::SrcAlpha, Factor::One, 3}, {Factor::DstColor, Factor::Zero, 4}, {Factor::Zero, Factor::One, 1}};
	// The last pair, Zero with One, matches none of the others and falls back to mode 1, that of
	// ordinary alpha blending.
	for (const auto& c : cases) {
		ProbeActor actor;
		actor._renderer.GetRenderCommand().GetMaterial().SetBlendingFactors(c.Source, c.Destination);
		Haxel::IO::MemoryStream stream(0);
		_level->WriteRemoteActorCreation(stream, 1, &actor);
		// The mode comes just before the light list, here empty.
		const Bytes record = bytesOf(stream);
		ASSERT_GE(record.size(), 2u);
		EXPECT_EQ(record[record.size() - 2], c.Mode) << c.Source << " " << c.Destination;
	}
}

TEST(MpLevelHandlerPeerRecordsEncodingTest, ALightIsClampedAndCarriesItsExtentOnlyWhenItHasOne)
{
	const Zelk2::Actors::LightEmitter lights[] = {
		{Vorn::Vector2f(100000.0f, -100000.0f), 2.0f, -1.0f, 40000.0f, 70000.0f, 70000.0f},
		{Vorn::Vector2f(1.9f, -1.9f), 0.5f, 0.25f, 3.7f, 8.2f, 12.9f},
		{Vorn::Vector2f(0.0f, 0.0f), 1.0f, 1.0f, 5.0f, 6.0f, -3.0f},
	};
	Haxel::IO::MemoryStream stream(0);
	// These four bytes are missing from the expected result: WriteLightEmitters starts the stream
	// over, unlike WriteRequiredAssets.
	stream.WriteValue<std::uint32_t>(0xDEADBEEF);
	MpLevelHandler::WriteLightEmitters(stream, Vorn::Vector2f(0.0f, 0.0f), lights, 3);
	// Offsets clamp to 32767 and -32768, the next two values to 255 and 0, and fractions are cut:
	// 0.5 * 255 = 127.5 gives 127. A positive extent sets the top bit of the fourth value and adds
	// two bytes: 40000 clamps to 32767 and becomes 0xFFFF with the bit, 3.7 becomes 0x8003. The
	// extent -3 is left out and its bit stays clear, so that light takes 10 bytes and the others
	// 12.
	EXPECT_EQ(bytesOf(stream), (Bytes{3, 0xFF, 0x7F, 0x00, 0x80, 255, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 127, 63, 0x03, 0x80, 8, 0, 12, 0, 0,
		0, 0, 0, 255, 255, 5, 0, 6, 0}));
}
