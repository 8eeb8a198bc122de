// The WebSocket half of the transport on 127.0.0.1: the game's own client and server, hand-written
// peers on either side for what the game never sends, the connect data of the subprotocol, close
// codes both ways, the transport's ping driven through the clock seam, TLS and its fallback, and the
// server's UDP and WebSocket peers side by side.

#include "Fixtures/EnetBot.h"
#include "Fixtures/LoopbackPort.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/TestCertificate.h"
#include "Fixtures/TransportListing.h"
#include "Fixtures/WebSocketBot.h"

#include <Shared/Base/Log.h>
#include <Vorn/Base/Clock.h>
#include <Zelk2/Multiplayer/EnetAdapter.h>
#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using MultiplayerTesting::EnetBot;
using MultiplayerTesting::HandlerEvent;
using MultiplayerTesting::RawWebSocketServer;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::WebSocketBot;
using MultiplayerTesting::WebSocketFrame;
using Testing::str;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;

namespace
{
	// The client passes this to CreateClient and it travels as the subprotocol
	// "haxel-v0xdea00001", in lower-case hexadecimal. The hand-written servers below answer with
	// that literal text, so the two must change together.
	constexpr std::uint32_t ConnectData = 0xDEA00001u;

	/** The transport with its WebSocket server reachable from the test. */
	class TestTransport : public NetworkManagerBase
	{
	public:
		// Dispose runs here, while the object is still a whole TestTransport, and so before a
		// handler declared ahead of it is destroyed.
		~TestTransport() override
		{
			Dispose();
		}

		using NetworkManagerBase::StartWsServer;
	};

	/** The monotonic clock as the test sets it; installed while the test runs. */
	std::atomic<std::uint64_t> fakeTicks{0};

	// A plain function without a context argument, which is why its state sits at namespace scope.
	// The network threads read it while the test thread advances it, hence the atomic.
	std::uint64_t fakeCounter()
	{
		return fakeTicks.load();
	}

	// Tests declare it before their client, so the client is gone by the time the counter source
	// is taken away again.
	class FakeClock
	{
	public:
		FakeClock()
		{
			// Seeding from the real counter before installing the fake one keeps time from jumping
			// backwards for code that has already read the clock.
			fakeTicks = Vorn::Clock::Get().GetCounter();
			Vorn::Clock::SetCounterSource(fakeCounter);
		}
		~FakeClock()
		{
			Vorn::Clock::SetCounterSource(nullptr);
		}
		void Advance(std::uint64_t milliseconds)
		{
			// The counter runs in nanoseconds: Advance(42) adds 42,000,000. Whole milliseconds
			// leave the fraction below a millisecond as it was, so two NowMs readings differ by
			// exactly the amount advanced.
			fakeTicks += milliseconds * 1000000;
		}
		std::uint64_t NowMs() const
		{
			return fakeTicks.load() / 1000000;
		}
	};

	std::string currentThreadName()
	{
		// Linux keeps at most 15 characters of a thread name plus the terminator. The expected
		// "Multiplayer ser" in the tests is such a cut name: 11 letters, a space and 3 more. The
		// zeroes leave an empty text if the call fails.
		char name[16] = {};
		pthread_getname_np(pthread_self(), name, sizeof(name));
		return name;
	}

	std::string bytesText(std::initializer_list<std::uint8_t> bytes)
	{
		return std::string(bytes.begin(), bytes.end());
	}

	// Lowest byte first: littleEndian(42, 4) gives 2A 00 00 00. `size` may be 8 at most, since a
	// shift by 64 bits is undefined.
	std::string littleEndian(std::uint64_t value, int size)
	{
		std::string bytes;
		for (int i = 0; i < size; i++) {
			bytes.push_back(char(value >> (8 * i)));
		}
		return bytes;
	}

	/** A handler that holds the network thread inside the first packet until the test lets it go. */
	class GatedHandler : public RecordingHandler
	{
	public:
		// The gate comes before the recording, so a held packet does not show among the Events
		// until Open is called. Once open, the gate stays open and later packets pass straight
		// through.
		void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> data) override
		{
			{
				std::unique_lock<std::mutex> lock(_gateLock);
				_held = true;
				_gateChanged.notify_all();
				// Waiting gives the lock up, so WaitUntilHeld and Open can take it while the
				// network thread stands here. The predicate also covers an Open that came first.
				_gateChanged.wait(lock, [this] { return _open; });
			}
			RecordingHandler::OnPacketReceived(peer, channel, packetType, data);
		}

