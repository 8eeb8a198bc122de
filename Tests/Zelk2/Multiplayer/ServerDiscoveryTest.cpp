// LAN discovery: the datagrams byte for byte and read leniently, both roles stepped through their
// pauses on 127.0.0.1 and [::1] (the socket seam points them there instead of at the network), and,
// in a private network namespace, the real sockets: a server found over IPv6 multicast and IPv4
// broadcast, a flood of requests, and sockets that cannot be made.

#include "Fixtures/LoopbackPort.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/ServiceTime.h"

#include <Zelk2/Multiplayer/ILevelInfoSource.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServerDiscovery.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <Support/LocalHttpServer.h>
#include <Support/PrivateNetwork.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::FakeClock;
using MultiplayerTesting::PauseDriver;
using Testing::str;
using Zelk2::Multiplayer::ILevelInfoSource;
using Zelk2::Multiplayer::IServerObserver;
using Zelk2::Multiplayer::LocalDiscoveryInfo;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::NetworkAddress;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerDescription;
using Zelk2::Multiplayer::ServerDiscovery;

namespace
{
	using Bytes = std::vector<std::uint8_t>;

	Bytes bytesOf(const std::string& text)
	{
		return Bytes(text.begin(), text.end());
	}

	/** A UDP socket of the test on 127.0.0.1 or [::1]. */
	class TestSocket
	{
	public:
		explicit TestSocket(bool ipv4, std::uint16_t port = 0) : _ipv4(ipv4)
		{
			_fd = ::socket(ipv4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
			const int one = 1;
			::setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
			if (ipv4) {
				sockaddr_in address{};
				address.sin_family = AF_INET;
				address.sin_port = htons(port);
				address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
				::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			} else {
				sockaddr_in6 address{};
				address.sin6_family = AF_INET6;
				address.sin6_port = htons(port);
				address.sin6_addr = in6addr_loopback;
				::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			}
			sockaddr_storage bound{};
			socklen_t length = sizeof(bound);
			::getsockname(_fd, reinterpret_cast<sockaddr*>(&bound), &length);
			_port = ntohs(ipv4 ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
		}
		~TestSocket()
		{
			if (_fd >= 0) {
				::close(_fd);
			}
		}
		TestSocket(const TestSocket&) = delete;
		TestSocket& operator=(const TestSocket&) = delete;

		std::uint16_t Port() const { return _port; }
		/** Gives the descriptor away (to the discovery, which closes it). */
		int Release()
		{
			const int fd = _fd;
			_fd = -1;
			return fd;
		}

		void SendTo(std::uint16_t port, const Bytes& datagram)
		{
			if (_ipv4) {
				sockaddr_in address{};
				address.sin_family = AF_INET;
				address.sin_port = htons(port);
				address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
				::sendto(_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			} else {
				sockaddr_in6 address{};
				address.sin6_family = AF_INET6;
				address.sin6_port = htons(port);
				address.sin6_addr = in6addr_loopback;
				::sendto(_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			}
		}

		/** The next datagram, waiting up to `timeoutMs`; false when none came. */
		bool Receive(Bytes& datagram, int timeoutMs = 5000)
		{
			pollfd entry{_fd, POLLIN, 0};
			if (::poll(&entry, 1, timeoutMs) <= 0) {
				return false;
			}
			datagram.resize(2048);
			const ssize_t got = ::recv(_fd, datagram.data(), datagram.size(), 0);
			datagram.resize(got > 0 ? std::size_t(got) : 0);
			return got >= 0;
		}

		/** Datagrams waiting now, read away. */
		std::size_t Drain()
		{
			std::size_t count = 0;
			Bytes datagram;
			while (Receive(datagram, 0)) {
				count++;
			}
			return count;
		}

	private:
		bool _ipv4;
		int _fd = -1;
		std::uint16_t _port = 0;
	};

	/**
		The discovery's sockets while it lives: each role gets a loopback socket of each family, whose
		"group" address is the test's socket of that family; the test's sockets play the other role.
	*/
	class LoopbackDiscovery
	{
	public:
		LoopbackDiscovery() : _peer4(true), _peer6(false)
		{
			Current() = this;
			ServerDiscovery::SetSocketFactory([](NetworkAddress& address, bool ipv4, bool) { return Current()->Make(address, ipv4); });
		}
		~LoopbackDiscovery()
		{
			ServerDiscovery::SetSocketFactory(nullptr);
			Current() = nullptr;
		}

		/** The test's socket of a family, which the discovery sends to. */
		TestSocket& Peer(bool ipv4) { return ipv4 ? _peer4 : _peer6; }
		/** The discovery's own port of a family, once made. */
		std::uint16_t DiscoveryPort(bool ipv4) const { return (ipv4 ? _own4 : _own6).load(); }

		/** Leaves one family without a socket, as a failed socket leaves it. */
		bool Fail4 = false;
		bool Fail6 = false;

	private:
		static LoopbackDiscovery*& Current()
		{
			static LoopbackDiscovery* current = nullptr;
			return current;
		}

		int Make(NetworkAddress& address, bool ipv4)
		{
			if (ipv4 ? Fail4 : Fail6) {
				return -1;
			}
			TestSocket own(ipv4);
			(ipv4 ? _own4 : _own6).store(own.Port());
			address = NetworkAddress();
			if (ipv4) {
				const std::uint8_t loopback[4] = {127, 0, 0, 1};
				address = NetworkAddress::FromIpv4(loopback, _peer4.Port());
			} else {
				address.Host[15] = 1;
				address.Port = _peer6.Port();
			}
			return own.Release();
		}

		TestSocket _peer4;
		TestSocket _peer6;
		std::atomic<std::uint16_t> _own4{0};
		std::atomic<std::uint16_t> _own6{0};
	};

	/** An observer that keeps what it is told. */
	class RecordingObserver : public IServerObserver
	{
	public:
		void OnServerFound(ServerDescription&& description) override
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_found.push_back(std::move(description));
		}
		std::vector<ServerDescription> Found()
		{
			std::lock_guard<std::mutex> lock(_mutex);
			return _found;
		}
		/** Waits until `count` servers were found; false after `timeoutMs`. */
		bool WaitFor(std::size_t count, int timeoutMs = 20000)
		{
			return WaitUntil([count](const std::vector<ServerDescription>& found) { return found.size() >= count; }, timeoutMs);
		}
		/** Waits until what was found satisfies `done`; false after `timeoutMs`. */
		template<class Predicate>
		bool WaitUntil(Predicate done, int timeoutMs = 20000)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (!done(Found())) {
				if (std::chrono::steady_clock::now() > deadline) {
					return false;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			return true;
		}

	private:
		std::mutex _mutex;
		std::vector<ServerDescription> _found;
	};

	/** A level whose name the discovery reads. */
	class NamedLevel : public ILevelInfoSource
	{
	public:
		explicit NamedLevel(const char* name) : _name(name) {}
		Haxel::Containers::StringView GetLevelDisplayName() const override
		{
			return _name;
		}

	private:
		const char* _name;
	};

	/** A server of the given name on a free port, private: its discovery is the test's own. */
	struct ServerSetup
	{
		MultiplayerTesting::RecordingHandler handler;
		NetworkManager manager;

		bool Start(const char* name)
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.ServerName = name;
			configuration.MaxPlayerCount = 8;
			configuration.GameMode = MpGameMode::TeamBattle;
			configuration.ServerPassword = "secret";
			configuration.IsPrivate = true;
			return manager.CreateServer(&handler, std::move(configuration));
		}
	};

	LocalDiscoveryInfo fullInfo()
	{
		LocalDiscoveryInfo info;
		info.GamePort = 0x1D0E;
		for (std::uint8_t i = 0; i < 16; i++) {
			info.ServerId.Bytes[i] = std::uint8_t(0xA0 + i);
		}
		info.Version = "3.9.0-abc";
		info.Name = "LAN";
		info.Flags = 5;
		info.GameMode = 3;
		info.PlayerCount = 2;
		info.MaxPlayerCount = 200;
		info.LevelName = "Lv";
		info.WsPort = 0x1D10;
		info.IsWss = true;
		info.CompatibleVersionFirst = 0x0003000900000000ull;
		info.CompatibleVersionLast = 0x0003000900000000ull;
		return info;
	}

	/** Keeps a datagram of the tests as a seed of the datagram fuzz target. */
	void keepSeed(const Bytes& datagram)
	{
		Testing::KeepFuzzSeed("DiscoveryDatagramFuzzer", std::string(datagram.begin(), datagram.end()));
	}

	/** The bytes of fullInfo(), written out by hand. */
	Bytes fullResponse()
	{
		Bytes bytes = {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0xA5, 0x95, 0x20, 2, 0x0E, 0x1D};
		for (std::uint8_t i = 0; i < 16; i++) {
			bytes.push_back(std::uint8_t(0xA0 + i));
		}
		const Bytes rest = {5, '3', '.', '9', '.', '0', 3, 'L', 'A', 'N', 5, 3, 2, 0xC8, 0x01, 2, 'L', 'v', 0x10, 0x1D, 1,
			// 0x0003000900000000 in seven-bit groups, twice.
			0x80, 0x80, 0x80, 0x80, 0x90, 0x81, 0xC0, 0x01, 0x80, 0x80, 0x80, 0x80, 0x90, 0x81, 0xC0, 0x01};
		bytes.insert(bytes.end(), rest.begin(), rest.end());
		return bytes;
	}

	NetworkAddress loopbackSender(std::uint16_t port)
	{
		const std::uint8_t loopback[4] = {127, 0, 0, 1};
		return NetworkAddress::FromIpv4(loopback, port);
	}
}

TEST(ServerDiscoveryTest, RequestAndResponseAreWrittenByteForByte)
{
	EXPECT_EQ(Bytes(std::begin(ServerDiscovery::Request), std::end(ServerDiscovery::Request)),
		(Bytes{0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0xA5, 0x95, 0x20, 0x01}));
	const auto written = ServerDiscovery::WriteLocalDiscoveryResponse(fullInfo());
	EXPECT_EQ(Bytes(written.begin(), written.end()), fullResponse());
	keepSeed(fullResponse());
	keepSeed(Bytes(std::begin(ServerDiscovery::Request), std::end(ServerDiscovery::Request)));

	// Without a WebSocket port there is no TLS byte.
	LocalDiscoveryInfo info = fullInfo();
	info.WsPort = 0;
	Bytes expected = fullResponse();
	const std::size_t wsAt = expected.size() - 19;
	expected.erase(expected.begin() + std::ptrdiff_t(wsAt), expected.begin() + std::ptrdiff_t(wsAt + 3));
	expected.insert(expected.begin() + std::ptrdiff_t(wsAt), {0, 0});
	const auto withoutWs = ServerDiscovery::WriteLocalDiscoveryResponse(info);
	EXPECT_EQ(Bytes(withoutWs.begin(), withoutWs.end()), expected);
	keepSeed(expected);

	// Names of any length fit a receiver's 512 bytes, cut at a character.
	info = fullInfo();
	const std::string longName = std::string(254, 'n') + "\xC3\xA9";
	const std::string longLevel(400, 'l');
	info.Name = Testing::view(longName);
	info.LevelName = Testing::view(longLevel);
	const auto cut = ServerDiscovery::WriteLocalDiscoveryResponse(info);
	keepSeed(Bytes(cut.begin(), cut.end()));
	// The level takes what room is left: the datagram is exactly full.
	EXPECT_EQ(cut.size(), ServerDiscovery::MaxDatagramSize);
	ServerDescription description;
	ASSERT_TRUE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(cut.data(), cut.size()), loopbackSender(1), description));
	EXPECT_EQ(str(description.Name), std::string(254, 'n'));
	EXPECT_GT(description.LevelName.size(), 100u);
	EXPECT_EQ(str(description.LevelName), std::string(description.LevelName.size(), 'l'));
	EXPECT_EQ(description.CompatibleVersionLast, 0x0003000900000000ull);
}

TEST(ServerDiscoveryTest, ResponsesAreReadLeniently)
{
	ServerDescription description;
	const Bytes full = fullResponse();
	ASSERT_TRUE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(full.data(), full.size()), loopbackSender(55), description));
	EXPECT_EQ(str(description.EndpointString), "127.0.0.1:7438");
	EXPECT_EQ(description.UniqueServerID.Bytes[15], 0xAF);
	EXPECT_EQ(str(description.Version), "3.9.0");
	EXPECT_EQ(str(description.Name), "LAN");
	EXPECT_EQ(description.Flags, 0x80000005u);
	EXPECT_EQ(description.GameMode, MpGameMode(3));
	EXPECT_EQ(description.CurrentPlayerCount, 2u);
	EXPECT_EQ(description.MaxPlayerCount, 200u);
	EXPECT_EQ(str(description.LevelName), "Lv");
	EXPECT_EQ(description.WsPort, 0x1D10);
	EXPECT_TRUE(description.IsWss);
	EXPECT_EQ(description.CompatibleVersionFirst, 0x0003000900000000ull);
	EXPECT_FALSE(description.IsCompatible);
	EXPECT_TRUE(description.IsReachable);

	// Shorter forms: ending after the level, and a WebSocket port without its TLS byte.
	const std::size_t afterLevel = full.size() - 19;
	const std::size_t beforeTls = full.size() - 17;
	for (const std::size_t size : {afterLevel, beforeTls}) {
		ASSERT_TRUE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(full.data(), size), loopbackSender(55), description));
		EXPECT_EQ(description.WsPort, size == afterLevel ? 0 : 0x1D10);
		EXPECT_FALSE(description.IsWss);
		EXPECT_EQ(description.CompatibleVersionFirst, 0u);
		EXPECT_EQ(description.CompatibleVersionLast, 0u);
		EXPECT_EQ(str(description.LevelName), "Lv");
	}

	// Cut anywhere after the type, still a response; texts keep what is there, the rest reads as 0.
	for (std::size_t size = 0; size < full.size(); size++) {
		const bool valid = ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(full.data(), size), loopbackSender(55), description);
		EXPECT_EQ(valid, size >= 9) << size;
	}
	ASSERT_TRUE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(full.data(), 30), loopbackSender(55), description));
	EXPECT_EQ(str(description.Version), "3.");
	EXPECT_EQ(description.MaxPlayerCount, 0u);

	// Foreign datagrams: another type, another magic.
	Bytes request(std::begin(ServerDiscovery::Request), std::end(ServerDiscovery::Request));
	EXPECT_FALSE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(request.data(), request.size()), loopbackSender(55), description));
	Bytes foreign = full;
	foreign[0] = 0;
	EXPECT_FALSE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(foreign.data(), foreign.size()), loopbackSender(55), description));
	EXPECT_TRUE(ServerDiscovery::IsLocalDiscoveryRequest(ArrayView<const std::uint8_t>(request.data(), request.size())));
	EXPECT_FALSE(ServerDiscovery::IsLocalDiscoveryRequest(ArrayView<const std::uint8_t>(full.data(), full.size())));

	// An IPv6 sender with its scope.
	NetworkAddress linkLocal;
	inet_pton(AF_INET6, "fe80::1", linkLocal.Host);
	linkLocal.ScopeId = 3;
	ASSERT_TRUE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(full.data(), full.size()), linkLocal, description));
	EXPECT_EQ(str(description.EndpointString), "[fe80::1%3]:7438");
	// Listed, but the transport reaches IPv4 only.
	EXPECT_FALSE(description.IsReachable);
}

