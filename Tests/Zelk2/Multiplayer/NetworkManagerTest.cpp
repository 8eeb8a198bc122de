// The network manager on 127.0.0.1: descriptors of connected peers, IP bans, kept progressions and
// their window (on the clock seam), the server's identity, the refresh of its configuration, the
// webhook events it composes, and the local session without transport.

#include "../PreferencesTestSupport.h"
#include "Fixtures/EnetBot.h"
#include "Fixtures/LoopbackPort.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/ServerConfigurationWriter.h"
#include "Fixtures/TransportListing.h"

#include <Vorn/Base/Clock.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServicePause.h>
#include <Zelk2/Multiplayer/WebhookClient.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <Support/LocalHttpServer.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>

using Haxel::Containers::StringView;
using MultiplayerTesting::EnetBot;
using MultiplayerTesting::HandlerEvent;
using MultiplayerTesting::RecordingHandler;
using Testing::str;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	// Atomic because the tests move the clock from their own thread while the manager's thread may
	// read it. The value is shared by the whole program and not reset between tests, so a test may
	// rely on differences of time but not on an absolute tick.
	std::atomic<std::uint64_t> clockTicks{1'000'000'000'000};

	std::uint64_t testClock()
	{
		return clockTicks.load();
	}

	void advanceSeconds(std::uint64_t seconds)
	{
		// The seam counts in nanoseconds: advanceSeconds(200) adds 200,000,000,000 ticks.
		clockTicks += seconds * 1'000'000'000;
	}

	// The fixture drives a real server through bots and learns what happened from the events that
	// `_handler` records. Those events arrive on the manager's thread, so the helpers count them
	// before an action and wait for the count to grow. This works as long as a test lets one bot
	// at a time join or leave.
	class NetworkManagerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Set before a test creates its server, so that all times the manager compares come
			// from the same source.
			Vorn::Clock::SetCounterSource(testClock);
		}

		void TearDown() override
		{
			// The manager goes first, so that its shutdown still runs on the test clock. A test
			// that has already disposed it gets a second call here.
			_manager.Dispose();
			Vorn::Clock::SetCounterSource(nullptr);
		}

		/** A server of `configuration` on a free port. */
		std::uint16_t startServer(ServerConfiguration configuration = makeConfiguration())
		{
			// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
			// that returns a value. The port is asked of the manager since a configuration with
			// ServerPort 0 does not know it beforehand.
			EXPECT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			return _manager.GetBoundPort();
		}

		static ServerConfiguration makeConfiguration()
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			// The webhook test spells this limit out in its expected texts, as in "(1/8)", so the
			// two must change together.
			configuration.MaxPlayerCount = 8;
			configuration.ServerName = "Arena";
			configuration.IsPrivate = true;
			return configuration;
		}

		/** Connects `bot` and gives its descriptor a name, an id and, when asked, a progression. */
		std::shared_ptr<PeerDescriptor> join(EnetBot& bot, std::uint16_t port, const char* name, std::uint8_t idByte, bool hasProgression = true)
		{
			// The events seen so far give the index of the new one: with two earlier connections
			// it waits for three and reads element 2.
			const std::size_t before = _handler.Events(HandlerEvent::Connected).size();
			EXPECT_TRUE(bot.Connect(port));
			EXPECT_TRUE(_handler.WaitFor(HandlerEvent::Connected, before + 1));
			const Peer peer = _handler.Events(HandlerEvent::Connected)[before].EventPeer;
			// The handler is called before the manager has stored the descriptor, so the event
			// alone does not mean that a lookup would find it.
			std::shared_ptr<PeerDescriptor> descriptor = MultiplayerTesting::WaitForDescriptor(_manager, peer);
			EXPECT_NE(descriptor, nullptr);
			// A failed EXPECT does not end the function, so the null case has to be kept away from
			// the writes below.
			if (descriptor != nullptr) {
				descriptor->PlayerName = name;
				// The same byte that idOf() sets, which lets takeKept() find this player again by
				// `idByte`.
				descriptor->UniquePlayerID.Bytes[15] = idByte;
				descriptor->HasProgression = hasProgression;
				// A recognisable value, by which a kept progression is later told from a fresh
				// descriptor.
				descriptor->Points = 7;
			}
			return descriptor;
		}

		/** The bot leaves with `reason` as its data; returns once the manager has let the peer go. */
		void leave(EnetBot& bot, std::uint32_t reason)
		{
			const std::size_t before = _handler.Events(HandlerEvent::Disconnected).size();
			bot.Disconnect(reason);
			// A failure here ends only this helper; the calling test runs on.
			ASSERT_TRUE(_handler.WaitFor(HandlerEvent::Disconnected, before + 1));
			// The manager's own steps follow the handler's call on the same thread.
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
			// The manager has let the peer go when its own count matches the events: after three
			// connections and one departure it must report 2. The deadline uses the steady clock
			// because the test clock stands still unless a test moves it. When it runs out the
			// loop just ends, and the checks of the test decide.
			while (_manager.GetPeerCount() != countRemaining() && std::chrono::steady_clock::now() < deadline) {
				std::this_thread::yield();
			}
		}

		// Equals GetPeerCount() only while the host's own descriptor has no player, as that one is
		// counted without a connection event.
		std::uint32_t countRemaining()
		{
			return std::uint32_t(_handler.Events(HandlerEvent::Connected).size() - _handler.Events(HandlerEvent::Disconnected).size());
		}

		static Vorn::Uuid idOf(std::uint8_t last)
		{
			// The braces zero all bytes, so ids made here differ in the last byte alone.
			Vorn::Uuid id{};
			id.Bytes[15] = last;
			return id;
		}

		/** The progression kept for the player whose id ends in `last`, taken out of the manager. */
		std::shared_ptr<PeerDescriptor> takeKept(std::uint8_t last)
		{
			// Kept progressions are looked up by the text form of the id, not by its bytes. Taking
			// one removes it, so a second call for the same player gives null.
			return _manager.TakeKeptProgression(NetworkManager::FormatUniquePlayerId(idOf(last)));
		}

		// Declared before the manager, which is given a pointer to it: members are destroyed in
		// reverse order, so the handler outlives the manager.
		RecordingHandler _handler;
		NetworkManager _manager;
	};
}

