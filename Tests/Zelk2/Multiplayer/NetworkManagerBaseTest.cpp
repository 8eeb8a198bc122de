// The transport on 127.0.0.1: a server and its clients (the game's own, or bots speaking raw ENet),
// both channels, kicks and their Reasons, shutdown, the client's endpoints and tries, the host's
// failure and recovery, and every failure the transport reports.

#include "Fixtures/EnetBot.h"
#include "Fixtures/LoopbackPort.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/TransportListing.h"

#include <Zelk2/Multiplayer/EnetAdapter.h>
#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using Haxel::Containers::StringView;
using MultiplayerTesting::EnetBot;
using MultiplayerTesting::HandlerEvent;
using MultiplayerTesting::RecordingHandler;
using Testing::str;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;

namespace
{
	// Runs real managers against each other and against bots over loopback UDP, then judges the
	// outcome from the recording handlers, the captured log and what the bots received. The
	// managers work on threads of their own, so most expectations first wait for an event or a log
	// line, with a deadline. Failures are provoked through hooks in the transport, which read the
	// atomics below, and name lookups are answered from a list built by makeResolution. The
	// fixture takes the hooks out after each test, so a test installs what it needs itself.
	std::atomic<int> tryCount{0};
	std::atomic<int> failNextServices{0};
	std::atomic<bool> failHostCreation{false};

	// Stands in for the timeout of one try. Each call is one try, so tryCount tells how often the
	// client tried, and the tiny value lets twenty tries against closed ports end quickly.
	std::uint32_t countedShortTry()
	{
		tryCount++;
		return 1;
	}

	/**
		Only the hosts serviced on threads whose name starts with this fail; null: any. The network threads
		read it while the test sets it, so it only ever points at a literal.
	*/
	std::atomic<const char*> failingThreadPrefix{nullptr};

	// Answers true to make one service call fail. The thread is checked before the count is
	// touched, so a host on another thread cannot use up a failure meant for the one under test.
	bool failWhenAsked(ENetHost*)
	{
		if (const char* prefix = failingThreadPrefix.load(); prefix != nullptr) {
			// Linux thread names hold at most 15 characters and a terminator, so 16 bytes fit any
			// name and a prefix longer than 15 characters could never match.
			char name[16] = {};
			pthread_getname_np(pthread_self(), name, sizeof(name));
			// Searching backwards from position 0 can only match at the start, which makes this a
			// plain "starts with".
			if (std::string(name).rfind(prefix, 0) != 0) {
				return false;
			}
		}
		int expected = failNextServices.load();
		while (expected > 0) {
			// Takes one failure off the count atomically. When the exchange loses a race, it
			// reloads expected and the loop looks again, so with a count of 1 and two threads
			// asking, exactly one gets true and the count never drops below zero.
			if (failNextServices.compare_exchange_weak(expected, expected - 1)) {
				return true;
			}
		}
		return false;
	}

	bool failHostCreationWhenAsked()
	{
		return failHostCreation.load();
	}

	/** A resolver's answer made in the test: addresses of both families, in the order given. */
	struct FakeResolution
	{
		// The entries point at each other through ai_next and into v4 and v6 through ai_addr. Once
		// built, none of the three vectors may grow, and a copy would still point into the
		// original.
		std::vector<addrinfo> infos;
		std::vector<sockaddr_in> v4;
		std::vector<sockaddr_in6> v6;
	};
	// Borrowed from the running test, which owns the list on its stack. Without fakeError,
	// fakeResolve dereferences it, so it has to be set before a lookup can run.
	FakeResolution* fakeResolution = nullptr;
	int fakeError = 0;

	int fakeResolve(const char*, const char*, const addrinfo*, addrinfo** result)
	{
		// An error is returned before the result or the list is touched, as getaddrinfo reports
		// failure through its return value.
		if (fakeError != 0) {
			return fakeError;
		}
		*result = (fakeResolution->infos.empty() ? nullptr : fakeResolution->infos.data());
		// Success even for an empty list, whose result is then null.
		return 0;
	}

	// The entries belong to the vectors of a FakeResolution, so there is nothing to free;
	// freeaddrinfo on them would release memory it never allocated.
	void fakeRelease(addrinfo*) {}