TEST(ServerDiscoveryTest, EndpointsTheTransportReachesComeFirst)
{
	const struct
	{
		const char* Endpoint;
		bool Reachable;
	} endpoints[] = {
		{"10.0.0.5:7438", true},
		{" 10.0.0.5 ", true},
		{"server.example.org:7438", true},
		{"ws://[2001:db8::1]:7440", true},
		{"wss://server.example.org", true},
		{"[::ffff:10.0.0.5]:7438", true},
		{"[fe80::1%3]:7438", false},
		{"[2001:db8::1]:7438", false},
		{"2001:db8::1", false},
		{"[::]:7438", false},
		{"[not:an:address]:7438", false},
		{":7438", false},
		{"", false},
	};
	for (const auto& e : endpoints) {
		EXPECT_EQ(ServerDiscovery::IsReachableEndpoint(e.Endpoint), e.Reachable) << e.Endpoint;
	}

	const struct
	{
		const char* Endpoints;
		const char* Ordered;
		bool AnyReachable;
	} lists[] = {
		// One server heard over IPv6 first and then over IPv4, as a list joins the two reports.
		{"[fe80::1%3]:7438|10.213.0.1:7438", "10.213.0.1:7438|[fe80::1%3]:7438", true},
		{"[2001:db8::1]:1||a.example:2|[2001:db8::2]:3|10.0.0.1:4", "a.example:2|10.0.0.1:4|[2001:db8::1]:1|[2001:db8::2]:3", true},
		{"10.0.0.1:4|10.0.0.2:4", "10.0.0.1:4|10.0.0.2:4", true},
		{"[fe80::1%3]:7438", "[fe80::1%3]:7438", false},
		{"||", "", false},
		{"", "", false},
	};
	for (const auto& l : lists) {
		Testing::KeepFuzzSeed("EndpointTextFuzzer", l.Endpoints);
		EXPECT_EQ(str(ServerDiscovery::ReachableEndpointsFirst(l.Endpoints)), l.Ordered) << l.Endpoints;
		EXPECT_EQ(ServerDiscovery::HasReachableEndpoint(l.Endpoints), l.AnyReachable) << l.Endpoints;
	}
}

