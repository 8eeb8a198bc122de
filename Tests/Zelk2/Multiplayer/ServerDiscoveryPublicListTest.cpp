// The public server list against an HTTP server on 127.0.0.1: publish and delist bodies byte for
// byte, the replies that accept and refuse, the download and its entries, every failure line, and
// services that answer too slowly or too much. The server's thread is stepped through the pause seam;
// its LAN sockets point at loopback through the socket seam.

#include "Fixtures/RecordingHandler.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/Base/DateTime.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServerDiscovery.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <Support/LocalHttpServer.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using Haxel::Containers::ArrayView;
using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using MultiplayerTesting::FakeClock;
using MultiplayerTesting::PauseDriver;
using Testing::LocalHttpServer;
using Testing::str;
using Zelk2::Multiplayer::IServerObserver;
using Zelk2::Multiplayer::NetworkAddress;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PublicServerInfo;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerDescription;
using Zelk2::Multiplayer::ServerDiscovery;

namespace
{
	/** 2025-12-18T01:02:03Z. */
	constexpr std::int64_t FixedTime = 1766019723000;

	/** Discovery sockets that go nowhere: a loopback socket each, sending to themselves. */
	int loopbackSocket(NetworkAddress& address, bool ipv4, bool)
	{
		// Without an IPv6 socket the discovery is left with the IPv4 one alone.
		if (!ipv4) {
			return -1;
		}
		const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		sockaddr_in bound{};
		// The port stays 0, so the system picks a free one and tests running side by side do not
		// collide.
		bound.sin_family = AF_INET;
		bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		// Goes in as the size of the buffer and comes back as the size of the address; getsockname
		// then fills in the port that bind chose.
		socklen_t length = sizeof(bound);
		::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound));
		::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
		const std::uint8_t loopback[4] = {127, 0, 0, 1};
		// The target is the socket's own address, so what the discovery sends returns to it and
		// does not reach the network. The port is converted because sockaddr_in keeps it in
		// network byte order.
		address = NetworkAddress::FromIpv4(loopback, ntohs(bound.sin_port));
		// The descriptor passes to the caller; nothing here closes it.
		return fd;
	}

	/** The seams of one test: time, date, the discovery's sockets and the list's address. */
	class ServerDiscoveryPublicListTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The source counts in milliseconds and the published "s" in seconds: 1766019723000
			// becomes 1766019723. These seams are static, so they hold for the whole process until
			// TearDown resets them, and they have to be in place before a discovery is created.
			Haxel::DateTime::SetNowSource([]() -> std::int64_t { return FixedTime; });
			ServerDiscovery::SetSocketFactory(loopbackSocket);
		}
		// Runs before the fixture's members are destroyed, so _manager still exists here. A test
		// whose manager runs a discovery of its own therefore disposes it in its body, while the
		// seams are still set.
		void TearDown() override
		{
			ServerDiscovery::SetPublicListEndpoint("");
			ServerDiscovery::SetSocketFactory(nullptr);
			Haxel::DateTime::SetNowSource(nullptr);
		}

		/** A private server (its discovery is the test's own) of `name` with address overrides. */
		bool startServer(const std::string& name)
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.ServerName = Testing::view(name);
			configuration.MaxPlayerCount = 16;
			configuration.ServerPassword = "pw";
			configuration.ReforgedGameplay = true;
			configuration.GameMode = Zelk2::Multiplayer::MpGameMode::Race;
			// Were the server not private, the manager would run a discovery too and the request
			// counts of the tests would no longer hold.
			configuration.IsPrivate = true;
			// Port 0 stands for the port the server is really bound to, which expectedPublish
			// reads back from the manager.
			configuration.ServerAddressOverrides.push_back("play.example.test:0");
			return _manager.CreateServer(&_handler, std::move(configuration));
		}

		// `name` goes into the JSON as it is, so the caller passes it already escaped.
		std::string expectedPublish(const std::string& name)
		{
			// The unique id is not set by the test, so it is read back from the running server;
			// the server has to be started before this is called.
			const ServerConfiguration& configuration = _manager.GetServerConfiguration();
			return "{\"n\":\"" + name + "\",\"u\":\"" + str(NetworkManager::FormatUniquePlayerId(configuration.UniqueServerID)) + "\",\"e\":\"play.example.test:" +
				   std::to_string(_manager.GetBoundPort()) + "\",\"v\":\"3.9.0\",\"vmin\":\"3.9.0\",\"vmax\":\"3.9.0\",\"d\":\"" +
				   str(Zelk2::PreferencesCache::GetDeviceDescription()) + "\",\"p\":0,\"m\":16,\"s\":1766019723,\"l\":0,\"g\":" +
				   std::to_string(std::uint32_t(configuration.GameMode)) + ",\"h\":5,\"f\":\"\"}";
		}

		// A delist names the same server but has null for its endpoints and leaves out the player,
		// load and compatibility fields. ListService tells the two requests apart by that null.
		std::string expectedDelist(const std::string& name)
		{
			return "{\"n\":\"" + name + "\",\"u\":\"" + str(NetworkManager::FormatUniquePlayerId(_manager.GetServerConfiguration().UniqueServerID)) +
				   "\",\"e\":null,\"v\":\"3.9.0\",\"d\":\"" + str(Zelk2::PreferencesCache::GetDeviceDescription()) + "\"}";
		}

		// Declared before _manager so that it is destroyed after it: the server holds a pointer to
		// this handler.
		MultiplayerTesting::RecordingHandler _handler;
		NetworkManager _manager;
	};

	/** A list service whose answers the test gives, one function for publishes and one for delists. */
	struct ListService
	{
		// An accepted publish needs both a result of 0 and an "e" text; with "r" alone the server
		// counts as refused. A delist needs only the result.
		std::function<LocalHttpServer::Reply(const LocalHttpServer::Request&)> publish = [](const LocalHttpServer::Request&) {
			return reply(R"({"r": 0, "e": "ok"})");
		};
		std::function<LocalHttpServer::Reply(const LocalHttpServer::Request&)> delist = [](const LocalHttpServer::Request&) { return reply(R"({"r": 0})"); };
		// Declared last, so both functions exist before a request can arrive and outlast the
		// server at the end. The handler looks them up at each request, so a test may replace them
		// after construction. It captures `this`, so a ListService must stay where it was built.
		LocalHttpServer server{[this](const LocalHttpServer::Request& request) {
			// A server name cannot fake this match, because quotes inside a JSON string are
			// escaped.
			return (request.Body.find("\"e\":null") != std::string::npos ? delist(request) : publish(request));
		}};

		static LocalHttpServer::Reply reply(const std::string& body, int status = 200)
		{
			// Each body built here also becomes a seed, the broken ones included.
			Testing::KeepFuzzSeed("PublicServerListFuzzer", body);
			LocalHttpServer::Reply answer;
			answer.Status = status;
			answer.Body = body;
			return answer;
		}
	};

	/** An observer that keeps what it is told, on the calling thread. */
	class Collector : public IServerObserver
	{
	public:
		void OnServerFound(ServerDescription&& description) override
		{
			found.push_back(std::move(description));
		}
		// Has no lock: the tests look at it only once the discovery that fills it is gone.
		std::vector<ServerDescription> found;
	};

	PublicServerInfo sampleInfo()
	{
		PublicServerInfo info;
		// Backslash, quotes and a form feed each need an escape of their own in JSON.
		info.Name = "A\\B \"C\" \f D";
		info.Id = "0001:0203:0405:0607:0809:0A0B:0C0D:0E0F";
		info.GamePort = 7438;
		info.Version = "3.9.0";
		info.DeviceDescription = "ZGV2aWNl";
		info.PlayerCount = 3;
		info.MaxPlayerCount = 32;
		info.StartUnixTimestamp = 1766019723;
		info.Load = -1;
		info.GameMode = 6;
		info.Flags = 7;
		info.LevelName = "Level \\ \"one\"\f";
		return info;
	}
}

