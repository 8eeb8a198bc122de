// The WebSocket library as the transport reaches it: servers and clients on 127.0.0.1, over TCP and
// TLS, and hand-written peers for what a well-behaved client never sends.

#include "Fixtures/RecordingWebSocketListener.h"
#include "Fixtures/TestCertificate.h"
#include "Fixtures/WebSocketBot.h"

#include <Support/TestSupport.h>
#include <Zelk2/Multiplayer/WebSocketEndpoints.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Zelk2::Multiplayer;
using MultiplayerTesting::RecordingWebSocketListener;
using MultiplayerTesting::WebSocketBot;
using MultiplayerTesting::WebSocketFrame;
using MultiplayerTesting::WebSocketReport;

namespace
{
	// Port and the certificate paths keep their defaults here, so tests ask GetPort for the port
	// after Start, and a test that wants TLS or a fixed port sets those fields on the returned
	// copy.
	WebSocketServerOptions loopbackOptions()
	{
		WebSocketServerOptions options;
		options.BindAddress = "127.0.0.1";
		options.Identification = "Zelk2 Solvane";
		options.SubprotocolPrefix = "haxel-v0x";
		options.MaxMessageSize = 1024;
		return options;
	}

	std::string url(const char* scheme, std::uint16_t port)
	{
		return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
	}

	// Callers pass url(...) as a temporary inside the Start call, so the string behind address
	// lives until Start has returned. Building the options in an earlier statement would end that
	// temporary sooner, so such a caller needs a named string.
	WebSocketClientOptions clientOptions(const std::string& address, const char* subprotocol = "haxel-v0xdea00001")
	{
		WebSocketClientOptions options;
		options.Url = Testing::view(address);
		options.Subprotocol = subprotocol;
		options.UserAgent = "Zelk2 Solvane";
		options.MaxMessageSize = 1024;
		return options;
	}

	// The call's parentheses shield the commas from the gtest macros, which would split a bare
	// braced vector into several arguments.
	std::vector<std::uint8_t> bytesOf(std::initializer_list<std::uint8_t> values)
	{
		return std::vector<std::uint8_t>(values);
	}

	/** A TCP listener on 127.0.0.1 that accepts one connection and hands back what it reads. */
	class RawListener
	{
	public:
		// Listening starts in the constructor, so a client can connect before ReadRequest runs:
		// the kernel completes the TCP connection and queues it until accept.
		RawListener()
		{
			_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			// Zeroing the structure leaves sin_port at 0, which makes bind pick a free port. The
			// number is unknown until getsockname writes it back into this same structure.
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			// getsockname reads this as the size of the buffer before overwriting it, so it must
			// be set beforehand.
			socklen_t length = sizeof(address);
			::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			::listen(_fd, 4);
			::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
			_port = ntohs(address.sin_port);
		}
		~RawListener()
		{
			// _client stays at -1 unless ReadRequest accepted a connection.
			if (_client >= 0) {
				::close(_client);
			}
			::close(_fd);
		}

		std::uint16_t port() const { return _port; }

		/** Accepts one connection and reads until the end of an HTTP head; empty when nothing came. */
		std::string ReadRequest()
		{
			// Waiting with poll first bounds the accept below to ten seconds, so a client that
			// does not connect fails the test instead of hanging it.
			pollfd entry{_fd, POLLIN, 0};
			if (::poll(&entry, 1, 10000) <= 0) {
				return {};
			}
			// Call ReadRequest at most once per object: _client has room for the one descriptor
			// that the destructor closes.
			_client = ::accept(_fd, nullptr, nullptr);
			std::string request;
			char buffer[4096];
			// The whole of what has arrived is searched each time, because the blank line that
			// ends the head can be split between two reads. The ten seconds below apply to each
			// wait, not to the request as a whole.
			while (request.find("\r\n\r\n") == std::string::npos) {
				pollfd client{_client, POLLIN, 0};
				if (::poll(&client, 1, 10000) <= 0) {
					break;
				}
				const ssize_t got = ::recv(_client, buffer, sizeof(buffer), 0);
				// Zero means the peer closed its side and a negative value is an error. Both end
				// the loop, as a timeout does, and the caller gets the partial request read so
				// far.
				if (got <= 0) {
					break;
				}
				request.append(buffer, std::size_t(got));
			}
			return request;
		}

	private:
		int _fd = -1;
		int _client = -1;
		std::uint16_t _port = 0;
	};
}