	/** Builds the list: "4:a.b.c.d" or "6:text" entries, linked in order. */
	FakeResolution makeResolution(const std::vector<std::string>& entries)
	{
		FakeResolution resolution;
		// ai_addr takes the address of the element just pushed, so these vectors must not
		// reallocate during the loop. Each is reserved for the case that every entry is of its
		// family.
		resolution.v4.reserve(entries.size());
		resolution.v6.reserve(entries.size());
		for (const std::string& entry : entries) {
			addrinfo info{};
			info.ai_socktype = SOCK_DGRAM;
			if (entry[0] == '4') {
				sockaddr_in address{};
				address.sin_family = AF_INET;
				// The text begins after the two characters of the "4:" or "6:" mark.
				inet_pton(AF_INET, entry.c_str() + 2, &address.sin_addr);
				resolution.v4.push_back(address);
				info.ai_family = AF_INET;
				info.ai_addrlen = sizeof(sockaddr_in);
				info.ai_addr = reinterpret_cast<sockaddr*>(&resolution.v4.back());
			} else {
				sockaddr_in6 address{};
				address.sin6_family = AF_INET6;
				inet_pton(AF_INET6, entry.c_str() + 2, &address.sin6_addr);
				resolution.v6.push_back(address);
				info.ai_family = AF_INET6;
				info.ai_addrlen = sizeof(sockaddr_in6);
				info.ai_addr = reinterpret_cast<sockaddr*>(&resolution.v6.back());
			}
			resolution.infos.push_back(info);
		}
		// Linked only after the last push, because infos is not reserved and its growth would have
		// moved entries already pointed at. Writing the bound as i + 1 keeps an empty list from
		// wrapping below zero, and the last entry keeps the null ai_next it was initialised with.
		for (std::size_t i = 0; i + 1 < resolution.infos.size(); i++) {
			resolution.infos[i].ai_next = &resolution.infos[i + 1];
		}
		// Returning moves the vectors or builds them in place, so their buffers, and with them the
		// pointers between the entries, stay valid.
		return resolution;
	}

	class NetworkManagerBaseTest : public ::testing::Test
	{
	protected:
		// The hooks and the values they read are global to the process and would otherwise carry
		// over into the next test. GoogleTest calls this before the fixture's members are
		// destroyed, so the managers may still be running here.
		void TearDown() override
		{
			Zelk2::Multiplayer::Enet::SetTryTimeoutSource(nullptr);
			Zelk2::Multiplayer::Enet::SetServiceFailureSource(nullptr);
			Zelk2::Multiplayer::Enet::SetHostCreationFailureSource(nullptr);
			NetworkManagerBase::SetResolver(nullptr, nullptr);
			NetworkManagerBase::SetThreadStartFailureSource(nullptr);
			failNextServices = 0;
			failHostCreation = false;
			failingThreadPrefix = nullptr;
			fakeError = 0;
		}

		/** A server on a free port of its own. */
		std::uint16_t startServer()
		{
			// Port 0 lets the system pick a free port, which GetBoundPort then tells. EXPECT is
			// used because the fatal ASSERT macros cannot stand in a function that returns a
			// value.
			EXPECT_TRUE(_server.CreateServer(&_serverHandler, 0));
			return _server.GetBoundPort();
		}

		/** The game's own client of `address`, connected (or not) within the deadline. */
		bool connectClient(const std::string& address)
		{
			// The 0 is the port for endpoints that name none, so callers write the port into the
			// address. The last argument is the client's number that the server's handler receives
			// as the Value of its Connected event.
			_client.CreateClient(&_clientHandler, Testing::view(address), 0, 0xDEA00001u);
			return _clientHandler.WaitFor(HandlerEvent::Connected);
		}

		// The handlers outlive the managers, whose threads report to them until they stop.
		RecordingHandler _serverHandler;
		RecordingHandler _clientHandler;
		// Members are destroyed in reverse order of declaration, so both managers are gone before
		// either handler.
		NetworkManagerBase _server;
		NetworkManagerBase _client;
	};
}

TEST_F(NetworkManagerBaseTest, PacketsTravelOnBothChannelsBothWays)
{
	const std::uint16_t port = startServer();
	ASSERT_TRUE(connectClient("127.0.0.1:" + std::to_string(port)));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected));
	EXPECT_EQ(_serverHandler.Events(HandlerEvent::Connected)[0].Value, 0xDEA00001u);
	EXPECT_EQ(_client.GetState(), NetworkState::ClientConnected);

	const std::uint8_t payload[] = {7, 8, 9};
	_client.SendToAll(NetworkChannel::Main, 40, payload);
	_client.SendToAll(NetworkChannel::UnreliableUpdates, 41, payload);
	// The empty Peer of a connected client is its server.
	_client.SendTo(Peer(), 42, {});
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Packet, 3));
	_server.SendToAll(NetworkChannel::Main, 43, payload);
	_server.SendToAll(NetworkChannel::UnreliableUpdates, 44, {});
	ASSERT_TRUE(_clientHandler.WaitFor(HandlerEvent::Packet, 2));

	// Packets of different channels may overtake each other, so type and channel are compared as
	// sorted pairs instead of in order of arrival.
	std::vector<std::pair<int, int>> atServer;
	for (const HandlerEvent& event : _serverHandler.Events(HandlerEvent::Packet)) {
		atServer.emplace_back(event.Type, event.Channel);
		if (event.Type != 42) {
			EXPECT_EQ(event.Payload, std::vector<std::uint8_t>(std::begin(payload), std::end(payload)));
		}
	}
	std::sort(atServer.begin(), atServer.end());
	// Channel 0 is Main and 1 is UnreliableUpdates. Packet 42 was sent by SendTo without naming a
	// channel and arrives on Main.
	EXPECT_EQ(atServer, (std::vector<std::pair<int, int>>{{40, 0}, {41, 1}, {42, 0}}));
	std::vector<std::pair<int, int>> atClient;
	for (const HandlerEvent& event : _clientHandler.Events(HandlerEvent::Packet)) {
		atClient.emplace_back(event.Type, event.Channel);
	}
	std::sort(atClient.begin(), atClient.end());
	EXPECT_EQ(atClient, (std::vector<std::pair<int, int>>{{43, 0}, {44, 1}}));
	EXPECT_GE(_client.GetRoundTripTime(), 0u);
	EXPECT_EQ(str(_server.GetPeerAddress(_serverHandler.Events(HandlerEvent::Connected)[0].EventPeer)), "127.0.0.1");
}