TEST_F(ServerDiscoveryPublicListTest, PublishAndDelistBodiesAreWrittenByteForByte)
{
	PublicServerInfo info = sampleInfo();
	// One override for each rule: without a host it is dropped; port 0 becomes the game port 7438;
	// a bracketed IPv6 address with a port stays as it is; a bare IPv6 address gains brackets and
	// the game port; quotes and backslashes are escaped.
	const String overrides[] = {":7438", "play.example.test:0", "[2001:db8::1]:9000", "2001:db8::2", "host\\\"x:5"};
	// Only a view is stored, so the array has to live until the body is built.
	info.AddressOverrides = ArrayView<const String>(overrides);
	// Set for the first body as well, where it must not appear: overrides take the place of the
	// local endpoints.
	const String locals[] = {"192.0.2.1:7438"};
	info.LocalEndpoints = ArrayView<const String>(locals);
	EXPECT_EQ(str(ServerDiscovery::BuildPublicListBody(info, false)),
		"{\"n\":\"A\\\\B \\\"C\\\" \\f D\",\"u\":\"0001:0203:0405:0607:0809:0A0B:0C0D:0E0F\","
		"\"e\":\"play.example.test:7438|[2001:db8::1]:9000|[2001:db8::2]:7438|host\\\\\\\"x:5\",\"v\":\"3.9.0\",\"vmin\":\"3.9.0\",\"vmax\":\"3.9.0\","
		"\"d\":\"ZGV2aWNl\",\"p\":3,\"m\":32,\"s\":1766019723,\"l\":-1,\"g\":6,\"h\":7,\"f\":\"Level \\\\ \\\"one\\\"\\f\"}");

	// Without overrides, the local endpoints; a WebSocket port brings "w" and "wss".
	info.AddressOverrides = {};
	info.WsPort = 7440;
	info.IsWss = true;
	info.Load = 12;
	EXPECT_EQ(str(ServerDiscovery::BuildPublicListBody(info, false)),
		"{\"n\":\"A\\\\B \\\"C\\\" \\f D\",\"u\":\"0001:0203:0405:0607:0809:0A0B:0C0D:0E0F\",\"e\":\"192.0.2.1:7438\",\"v\":\"3.9.0\",\"vmin\":\"3.9.0\","
		"\"vmax\":\"3.9.0\",\"d\":\"ZGV2aWNl\",\"p\":3,\"m\":32,\"s\":1766019723,\"l\":12,\"g\":6,\"h\":7,\"f\":\"Level \\\\ \\\"one\\\"\\f\",\"w\":7440,\"wss\":true}");

	EXPECT_EQ(str(ServerDiscovery::BuildPublicListBody(info, true)),
		"{\"n\":\"A\\\\B \\\"C\\\" \\f D\",\"u\":\"0001:0203:0405:0607:0809:0A0B:0C0D:0E0F\",\"e\":null,\"v\":\"3.9.0\",\"d\":\"ZGV2aWNl\"}");

	// The value times 1000, cut to a whole number: 0.0166 gives 16. 400 is still reported, while
	// 410 gives -1, which is published as it stands.
	EXPECT_EQ(ServerDiscovery::GetServerLoad(0.0166f), 16);
	EXPECT_EQ(ServerDiscovery::GetServerLoad(0.4f), 400);
	EXPECT_EQ(ServerDiscovery::GetServerLoad(0.41f), -1);
}