TEST_F(NetworkManagerTest, AnAcceptedPeerGetsADescriptorAndABannedAddressNone)
{
	ServerConfiguration configuration = makeConfiguration();
	const std::uint16_t port = startServer(std::move(configuration));
	EnetBot first;
	EnetBot second;
	// The bots join one after the other, which is why the first recorded event must belong to this
	// one.
	const auto a = join(first, port, "First", 1);
	const auto b = join(second, port, "Second", 2);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(a->RemotePeer, _handler.Events(HandlerEvent::Connected)[0].EventPeer);
	EXPECT_NE(a->ConnectTime.Ticks(), 0u);
	EXPECT_NE(a->ConnectionNumber, b->ConnectionNumber);
	EXPECT_EQ(_manager.GetPeerCount(), 2u);
	// The host's own descriptor is there but counts only once it has a player.
	ASSERT_NE(_manager.GetLocalPeerDescriptor(), nullptr);
	// An empty peer does not stand for the host; its lookup finds nothing even though the local
	// descriptor exists.
	EXPECT_EQ(_manager.GetPeerDescriptor(Peer()), nullptr);
	// No player lives at this address. The count needs a pointer that is not null, here 2 bots + 1
	// host = 3, and it has to be cleared again before anything follows it.
	_manager.GetLocalPeerDescriptor()->Player = reinterpret_cast<Zelk2::Actors::Player*>(0x10);
	EXPECT_EQ(_manager.GetPeerCount(), 3u);
	_manager.GetLocalPeerDescriptor()->Player = nullptr;

	// Written straight into the configuration in force. It applies to connections made from now
	// on: the two bots already there share the address and still count at the end.
	_manager.GetServerConfiguration().BannedIPAddresses.emplace(Haxel::Containers::String("127.0.0.1"), Haxel::Containers::String());
	Testing::LogCapture log;
	EnetBot banned;
	// Connecting succeeds even for a banned address; the refusal comes afterwards, as a disconnect
	// that carries the reason.
	ASSERT_TRUE(banned.Connect(port));
	EXPECT_EQ(banned.WaitForDisconnect(), std::int64_t(Reason::Banned));
	// The peer is turned away before it has a descriptor, hence no name. The text inside the
	// brackets varies, so the line is matched in two pieces.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer kicked \"<unknown>\" ["));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "] (127.0.0.1): Banned by IP address"));
	// The handler never heard of it, and no descriptor was made.
	EXPECT_EQ(_handler.Events(HandlerEvent::Connected).size(), 2u);
	EXPECT_EQ(_manager.GetPeerCount(), 2u);
}