TEST(ServerDiscoveryTest, ServerAnswersAfterItsFirstPassAndOncePerFifteenSeconds)
{
	FakeClock clock;
	LoopbackDiscovery sockets;
	PauseDriver pauses(true);
	ServerSetup server;
	ASSERT_TRUE(server.Start("LAN Arena"));
	auto level = std::make_shared<NamedLevel>("  Castle  ");
	ServerDiscovery discovery(&server.manager);
	PauseDriver::FreeOnExit freeAtEnd(pauses);
	discovery.SetLevelInfoSource(level);
	ASSERT_TRUE(pauses.WaitUntilHeld());

	const Bytes request(std::begin(ServerDiscovery::Request), std::end(ServerDiscovery::Request));
	for (const bool ipv4 : {true, false}) {
		sockets.Peer(ipv4).SendTo(sockets.DiscoveryPort(ipv4), request);
	}
	// 28 steps, then the 29th: the first pass.
	ASSERT_TRUE(pauses.Step(28));
	EXPECT_EQ(sockets.Peer(true).Drain() + sockets.Peer(false).Drain(), 0u);
	ASSERT_TRUE(pauses.Step(1));
	for (const bool ipv4 : {true, false}) {
		Bytes response;
		ASSERT_TRUE(sockets.Peer(ipv4).Receive(response)) << ipv4;
		ServerDescription description;
		ASSERT_TRUE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(response.data(), response.size()), loopbackSender(1),
			description));
		EXPECT_EQ(description.EndpointString, Haxel::format("127.0.0.1:{}", server.manager.GetBoundPort()));
		EXPECT_EQ(str(description.Name), "LAN Arena");
		EXPECT_EQ(str(description.LevelName), "Castle");
		EXPECT_EQ(description.Flags, 0x80000001u);
		EXPECT_EQ(description.GameMode, MpGameMode::TeamBattle);
		EXPECT_EQ(description.MaxPlayerCount, 8u);
		EXPECT_EQ(std::memcmp(description.UniqueServerID.Bytes, server.manager.GetServerConfiguration().UniqueServerID.Bytes, 16), 0);
		EXPECT_EQ(description.CompatibleVersionFirst, 0x0003000900000000ull);
	}

	// Requests within 15 s of the last response are read and dropped (passes 5 s and 10 s later);
	// the pass after them, 16 s later, answers.
	for (int pass = 0; pass < 2; pass++) {
		sockets.Peer(true).SendTo(sockets.DiscoveryPort(true), request);
		sockets.Peer(true).SendTo(sockets.DiscoveryPort(true), request);
		ASSERT_TRUE(pauses.Step(ServerDiscovery::ServerPassSteps));
		EXPECT_EQ(sockets.Peer(true).Drain(), 0u) << pass;
	}
	clock.Advance(1000);
	sockets.Peer(true).SendTo(sockets.DiscoveryPort(true), request);
	ASSERT_TRUE(pauses.Step(ServerDiscovery::ServerPassSteps));
	EXPECT_EQ(sockets.Peer(true).Drain(), 1u);

	// Without a level the level is empty; without a name there is no answer at all.
	discovery.SetLevelInfoSource({});
	level.reset();
	server.manager.GetServerConfiguration().ServerName = "";
	clock.Advance(20000);
	sockets.Peer(true).SendTo(sockets.DiscoveryPort(true), request);
	ASSERT_TRUE(pauses.Step(ServerDiscovery::ServerPassSteps));
	EXPECT_EQ(sockets.Peer(true).Drain(), 0u);
	server.manager.GetServerConfiguration().ServerName = "Back";
	clock.Advance(20000);
	sockets.Peer(true).SendTo(sockets.DiscoveryPort(true), request);
	ASSERT_TRUE(pauses.Step(ServerDiscovery::ServerPassSteps));
	Bytes response;
	ASSERT_TRUE(sockets.Peer(true).Receive(response));
	ServerDescription description;
	ASSERT_TRUE(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(response.data(), response.size()), loopbackSender(1), description));
	EXPECT_EQ(str(description.LevelName), "");
}