TEST(WebSocketEndpointsTest, ClientAndServerExchangeBinaryMessagesAndCloseCodes)
{
	RecordingWebSocketListener serverSide;
	RecordingWebSocketListener clientSide;
	// The endpoints are declared after the listeners they point to, so they are destroyed first
	// and the pointers stay valid for their whole lifetime. The other tests keep the same order.
	WebSocketServer server(&serverSide);
	Haxel::Containers::String error;
	ASSERT_TRUE(server.Start(loopbackOptions(), error)) << Testing::str(error);
	EXPECT_FALSE(server.IsSecure());

	WebSocketClient client(&clientSide);
	ASSERT_TRUE(client.Start(clientOptions(url("ws", server.GetPort()))));

	WebSocketReport opened;
	ASSERT_TRUE(serverSide.WaitFor(WebSocketReport::Open, opened));
	// On the server side the Open report's text is the peer's address; on the client side, checked
	// below, it is empty.
	EXPECT_EQ(opened.Text, "127.0.0.1");
	EXPECT_EQ(opened.Subprotocol, "haxel-v0xdea00001");
	WebSocketReport clientOpened;
	ASSERT_TRUE(clientSide.WaitFor(WebSocketReport::Open, clientOpened));
	EXPECT_EQ(clientOpened.Id, client.GetId());
	EXPECT_EQ(clientOpened.Text, "");
	EXPECT_EQ(clientOpened.Subprotocol, "haxel-v0xdea00001");

	const std::uint8_t payload[] = {1, 2, 3};
	// The first argument travels as a leading byte before the payload: 7 with {1, 2, 3} arrives as
	// {7, 1, 2, 3}, and 9 with {4} comes back as {9, 4}.
	EXPECT_TRUE(client.Send(7, Haxel::Containers::ArrayView<const std::uint8_t>(payload)));
	WebSocketReport message;
	ASSERT_TRUE(serverSide.WaitFor(WebSocketReport::Message, message));
	EXPECT_EQ(message.Id, opened.Id);
	EXPECT_TRUE(message.Binary);
	EXPECT_EQ(message.Bytes, bytesOf({7, 1, 2, 3}));

	const std::uint8_t answer[] = {4};
	EXPECT_TRUE(server.Send(opened.Id, 9, Haxel::Containers::ArrayView<const std::uint8_t>(answer)));
	ASSERT_TRUE(clientSide.WaitFor(WebSocketReport::Message, message));
	EXPECT_EQ(message.Bytes, bytesOf({9, 4}));

	// The server's close code reaches the client, which echoes it.
	server.Close(opened.Id, 4020, "Banned by server");
	WebSocketReport closed;
	ASSERT_TRUE(clientSide.WaitFor(WebSocketReport::Close, closed));
	EXPECT_EQ(closed.CloseCode, 4020);
	// Waiting for the server's own Close report comes before the last Send, which must return
	// false because the id no longer names an open connection.
	ASSERT_TRUE(serverSide.WaitFor(WebSocketReport::Close, closed));
	EXPECT_EQ(closed.Id, opened.Id);
	EXPECT_EQ(closed.CloseCode, 4020);
	EXPECT_FALSE(server.Send(opened.Id, 9, Haxel::Containers::ArrayView<const std::uint8_t>(answer)));
}