TEST_F(ServerDiscoveryPublicListTest, EndpointsStopPastTheirLimitAndNamesAreCutToFitTheBody)
{
	PublicServerInfo info = sampleInfo();
	std::vector<String> locals;
	// A hundred endpoints of 17 or 18 characters with their bars come to nearly 1900 bytes, enough
	// to pass the limit on their own.
	for (int i = 0; i < 100; i++) {
		locals.push_back(Haxel::format("198.51.100.{}:7438", i));
	}
	info.LocalEndpoints = ArrayView<const String>(locals.data(), locals.size());
	const std::string body = str(ServerDiscovery::BuildPublicListBody(info, false));
	// 5 is the length of the searched key with its opening quote, so this is the offset of the
	// first endpoint.
	const std::size_t endpointsStart = body.find("\"e\":\"") + 5;
	const std::string endpoints = body.substr(endpointsStart, body.find('"', endpointsStart) - endpointsStart);
	// The endpoint that takes the body past 1228 bytes is the last one.
	const std::size_t lastStart = endpoints.rfind('|') + 1;
	// The limit is looked at after an endpoint is added and not before. With the last one the text
	// is over the limit; without it and its bar the text is still within, so both bounds are
	// needed to pin the stopping point.
	EXPECT_GT(endpointsStart + endpoints.size(), ServerDiscovery::EndpointBodyLimit);
	EXPECT_LE(endpointsStart + lastStart - 1, ServerDiscovery::EndpointBodyLimit);

	// A name and a level of kilobytes of two-byte characters: cut at a character, the body fits.
	const std::string longName = std::string(1, 'x') + [] {
		std::string text;
		for (int i = 0; i < 1500; i++) {
			// Two bytes for each character after the single 'x' make 3001 bytes, and any cut
			// between characters leaves an odd length.
			text += "\xC3\xA9";
		}
		return text;
	}();
	info.Name = Testing::view(longName);
	info.LevelName = Testing::view(longName);
	const std::string cut = str(ServerDiscovery::BuildPublicListBody(info, false));
	EXPECT_LE(cut.size(), ServerDiscovery::MaxPublishBodySize);
	// The lower bound catches a cut that is too generous: no more may be dropped than the limit
	// asks for, apart from a few bytes lost to whole characters.
	EXPECT_GT(cut.size(), ServerDiscovery::MaxPublishBodySize - 4);
	// The level goes first, then the name loses what is still too much.
	for (const std::string key : {"\"n\":\"", "\"f\":\""}) {
		const std::size_t start = cut.find(key) + key.size();
		const std::string text = cut.substr(start, cut.find('"', start) - start);
		// A cut through the middle of a character would leave an even number of bytes, the 'x',
		// some pairs and one half.
		EXPECT_TRUE(key == "\"f\":\"" ? text.empty() : text.size() % 2 == 1) << key << ": the lone 'x' and whole characters";
	}
	const std::string delist = str(ServerDiscovery::BuildPublicListBody(info, true));
	EXPECT_LE(delist.size(), ServerDiscovery::MaxPublishBodySize);
}