TEST_F(NetworkManagerBaseTest, AnEmptyPacketIsDroppedWithoutACallback)
{
	const std::uint16_t port = startServer();
	EnetBot bot;
	ASSERT_TRUE(bot.Connect(port));
	// Zero bytes hold not even the leading type byte. The next packet, {77}, is the shortest that
	// reaches the handler: type 77 with an empty payload.
	bot.Send({});
	bot.Send({77});
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Packet));
	bot.Send({78, 1});
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Packet, 2));
	const auto packets = _serverHandler.Events(HandlerEvent::Packet);
	// The empty packet was sent first, so a callback for it would show up here as an extra event
	// ahead of 77.
	ASSERT_EQ(packets.size(), 2u);
	EXPECT_EQ(packets[0].Type, 77);
	EXPECT_TRUE(packets[0].Payload.empty());
	EXPECT_EQ(packets[1].Type, 78);
}

TEST_F(NetworkManagerBaseTest, AKickedPeerIsReportedWithTheFirstQueuedReason)
{
	const std::uint16_t port = startServer();
	EnetBot bot;
	ASSERT_TRUE(bot.Connect(port));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected));
	const Peer peer = _serverHandler.Events(HandlerEvent::Connected)[0].EventPeer;

	// Both kicks are queued before the departure is complete. The first one decides, so the bot
	// and the server's handler both see Banned and the later Kicked has no effect.
	_server.Kick(peer, Reason::Banned);
	_server.Kick(peer, Reason::Kicked);
	EXPECT_EQ(bot.WaitForDisconnect(), std::int64_t(Reason::Banned));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(_serverHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::Banned));
	// Gone once the report is over: another kick finds nothing to disconnect.
	ASSERT_TRUE(MultiplayerTesting::WaitForListing(_server, peer, false));
	_server.Kick(peer, Reason::Idle);
	EXPECT_EQ(str(_server.GetPeerAddress(peer)), "");
}

TEST_F(NetworkManagerBaseTest, ANewPeerInAReusedSlotDoesNotInheritAQueuedKick)
{
	const std::uint16_t port = startServer();
	// A kick queued while the first peer is being reported gone stays behind in the queue.
	_serverHandler.SetOnDisconnected([this](const Peer& peer, Reason) { _server.Kick(peer, Reason::Kicked); });
	{
		EnetBot first;
		ASSERT_TRUE(first.Connect(port));
		first.Disconnect(1);
		ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Disconnected));
	}
	// Taken out before the second bot connects, so that its departure queues no kick of its own
	// and only the leftover one could spoil the result.
	_serverHandler.SetOnDisconnected(nullptr);
	EnetBot second;
	ASSERT_TRUE(second.Connect(port));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected, 2));
	const auto connections = _serverHandler.Events(HandlerEvent::Connected);
	// The premise of the test: a Peer compares equal when it has the same slot, so a kick left for
	// the first bot would also fit the second. With different slots the check below would prove
	// nothing.
	ASSERT_EQ(connections[0].EventPeer, connections[1].EventPeer) << "ENet gives the new peer the first one's slot";
	second.Disconnect(1);
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Disconnected, 2));
	// The second bot leaves by itself. Had it inherited the leftover kick, Kicked would be
	// reported here instead.
	EXPECT_EQ(_serverHandler.Events(HandlerEvent::Disconnected)[1].Value, std::uint32_t(Reason::DisconnectedByUser));
}