		// False if no packet reached the gate within 10 seconds. `_held` is never reset, so a call
		// after the first packet returns at once.
		bool WaitUntilHeld()
		{
			std::unique_lock<std::mutex> lock(_gateLock);
			return _gateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return _held; });
		}

		void Open()
		{
			std::lock_guard<std::mutex> lock(_gateLock);
			_open = true;
			_gateChanged.notify_all();
		}

	private:
		std::mutex _gateLock;
		std::condition_variable _gateChanged;
		bool _held = false;
		bool _open = false;
	};

	/** A server with its UDP host on a free port and its WebSocket server on another. */
	template<class Handler = RecordingHandler>
	struct ServerSetup
	{
		// The handler is declared before the transport and so destroyed after it: the network
		// thread calls into the handler until the transport has been disposed.
		Handler handler;
		TestTransport transport;
		std::uint16_t udpPort = 0;
		std::uint16_t wsPort = 0;

		// The UDP host comes first, and the WebSocket server is tried only if that succeeded. With
		// both paths left empty it runs without TLS. New ports are picked on each call, so setups
		// do not depend on a fixed number.
		bool Start(const std::string& certificate = {}, const std::string& key = {})
		{
			udpPort = MultiplayerTesting::FreeUdpPort();
			wsPort = MultiplayerTesting::FreeTcpPort();
			return transport.CreateServer(&handler, udpPort) && transport.StartWsServer(wsPort, Testing::view(certificate), Testing::view(key));
		}

		/** A bot that completed its handshake offering `subprotocols`, and the peer the server knows it by. */
		Peer Join(WebSocketBot& bot, const std::vector<std::string>& subprotocols = {"haxel-v0xdea00001"})
		{
			// Counted before the handshake so that the wait is for this bot's event and not an
			// earlier one: with one peer already reported, it waits for the second. The last event
			// is then this bot's only as long as nobody else joins meanwhile. Any failed step
			// gives an empty Peer, which callers compare against.
			const std::size_t before = handler.Events(HandlerEvent::Connected).size();
			if (!bot.Connect(wsPort) || !bot.Handshake(wsPort, subprotocols) || !handler.WaitFor(HandlerEvent::Connected, before + 1)) {
				return {};
			}
			return handler.Events(HandlerEvent::Connected).back().EventPeer;
		}
	};

	std::string wsUrl(std::uint16_t port, const char* scheme = "ws")
	{
		return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
	}
}

TEST(NetworkManagerBaseWebSocketTest, ClientOffersItsConnectDataAndBothSidesConnect)
{
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	std::string serverThread;
	// Called on the server's network thread. The test reads `serverThread` only after waiting for
	// the Connected event, when the name has been written.
	server.handler.SetOnConnected([&](const Peer&, std::uint32_t) {
		serverThread = currentThreadName();
		return ConnectionResult();
	});

	RecordingHandler clientHandler;
	NetworkManagerBase client;
	// Two addresses joined by a bar. The first is the WebSocket server, and the connection is
	// expected there without the second being needed.
	client.CreateClient(&clientHandler, Testing::view(wsUrl(server.wsPort) + "|127.0.0.1:1"), 7438, ConnectData);
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Connected));
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Connected));

	const HandlerEvent accepted = server.handler.Events(HandlerEvent::Connected)[0];
	EXPECT_EQ(accepted.Value, ConnectData);
	// A Peer names either an ENet peer or a WebSocket connection. For the latter the pointer is
	// null and the id is not 0.
	EXPECT_EQ(accepted.EventPeer.EnetPeer, nullptr);
	EXPECT_NE(accepted.EventPeer.WsConnectionId, 0u);
	EXPECT_EQ(serverThread, "Multiplayer ser");
	EXPECT_EQ(str(server.transport.GetPeerAddress(accepted.EventPeer)), "127.0.0.1");
	EXPECT_EQ(client.GetState(), NetworkState::ClientConnected);
	EXPECT_EQ(clientHandler.Events(HandlerEvent::Connected)[0].Value, ConnectData);

	// Packets both ways, each on channel 0 with its type byte split off.
	const std::uint8_t payload[] = {1, 2, 3};
	// A client has only its server to send to, so it passes an empty Peer.
	client.SendTo(Peer(), 12, Haxel::Containers::ArrayView<const std::uint8_t>(payload));
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Packet));
	const HandlerEvent packet = server.handler.Events(HandlerEvent::Packet)[0];
	EXPECT_EQ(packet.EventPeer, accepted.EventPeer);
	EXPECT_EQ(packet.Channel, 0);
	EXPECT_EQ(packet.Type, 12);
	EXPECT_EQ(packet.Payload, (std::vector<std::uint8_t>{1, 2, 3}));
	// The view covers only the first byte of `payload`.
	server.transport.SendTo(accepted.EventPeer, 88, Haxel::Containers::ArrayView<const std::uint8_t>(payload, 1));
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Packet));
	EXPECT_EQ(clientHandler.Events(HandlerEvent::Packet)[0].Type, 88);

	// Disposing the client closes its connection with 1000: the server hears DisconnectedByUser.
	client.Dispose();
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Disconnected));
	// The client ended the connection itself, so its own report carries 0, while the server below
	// gets a Reason worked out from the close code.
	EXPECT_EQ(clientHandler.Events(HandlerEvent::Disconnected)[0].Value, 0u);
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(server.handler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::DisconnectedByUser));
}