TEST_F(NetworkManagerTest, AProgressionIsKeptForTheWindowUnlessThePlayerWasKicked)
{
	const std::uint16_t port = startServer();
	EnetBot lost;
	EnetBot kicked;
	EnetBot bystander;
	join(lost, port, "Lost", 1);
	join(kicked, port, "Kicked", 2);
	join(bystander, port, "Bystander", 3, false);

	Testing::LogCapture log;
	// Both players joined with a progression, so the reason of the departure is all that decides
	// whether it is kept.
	leave(lost, std::uint32_t(Reason::ConnectionLost));
	leave(kicked, std::uint32_t(Reason::Kicked));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Progression of \"Kicked\" ["));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "] discarded: Kicked by server"));
	EXPECT_EQ(takeKept(2), nullptr);
	const std::shared_ptr<PeerDescriptor> kept = takeKept(1);
	ASSERT_NE(kept, nullptr);
	EXPECT_EQ(kept->Points, 7u);
	// The kept descriptor is detached from the connection it belonged to.
	EXPECT_TRUE(kept->RemotePeer.IsEmpty());
	// Taken once, it is gone.
	EXPECT_EQ(takeKept(1), nullptr);
}

TEST_F(NetworkManagerTest, KeptProgressionsExpireAfterTheWindowAndAtOnceWithNoWindow)
{
	const std::uint16_t port = startServer();
	EnetBot early;
	EnetBot late;
	EnetBot trigger;
	join(early, port, "Early", 1);
	join(late, port, "Late", 2);
	// Joins without a progression, so that its departure sets off the purge but adds nothing to
	// what is kept.
	join(trigger, port, "Trigger", 3, false);
	leave(early, std::uint32_t(Reason::ConnectionLost));
	// leave() has waited for the manager, so the first departure was handled before the clock
	// moves. The window itself stays at its default; the checks below need it to be at least 101 s
	// and shorter than 301 s.
	advanceSeconds(200);
	leave(late, std::uint32_t(Reason::ConnectionLost));
	// 301 s after the first departure, the next departure purges it; the second is 101 s old and stays.
	advanceSeconds(101);
	leave(trigger, std::uint32_t(Reason::DisconnectedByUser));
	EXPECT_EQ(takeKept(1), nullptr);
	EXPECT_NE(takeKept(2), nullptr);

	// With no window nothing is kept, and whatever is kept goes at the next departure.
	EnetBot left;
	EnetBot next;
	join(left, port, "Left", 4);
	join(next, port, "Next", 5);
	leave(left, std::uint32_t(Reason::ConnectionLost));
	// Changed between the two departures: player 4 was still kept under the old window and must be
	// purged, while player 5 must not be kept at all.
	_manager.GetServerConfiguration().ReconnectWindowSecs = 0;
	leave(next, std::uint32_t(Reason::ConnectionLost));
	EXPECT_EQ(takeKept(4), nullptr);
	EXPECT_EQ(takeKept(5), nullptr);
}