TEST_F(NetworkManagerBaseTest, DisposingAConnectedClientReportsTheUnknownReason)
{
	const std::uint16_t port = startServer();
	ASSERT_TRUE(connectClient("127.0.0.1:" + std::to_string(port)));
	// The server too has the connection, so that it hears the goodbye instead of a peer half connected.
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected));
	_client.Dispose();
	// Read without waiting, because Dispose has reported the departure by the time it returns.
	const auto departures = _clientHandler.Events(HandlerEvent::Disconnected);
	ASSERT_EQ(departures.size(), 1u);
	EXPECT_EQ(departures[0].Value, 0u);
	EXPECT_STREQ(NetworkManagerBase::ReasonToString(Reason(departures[0].Value)), "Unknown reason");
	EXPECT_EQ(_client.GetState(), NetworkState::None);
	// The server hears that the client left on its own.
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(_serverHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::DisconnectedByUser));

	// Disposed, the object may serve again.
	ASSERT_TRUE(connectClient("127.0.0.1:" + std::to_string(port)));
}

TEST_F(NetworkManagerBaseTest, AStoppingServerSendsServerStoppedAndReportsNobody)
{
	const std::uint16_t port = startServer();
	EnetBot bot;
	ASSERT_TRUE(bot.Connect(port));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected));
	_server.Dispose();
	// The connected bot is told why it is cut off, while the server's own handler hears of no
	// departure during a shutdown.
	EXPECT_EQ(bot.WaitForDisconnect(), std::int64_t(Reason::ServerStopped));
	EXPECT_TRUE(_serverHandler.Events(HandlerEvent::Disconnected).empty());
	EXPECT_EQ(_server.GetState(), NetworkState::None);
}

TEST_F(NetworkManagerBaseTest, EndpointTextsSplitIntoAddressAndPort)
{
	// Brackets set an IPv6 address apart from its port; without them a text with several colons is
	// all address, as "fe80::1:2" shows. Digits are read up to the first other character, so
	// "12ab" gives 12, and the port wraps at 16 bits: 70000 - 65536 = 4464. Spaces around either
	// part are dropped, and a text without an address fails.
	const struct
	{
		const char* text;
		bool parsed;
		const char* address;
		std::uint16_t port;
	} cases[] = {
		{"[::1]:7438", true, "::1", 7438},
		{"[::1]", true, "::1", 0},
		{"::1", true, "::1", 0},
		{"fe80::1:2", true, "fe80::1:2", 0},
		{"host.example:70000", true, "host.example", 4464},
		{"host:12ab", true, "host", 12},
		{"host:", true, "host", 0},
		{"host", true, "host", 0},
		{"  10.0.0.1 : 99  ", true, "10.0.0.1", 99},
		{"[ 10.0.0.1 ]:5", true, "10.0.0.1", 5},
		{":7438", false, "", 0},
		{"[]:1", false, "", 0},
		{"", false, "", 0},
		{"   ", false, "", 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		Testing::KeepFuzzSeed("EndpointTextFuzzer", c.text);
		StringView address;
		// Starts at 1, so a case expecting 0 shows that the port was really written and not just
		// left alone.
		std::uint16_t port = 1;
		EXPECT_EQ(NetworkManagerBase::TryParseAddressAndPort(c.text, address, port), c.parsed);
		if (c.parsed) {
			EXPECT_EQ(str(address), c.address);
			EXPECT_EQ(port, c.port);
		}
	}
}

TEST_F(NetworkManagerBaseTest, ANameOfSixAddressesGivesFourEndpointsIpv4First)
{
	// Three IPv4 entries, two of them equal, and three IPv6 ones. Without the duplicate five
	// remain, and the limit of four cuts off 2001:db8::3.
	FakeResolution resolution = makeResolution({"4:127.0.0.1", "6:2001:db8::1", "4:127.0.0.1", "6:2001:db8::2", "4:127.0.0.3", "6:2001:db8::3"});
	fakeResolution = &resolution;
	NetworkManagerBase::SetResolver(fakeResolve, fakeRelease);
	Zelk2::Multiplayer::Enet::SetTryTimeoutSource(countedShortTry);
	// Nothing listens on this port, so every try has to run out.
	const std::uint16_t closedPort = MultiplayerTesting::FreeUdpPort();

	Testing::LogCapture log;
	_client.CreateClient(&_clientHandler, "server.invalid", closedPort, 0xDEA00001u);
	ASSERT_TRUE(_clientHandler.WaitFor(HandlerEvent::Disconnected));
	const std::string port = std::to_string(closedPort);
	// The IPv4 results in the resolver's order, the repeated one skipped, then the IPv6 ones up to the limit.
	const std::vector<std::string> expected = {"127.0.0.1:" + port + " (1/4)", "127.0.0.3:" + port + " (2/4)", "[2001:db8::1]:" + port + " (3/4)",
		"[2001:db8::2]:" + port + " (4/4)"};
	std::vector<std::string> tried;
	for (const Testing::LogRecord& record : log.records()) {
		if (record.message.rfind("Connecting to ", 0) == 0) {
			// "Connecting to " is 14 characters long; what remains is the endpoint with its
			// position.
			tried.push_back(record.message.substr(14));
		}
	}
	EXPECT_EQ(tried, expected);
	// IPv6 endpoints fail at once, with a warning each; only the IPv4 ones are tried, ten times each.
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 2u);
	// Two IPv4 endpoints at ten tries each. The exchange also sets the count back to zero, which
	// TearDown does not do.
	EXPECT_EQ(tryCount.exchange(0), 20);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to connect to the server"));
	EXPECT_EQ(_clientHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::ConnectionTimedOut));
	// No connection was ever made, so the report carries the empty Peer.
	EXPECT_TRUE(_clientHandler.Events(HandlerEvent::Disconnected)[0].EventPeer.IsEmpty());
	// The list is local to this test and is about to go out of scope.
	fakeResolution = nullptr;
}