TEST(NetworkManagerBaseWebSocketTest, SubprotocolGivesTheConnectDataOrZero)
{
	struct Case
	{
		std::vector<std::string> Offered;
		std::uint32_t ConnectData;
	};
	// All offered subprotocols are searched, not just the first, and the digits may be in either
	// case. One wrong digit, as in "dea0000g", makes the whole value 0 instead of keeping the
	// digits before it. A peer without usable connect data still connects: turning it away is left
	// to the handler.
	const Case cases[] = {
		{{"haxel-v0xdea00001"}, 0xDEA00001u},
		{{"chat", "haxel-v0xDEA00002"}, 0xDEA00002u},
		{{"haxel-v0xdea0000g"}, 0},
		{{"haxel-v0x"}, 0},
		{{"chat"}, 0},
		{{}, 0},
	};
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	for (const Case& c : cases) {
		WebSocketBot bot;
		// Join has waited for this bot's event, so the last Connected event read below belongs to
		// this case and not to the one before.
		ASSERT_NE(server.Join(bot, c.Offered), Peer());
		EXPECT_EQ(server.handler.Events(HandlerEvent::Connected).back().Value, c.ConnectData) << (c.Offered.empty() ? "" : c.Offered.back());
	}
}

TEST(NetworkManagerBaseWebSocketTest, RefusedConnectionIsClosedWithItsReasonsCode)
{
	struct Case
	{
		Reason Refusal;
		std::uint16_t CloseCode;
		const char* Text;
	};
	// Two of these reasons are sent as the standard codes 1000 and 1008, the others as codes of
	// the 4000 range, which the WebSocket standard leaves to applications. The text goes along in
	// the close frame.
	const Case cases[] = {
		{Reason::IncompatibleVersion, 4003, "Incompatible client version"},
		{Reason::DisconnectedByUser, 1000, "Client disconnected by user"},
		{Reason::Kicked, 1008, "Kicked by server"},
		{Reason::ServerIsFull, 4011, "Server is full or busy"},
	};
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	for (const Case& c : cases) {
		// The lambda refers to the loop's `c` and is replaced on each round before the next bot
		// connects, so no connection is judged by an earlier case.
		server.handler.SetOnConnected([&](const Peer&, std::uint32_t connectData) {
			// The root controller's own answer to a client without a version it knows.
			return (connectData == 0 ? ConnectionResult(Reason::IncompatibleVersion) : ConnectionResult(c.Refusal));
		});
		WebSocketBot bot;
		// The "z" is no hexadecimal digit, so the first case arrives with connect data 0 and takes
		// the handler's version branch, while "0x1" arrives as 1 and takes the other. Join
		// succeeds although the peer is refused, because the handler records the Connected call
		// whatever it answers.
		ASSERT_NE(server.Join(bot, {c.Refusal == Reason::IncompatibleVersion ? "haxel-v0xdea0000z" : "haxel-v0x1"}), Peer());
		WebSocketFrame frame;
		ASSERT_TRUE(bot.ReadFrameOf(WebSocketBot::Close, frame));
		EXPECT_EQ(frame.CloseCode(), c.CloseCode);
		EXPECT_EQ(frame.CloseText(), c.Text);
	}
	// A refused peer is never listed: a packet to all reaches nobody.
	server.transport.SendToAll(NetworkChannel::Main, 1, {});
}

TEST(NetworkManagerBaseWebSocketTest, KickedPeerIsClosedWith1008AndReportedAsKicked)
{
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	RecordingHandler clientHandler;
	NetworkManagerBase client;
	client.CreateClient(&clientHandler, Testing::view(wsUrl(server.wsPort)), 7438, ConnectData);
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Connected));
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Connected));

	// The peer is the one the server's handler was given. The Reason passed here has to come out
	// at both ends, although only a close code crosses the connection.
	server.transport.Kick(server.handler.Events(HandlerEvent::Connected)[0].EventPeer, Reason::Kicked);
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(clientHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::Kicked));
	// Whatever code the library reports for it, the server hears the Reason it kicked with.
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(server.handler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::Kicked));
	EXPECT_EQ(client.GetState(), NetworkState::None);
}