TEST(ServerDiscoveryTest, StoppingEndsTheThreadWithinOneStep)
{
	FakeClock clock;
	LoopbackDiscovery sockets;
	PauseDriver pauses(true);
	ServerSetup server;
	ASSERT_TRUE(server.Start("Stops"));
	ServerDiscovery discovery(&server.manager);
	PauseDriver::FreeOnExit freeAtEnd(pauses);
	ASSERT_TRUE(pauses.Step(5));
	const std::uint64_t entered = pauses.Entered();
	// The step in progress ends; the thread sees the stop and begins no other.
	pauses.StopWhileHeld([&discovery] { discovery.Stop(); }, [&discovery] { return discovery.GetServer() == nullptr; });
	EXPECT_EQ(pauses.Entered(), entered);
	EXPECT_EQ(discovery.GetServer(), nullptr);
	discovery.Stop();
}

TEST(ServerDiscoveryTest, ClientAsksEveryTenSecondsAndHandsResponsesToItsObserver)
{
	FakeClock clock;
	LoopbackDiscovery sockets;
	PauseDriver pauses(true);
	RecordingObserver observer;
	ServerDiscovery discovery(&observer);
	PauseDriver::FreeOnExit freeAtEnd(pauses);
	ASSERT_TRUE(pauses.WaitUntilHeld());

	// One request on each socket at once, the next ones after more than 10 s.
	const Bytes request(std::begin(ServerDiscovery::Request), std::end(ServerDiscovery::Request));
	for (const bool ipv4 : {true, false}) {
		Bytes datagram;
		ASSERT_TRUE(sockets.Peer(ipv4).Receive(datagram));
		EXPECT_EQ(datagram, request);
	}
	ASSERT_TRUE(pauses.Step(19));
	EXPECT_EQ(sockets.Peer(true).Drain() + sockets.Peer(false).Drain(), 0u);
	ASSERT_TRUE(pauses.Step(2));
	EXPECT_EQ(sockets.Peer(true).Drain(), 1u);
	EXPECT_EQ(sockets.Peer(false).Drain(), 1u);

	// Responses, whole and cut at every length, and junk: each response is reported, nothing stops the thread.
	const Bytes full = fullResponse();
	for (std::size_t size = 0; size <= full.size(); size++) {
		sockets.Peer(true).SendTo(sockets.DiscoveryPort(true), Bytes(full.begin(), full.begin() + std::ptrdiff_t(size)));
	}
	sockets.Peer(false).SendTo(sockets.DiscoveryPort(false), full);
	sockets.Peer(false).SendTo(sockets.DiscoveryPort(false), bytesOf("junk"));
	pauses.Run();
	ASSERT_TRUE(observer.WaitFor(full.size() + 1 - 9 + 1));
	const std::vector<ServerDescription> found = observer.Found();
	std::size_t ipv6 = 0;
	for (const ServerDescription& description : found) {
		EXPECT_NE(description.Flags & 0x80000000u, 0u);
		// A response cut within its port announces a port of 0 or of one byte.
		if (str(description.EndpointString) == "[::1]:7438") {
			ipv6++;
			EXPECT_EQ(str(description.Name), "LAN");
		} else {
			EXPECT_EQ(str(description.EndpointString).rfind("127.0.0.1", 0), 0u) << str(description.EndpointString);
		}
	}
	EXPECT_EQ(ipv6, 1u);
}