TEST_F(NetworkManagerBaseTest, EndpointsJoinedByABarAreTriedInOrderTenTimesEach)
{
	Zelk2::Multiplayer::Enet::SetTryTimeoutSource(countedShortTry);
	const std::string first = std::to_string(MultiplayerTesting::FreeUdpPort());
	const std::string second = std::to_string(MultiplayerTesting::FreeUdpPort());
	Testing::LogCapture log;
	// The empty part between the two bars is skipped and not counted, hence (1/2) and (2/2) below.
	// Both endpoints name their port, so 7438 is not used.
	_client.CreateClient(&_clientHandler, Testing::view("127.0.0.1:" + first + "||127.0.0.1:" + second), 7438, 0xDEA00001u);
	ASSERT_TRUE(_clientHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(tryCount.exchange(0), 20);
	std::vector<std::string> tried;
	for (const Testing::LogRecord& record : log.records()) {
		if (record.message.rfind("Connecting to ", 0) == 0) {
			tried.push_back(record.message);
		}
	}
	EXPECT_EQ(tried, (std::vector<std::string>{"Connecting to 127.0.0.1:" + first + " (1/2)", "Connecting to 127.0.0.1:" + second + " (2/2)"}));
	EXPECT_EQ(_client.GetState(), NetworkState::None);
}

TEST_F(NetworkManagerBaseTest, AnIpv4EndpointIsTriedBeforeAnIpv6OneWrittenFirst)
{
	const std::uint16_t port = startServer();
	Testing::LogCapture log;
	ASSERT_TRUE(connectClient("[::1]:" + std::to_string(port) + "|127.0.0.1:" + std::to_string(port)));
	// The IPv4 endpoint was written second but is numbered first. It connects, so the IPv6 one is
	// never reached and its "Cannot connect to" warning never appears.
	EXPECT_TRUE(log.contains("Connecting to 127.0.0.1:" + std::to_string(port) + " (1/2)"));
	EXPECT_FALSE(log.contains("Cannot connect to"));
	const auto endpoints = _client.GetServerEndpoints();
	// A connected client lists just the endpoint it is connected to, not all those it was given.
	ASSERT_EQ(endpoints.size(), 1u);
	EXPECT_EQ(str(endpoints[0]), "127.0.0.1:" + std::to_string(port));
}

TEST_F(NetworkManagerBaseTest, InsideOnPeerConnectedSendToReachesTheNewPeerButSendToAllDoesNot)
{
	const std::uint16_t port = startServer();
	// While this callback runs, the new peer is not yet on the server's list. A send that names it
	// goes out, and a broadcast passes it by.
	_serverHandler.SetOnConnected([this](const Peer& peer, std::uint32_t) {
		_server.SendTo(peer, 50, {});
		_server.SendToAll(NetworkChannel::Main, 51, {});
		// A default result accepts the peer; one made from a Reason refuses it.
		return ConnectionResult();
	});
	EnetBot bot;
	ASSERT_TRUE(bot.Connect(port));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected));
	// Once listed, the peer hears broadcasts; on the ordered channel 52 comes after anything sent before it.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// The peer is listed some time after the handler has returned, so the broadcast is repeated
	// until one arrives. If 51 had been sent to this peer, it would have come before 52, which is
	// what gives the missing 51 its meaning.
	while (bot.Find(52) == nullptr && std::chrono::steady_clock::now() < deadline) {
		_server.SendToAll(NetworkChannel::Main, 52, {});
		bot.Pump(20);
	}
	ASSERT_NE(bot.Find(52), nullptr);
	EXPECT_NE(bot.Find(50), nullptr);
	EXPECT_EQ(bot.Find(51), nullptr);
}