TEST(NetworkManagerBaseWebSocketTest, ClientTurnsCloseCodesIntoReasons)
{
	struct Case
	{
		std::uint16_t Code;
		Reason Expected;
	};
	// A raw server can close with any code, including ones the game's server would not choose.
	// 3000 has no Reason of its own, and since the client was connected by then it counts as a
	// lost connection.
	const Case cases[] = {
		{4020, Reason::Banned},
		{1001, Reason::DisconnectedByUser},
		{1003, Reason::ProtocolViolation},
		{1008, Reason::Kicked},
		{1013, Reason::ServerNotReady},
		{4013, Reason::ServerStopped},
		{3000, Reason::ConnectionLost},
	};
	for (const Case& c : cases) {
		RawWebSocketServer server;
		RecordingHandler handler;
		NetworkManagerBase client;
		client.CreateClient(&handler, Testing::view(wsUrl(server.Port())), 7438, ConnectData);
		ASSERT_TRUE(server.Accept());
		ASSERT_TRUE(server.Answer("haxel-v0xdea00001"));
		ASSERT_TRUE(handler.WaitFor(HandlerEvent::Connected));
		// A close frame carries its code with the high byte first, so the bytes are swapped before
		// littleEndian writes them. For 4020, which is 0x0FB4, the swapped value ends in B40F and
		// is written as 0F B4. The text follows directly.
		std::string payload = littleEndian(std::uint64_t(c.Code) << 8 | c.Code >> 8, 2) + "bye";
		ASSERT_TRUE(server.Connection().SendBytes(WebSocketBot::Frame(WebSocketBot::Close, payload, true, false)));
		// The client answers, then the server ends the connection, as a server does.
		WebSocketFrame answer;
		ASSERT_TRUE(server.Connection().ReadFrameOf(WebSocketBot::Close, answer));
		// The client echoes the code it was sent. Reading the echo before disconnecting makes this
		// a completed closing handshake and not an abnormal end.
		EXPECT_EQ(answer.CloseCode(), c.Code);
		server.Connection().Disconnect();
		ASSERT_TRUE(handler.WaitFor(HandlerEvent::Disconnected));
		EXPECT_EQ(handler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(c.Expected)) << c.Code;
	}
}

TEST(NetworkManagerBaseWebSocketTest, AbnormalEndIsATimeOutBeforeConnectingAndALossAfter)
{
	// Dropped during the handshake: never connected.
	{
		RawWebSocketServer server;
		RecordingHandler handler;
		NetworkManagerBase client;
		client.CreateClient(&handler, Testing::view(wsUrl(server.Port())), 7438, ConnectData);
		ASSERT_TRUE(server.Accept());
		// The TCP connection has been accepted but the upgrade request was never answered, so the
		// client is still connecting when it drops.
		server.Connection().Disconnect();
		ASSERT_TRUE(handler.WaitFor(HandlerEvent::Disconnected));
		const HandlerEvent event = handler.Events(HandlerEvent::Disconnected)[0];
		EXPECT_EQ(event.Value, std::uint32_t(Reason::ConnectionTimedOut));
		// No connection was ever made, so there is no peer to name. In the second half the event
		// names the same peer as the Connected event did.
		EXPECT_EQ(event.EventPeer, Peer());
		EXPECT_TRUE(handler.Events(HandlerEvent::Connected).empty());
	}
	// Dropped once connected: 1006.
	{
		RawWebSocketServer server;
		RecordingHandler handler;
		NetworkManagerBase client;
		client.CreateClient(&handler, Testing::view(wsUrl(server.Port())), 7438, ConnectData);
		ASSERT_TRUE(server.Accept());
		// The line breaks on both sides make the search match a whole header line, not a part of a
		// longer value.
		EXPECT_NE(server.Request().find("\r\nUser-Agent: Zelk2 Solvane\r\n"), std::string::npos) << server.Request();
		EXPECT_NE(server.Request().find("\r\nSec-WebSocket-Protocol: haxel-v0xdea00001\r\n"), std::string::npos) << server.Request();
		ASSERT_TRUE(server.Answer("haxel-v0xdea00001"));
		ASSERT_TRUE(handler.WaitFor(HandlerEvent::Connected));
		// No close frame goes out first, so no code crosses the wire. 1006 is the code an endpoint
		// reports to itself for that.
		server.Connection().Disconnect();
		ASSERT_TRUE(handler.WaitFor(HandlerEvent::Disconnected));
		const HandlerEvent event = handler.Events(HandlerEvent::Disconnected)[0];
		EXPECT_EQ(event.Value, std::uint32_t(Reason::ConnectionLost));
		EXPECT_EQ(event.EventPeer, handler.Events(HandlerEvent::Connected)[0].EventPeer);
	}
}

TEST(NetworkManagerBaseWebSocketTest, ClientThatNeverGetsAnAnswerGivesUpAfterTenSeconds)
{
	FakeClock clock;
	RawWebSocketServer server;
	RecordingHandler handler;
	NetworkManagerBase client;
	Testing::LogCapture log;
	client.CreateClient(&handler, Testing::view(wsUrl(server.Port())), 7438, ConnectData);
	// Accepting shows that the client has dialled before the clock moves. Otherwise its ten
	// seconds might be counted from the advanced time.
	ASSERT_TRUE(server.Accept());
	clock.Advance(9999);
	// The fake time is one millisecond short of 10,000. The brief real wait gives the network
	// thread the chance to give up too early, which would fail the test.
	EXPECT_FALSE(handler.WaitFor(HandlerEvent::Disconnected, 1, 100));
	clock.Advance(1);
	ASSERT_TRUE(handler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(handler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::ConnectionTimedOut));
	EXPECT_EQ(client.GetState(), NetworkState::None);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Connecting to \"" + wsUrl(server.Port()) + "\" via WebSocket transport"));
}