TEST(ServerDiscoveryTest, ClientDownloadsTheListAtOnceAndEverySixtySeconds)
{
	FakeClock clock;
	LoopbackDiscovery sockets;
	sockets.Fail4 = true;
	sockets.Fail6 = true;
	Testing::LocalHttpServer list([](const Testing::LocalHttpServer::Request&) {
		Testing::LocalHttpServer::Reply reply;
		reply.Body = R"({"s": [{"n": "Listed", "u": "id", "e": "192.0.2.1:7438"}]})";
		return reply;
	});
	ServerDiscovery::SetPublicListEndpoint(Testing::view(list.url()));
	PauseDriver pauses(true);
	RecordingObserver observer;
	{
		ServerDiscovery discovery(&observer);
		PauseDriver::FreeOnExit freeAtEnd(pauses);
		ASSERT_TRUE(pauses.WaitUntilHeld());
		EXPECT_EQ(list.requests().size(), 1u);
		ASSERT_TRUE(pauses.Step(119));
		EXPECT_EQ(list.requests().size(), 1u);
		ASSERT_TRUE(pauses.Step(2));
		EXPECT_EQ(list.requests().size(), 2u);
		EXPECT_EQ(list.requests()[1].Target, "/zelk2/servers?fetch&v=2&d=" + str(Zelk2::PreferencesCache::GetDeviceDescription()));
		pauses.StopWhileHeld([&discovery] { discovery.Stop(); }, [&discovery] { return discovery.GetObserver() == nullptr; });
	}
	ServerDiscovery::SetPublicListEndpoint("");
	EXPECT_EQ(observer.Found().size(), 2u);
	EXPECT_EQ(str(observer.Found()[0].EndpointString), "192.0.2.1:7438");
}