TEST_F(NetworkManagerTest, TheServerIdIsTheInstallationsWithThePortAndASecondServerFailsAfterTakingItsConfiguration)
{
	Vorn::Uuid installation;
	for (std::uint8_t i = 0; i < 16; i++) {
		// Sixteen different bytes, 0xA0 to 0xAF, so that a shifted or swapped byte would show.
		installation.Bytes[i] = std::uint8_t(0xA0 + i);
	}
	const Vorn::Uuid saved = Zelk2::PreferencesCache::UniqueServerID;
	Zelk2::PreferencesCache::UniqueServerID = installation;
	ServerConfiguration configuration = makeConfiguration();
	// A definite port is chosen up front because the id is derived from it.
	configuration.ServerPort = MultiplayerTesting::FreeUdpPort();
	const std::uint16_t port = configuration.ServerPort;
	ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
	// A reference into the configuration in force, so it is used only before the second
	// CreateServer() puts another one in place.
	const Vorn::Uuid& id = _manager.GetServerConfiguration().UniqueServerID;
	EXPECT_EQ(std::memcmp(id.Bytes, installation.Bytes, 14), 0);
	// The last two bytes of the installation's id give way to the port, low byte first: port 7777
	// is 0x1E61 and yields 0x61, then 0x1E.
	EXPECT_EQ(id.Bytes[14], std::uint8_t(port & 0xFF));
	EXPECT_EQ(id.Bytes[15], std::uint8_t(port >> 8));
	EXPECT_NE(_manager.GetServerConfiguration().StartUnixTimestamp, 0u);

	ServerConfiguration second = makeConfiguration();
	second.ServerName = "Second";
	// The call fails because a server is already running, yet the new configuration has been taken
	// over by then, as the name shows.
	EXPECT_FALSE(_manager.CreateServer(&_handler, std::move(second)));
	EXPECT_EQ(str(_manager.GetServerConfiguration().ServerName), "Second");
	Zelk2::PreferencesCache::UniqueServerID = saved;
}

TEST_F(NetworkManagerTest, ARefreshReadsTheFileAgainAndKicksWhoIsBannedNow)
{
	PreferencesTesting::PreferencesFolder preferences;
	const std::string path = preferences.file("server.json");
	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(path, "{\"ServerName\": \"Before\", \"IsPrivate\": true}"));
	ServerConfiguration configuration = NetworkManager::LoadServerConfigurationFromFile(Testing::view(path));
	// The file names no port; 0 lets the system pick a free one, which startServer() then reports.
	configuration.ServerPort = 0;
	const std::uint16_t port = startServer(std::move(configuration));
	EnetBot byAddress;
	EnetBot byId;
	EnetBot staying;
	join(byAddress, port, "ByAddress", 1);
	join(byId, port, "ById", 2);
	join(staying, port, "Staying", 3);
	// First a ban of one id; then of the address, which every bot on this machine shares.
	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(path,
		"{\"ServerName\": \"After\", \"WebhookUrl\": \"http://127.0.0.1:1/x\", \"BannedUniquePlayerIDs\": {\"" +
			str(NetworkManager::FormatUniquePlayerId(idOf(2))) + "\": \"cheater\"}}"));
	Testing::LogCapture log;
	_manager.RefreshServerConfiguration();
	EXPECT_EQ(str(_manager.GetServerConfiguration().ServerName), "After");
	EXPECT_NE(_manager.GetWebhookClient(), nullptr);
	// Waiting here makes sure this bot is gone before the address ban, which then concerns the two
	// others.
	EXPECT_EQ(byId.WaitForDisconnect(), std::int64_t(Reason::Banned));
	// Kicks made by a refresh are logged as warnings, unlike the refusal of a new connection, and
	// the name is known because the peer has a descriptor.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Peer kicked \"ById\" ["));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "] (127.0.0.1): Banned by unique player ID"));

	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(path, "{\"WebhookUrl\": \"\", \"BannedIPAddresses\": {\"127.0.0.1\": \"\"}}"));
	_manager.RefreshServerConfiguration();
	EXPECT_EQ(_manager.GetWebhookClient(), nullptr);
	EXPECT_EQ(byAddress.WaitForDisconnect(), std::int64_t(Reason::Banned));
	EXPECT_EQ(staying.WaitForDisconnect(), std::int64_t(Reason::Banned));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "): Banned by IP address"));
	// Banned peers do not keep their progress.
	EXPECT_EQ(takeKept(1), nullptr);
}