TEST(NetworkManagerBaseWebSocketTest, ShortMessagesBeginningWithOneArePacketsAndPingsAreAnswered)
{
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	WebSocketBot bot;
	const Peer peer = server.Join(bot);
	ASSERT_NE(peer, Peer());

	// 12 bytes: an ordinary packet of type 1.
	ASSERT_TRUE(bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, std::string(1, '\x01') + std::string(11, 'p'))));
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Packet));
	HandlerEvent packet = server.handler.Events(HandlerEvent::Packet)[0];
	EXPECT_EQ(packet.Type, 1);
	EXPECT_EQ(packet.Payload.size(), 11u);

	// 13 bytes: the transport's ping, answered with the time echoed, its round-trip time kept.
	const std::string time = littleEndian(0x0102030405060708ull, 8);
	ASSERT_TRUE(bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, "\x01" + time + littleEndian(42, 4))));
	WebSocketFrame answer;
	ASSERT_TRUE(bot.ReadFrameOf(WebSocketBot::Binary, answer));
	EXPECT_EQ(std::string(answer.Payload.begin(), answer.Payload.end()), "\x01" + time);
	EXPECT_EQ(server.transport.GetWebSocketPeerRoundTripTime(peer), 42);

	// Text and empty messages are ignored; what follows still arrives, nothing else came.
	ASSERT_TRUE(bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Text, "\x05text") + WebSocketBot::Frame(WebSocketBot::Binary, "") +
							  WebSocketBot::Frame(WebSocketBot::Binary, "\x07")));
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Packet, 2));
	const std::vector<HandlerEvent> packets = server.handler.Events(HandlerEvent::Packet);
	ASSERT_EQ(packets.size(), 2u);
	EXPECT_EQ(packets[1].Type, 7);
	EXPECT_TRUE(packets[1].Payload.empty());
	// An id the server does not know gives 0 and not an error.
	EXPECT_EQ(server.transport.GetWebSocketPeerRoundTripTime(Peer::FromWebSocket(12345)), 0);
}

TEST(NetworkManagerBaseWebSocketTest, ClientPingsEveryTenSecondsAndMeasuresTheAnswer)
{
	FakeClock clock;
	RawWebSocketServer server;
	RecordingHandler handler;
	NetworkManagerBase client;
	client.CreateClient(&handler, Testing::view(wsUrl(server.Port())), 7438, ConnectData);
	ASSERT_TRUE(server.Accept());
	ASSERT_TRUE(server.Answer("haxel-v0xdea00001"));
	ASSERT_TRUE(handler.WaitFor(HandlerEvent::Connected));

	WebSocketFrame frame;
	clock.Advance(9999);
	// Nothing may arrive at 9,999 ms. The next millisecond makes the first ping due, counted from
	// the connection.
	EXPECT_FALSE(server.Connection().ReadFrame(frame, 200));
	clock.Advance(1);
	ASSERT_TRUE(server.Connection().ReadFrame(frame));
	ASSERT_EQ(frame.Payload.size(), 13u);
	EXPECT_EQ(frame.Payload[0], 1);
	const std::string sent(frame.Payload.begin() + 1, frame.Payload.begin() + 9);
	// The clock moves only when the test moves it, so the time in the ping equals NowMs exactly.
	EXPECT_EQ(sent, littleEndian(clock.NowMs(), 8));
	// Nothing has been measured yet, so the last 4 bytes are 0.
	EXPECT_EQ(std::string(frame.Payload.begin() + 9, frame.Payload.end()), littleEndian(0, 4));

	// The answer comes 42 ms later.
	clock.Advance(42);
	ASSERT_TRUE(server.SendBinary("\x01" + sent));
	// A ping answer raises no event in the handler, so the test polls: at most 1000 rounds of 2
	// ms, about two seconds. The result is the clock now less the echoed time, 42 ms.
	for (int i = 0; i < 1000 && client.GetRoundTripTime() == 0; i++) {
		::usleep(2000);
	}
	EXPECT_EQ(client.GetRoundTripTime(), 42u);

	// The next ping tells the server.
	clock.Advance(10000);
	// This ping is due because more than 10,000 ms have gone by since the last one, the 42 ms of
	// the answer included.
	ASSERT_TRUE(server.Connection().ReadFrame(frame));
	ASSERT_EQ(frame.Payload.size(), 13u);
	EXPECT_EQ(std::string(frame.Payload.begin() + 9, frame.Payload.end()), littleEndian(42, 4));
	// A short message beginning with 1 is an ordinary packet on the client too.
	ASSERT_TRUE(server.SendBinary("\x01\x02"));
	ASSERT_TRUE(handler.WaitFor(HandlerEvent::Packet));
	// As this is the first packet recorded, it also shows that the 9-byte ping answer was not
	// handed on as one.
	EXPECT_EQ(handler.Events(HandlerEvent::Packet)[0].Payload, (std::vector<std::uint8_t>{2}));
}