TEST(WebSocketEndpointsTest, HandshakeChoosesTheFirstPrefixedSubprotocolAndNamesTheServer)
{
	struct Case
	{
		std::vector<std::string> Offered;
		std::string Chosen;
	};
	// With the prefix haxel-v0x, the first case skips chat and takes haxel-v0xzz because it is
	// offered before haxel-v0x1. In the second, haxel is shorter than the prefix and does not
	// match. Without a match the handshake still succeeds, with no subprotocol.
	const Case cases[] = {
		{{"chat", "haxel-v0xzz", "haxel-v0x1"}, "haxel-v0xzz"},
		{{"chat", "haxel"}, ""},
		{{}, ""},
	};
	RecordingWebSocketListener listener;
	WebSocketServer server(&listener);
	Haxel::Containers::String error;
	ASSERT_TRUE(server.Start(loopbackOptions(), error)) << Testing::str(error);

	for (const Case& c : cases) {
		WebSocketBot bot;
		ASSERT_TRUE(bot.Connect(server.GetPort()));
		std::string answer;
		ASSERT_TRUE(bot.Handshake(server.GetPort(), c.Offered, &answer)) << answer;
		EXPECT_NE(answer.find("Server: Zelk2 Solvane\r\n"), std::string::npos) << answer;
		if (c.Chosen.empty()) {
			// The header must be absent altogether, not present with an empty value.
			EXPECT_EQ(answer.find("Sec-WebSocket-Protocol"), std::string::npos) << answer;
		} else {
			EXPECT_NE(answer.find("Sec-WebSocket-Protocol: " + c.Chosen + "\r\n"), std::string::npos) << answer;
		}
	}
	// The bot can read its answer before the listener has recorded the Open, so the reports are
	// not read until all three are in.
	ASSERT_TRUE(listener.WaitForCount(WebSocketReport::Open, 3));
	const std::vector<WebSocketReport> reports = listener.Reports();
	std::vector<std::string> chosen;
	// Bots go out of scope after each pass, so reports of other kinds may lie between the Opens
	// and are filtered out. The expected order is the order of connecting.
	for (const WebSocketReport& report : reports) {
		if (report.ReportKind == WebSocketReport::Open) {
			chosen.push_back(report.Subprotocol);
		}
	}
	EXPECT_EQ(chosen, (std::vector<std::string>{"haxel-v0xzz", "", ""}));
}

TEST(WebSocketEndpointsTest, TextFramesArriveMarkedAsText)
{
	RecordingWebSocketListener listener;
	WebSocketServer server(&listener);
	Haxel::Containers::String error;
	ASSERT_TRUE(server.Start(loopbackOptions(), error));
	WebSocketBot bot;
	ASSERT_TRUE(bot.Connect(server.GetPort()));
	ASSERT_TRUE(bot.Handshake(server.GetPort(), {"haxel-v0x1"}));
	// Both frames go out in one write, text first, so the first message reported has to be the
	// text one.
	ASSERT_TRUE(bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Text, "hi") + WebSocketBot::Frame(WebSocketBot::Binary, "\x01")));
	WebSocketReport message;
	ASSERT_TRUE(listener.WaitFor(WebSocketReport::Message, message));
	EXPECT_FALSE(message.Binary);
	EXPECT_EQ(message.Bytes, bytesOf({'h', 'i'}));
}

TEST(WebSocketEndpointsTest, OversizedMessageClosesTheConnectionWith1009)
{
	RecordingWebSocketListener listener;
	WebSocketServer server(&listener);
	WebSocketServerOptions options = loopbackOptions();
	// The frame sent below carries 17 bytes, one more than this limit.
	options.MaxMessageSize = 16;
	Haxel::Containers::String error;
	ASSERT_TRUE(server.Start(options, error));
	WebSocketBot bot;
	ASSERT_TRUE(bot.Connect(server.GetPort()));
	ASSERT_TRUE(bot.Handshake(server.GetPort(), {}));
	ASSERT_TRUE(bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, std::string(17, 'x'))));
	WebSocketFrame frame;
	ASSERT_TRUE(bot.ReadFrameOf(WebSocketBot::Close, frame));
	EXPECT_EQ(frame.CloseCode(), 1009);
	EXPECT_EQ(listener.Count(WebSocketReport::Message), 0u);
}

TEST(WebSocketEndpointsTest, ConnectionsInTheirHandshakeCountTowardTheCapAndTimeOut)
{
	RecordingWebSocketListener listener;
	WebSocketServer server(&listener);
	WebSocketServerOptions options = loopbackOptions();
	options.MaxConnections = 2;
	options.HandshakeTimeoutMs = 400;
	Haxel::Containers::String error;
	ASSERT_TRUE(server.Start(options, error));

	// Two peers that never finish their request hold both places.
	WebSocketBot first, second, third;
	ASSERT_TRUE(first.Connect(server.GetPort()));
	// The request line arrives without the blank line that ends a head, while the second peer
	// sends nothing at all. Both count as unfinished handshakes.
	ASSERT_TRUE(first.SendBytes("GET / HTTP/1.1\r\n"));
	ASSERT_TRUE(second.Connect(server.GetPort()));
	// Connections are counted some time after connect returns, so this polls for up to five
	// seconds (500 times 10 ms). Both must be seen together before the 400 ms handshake timeout
	// removes the first.
	for (int i = 0; i < 500 && server.GetConnectionCount() < 2; i++) {
		::usleep(10000);
	}
	ASSERT_EQ(server.GetConnectionCount(), 2u);

	// A third is closed before it is heard; the two are cut off when their time is up.
	ASSERT_TRUE(third.Connect(server.GetPort()));
	EXPECT_TRUE(third.WaitForEnd(2000));
	EXPECT_TRUE(first.WaitForEnd(5000));
	EXPECT_TRUE(second.WaitForEnd(5000));
	EXPECT_EQ(listener.Count(WebSocketReport::Open), 0u);

	// Their places are free again.
	for (int i = 0; i < 500 && server.GetConnectionCount() != 0; i++) {
		::usleep(10000);
	}
	WebSocketBot fourth;
	ASSERT_TRUE(fourth.Connect(server.GetPort()));
	EXPECT_TRUE(fourth.Handshake(server.GetPort(), {}));
}