TEST_F(ServerDiscoveryPublicListTest, AServerPublishesAtItsFirstPassEveryFiveMinutesAndDelistsAtItsEnd)
{
	FakeClock clock;
	PauseDriver pauses(true);
	// Declared before the discovery so that it still answers when the delist goes out at the
	// discovery's end.
	ListService service;
	ServerDiscovery::SetPublicListEndpoint(Testing::view(service.server.url("/")));
	ASSERT_TRUE(startServer("Listed \"One\""));
	{
		ServerDiscovery discovery(&_manager);
		// Destroyed before the discovery, so when an ASSERT leaves the block early the held thread
		// is let go before the discovery's destructor has to wait for it.
		PauseDriver::FreeOnExit freeAtEnd(pauses);
		// One step short of the first pass, so the next single step shows exactly when the publish
		// goes out.
		ASSERT_TRUE(pauses.Step(ServerDiscovery::FirstServerPassSteps - 1));
		EXPECT_TRUE(service.server.requests().empty());
		ASSERT_TRUE(pauses.Step(1));
		ASSERT_EQ(service.server.requests().size(), 1u);
		const LocalHttpServer::Request publish = service.server.requests()[0];
		EXPECT_EQ(publish.Method, "POST");
		EXPECT_EQ(publish.Target, "/zelk2/servers");
		EXPECT_EQ(publish.Headers.at("content-type"), "application/json");
		EXPECT_EQ(publish.Body, expectedPublish("Listed \\\"One\\\""));

		// 300 s later the next one: 60 passes of 5 s after the first.
		for (int pass = 0; pass < 59; pass++) {
			// 59 passes of 5 s are 295 s, just short of the interval, so the count must still be
			// one.
			ASSERT_TRUE(pauses.Step(ServerDiscovery::ServerPassSteps));
		}
		EXPECT_EQ(service.server.requests().size(), 1u);
		// The first of these passes reaches 300 s and publishes; the second shows that the
		// interval starts anew and no further request follows at once.
		ASSERT_TRUE(pauses.Step(2 * ServerDiscovery::ServerPassSteps));
		EXPECT_EQ(service.server.requests().size(), 2u);
		// The server's thread is held in a pause, so Stop cannot finish by itself. The second
		// function tells when Stop has taken effect, seen by the cleared server pointer; only then
		// may the thread run on, straight to its delist.
		pauses.StopWhileHeld([&discovery] { discovery.Stop(); }, [&discovery] { return discovery.GetServer() == nullptr; });
	}
	// Checked outside the block, when the discovery is destroyed and its last request is done.
	ASSERT_EQ(service.server.requests().size(), 3u);
	EXPECT_EQ(service.server.requests()[2].Body, expectedDelist("Listed \\\"One\\\""));
}