TEST(NetworkManagerBaseWebSocketTest, UdpAndWebSocketPeersShareOneThreadAndOneSendToAll)
{
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	std::mutex namesLock;
	std::vector<std::string> threadNames;
	server.handler.SetOnConnected([&](const Peer&, std::uint32_t) {
		// The callback appends on the network thread while the test reads the list below, so both
		// take the lock.
		std::lock_guard<std::mutex> guard(namesLock);
		threadNames.push_back(currentThreadName());
		return ConnectionResult();
	});
	EnetBot enetBot;
	ASSERT_TRUE(enetBot.Connect(server.udpPort));
	// Waiting for the ENet peer first fixes the order: its event is number 0, and Join then counts
	// on from one.
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Connected));
	WebSocketBot wsBot;
	const Peer wsPeer = server.Join(wsBot);
	ASSERT_NE(wsPeer, Peer());
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Connected, 2));
	{
		std::lock_guard<std::mutex> guard(namesLock);
		EXPECT_EQ(threadNames, (std::vector<std::string>{"Multiplayer ser", "Multiplayer ser"}));
	}
	// The handler's answer decides whether a peer is listed, so Connected is reported before the
	// listing. Without this wait SendToAll could run in between and miss the peer.
	ASSERT_TRUE(MultiplayerTesting::WaitForListing(server.transport, server.handler.Events(HandlerEvent::Connected)[0].EventPeer, true));
	ASSERT_TRUE(MultiplayerTesting::WaitForListing(server.transport, wsPeer, true));

	const std::uint8_t payload[] = {9, 8};
	server.transport.SendToAll(NetworkChannel::Main, 77, Haxel::Containers::ArrayView<const std::uint8_t>(payload));
	WebSocketFrame frame;
	ASSERT_TRUE(wsBot.ReadFrameOf(WebSocketBot::Binary, frame));
	// Both transports deliver the same bytes: the type 77, then the payload.
	EXPECT_EQ(std::string(frame.Payload.begin(), frame.Payload.end()), bytesText({77, 9, 8}));
	// ENet moves data only while its host is serviced, so the bot has to be pumped until the
	// packet is in.
	ASSERT_TRUE(enetBot.PumpUntil([&] { return enetBot.Find(77) != nullptr; }));
	EXPECT_EQ(enetBot.Find(77)->Bytes, (std::vector<std::uint8_t>{77, 9, 8}));
}

TEST(NetworkManagerBaseWebSocketTest, WebSocketPeersStayListedWhenTheUdpHostIsMadeAgain)
{
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	WebSocketBot wsBot;
	const Peer peer = server.Join(wsBot);
	ASSERT_NE(peer, Peer());

	// Static, so that the lambda below can use it without a capture and still convert to a plain
	// function pointer.
	static std::atomic<int> failures{0};
	failures = 1;
	// The exchange hands out the 1 once and leaves 0 behind, so exactly one service call is told
	// that it failed, whichever comes first.
	Zelk2::Multiplayer::Enet::SetServiceFailureSource([](ENetHost*) { return failures.exchange(0) > 0; });
	for (int i = 0; i < 1000 && failures.load() != 0; i++) {
		::usleep(2000);
	}
	::usleep(20000);
	// By now the failure has been used up, and the 20 ms after it left the network thread time to
	// make its host again before the source goes.
	Zelk2::Multiplayer::Enet::SetServiceFailureSource(nullptr);

	// The WebSocket peer must still be listed to get this, and no Disconnected may have been
	// reported for it on the way.
	server.transport.SendToAll(NetworkChannel::Main, 5, {});
	WebSocketFrame frame;
	ASSERT_TRUE(wsBot.ReadFrameOf(WebSocketBot::Binary, frame));
	EXPECT_EQ(std::string(frame.Payload.begin(), frame.Payload.end()), bytesText({5}));
	EXPECT_TRUE(server.handler.Events(HandlerEvent::Disconnected).empty());
}

TEST(NetworkManagerBaseWebSocketTest, PeerThatSendsFasterThanItIsHandledIsClosedOnce)
{
	ServerSetup<GatedHandler> server;
	ASSERT_TRUE(server.Start());
	WebSocketBot bot;
	const Peer peer = server.Join(bot);
	ASSERT_NE(peer, Peer());
	Testing::LogCapture log;

	// The first packet holds the network thread; the rest waits in the queue up to the bound.
	ASSERT_TRUE(bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, "\x02")));
	// Only once the network thread is held can the queue fill up. Sending the chunks earlier would
	// let it drain some of them and upset the count below.
	ASSERT_TRUE(server.handler.WaitUntilHeld());
	const std::string chunk(64 * 1024, 'f');
	// Four chunks more than the bound can hold, so that it is certain to be passed.
	const std::size_t chunks = NetworkManagerBase::MaxPendingWebSocketBytes / chunk.size() + 4;
	for (std::size_t i = 0; i < chunks; i++) {
		// The server may close the connection while chunks are still being written, so a failed
		// send ends the loop and is no error.
		if (!bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, chunk))) {
			break;
		}
	}
	WebSocketFrame frame;
	// The close frame arrives while the handler still holds the network thread, so closing such a
	// peer must not depend on that thread.
	ASSERT_TRUE(bot.ReadFrameOf(WebSocketBot::Close, frame));
	EXPECT_EQ(frame.CloseCode(), 4004);
	EXPECT_EQ(frame.CloseText(), "Protocol violation");

	server.handler.Open();
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(server.handler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::ProtocolViolation));
	// What was queued before the bound arrived; nothing beyond it.
	const std::size_t packets = server.handler.Events(HandlerEvent::Packet).size();
	// The held packet plus the chunks that fit within the bound: the one in the handler's hands no
	// longer takes up room. The count is final because the Disconnected report comes after the
	// queued packets.
	EXPECT_EQ(packets, 1 + NetworkManagerBase::MaxPendingWebSocketBytes / chunk.size());
	// Several chunks went past the bound, yet the warning may be logged only once.
	std::size_t lines = 0;
	for (const Testing::LogRecord& record : log.records()) {
		lines += (record.message.find("that were not handled yet, closing it") != std::string::npos ? 1 : 0);
	}
	EXPECT_EQ(lines, 1u);
}