TEST(WebSocketEndpointsTest, TakenPortFailsWithTheLibrarysReason)
{
	// This object keeps its port bound and listening until the test ends, which is what makes the
	// server's Start fail.
	RawListener taken;
	RecordingWebSocketListener listener;
	WebSocketServer server(&listener);
	WebSocketServerOptions options = loopbackOptions();
	options.Port = taken.port();
	Haxel::Containers::String error;
	EXPECT_FALSE(server.Start(options, error));
	// The text comes from the system's message for an address already in use.
	EXPECT_NE(Testing::str(error).find("in use"), std::string::npos) << Testing::str(error);
	EXPECT_EQ(server.GetPort(), 0);
}

TEST(WebSocketEndpointsTest, ClientSendsItsUserAgentAndSubprotocol)
{
	RawListener listener;
	RecordingWebSocketListener clientSide;
	WebSocketClient client(&clientSide);
	// Start has to return before the handshake is answered: the request is read afterwards on this
	// same thread, and RawListener sends no reply.
	ASSERT_TRUE(client.Start(clientOptions(url("ws", listener.port()), "haxel-v0x1")));
	const std::string request = listener.ReadRequest();
	// The leading line break ties the match to a whole header line.
	EXPECT_NE(request.find("\r\nUser-Agent: Zelk2 Solvane\r\n"), std::string::npos) << request;
	EXPECT_NE(request.find("\r\nSec-WebSocket-Protocol: haxel-v0x1\r\n"), std::string::npos) << request;
}

TEST(WebSocketEndpointsTest, DestroyingTheClientClosesWith1000)
{
	RecordingWebSocketListener serverSide;
	RecordingWebSocketListener clientSide;
	WebSocketServer server(&serverSide);
	Haxel::Containers::String error;
	ASSERT_TRUE(server.Start(loopbackOptions(), error));
	{
		// The inner scope destroys the client while the server and both listeners are still alive
		// to see the close. Waiting for the client's Open first makes sure there is an established
		// connection to close.
		WebSocketClient client(&clientSide);
		ASSERT_TRUE(client.Start(clientOptions(url("ws", server.GetPort()))));
		WebSocketReport opened;
		ASSERT_TRUE(clientSide.WaitFor(WebSocketReport::Open, opened));
	}
	WebSocketReport closed;
	ASSERT_TRUE(serverSide.WaitFor(WebSocketReport::Close, closed));
	EXPECT_EQ(closed.CloseCode, 1000);
}

// Unlike Close on a single connection, which the first test sees reported on both sides, Stop is
// reported to the client alone.
TEST(WebSocketEndpointsTest, StoppingTheServerClosesItsConnectionsWithTheGivenCode)
{
	RecordingWebSocketListener serverSide;
	RecordingWebSocketListener clientSide;
	WebSocketServer server(&serverSide);
	Haxel::Containers::String error;
	ASSERT_TRUE(server.Start(loopbackOptions(), error));
	WebSocketClient client(&clientSide);
	ASSERT_TRUE(client.Start(clientOptions(url("ws", server.GetPort()))));
	WebSocketReport opened;
	ASSERT_TRUE(serverSide.WaitFor(WebSocketReport::Open, opened));
	server.Stop(4013, "Server is stopped for unknown reason");
	WebSocketReport closed;
	ASSERT_TRUE(clientSide.WaitFor(WebSocketReport::Close, closed));
	EXPECT_EQ(closed.CloseCode, 4013);
	// The server's listener hears nothing once it stops.
	EXPECT_EQ(serverSide.Count(WebSocketReport::Close), 0u);
}