TEST_F(ServerDiscoveryPublicListTest, OnlyAnAcceptedPublishIsDelistedAndEveryFailureIsLogged)
{
	struct Case
	{
		const char* Name;
		// Null keeps the accepting answer of ListService; the same goes for Delist.
		std::function<LocalHttpServer::Reply(const LocalHttpServer::Request&)> Publish;
		std::function<LocalHttpServer::Reply(const LocalHttpServer::Request&)> Delist;
		// Given only as far as the text is fixed: where the parser or the transport adds its own
		// words, the entry ends after the colon.
		std::vector<std::string> Errors;
		// 2 is a publish and its delist. 1 means the publish was not accepted, so the server has
		// nothing to take back at its end.
		std::size_t Requests;
	};
	const auto drop = [](const LocalHttpServer::Request&) {
		LocalHttpServer::Reply reply;
		reply.How = LocalHttpServer::Reply::Drop;
		return reply;
	};
	// A reply counts as accepted only in full: "r" of 0 without "e" is rejected as 0, and a reply
	// with no "r" to read, such as [0], is rejected as -1.
	const Case cases[] = {
		{"Accepted", nullptr, nullptr, {}, 2},
		{"NoEndpoint", [](const LocalHttpServer::Request&) { return ListService::reply(R"({"r": 0})"); }, nullptr,
			{"Failed to publish the server: Request rejected (0)"}, 1},
		{"Refused", [](const LocalHttpServer::Request&) { return ListService::reply(R"({"r": 3, "e": "x"})"); }, nullptr,
			{"Failed to publish the server: Request rejected (3)"}, 1},
		{"NoResult", [](const LocalHttpServer::Request&) { return ListService::reply(R"([0])"); }, nullptr,
			{"Failed to publish the server: Request rejected (-1)"}, 1},
		{"Garbled", [](const LocalHttpServer::Request&) { return ListService::reply("{r"); }, nullptr,
			{"Failed to publish the server: Response cannot be parsed: "}, 1},
		{"Broken", [](const LocalHttpServer::Request&) { return ListService::reply("", 500); }, nullptr,
			{"Failed to publish the server: Error 500 (Answer)"}, 1},
		{"Silent", drop, nullptr, {"Failed to publish the server: "}, 1},
		{"DelistRefused", nullptr, [](const LocalHttpServer::Request&) { return ListService::reply(R"({"r": 1})"); },
			{"Failed to delist the server: Request rejected (1)"}, 2},
		{"DelistGarbled", nullptr, [](const LocalHttpServer::Request&) { return ListService::reply("]"); },
			{"Failed to delist the server: Response cannot be parsed: "}, 2},
		{"DelistSilent", nullptr, drop, {"Failed to delist the server: "}, 2},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.Name);
		FakeClock clock;
		PauseDriver pauses(true);
		ListService service;
		if (c.Publish) {
			service.publish = c.Publish;
		}
		if (c.Delist) {
			service.delist = c.Delist;
		}
		ServerDiscovery::SetPublicListEndpoint(Testing::view(service.server.url()));
		NetworkManager& manager = _manager;
		// Ends the server of the case before, as all cases share the fixture's one manager.
		manager.Dispose();
		ASSERT_TRUE(startServer(c.Name));
		Testing::LogCapture log;
		{
			ServerDiscovery discovery(&manager);
			PauseDriver::FreeOnExit freeAtEnd(pauses);
			ASSERT_TRUE(pauses.Step(ServerDiscovery::FirstServerPassSteps));
			pauses.StopWhileHeld([&discovery] { discovery.Stop(); }, [&discovery] { return discovery.GetServer() == nullptr; });
		}
		EXPECT_EQ(service.server.requests().size(), c.Requests);
		std::size_t errors = 0;
		for (const Testing::LogRecord& record : log.records()) {
			// Counts each error line that starts this way, expected or not. Together with the
			// search below, the equal count proves that no other failure was logged.
			errors += (record.level == Haxel::TraceLevel::Error && record.message.rfind("Failed to ", 0) == 0 ? 1 : 0);
		}
		for (const std::string& error : c.Errors) {
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, error)) << error;
		}
		EXPECT_EQ(errors, c.Errors.size());
	}
}