TEST_F(NetworkManagerBaseTest, AServiceFailureReportsEveryPeerAndMakesTheHostAgain)
{
	Zelk2::Multiplayer::Enet::SetServiceFailureSource(failWhenAsked);
	const std::uint16_t port = startServer();
	EnetBot kicked;
	EnetBot other;
	ASSERT_TRUE(kicked.Connect(port));
	ASSERT_TRUE(other.Connect(port));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected, 2));
	const auto connections = _serverHandler.Events(HandlerEvent::Connected);

	Testing::LogCapture log;
	// The kicked bot is not pumped, so its departure cannot come back before the failure.
	_server.Kick(connections[0].EventPeer, Reason::Idle);
	// Exactly one service call fails, after the kick was queued, so the host made in its place
	// works normally.
	failNextServices = 1;
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Disconnected, 2));
	const auto departures = _serverHandler.Events(HandlerEvent::Disconnected);
	for (const HandlerEvent& departure : departures) {
		// A queued kick keeps its Reason through the failure: the kicked bot is reported with
		// Idle, the other, which nobody asked to leave, with ConnectionLost.
		EXPECT_EQ(departure.Value, std::uint32_t(departure.EventPeer == connections[0].EventPeer ? Reason::Idle : Reason::ConnectionLost));
	}
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "[MP] enet_host_service() returned -1"));
	EXPECT_EQ(_server.GetState(), NetworkState::Server);
	// The new host takes the same port as the old one, so clients can return to the address they
	// know.
	EXPECT_EQ(_server.GetBoundPort(), port);

	EnetBot again;
	EXPECT_TRUE(again.Connect(port));
	// Two connections from before the failure and one on the new host.
	EXPECT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected, 3));
}

TEST_F(NetworkManagerBaseTest, AServerWhoseHostCannotBeMadeAgainStops)
{
	Zelk2::Multiplayer::Enet::SetServiceFailureSource(failWhenAsked);
	Zelk2::Multiplayer::Enet::SetHostCreationFailureSource(failHostCreationWhenAsked);
	// The hook is in place but its switch is still off, so the first host is made as usual.
	startServer();
	Testing::LogCapture log;
	// Switched on before the service failure is asked for; in the other order the thread could
	// make its new host before creation is refused.
	failHostCreation = true;
	failNextServices = 1;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// With no peer connected there is no departure to wait for, so the log is polled for the
	// message.
	while (!log.contains("Failed to recreate multiplayer server") && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::yield();
	}
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to recreate multiplayer server"));
	// The thread ends while the state still says Server; without a host it serves nothing.
	EXPECT_EQ(_server.GetState(), NetworkState::Server);
	EXPECT_EQ(_server.GetBoundPort(), 0);
}

TEST_F(NetworkManagerBaseTest, AClientWhoseServiceFailsLosesItsConnection)
{
	const std::uint16_t port = startServer();
	ASSERT_TRUE(connectClient("127.0.0.1:" + std::to_string(port)));
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Connected));
	// Set before the hook and the count, so that the server's thread, which shares this process,
	// cannot take the single failure.
	failingThreadPrefix = "Multiplayer cli";
	Zelk2::Multiplayer::Enet::SetServiceFailureSource(failWhenAsked);
	failNextServices = 1;
	ASSERT_TRUE(_clientHandler.WaitFor(HandlerEvent::Disconnected));
	// The two sides tell different stories: the client lost its connection, while the server sees
	// a client that left by itself.
	EXPECT_EQ(_clientHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::ConnectionLost));
	// The server hears the client's own goodbye.
	ASSERT_TRUE(_serverHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(_serverHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::DisconnectedByUser));
}