TEST_F(NetworkManagerTest, ARefreshNeverChangesTheConfigurationUnderTheNetworkThread)
{
	PreferencesTesting::PreferencesFolder preferences;
	const std::string path = preferences.file("server.json");
	// The owner adds one ban after another, refreshing each time, while connections arrive.
	auto banning = [](std::int32_t count) {
		std::string json = "{\"ServerName\": \"Bans " + std::to_string(count) + "\", \"BannedIPAddresses\": {";
		for (std::int32_t i = 0; i < count; i++) {
			json += (i > 0 ? ", " : "") + std::string("\"127.0.1.") + std::to_string(i + 1) + "\": \"\"";
		}
		return json + "}}";
	};
	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(path, banning(1)));
	ServerConfiguration configuration = NetworkManager::LoadServerConfigurationFromFile(Testing::view(path));
	configuration.ServerPort = 0;
	configuration.IsPrivate = true;
	startServer(std::move(configuration));
	// Connections are refused by the handler, so that no descriptor or lock ties the two threads together.
	_handler.SetOnConnected([](const Peer&, std::uint32_t) { return Zelk2::Multiplayer::ConnectionResult(Reason::ServerIsFull); });

	std::atomic<bool> refreshing{true};
	std::atomic<std::int32_t> arrivals{0};
	// What the network thread does for a connection: the ban list of the configuration in force is read.
	std::thread network([&] {
		// The second condition guarantees at least one arrival even if all refreshes are over
		// before this thread gets to run. Relaxed order is enough for a flag and a counter that
		// publish no other data, and it adds no ordering between the threads that could hide a
		// race on the configuration.
		while (refreshing.load(std::memory_order_relaxed) || arrivals.load(std::memory_order_relaxed) == 0) {
			static_cast<void>(_manager.OnPeerConnected(Peer::FromWebSocket(1), 0));
			arrivals.fetch_add(1, std::memory_order_relaxed);
		}
	});
	constexpr std::int32_t Refreshes = 40;
	// Starts at 2 because the server was created with the first ban; the last file holds 40, which
	// is the number expected at the end.
	for (std::int32_t i = 2; i <= Refreshes; i++) {
		ASSERT_TRUE(Testing::WriteFile(path, banning(i)));
		_manager.RefreshServerConfiguration();
	}
	refreshing.store(false, std::memory_order_relaxed);
	// Joining orders everything the thread did before the checks below, so they can read without
	// further care.
	network.join();

	EXPECT_GT(arrivals.load(), 0);
	EXPECT_EQ(str(_manager.GetServerConfiguration().ServerName), "Bans " + std::to_string(Refreshes));
	EXPECT_EQ(_manager.GetServerConfiguration().BannedIPAddresses.size(), std::size_t(Refreshes));
}