TEST_F(ServerDiscoveryPublicListTest, AServerWithoutANameOrWithoutAServiceMakesNoRequest)
{
	ListService service;
	// The first round has a service but no name, the second a name but no service; either one
	// missing is enough to keep the server silent.
	for (const bool withService : {true, false}) {
		FakeClock clock;
		// Does not hold the thread, so the passes run by themselves and the loop below counts the
		// pauses entered.
		PauseDriver pauses(false);
		ServerDiscovery::SetPublicListEndpoint(withService ? Testing::view(service.server.url()) : "");
		_manager.Dispose();
		ASSERT_TRUE(startServer(withService ? "" : "Unlisted"));
		Collector collector;
		{
			ServerDiscovery discovery(&_manager);
			// Many passes, then the end.
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			// The deadline is real time, so a thread that stops pausing cannot hang the test.
			while (pauses.Entered() < 200 && std::chrono::steady_clock::now() < deadline) {
				std::this_thread::yield();
			}
			// And a client without a service downloads nothing.
			ServerDiscovery::SetPublicListEndpoint("");
			discovery.DownloadPublicServerList(&collector);
		}
		EXPECT_TRUE(collector.found.empty());
	}
	// Looked at after both discoveries have ended, so a stray delist would be seen as well.
	EXPECT_TRUE(service.server.requests().empty());
}