// The stages share one server and one log. Each stage undoes what would disturb the next, such as
// the refusing callback or the resolver, and uses a manager that is not busy.
TEST_F(NetworkManagerBaseTest, EveryFailureIsReportedAsTheTransportSaysIt)
{
	const std::uint16_t port = startServer();
	Testing::LogCapture log;

	// A second server on the same object, and a server on a port in use.
	EXPECT_FALSE(_server.CreateServer(&_serverHandler, 0));
	NetworkManagerBase taken;
	EXPECT_FALSE(taken.CreateServer(&_serverHandler, port));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Assert, "Failed to create a server"));
	EXPECT_EQ(taken.GetState(), NetworkState::None);

	// A refused connection is disconnected with the refusal's Reason.
	_serverHandler.SetOnConnected([](const Peer&, std::uint32_t) { return ConnectionResult(Reason::ServerIsFull); });
	EnetBot refused;
	// The bot does get connected: ENet completes the connection first, and the server's refusal
	// follows as a disconnect with a Reason.
	ASSERT_TRUE(refused.Connect(port));
	EXPECT_EQ(refused.WaitForDisconnect(), std::int64_t(Reason::ServerIsFull));
	_serverHandler.SetOnConnected(nullptr);

	// A second client on a connected one is refused.
	{
		RecordingHandler connectedHandler;
		NetworkManagerBase connected;
		connected.CreateClient(&connectedHandler, Testing::view("127.0.0.1:" + std::to_string(port)), 0, 0xDEA00001u);
		ASSERT_TRUE(connectedHandler.WaitFor(HandlerEvent::Connected));
		// Only logs an error; the existing connection is left as it is.
		connected.CreateClient(&connectedHandler, "127.0.0.1", 7438, 0xDEA00001u);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Multiplayer client already created"));
	}

	// Endpoints that do not parse or resolve are skipped with their warnings; no endpoint is left.
	FakeResolution none = makeResolution({});
	fakeResolution = &none;
	fakeError = EAI_NONAME;
	NetworkManagerBase::SetResolver(fakeResolve, fakeRelease);
	// ":5" has no address and fails to parse, "nowhere.invalid" parses but its lookup returns the
	// fake error. With both skipped nothing is left to try, and the client ends with the same
	// ConnectionTimedOut as after failed tries.
	_client.CreateClient(&_clientHandler, ":5|nowhere.invalid", 7438, 0xDEA00001u);
	ASSERT_TRUE(_clientHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Failed to parse specified endpoint \":5\""));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Failed to resolve specified address \"nowhere.invalid\" with error " + std::to_string(EAI_NONAME)));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to connect to the server"));
	EXPECT_EQ(_clientHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::ConnectionTimedOut));
	_client.Dispose();

	// A name whose addresses are all of other kinds resolves to nothing usable.
	fakeError = 0;
	FakeResolution unusable = makeResolution({"4:127.0.0.1"});
	// The family and the address are fine, but a length of 4 fits neither sockaddr_in nor
	// sockaddr_in6, so the entry is passed over. The lookup itself succeeded, hence a different
	// warning from the one above.
	unusable.infos[0].ai_addrlen = 4;
	fakeResolution = &unusable;
	RecordingHandler unresolvedHandler;
	NetworkManagerBase unresolved;
	unresolved.CreateClient(&unresolvedHandler, "odd.invalid", 7438, 0xDEA00001u);
	ASSERT_TRUE(unresolvedHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Specified address \"odd.invalid\" resolved to no usable address"));
	NetworkManagerBase::SetResolver(nullptr, nullptr);
	fakeResolution = nullptr;

	// A client whose host cannot be made gives up with InvalidParameter.
	Zelk2::Multiplayer::Enet::SetHostCreationFailureSource(failHostCreationWhenAsked);
	// The shared server already has its host, so only the client created next is affected.
	failHostCreation = true;
	RecordingHandler hostlessHandler;
	NetworkManagerBase hostless;
	hostless.CreateClient(&hostlessHandler, Testing::view("127.0.0.1:" + std::to_string(port)), 0, 0xDEA00001u);
	ASSERT_TRUE(hostlessHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to create multiplayer client"));
	// Told apart from an unreachable server, which gives ConnectionTimedOut: without a host no try
	// was possible.
	EXPECT_EQ(hostlessHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::InvalidParameter));
	EXPECT_TRUE(hostlessHandler.Events(HandlerEvent::Disconnected)[0].EventPeer.IsEmpty());
}

TEST_F(NetworkManagerBaseTest, AThreadTheSystemRefusesAbandonsTheClientAndLeavesNoServer)
{
	NetworkManagerBase::SetThreadStartFailureSource([] { return true; });
	Testing::LogCapture log;
	_client.CreateClient(&_clientHandler, "127.0.0.1:1", 0, 0xDEA00001u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "[MP] Cannot start the client thread, the connection to \"127.0.0.1:1\" is abandoned"));
	const auto departures = _clientHandler.Events(HandlerEvent::Disconnected);
	ASSERT_EQ(departures.size(), 1u) << "reported at once, on the calling thread";
	EXPECT_EQ(departures[0].Value, std::uint32_t(Reason::ConnectionTimedOut));
	EXPECT_TRUE(departures[0].EventPeer.IsEmpty());
	EXPECT_EQ(_client.GetState(), NetworkState::None);

	EXPECT_FALSE(_server.CreateServer(&_serverHandler, 0));
	EXPECT_EQ(_server.GetState(), NetworkState::None);
	EXPECT_EQ(_server.GetBoundPort(), 0);

	// Neither object holds on to anything: both start once threads start again.
	NetworkManagerBase::SetThreadStartFailureSource(nullptr);
	// The same two objects are used again, so a state or handler left over from the refused start
	// would show here.
	const std::uint16_t port = startServer();
	EXPECT_TRUE(connectClient("127.0.0.1:" + std::to_string(port)));
}

namespace
{
	/** A server that forgets to take its departed peers off its list, as if their departure was never reported to it. */
	class ForgetfulServer : public NetworkManagerBase
	{
	public:
		// Stops the threads while this class still exists. Left to the base destructor, a
		// departure reported during shutdown would no longer reach the override below.
		~ForgetfulServer() override
		{
			Dispose();
		}