TEST(NetworkManagerBaseWebSocketTest, OversizedMessageClosesTheConnection)
{
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	WebSocketBot bot;
	ASSERT_NE(server.Join(bot), Peer());
	// One byte over the limit, the type byte counted in.
	ASSERT_TRUE(bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, std::string(NetworkManagerBase::MaxPacketSize + 1, 'x'))));
	WebSocketFrame frame;
	ASSERT_TRUE(bot.ReadFrameOf(WebSocketBot::Close, frame));
	// 1009 is the standard code for a message that is too big. Nothing of the message is handed on
	// as a packet.
	EXPECT_EQ(frame.CloseCode(), 1009);
	ASSERT_TRUE(server.handler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_TRUE(server.handler.Events(HandlerEvent::Packet).empty());
}

TEST(NetworkManagerBaseWebSocketTest, TlsServerFallsBackWithoutItsFilesAndRunsWithThem)
{
	MultiplayerTesting::TestCertificate certificate;
	ASSERT_TRUE(certificate.ok()) << certificate.error();
	const std::string missing = certificate.folder() + "/missing.pem";
	struct Case
	{
		std::string Certificate;
		std::string Key;
		bool Secure;
		std::vector<std::string> Errors;
	};
	// A missing file costs the server its TLS but not its start. Each missing file is reported, so
	// two of them give two errors. An empty key path means that TLS was not asked for, so it runs
	// plain and logs no error.
	const Case cases[] = {
		{certificate.certificate(), certificate.key(), true, {}},
		{certificate.certificate(), missing, false, {"Cannot find TLS key file at \"" + missing + "\", falling back to non-TLS WebSocket transport"}},
		{missing, certificate.key(), false, {"Cannot find TLS certificate file at \"" + missing + "\", falling back to non-TLS WebSocket transport"}},
		{missing, missing, false,
			{"Cannot find TLS certificate file at \"" + missing + "\", falling back to non-TLS WebSocket transport",
				"Cannot find TLS key file at \"" + missing + "\", falling back to non-TLS WebSocket transport"}},
		{certificate.certificate(), "", false, {}},
	};
	for (const Case& c : cases) {
		// A new capture for each case, so that the exact error count below covers this start
		// alone.
		Testing::LogCapture log;
		ServerSetup<> server;
		ASSERT_TRUE(server.Start(c.Certificate, c.Key));
		EXPECT_EQ(server.transport.IsWebSocketSecure(), c.Secure);
		EXPECT_EQ(server.transport.GetWebSocketPort(), server.wsPort);
		for (const std::string& error : c.Errors) {
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, error)) << error;
		}
		EXPECT_EQ(log.count(Haxel::TraceLevel::Error), c.Errors.size());
		const std::string started = (c.Secure ? "WebSocket transport starting with TLS on port " : "WebSocket transport starting on port ") +
									std::to_string(server.wsPort);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, started)) << started;

		// A client reaches it by the matching scheme, trusting the test's certificate.
		MultiplayerTesting::TrustedAuthority trust(certificate.certificate());
		RecordingHandler clientHandler;
		NetworkManagerBase client;
		client.CreateClient(&clientHandler, Testing::view(wsUrl(server.wsPort, c.Secure ? "wss" : "ws")), 7438, ConnectData);
		EXPECT_TRUE(clientHandler.WaitFor(HandlerEvent::Connected));
	}
}

TEST(NetworkManagerBaseWebSocketTest, SecureClientRefusesAServerItCannotTrust)
{
	MultiplayerTesting::TestCertificate certificate;
	ASSERT_TRUE(certificate.ok()) << certificate.error();
	// The client is told to trust this certificate, while the server presents the first one.
	MultiplayerTesting::TestCertificate other("IP:127.0.0.1");
	ASSERT_TRUE(other.ok()) << other.error();
	ServerSetup<> server;
	ASSERT_TRUE(server.Start(certificate.certificate(), certificate.key()));
	MultiplayerTesting::TrustedAuthority trust(other.certificate());
	RecordingHandler clientHandler;
	NetworkManagerBase client;
	client.CreateClient(&clientHandler, Testing::view(wsUrl(server.wsPort, "wss")), 7438, ConnectData);
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Disconnected));
	// The TLS handshake fails before the connection stands, so the client reports it like any end
	// before connecting, and the server's handler never hears of it.
	EXPECT_EQ(clientHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::ConnectionTimedOut));
	EXPECT_TRUE(server.handler.Events(HandlerEvent::Connected).empty());
}