TEST_F(ServerDiscoveryPublicListTest, TheListIsReadEntryByEntry)
{
	const std::string list = R"({"s": [
		{"n": "Full", "u": "id1", "e": "[2001:db8::1]:7438|192.0.2.1:7438", "c": 3.9, "m": 16, "v": "3.9.0", "vmin": "3.8.0", "vmax": "3.10.2",
			"h": 5, "w": 7440, "wss": true},
		{"n": "MinOnly", "u": "id2", "e": "192.0.2.2:7438", "vmin": "3.8.0", "c": true, "m": -4, "w": 70000},
		{"n": "", "u": "id3", "e": "192.0.2.3:7438"},
		{"n": "NoId", "e": "192.0.2.4:7438"},
		{"n": "NoEndpoint", "u": "id5"},
		{"n": "EmptyId", "u": "", "e": "192.0.2.6:7438"},
		"not an object",
		{"n": 7, "u": "id8", "e": "192.0.2.8:7438"},
		{"n": "Ipv6Only", "u": "id9", "e": "[2001:db8::9]:7438"},
		{"n": "Bars", "u": "id10", "e": "||"}
	]})";
	SmallVector<ServerDescription, 0> found;
	String error;
	Testing::KeepFuzzSeed("PublicServerListFuzzer", list);
	// The result counts each element of "s", the skipped ones too: 10 read, 3 kept. An entry needs
	// a name, an id and an endpoint, each a text that is not empty; "||" holds only empty
	// endpoints and is dropped.
	EXPECT_EQ(ServerDiscovery::ParsePublicServerList(Testing::view(list), found, error), 10);
	ASSERT_EQ(found.size(), 3u);
	EXPECT_EQ(str(found[0].Name), "Full");
	// The endpoint the transport reaches first.
	EXPECT_EQ(str(found[0].EndpointString), "192.0.2.1:7438|[2001:db8::1]:7438");
	EXPECT_TRUE(found[0].IsReachable);
	// Numbers are converted leniently and do not cost the entry its place: 3.9 is cut to 3 here,
	// and in the next entry true counts as 1, -4 becomes 0 and port 70000, too large for 16 bits,
	// becomes 0.
	EXPECT_EQ(found[0].CurrentPlayerCount, 3u);
	EXPECT_EQ(found[0].MaxPlayerCount, 16u);
	EXPECT_EQ(str(found[0].Version), "3.9.0");
	// A version is packed as 16 bits major, 16 bits minor and 32 bits patch, so 3.10.2 is 0x0003,
	// 0x000A, 0x00000002. Plain integer comparison then puts 3.10 after 3.8, which comparing the
	// texts would not.
	EXPECT_EQ(found[0].CompatibleVersionFirst, 0x0003000800000000ull);
	EXPECT_EQ(found[0].CompatibleVersionLast, 0x0003000A00000002ull);
	EXPECT_EQ(found[0].Flags, 5u);
	EXPECT_EQ(found[0].WsPort, 7440);
	EXPECT_TRUE(found[0].IsWss);
	EXPECT_EQ(found[0].GameMode, Zelk2::Multiplayer::MpGameMode(0));
	EXPECT_EQ(str(found[0].LevelName), "");
	// An id such as "id1" is enough to keep the entry but does not fill these bytes.
	for (const std::uint8_t byte : found[0].UniqueServerID.Bytes) {
		EXPECT_EQ(byte, 0);
	}
	EXPECT_EQ(str(found[1].Name), "MinOnly");
	// A lower bound without an upper one is no range, so both ends stay 0.
	EXPECT_EQ(found[1].CompatibleVersionFirst, 0u);
	EXPECT_EQ(found[1].CompatibleVersionLast, 0u);
	EXPECT_EQ(found[1].CurrentPlayerCount, 1u);
	EXPECT_EQ(found[1].MaxPlayerCount, 0u);
	EXPECT_EQ(found[1].WsPort, 0);
	EXPECT_FALSE(found[1].IsWss);
	EXPECT_TRUE(found[1].IsReachable);
	// Listed, but without an endpoint this build's transport can connect to.
	EXPECT_EQ(str(found[2].Name), "Ipv6Only");
	EXPECT_EQ(str(found[2].EndpointString), "[2001:db8::9]:7438");
	EXPECT_FALSE(found[2].IsReachable);

	// "s" as an object is read member by member; anything else holds no entries.
	found.clear();
	EXPECT_EQ(ServerDiscovery::ParsePublicServerList(R"({"s": {"a": {"n": "A", "u": "1", "e": "x:1"}, "b": {"n": "B", "u": "2", "e": "y:2"}}})", found, error), 2);
	ASSERT_EQ(found.size(), 2u);
	for (const char* other : {R"({"s": 5})", R"({})", R"([1, 2])", "null"}) {
		// 0 means valid JSON without entries, -1 text that cannot be parsed. A caller needs the
		// difference to report a failure only for the second.
		EXPECT_EQ(ServerDiscovery::ParsePublicServerList(other, found, error), 0) << other;
	}
	EXPECT_EQ(ServerDiscovery::ParsePublicServerList("{\"s\": [", found, error), -1);
	EXPECT_FALSE(error.empty());
}