TEST_F(NetworkManagerTest, ASnapshotKeepsTheRecordItHadWhileARefreshPutsANewOneInForce)
{
	PreferencesTesting::PreferencesFolder preferences;
	const std::string path = preferences.file("server.json");
	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(path, "{\"ServerName\": \"Old\", \"BannedIPAddresses\": {\"127.0.1.1\": \"\"}}"));
	ServerConfiguration configuration = NetworkManager::LoadServerConfigurationFromFile(Testing::view(path));
	configuration.ServerPort = 0;
	startServer(std::move(configuration));
	// Set in the running game and absent from the file, to show that a refresh starts from the
	// values in force and not from the defaults.
	_manager.GetServerConfiguration().MaxPlayerCount = 5;

	// Holding the pointer keeps the old record alive and unchanged after the refresh has replaced
	// it.
	const std::shared_ptr<const ServerConfiguration> before = _manager.GetServerConfigurationSnapshot();
	ASSERT_TRUE(Testing::WriteFile(path, "{\"ServerName\": \"New\", \"BannedIPAddresses\": {\"127.0.1.2\": \"\"}}"));
	_manager.RefreshServerConfiguration();
	EXPECT_EQ(str(before->ServerName), "Old");
	EXPECT_EQ(before->BannedIPAddresses.size(), 1u);
	const std::shared_ptr<const ServerConfiguration> after = _manager.GetServerConfigurationSnapshot();
	// Addresses are compared: the snapshot is the very record in force, not a copy of it.
	EXPECT_EQ(&*after, &_manager.GetServerConfiguration());
	EXPECT_EQ(str(after->ServerName), "New");
	// What the file leaves out stays as it was, a change made in the running game included; bans are only added.
	EXPECT_EQ(after->MaxPlayerCount, 5u);
	EXPECT_EQ(after->BannedIPAddresses.size(), 2u);
	EXPECT_EQ(after->UniqueServerID, before->UniqueServerID);
}

TEST_F(NetworkManagerTest, TheWebhookHearsOfTheServerAndOfEveryDepartureWithItsCount)
{
	Testing::LocalHttpServer service([](const Testing::LocalHttpServer::Request&) { return Testing::LocalHttpServer::Reply(); });
	ASSERT_TRUE(service.ok());
	// The delivery's pauses between posts pass at once.
	Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t) { std::this_thread::yield(); });
	ServerConfiguration configuration = makeConfiguration();
	configuration.WebhookUrl = Testing::view(service.url("/hook"));
	configuration.WebhookEvents = 4095;
	// The asterisks tell the fields apart: descriptions escape them, while the username and the
	// footer carry the name as it is.
	configuration.ServerName = "Arena *One*";
	configuration.ReforgedGameplay = true;
	const std::uint16_t port = startServer(std::move(configuration));
	ASSERT_NE(_manager.GetWebhookClient(), nullptr);

	// Listed in the order in which the players leave, since the search below moves forward only.
	// The doubled escapes are the C++ form of the JSON text \\_, which a reader of the JSON sees
	// as \_ in front of the underscore.
	const struct
	{
		Reason reason;
		const char* text;
		std::uint32_t color;
	} cases[] = {
		{Reason::Kicked, "\xF0\x9F\x91\xA2\xE2\x80\x83**Bad\\\\_Guy** was kicked from the server (1/8)", 15895426},
		{Reason::Banned, "\xE2\x9B\x94\xE2\x80\x83**Bad\\\\_Guy** was banned from the server (1/8)", 15895426},
		{Reason::CheatingDetected, "\xF0\x9F\x9A\xA8\xE2\x80\x83**Bad\\\\_Guy** was kicked (cheating detected) (1/8)", 15895426},
		{Reason::Idle, "\xF0\x9F\x92\xA4\xE2\x80\x83**Bad\\\\_Guy** was kicked (inactivity) (1/8)", 11056318},
		{Reason::ConnectionLost, "\xF0\x9F\x93\xA4\xE2\x80\x83**Bad\\\\_Guy** left the server (1/8)", 11056318},
	};
	EnetBot stays;
	// Stays throughout, so each departure reports one remaining player: the count in "(1/8)" no
	// longer includes the one who left.
	join(stays, port, "Stays", 9);
	for (const auto& c : cases) {
		EnetBot bot;
		join(bot, port, "Bad_Guy", 1);
		leave(bot, std::uint32_t(c.reason));
	}
	// A player who never told its name leaves without an event.
	EnetBot nameless;
	join(nameless, port, "", 2);
	leave(nameless, std::uint32_t(Reason::ConnectionLost));
	// Disposing posts the stop and delivers what is queued.
	_manager.Dispose();
	Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);

	std::string posted;
	for (const Testing::LocalHttpServer::Request& request : service.requests()) {
		// rfind with position 0 tests for a prefix. Every post must open with the same envelope,
		// however the events are spread over the posts; the bodies are then joined so that the
		// search need not know that spread.
		EXPECT_EQ(request.Body.rfind("{\"username\":\"Arena *One*\",\"allowed_mentions\":{\"parse\":[]},\"embeds\":[", 0), 0u) << request.Body;
		posted += request.Body;
	}
	std::size_t at = posted.find("{\"description\":\"\xF0\x9F\x9F\xA2\xE2\x80\x83**Arena \\\\*One\\\\*** is now online and accepting players\","
		"\"fields\":[{\"name\":\"Game Mode\",\"value\":\"Cooperation\",\"inline\":true},{\"name\":\"Gameplay\",\"value\":\"Reforged\",\"inline\":true},"
		"{\"name\":\"Max Players\",\"value\":\"8\",\"inline\":true}],\"footer\":{\"text\":\"Arena *One*\"},\"timestamp\":\"");
	EXPECT_NE(at, std::string::npos) << posted;
	EXPECT_NE(posted.find("\"color\":7327639}", at), std::string::npos) << posted;
	for (const auto& c : cases) {
		SCOPED_TRACE(std::uint32_t(c.reason));
		// Starting from the previous match demands the order of events as well as their presence.
		const std::size_t found = posted.find("{\"description\":\"" + std::string(c.text) + "\"", at);
		ASSERT_NE(found, std::string::npos) << posted;
		at = found;
		// The search for the closing brace starts at the timestamp because the footer object
		// before it has a brace of its own.
		const std::size_t end = posted.find('}', posted.find("\"timestamp\"", at));
		// The colour is the last field. `"color":` takes 8 characters, so for the 8 digits of
		// 15895426 the piece starts 16 before the brace and is 17 long, brace included.
		EXPECT_EQ(posted.substr(end - std::to_string(c.color).size() - 8, std::to_string(c.color).size() + 9), "\"color\":" + std::to_string(c.color) + "}");
	}
	EXPECT_NE(posted.find("\xF0\x9F\x94\xB4\xE2\x80\x83**Arena \\\\*One\\\\*** has been stopped\"", at), std::string::npos) << posted;
	// An empty name between the bold marks would give four asterisks in a row.
	EXPECT_EQ(posted.find("**** left the server"), std::string::npos);
}