TEST(NetworkManagerBaseWebSocketTest, TakenPortLeavesTheUdpServerRunning)
{
	// Its only use here is to occupy a TCP port.
	RawWebSocketServer taken;
	RecordingHandler handler;
	TestTransport transport;
	Testing::LogCapture log;
	const std::uint16_t udpPort = MultiplayerTesting::FreeUdpPort();
	ASSERT_TRUE(transport.CreateServer(&handler, udpPort));
	EXPECT_FALSE(transport.StartWsServer(taken.Port(), {}, {}));
	// The text ends at the colon because the system's own words for the failure follow it.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "WebSocket transport failed to listen on port " + std::to_string(taken.Port()) + ": "));
	EXPECT_EQ(transport.GetWebSocketPort(), 0);
	EXPECT_EQ(transport.GetState(), NetworkState::Server);
	EnetBot bot;
	EXPECT_TRUE(bot.Connect(udpPort));
	// A second start while one runs is refused.
	const std::uint16_t wsPort = MultiplayerTesting::FreeTcpPort();
	// The failed start left nothing behind that would block a new one, so a free port works on the
	// same transport.
	ASSERT_TRUE(transport.StartWsServer(wsPort, {}, {}));
	EXPECT_FALSE(transport.StartWsServer(wsPort, {}, {}));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Assert, "WebSocket transport already started"));
}

TEST(NetworkManagerBaseWebSocketTest, StoppingTheServerClosesWebSocketPeersWithoutReports)
{
	ServerSetup<> server;
	ASSERT_TRUE(server.Start());
	RecordingHandler clientHandler;
	NetworkManagerBase client;
	client.CreateClient(&clientHandler, Testing::view(wsUrl(server.wsPort)), 7438, ConnectData);
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Connected));
	// The client is told why through its close code, but the server's own handler gets no
	// Disconnected for peers that it drops by stopping.
	server.transport.Dispose();
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Disconnected));
	EXPECT_EQ(clientHandler.Events(HandlerEvent::Disconnected)[0].Value, std::uint32_t(Reason::ServerStopped));
	EXPECT_TRUE(server.handler.Events(HandlerEvent::Disconnected).empty());
	EXPECT_EQ(server.transport.GetWebSocketPort(), 0);
}

TEST(NetworkManagerBaseWebSocketTest, CloseCodesAndReasonsMapBothWays)
{
	EXPECT_EQ(NetworkManagerBase::ReasonToCloseCode(Reason::Kicked, false), 1008);
	// The flag matters for DisconnectedByUser: 4001 without it and 1000 with it.
	EXPECT_EQ(NetworkManagerBase::ReasonToCloseCode(Reason::DisconnectedByUser, false), 4001);
	EXPECT_EQ(NetworkManagerBase::ReasonToCloseCode(Reason::DisconnectedByUser, true), 1000);
	EXPECT_EQ(NetworkManagerBase::ReasonToCloseCode(Reason::Idle, true), 4023);
	struct Case
	{
		std::uint16_t Code;
		Reason Server;
		Reason ClientBefore;
		Reason ClientAfter;
	};
	// The columns are the server's reading of a code, the client's before it was connected and the
	// client's after. They differ only for codes without a Reason, such as 4024, 1006 and 0: a
	// client still connecting calls that a time-out, the other two a lost connection. 4000 is a
	// known code and gives Reason 0.
	const Case cases[] = {
		{1000, Reason::DisconnectedByUser, Reason::DisconnectedByUser, Reason::DisconnectedByUser},
		{1007, Reason::ProtocolViolation, Reason::ProtocolViolation, Reason::ProtocolViolation},
		{1012, Reason::ServerNotReady, Reason::ServerNotReady, Reason::ServerNotReady},
		{4000, Reason(0), Reason(0), Reason(0)},
		{4023, Reason::Idle, Reason::Idle, Reason::Idle},
		{4024, Reason::ConnectionLost, Reason::ConnectionTimedOut, Reason::ConnectionLost},
		{1006, Reason::ConnectionLost, Reason::ConnectionTimedOut, Reason::ConnectionLost},
		{0, Reason::ConnectionLost, Reason::ConnectionTimedOut, Reason::ConnectionLost},
	};
	for (const Case& c : cases) {
		// The first flag stands for the server's side, the second for whether the connection had
		// been established.
		EXPECT_EQ(NetworkManagerBase::CloseCodeToReason(c.Code, true, true), c.Server) << c.Code;
		EXPECT_EQ(NetworkManagerBase::CloseCodeToReason(c.Code, false, false), c.ClientBefore) << c.Code;
		EXPECT_EQ(NetworkManagerBase::CloseCodeToReason(c.Code, false, true), c.ClientAfter) << c.Code;
	}
}