		// Passes the report on but does not call the base version, and so the peer stays listed.
		void OnPeerDisconnected(const Peer& peer, Reason reason) override
		{
			GetHandler()->OnPeerDisconnected(peer, reason);
		}
	};
}

TEST_F(NetworkManagerBaseTest, AListedPeerConnectingAgainIsWarnedOfAndListedOnce)
{
	RecordingHandler handler;
	ForgetfulServer server;
	ASSERT_TRUE(server.CreateServer(&handler, 0));
	const std::uint16_t port = server.GetBoundPort();
	{
		EnetBot first;
		ASSERT_TRUE(first.Connect(port));
		first.Disconnect(1);
		ASSERT_TRUE(handler.WaitFor(HandlerEvent::Disconnected));
	}
	Testing::LogCapture log;
	EnetBot second;
	ASSERT_TRUE(second.Connect(port));
	ASSERT_TRUE(handler.WaitFor(HandlerEvent::Connected, 2));
	const auto connections = handler.Events(HandlerEvent::Connected);
	// The stale entry is only met again if the second bot gets the first one's slot, so this is
	// checked before the warning is expected.
	ASSERT_EQ(connections[0].EventPeer, connections[1].EventPeer) << "ENet gives the new peer the first one's slot";
	char handle[32];
	// Has to match the way the log writes a peer: the pointer in hexadecimal, padded with zeros to
	// at least eight digits, so 0x1234 would read 00001234.
	std::snprintf(handle, sizeof(handle), "%08jx", std::uintmax_t(std::uintptr_t(connections[1].EventPeer.EnetPeer)));
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// The warning may be logged after the handler has heard of the connection, so it is waited for
	// separately.
	while (!log.contains("Peer is already connected") && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::yield();
	}
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, std::string("Peer is already connected [") + handle + "]"));

	// Listed once: a broadcast reaches the peer once.
	server.SendToAll(NetworkChannel::Main, 60, {});
	server.SendToAll(NetworkChannel::Main, 61, {});
	ASSERT_TRUE(second.PumpUntil([&second] { return second.Find(61) != nullptr; }));
	// 61 follows 60 on the same ordered channel, so once it is here every copy of 60 is too. A
	// peer listed twice would have received 60 twice. The first byte of a packet is its type.
	EXPECT_EQ(std::count_if(second.received.begin(), second.received.end(), [](const EnetBot::Received& packet) { return packet.Bytes[0] == 60; }), 1);
	server.Dispose();
}

TEST_F(NetworkManagerBaseTest, TheServerListsItsIpv4AddressesWithItsPortAndNoLoopback)
{
	const std::uint16_t port = startServer();
	std::vector<std::string> expected;
	ifaddrs* interfaces = nullptr;
	ASSERT_EQ(getifaddrs(&interfaces), 0);
	// The expected list is built from the system's interfaces in the order getifaddrs gives them,
	// and the comparison below requires that order as well. Interfaces without an address have a
	// null ifa_addr and are skipped.
	for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
		if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
			char text[INET_ADDRSTRLEN];
			inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
			if (std::string(text) != "127.0.0.1") {
				expected.push_back(std::string(text) + ":" + std::to_string(port));
			}
		}
	}
	freeifaddrs(interfaces);
	std::vector<std::string> listed;
	for (const auto& endpoint : _server.GetServerEndpoints()) {
		listed.push_back(str(endpoint));
	}
	EXPECT_EQ(listed, expected);
	// Nothing runs: nothing to list.
	EXPECT_EQ(_client.GetServerEndpoints().size(), 0u);
}

TEST_F(NetworkManagerBaseTest, AddressTextsOfBothFamilies)
{
	const std::uint8_t ipv4[4] = {192, 168, 1, 20};
	EXPECT_EQ(str(NetworkManagerBase::FormatAddress(Zelk2::Multiplayer::NetworkAddress::FromIpv4(ipv4, 7438))), "192.168.1.20:7438");
	Zelk2::Multiplayer::NetworkAddress ipv6;
	// Host holds the sixteen bytes in the order they are written; the untouched zeros between
	// 0xFE80 and the last 1 shrink to "::".
	ipv6.Host[0] = 0xFE;
	ipv6.Host[1] = 0x80;
	ipv6.Host[15] = 1;
	// A port of 0 is left out of the text, and so is a scope of 0; with both set the text becomes
	// "[fe80::1%3]:10".
	EXPECT_EQ(str(NetworkManagerBase::FormatAddress(ipv6)), "[fe80::1]");
	ipv6.ScopeId = 3;
	ipv6.Port = 10;
	EXPECT_EQ(str(NetworkManagerBase::FormatAddress(ipv6)), "[fe80::1%3]:10");
	EXPECT_STREQ(NetworkManagerBase::ReasonToString(Reason::Idle), "Inactivity");
	EXPECT_STREQ(NetworkManagerBase::ReasonToString(Reason(24)), "Unknown reason");
}