TEST_F(ServerDiscoveryPublicListTest, ADownloadReportsItsEntriesAndItsFailures)
{
	struct Case
	{
		std::function<LocalHttpServer::Reply(const LocalHttpServer::Request&)> Answer;
		std::size_t Found;
		// The count in the line is of listed entries and not of usable ones: the first case has 2,
		// but "B" lacks an id and an endpoint, so the observer is told of 1.
		std::string Line;
		Haxel::TraceLevel Level;
	};
	const Case cases[] = {
		{[](const LocalHttpServer::Request&) { return ListService::reply(R"({"s":[{"n":"A","u":"1","e":"x:1"},{"n":"B"}]})"); }, 1,
			"Downloaded public server list with 2 entries (45 bytes)", Haxel::TraceLevel::Info},
		{[](const LocalHttpServer::Request&) { return ListService::reply("nonsense"); }, 0, "Failed to parse public server list: ", Haxel::TraceLevel::Error},
		{[](const LocalHttpServer::Request&) { return ListService::reply("", 503); }, 0, "Failed to download public server list: Error 503 (Answer)",
			Haxel::TraceLevel::Error},
	};
	for (const Case& c : cases) {
		LocalHttpServer service(c.Answer);
		ServerDiscovery::SetPublicListEndpoint(Testing::view(service.url("/")));
		FakeClock clock;
		PauseDriver pauses(true);
		Collector collector;
		Testing::LogCapture log;
		{
			// Built with an observer instead of a server, the discovery downloads the list on its
			// thread.
			ServerDiscovery discovery(&collector);
			PauseDriver::FreeOnExit freeAtEnd(pauses);
			// The thread reaches its first pause only after the download, so no step is needed and
			// the reply has been dealt with by now.
			ASSERT_TRUE(pauses.WaitUntilHeld());
			pauses.StopWhileHeld([&discovery] { discovery.Stop(); }, [&discovery] { return discovery.GetObserver() == nullptr; });
		}
		// Exactly one, also for the failing replies: a failed download is not tried again before
		// the pause.
		ASSERT_EQ(service.requests().size(), 1u);
		EXPECT_EQ(service.requests()[0].Method, "GET");
		// The endpoint was given with a trailing slash, yet the path starts with a single one.
		EXPECT_EQ(service.requests()[0].Target, "/zelk2/servers?fetch&v=2&d=" + str(Zelk2::PreferencesCache::GetDeviceDescription()));
		EXPECT_EQ(collector.found.size(), c.Found);
		EXPECT_TRUE(log.contains(c.Level, c.Line)) << c.Line;
	}
}

TEST_F(ServerDiscoveryPublicListTest, AServiceThatTricklesOrFloodsCannotHoldAStoppingServer)
{
	struct Case
	{
		LocalHttpServer::Reply::Kind How;
		// For the trickling reply, 100 bytes at one a second would take 100 s, far more than the
		// stop is allowed.
		std::uint64_t Size;
		const char* Error;
	};
	const Case cases[] = {
		// One byte a second: the request's time limit ends it.
		{LocalHttpServer::Reply::Trickle, 100, "Failed to delist the server: Timeout was reached"},
		// 100 MB: the reply's size limit ends it at once.
		{LocalHttpServer::Reply::Flood, 100 * 1024 * 1024, "Failed to delist the server: "},
	};
	for (const Case& c : cases) {
		FakeClock clock;
		PauseDriver pauses(true);
		ListService service;
		// Holding the case by reference is fine because the service ends within the same round of
		// the loop.
		service.delist = [&c](const LocalHttpServer::Request&) {
			LocalHttpServer::Reply reply;
			reply.How = c.How;
			reply.Size = c.Size;
			return reply;
		};
		ServerDiscovery::SetPublicListEndpoint(Testing::view(service.server.url()));
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.ServerName = "Stopping";
		// Here the manager runs the discovery itself, so Dispose has to wait for its delist. That
		// wait is what the test measures, and it is why startServer is not used.
		configuration.IsPrivate = false;
		_manager.Dispose();
		ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
		ASSERT_TRUE(pauses.Step(ServerDiscovery::FirstServerPassSteps));
		// The publish has to have gone out and been accepted, otherwise no delist would follow and
		// the stop would be quick for the wrong reason.
		ASSERT_EQ(service.server.requests().size(), 1u);
		Testing::LogCapture log;
		// Lets the thread run free, so the measured time holds the request and not a pause waiting
		// for a step.
		pauses.Run();
		// Real time and not the fake clock, since the request's limit runs in real time.
		const auto start = std::chrono::steady_clock::now();
		_manager.Dispose();
		const auto took = std::chrono::steady_clock::now() - start;
		// The 3000 ms on top leave room for the rest of the shutdown; the request itself may use
		// its full time limit.
		EXPECT_LT(took, std::chrono::milliseconds(ServerDiscovery::RequestTimeoutMs + 3000));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, c.Error)) << c.Error;
		std::printf("a %s service held the server's stop for %lld ms\n", c.How == LocalHttpServer::Reply::Trickle ? "trickling" : "flooding",
			static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
	}
}