TEST(ServerDiscoveryTest, APrivateServerHasNoDiscoveryAndAPublicOneHasItsOwn)
{
	LoopbackDiscovery sockets;
	for (const bool isPrivate : {true, false}) {
		MultiplayerTesting::RecordingHandler handler;
		NetworkManager manager;
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = isPrivate;
		ASSERT_TRUE(manager.CreateServer(&handler, std::move(configuration)));
		EXPECT_EQ(manager.GetServerDiscovery() == nullptr, isPrivate);
		manager.Dispose();
		EXPECT_EQ(manager.GetServerDiscovery(), nullptr);
	}
}

TEST(ServerDiscoveryTest, FindsAServerOverIPv6MulticastAndIPv4Broadcast)
{
	ZELK2_IN_PRIVATE_NETWORK(VethPair);
	FakeClock clock;
	PauseDriver pauses(false);
	ServerSetup server;
	ServerConfiguration configuration;
	configuration.SetDefaults();
	configuration.ServerName = "Namespace Arena";
	configuration.IsPrivate = false;
	ASSERT_TRUE(server.manager.CreateServer(&server.handler, std::move(configuration)));
	ASSERT_NE(server.manager.GetServerDiscovery(), nullptr);

	// The multicast answer can arrive over more than one interface of the pair before the broadcast
	// one does: wait for one of each family, not for a count.
	const std::string port = std::to_string(server.manager.GetBoundPort());
	const auto isIpv6 = [&port](const ServerDescription& description) {
		const std::string endpoint = str(description.EndpointString);
		return endpoint.rfind("[fe80::", 0) == 0 && endpoint.find("%") != std::string::npos && endpoint.find("]:" + port) != std::string::npos;
	};
	const auto isIpv4 = [&port](const ServerDescription& description) { return str(description.EndpointString) == "10.213.0.1:" + port; };
	const auto heardBoth = [&](const std::vector<ServerDescription>& found) {
		return std::any_of(found.begin(), found.end(), isIpv6) && std::any_of(found.begin(), found.end(), isIpv4);
	};
	RecordingObserver observer;
	ServerDiscovery client(&observer);
	const bool heard = observer.WaitUntil(heardBoth, 60000);
	client.Stop();
	const std::vector<ServerDescription> found = observer.Found();
	std::string endpoints;
	for (const ServerDescription& description : found) {
		EXPECT_EQ(str(description.Name), "Namespace Arena");
		EXPECT_NE(description.Flags & 0x80000000u, 0u);
		EXPECT_EQ(std::memcmp(description.UniqueServerID.Bytes, server.manager.GetServerConfiguration().UniqueServerID.Bytes, 16), 0);
		endpoints += str(description.EndpointString) + " ";
	}
	ASSERT_TRUE(heard) << endpoints;
	const ServerDescription ipv6 = *std::find_if(found.begin(), found.end(), isIpv6);
	const ServerDescription ipv4 = *std::find_if(found.begin(), found.end(), isIpv4);
	EXPECT_FALSE(ipv6.IsReachable);
	EXPECT_TRUE(ipv4.IsReachable);

	// The two reports joined into one server as a list joins them, the IPv6 one first: a client
	// connects through the IPv4 endpoint at its first try and never tries the other.
	Testing::LogCapture log;
	MultiplayerTesting::RecordingHandler clientHandler;
	Zelk2::Multiplayer::NetworkManagerBase connecting;
	const std::string joined = str(ipv6.EndpointString) + "|" + str(ipv4.EndpointString);
	connecting.CreateClient(&clientHandler, Testing::view(joined), 7438, 0xDEA00001u);
	ASSERT_TRUE(clientHandler.WaitFor(MultiplayerTesting::HandlerEvent::Connected)) << joined;
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Connecting to " + str(ipv4.EndpointString) + " (1/2)"));
	EXPECT_FALSE(log.contains("Cannot connect to"));
	connecting.Dispose();
}