TEST_F(NetworkManagerTest, ALocalSessionSendsNothingAndKeysItsLocalPlayers)
{
	ServerConfiguration configuration = makeConfiguration();
	configuration.ServerName = "Couch";
	_manager.CreateLocalSession(&_handler, std::move(configuration));
	EXPECT_EQ(_manager.GetState(), NetworkState::LocalSession);
	EXPECT_EQ(str(_manager.GetServerConfiguration().ServerName), "Couch");
	const std::uint8_t payload[] = {1};
	// Sending and kicking must be harmless without a transport: the calls return and the handler
	// hears of none of them.
	_manager.SendTo(Peer::Local(1), 3, payload);
	_manager.SendToAll(NetworkChannel::Main, 3, payload);
	_manager.SendToFiltered([](const Peer&) { return true; }, NetworkChannel::Main, 3, payload);
	_manager.Kick(Peer::Local(1), Reason::Kicked);
	EXPECT_TRUE(_handler.Events().empty());

	const auto host = _manager.GetOrCreateLocalPeerDescriptor(0);
	// Index 0 is the host itself, so no second descriptor is made for it.
	EXPECT_EQ(host, _manager.GetLocalPeerDescriptor());
	const auto second = _manager.GetOrCreateLocalPeerDescriptor(2);
	EXPECT_NE(second, host);
	// The first call for an index creates the descriptor and later calls return the same one.
	// Indices need not be consecutive: 2 is used without 1.
	EXPECT_EQ(_manager.GetOrCreateLocalPeerDescriptor(2), second);
	EXPECT_EQ(_manager.GetPeerDescriptor(Peer::Local(2)), second);
	// Dispose leaves a local session as it is.
	_manager.Dispose();
	EXPECT_EQ(_manager.GetState(), NetworkState::LocalSession);
}