TEST(WebSocketEndpointsTest, MalformedAddressOrNobodyListeningIsAnError)
{
	// The port is taken from a listener that is destroyed at once, so it was free a moment ago and
	// nobody listens on it now.
	std::uint16_t port = 0;
	{
		RawListener closed;
		port = closed.port();
	}
	// The first address has no host, the second has a port above 65535, and the third is well
	// formed but refused on connecting.
	const std::string addresses[] = {"ws://", "ws://127.0.0.1:99999", "ws://127.0.0.1:" + std::to_string(port) + "/"};
	for (const std::string& address : addresses) {
		RecordingWebSocketListener listener;
		WebSocketClient client(&listener);
		// The result is ignored because the failure has to reach the listener whether or not Start
		// itself returns true.
		static_cast<void>(client.Start(clientOptions(address)));
		WebSocketReport report;
		EXPECT_TRUE(listener.WaitFor(WebSocketReport::Error, report)) << address;
		EXPECT_EQ(report.Id, client.GetId());
		EXPECT_EQ(listener.Count(WebSocketReport::Open), 0u);
	}
}

TEST(WebSocketEndpointsTest, SecureClientTrustsOnlyAnAuthorizedCertificateForItsHost)
{
	MultiplayerTesting::TestCertificate certificate("IP:127.0.0.1");
	ASSERT_TRUE(certificate.ok()) << certificate.error();
	MultiplayerTesting::TestCertificate otherHost("DNS:elsewhere.test");
	ASSERT_TRUE(otherHost.ok()) << otherHost.error();

	struct Case
	{
		const MultiplayerTesting::TestCertificate* Served;
		const MultiplayerTesting::TestCertificate* Trusted;
		bool Opens;
	};
	// The first certificate names the address the client dials. The second is trusted but names
	// elsewhere.test, so trust without a matching host must fail; the third matches the host but
	// is not the trusted one.
	const Case cases[] = {
		{&certificate, &certificate, true},
		// Made out to another host.
		{&otherHost, &otherHost, false},
		// Trusted by nobody.
		{&certificate, &otherHost, false},
	};
	for (const Case& c : cases) {
		RecordingWebSocketListener serverSide;
		RecordingWebSocketListener clientSide;
		WebSocketServer server(&serverSide);
		WebSocketServerOptions options = loopbackOptions();
		options.CertificatePath = Testing::view(c.Served->certificate());
		options.KeyPath = Testing::view(c.Served->key());
		Haxel::Containers::String error;
		ASSERT_TRUE(server.Start(options, error)) << Testing::str(error);
		EXPECT_TRUE(server.IsSecure());

		// The trust is set up before the client starts and lasts for this pass, so one case's
		// authority does not carry over to the next.
		MultiplayerTesting::TrustedAuthority trust(c.Trusted->certificate());
		WebSocketClient client(&clientSide);
		ASSERT_TRUE(client.Start(clientOptions(url("wss", server.GetPort()))));
		WebSocketReport report;
		if (c.Opens) {
			ASSERT_TRUE(serverSide.WaitFor(WebSocketReport::Open, report));
			ASSERT_TRUE(clientSide.WaitFor(WebSocketReport::Open, report));
			const std::uint8_t payload[] = {5};
			EXPECT_TRUE(client.Send(3, Haxel::Containers::ArrayView<const std::uint8_t>(payload)));
			ASSERT_TRUE(serverSide.WaitFor(WebSocketReport::Message, report));
			EXPECT_EQ(report.Bytes, bytesOf({3, 5}));
		} else {
			// Start has already returned true, so a rejected certificate shows up later as an
			// Error report, with no Open before it.
			EXPECT_TRUE(clientSide.WaitFor(WebSocketReport::Error, report));
			EXPECT_EQ(clientSide.Count(WebSocketReport::Open), 0u);
		}
	}
}

TEST(WebSocketEndpointsTest, ServerRefusesMissingCertificateFiles)
{
	Testing::TempDir dir;
	RecordingWebSocketListener listener;
	WebSocketServer server(&listener);
	WebSocketServerOptions options = loopbackOptions();
	// The directory is fresh and nothing is written to it, so the path is certain not to exist.
	// The named string outlives both uses below.
	const std::string missing = dir.file("missing.pem");
	options.CertificatePath = Testing::view(missing);
	options.KeyPath = Testing::view(missing);
	Haxel::Containers::String error;
	EXPECT_FALSE(server.Start(options, error));
	EXPECT_FALSE(error.empty());
}