TEST(ServerDiscoveryTest, AFloodOfRequestsGetsOneResponsePerFifteenSecondsPerSocket)
{
	ZELK2_IN_PRIVATE_NETWORK(VethPair);
	FakeClock clock;
	PauseDriver pauses(true);
	ServerSetup server;
	ServerConfiguration configuration;
	configuration.SetDefaults();
	configuration.ServerName = "Flooded";
	configuration.IsPrivate = false;
	ASSERT_TRUE(server.manager.CreateServer(&server.handler, std::move(configuration)));
	PauseDriver::FreeOnExit freeAtEnd(pauses);

	// A listener of each family, and a flood of 10,000 requests a second to both groups.
	NetworkAddress broadcast;
	NetworkAddress group;
	const int listener4 = ServerDiscovery::TryCreateLocalBroadcastSocket(broadcast);
	const int listener6 = ServerDiscovery::TryCreateLocalSocket("ff02::1", group);
	ASSERT_GE(listener4, 0);
	ASSERT_GE(listener6, 0);
	// Room for what floods in while the server reads its own queue.
	const int bufferSize = 4 * 1024 * 1024;
	::setsockopt(listener4, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));
	::setsockopt(listener6, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));
	std::atomic<bool> flooding{true};
	std::atomic<int> batches{0};
	std::thread flood([&] {
		while (flooding) {
			for (int i = 0; i < 10; i++) {
				ServerDiscovery::SendLocalDiscoveryRequest(listener4, broadcast, true);
				ServerDiscovery::SendLocalDiscoveryRequest(listener6, group, false);
			}
			batches++;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	});
	// Sending hands the datagrams to the namespace's sockets at once: the first pass finds requests.
	while (batches.load() == 0) {
		std::this_thread::yield();
	}
	// Whether a listener heard a response among what waits on it. The flood fills a listener's buffer
	// within milliseconds, so each is emptied right before a pass and read right after it. A response
	// is mostly there at once, but the system may hand it over later, under load: one read right before
	// a pass can only come from the pass before, since no pass runs in between.
	const auto heardResponse = [&](int family) {
		const int socket = (family == 0 ? listener4 : listener6);
		pollfd entry{socket, POLLIN, 0};
		ServerDescription description;
		bool heard = false;
		while (::poll(&entry, 1, 0) > 0) {
			heard = ServerDiscovery::ReceiveLocalDiscoveryResponse(socket, description, family == 0) || heard;
		}
		return heard;
	};
	// The first pass, then 30 more, 5 s apart: 150 s of the server's time under the flood.
	constexpr int Passes = 31;
	std::vector<int> answeringPasses[2];
	const auto answered = [&](int family, int pass) {
		std::vector<int>& passes = answeringPasses[family];
		if (passes.empty() || passes.back() != pass) {
			passes.push_back(pass);
		}
	};
	// The server's sockets are made when its thread starts, before its first pause.
	ASSERT_TRUE(pauses.WaitUntilHeld());
	for (int pass = 0; pass < Passes; pass++) {
		for (int family = 0; family < 2; family++) {
			if (heardResponse(family) && pass > 0) {
				answered(family, pass - 1);
			}
		}
		// Fresh requests wait for every pass: once a listener has one, so has the server's socket of its
		// family, which the same delivery serves. A response that comes first is the last pass's.
		for (int family = 0; family < 2; family++) {
			const int socket = (family == 0 ? listener4 : listener6);
			bool request = false;
			pollfd entry{socket, POLLIN, 0};
			while (!request && ::poll(&entry, 1, 5000) > 0) {
				std::uint8_t datagram[ServerDiscovery::MaxDatagramSize];
				const ssize_t size = ::recv(socket, datagram, sizeof(datagram), 0);
				const ArrayView<const std::uint8_t> bytes(datagram, size > 0 ? std::size_t(size) : 0);
				request = ServerDiscovery::IsLocalDiscoveryRequest(bytes);
				// The type byte follows the magic, as in a request.
				const std::size_t typeAt = sizeof(ServerDiscovery::Request) - 1;
				if (!request && bytes.size() > typeAt && bytes[typeAt] == ServerDiscovery::ResponseType && pass > 0) {
					answered(family, pass - 1);
				}
			}
			ASSERT_TRUE(request) << family;
		}
		ASSERT_TRUE(pauses.Step(pass == 0 ? ServerDiscovery::FirstServerPassSteps : ServerDiscovery::ServerPassSteps));
		for (int family = 0; family < 2; family++) {
			if (heardResponse(family)) {
				answered(family, pass);
			}
		}
	}
	flooding = false;
	flood.join();
	::close(listener4);
	::close(listener6);
	// One response at the first pass, then never two within 15 s (three passes), and the server goes on
	// answering. A pass may also answer nothing when its own last response comes first in its queue,
	// which ends the pass. (The veth pair hands a multicast back a second time, so copies count once.)
	for (int family = 0; family < 2; family++) {
		const std::vector<int>& passes = answeringPasses[family];
		ASSERT_GE(passes.size(), 3u) << family;
		EXPECT_EQ(passes[0], 0) << family;
		for (std::size_t i = 1; i < passes.size(); i++) {
			EXPECT_GE(passes[i] - passes[i - 1], 3) << family;
		}
		std::printf("flood: %d passes under 10,000 requests a second, responses on %zu of them (family %d)\n", Passes, passes.size(), family);
	}
}

TEST(ServerDiscoveryTest, SocketsThatCannotBeMadeAreLoggedAndTheListStillWorks)
{
	ZELK2_IN_PRIVATE_NETWORK(LoopbackOnly);
	// Port 7439 is taken by a socket that does not share it; no interface carries multicast.
	const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(ServerDiscovery::DiscoveryPort);
	ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

	Testing::LogCapture log;
	NetworkAddress unused;
	EXPECT_EQ(ServerDiscovery::TryCreateLocalBroadcastSocket(unused), -1);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Failed to bind IPv4 socket for local server discovery (error: 98)"));
	EXPECT_EQ(ServerDiscovery::TryCreateLocalSocket("ff02::1", unused), -1);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "No suitable network interface found for local discovery"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to join multicast group on socket for local server discovery (error: "));
	EXPECT_EQ(ServerDiscovery::TryCreateLocalSocket("ff02::zz", unused), -1);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to parse multicast address for local server discovery (result: 0, error: "));

	// With neither socket, the client still downloads the list.
	Testing::LocalHttpServer list([](const Testing::LocalHttpServer::Request&) {
		Testing::LocalHttpServer::Reply reply;
		reply.Body = R"({"s": []})";
		return reply;
	});
	ServerDiscovery::SetPublicListEndpoint(Testing::view(list.url()));
	FakeClock clock;
	PauseDriver pauses(false);
	RecordingObserver observer;
	{
		ServerDiscovery discovery(&observer);
		ASSERT_TRUE(list.waitForRequests(1));
	}
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Downloaded public server list with 0 entries (9 bytes)"));

	// The IPv4 half alone: its broadcast finds no route here, which is logged, and nothing else happens.
	::close(blocker);
	log.clear();
	{
		ServerDiscovery discovery(&observer);
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!log.contains("Failed to send local discovery request (result: -1, error: ") && std::chrono::steady_clock::now() < deadline) {
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
	}
	ServerDiscovery::SetPublicListEndpoint("");
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Failed to send local discovery request (result: -1, error: 101)"));
}
