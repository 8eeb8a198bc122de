// Puts the WebSocket side of a running dedicated server under load and faults over raw WebSocket on
// 127.0.0.1, beside the ENet load driver, for as long as it is told, then reports and judges:
//
//   ws-load-driver <WebSocket port> <seconds> [players]
//
// - `players` bots (32 by default) join with the client's subprotocol, authenticate and send 20
//   packets a second, with the transport's ping every 10 s.
// - Junk connections, one after the other: a handshake stalled halfway (the server must close it,
//   after its 3 s), 100 subprotocols offered, an oversized message (closed with 1009), text messages,
//   frames cut short, pings cut at every length, a connection closed in the middle of its handshake.
// - Churn: turns of connections opened as fast as the server takes them (the junk waits meanwhile)
//   that send the first line of a handshake and no more, until the server refuses one at its cap,
//   which it must do when 128 connections, handshakes included, are open: it resets a refused
//   connection at once, unread, and closes the ones it holds in good order at their handshake's
//   time-out.
// - At the end one player leaves and, once the server has closed its connection, a fresh client
//   authenticates.
//
// Every step waits for what the server does (an answer, a close, the end of a connection), with a
// patience that only guards against a hang; how long things took is reported, not judged, since the
// machine may be busy. Pass: no player lost its connection, every stalled handshake was closed, every
// oversized message got 1009 (or the full server's 4011 came first, or the message cut the connection
// off while that refusal was on its way), the server's side of its connections (read from
// /proc/net/tcp) never held more than its cap leaves standing without a refusal, and the fresh client
// got in. The exit status is 0 on a pass.

#include "../../Zelk2/Multiplayer/Fixtures/AuthPacketWriter.h"
#include "../../Zelk2/Multiplayer/Fixtures/WebSocketBot.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
	using Clock = std::chrono::steady_clock;
	using MultiplayerTesting::AuthFields;
	using MultiplayerTesting::WebSocketBot;
	using MultiplayerTesting::WebSocketFrame;

	constexpr std::uint8_t AuthType = 10;
	constexpr std::uint8_t AuthResponseType = 70;
	/** The server's largest message (NetworkManagerBase::MaxPacketSize). */
	constexpr std::size_t ServerMessageCap = 1 + 2 + 5 + 4096 + 5 + 262144;
	/** How long a step waits for the server before it counts as never answered: a hang guard, not a speed goal. */
	constexpr int PatienceMs = 60000;
	/** Times the fresh client tries again when the server is still full: its departure may not be handled yet. */
	constexpr int FreshJoinTries = 20;
	const std::vector<std::string> Subprotocol = {"haxel-v0xdea00001"};

	std::atomic<bool> running{true};

	/** The churn's rounds and the junk take turns at the server's accept queue; guarded by `turnMutex`. */
	std::mutex turnMutex;
	std::condition_variable turnChanged;
	bool churnTurn = false;
	std::uint64_t junkSinceChurn = 0;
	/** Junk connections between two turns of the churn. */
	constexpr std::uint64_t JunkPerChurnTurn = 100;
	/** Connections of one churn turn, and how many of them may be connecting at once. */
	constexpr std::size_t ChurnTurnSize = 400;
	constexpr std::size_t ChurnConnecting = 16;
	/**
		The server's connection cap (NetworkManagerBase::MaxServerPeers) with its listen backlog and one
		more (WebSocketServerOptions::Backlog), which its kernel may hold beyond what it accepted: a server
		whose side of its connections reaches this many has let more in than its cap.
	*/
	constexpr std::size_t CapWithItsQueue = 128 + 5 + 1;

	struct Stats
	{
		std::atomic<std::uint64_t> authentications{0};
		std::atomic<std::uint64_t> sent{0};
		std::atomic<std::uint64_t> pingAnswers{0};
		std::atomic<std::uint64_t> lostPlayers{0};
		std::atomic<std::uint64_t> stalls{0};
		std::atomic<std::uint64_t> stallsClosed{0};
		/** The longest a stalled handshake was held, in milliseconds; reported. */
		std::atomic<std::int64_t> longestStallMs{0};
		std::atomic<std::uint64_t> manySubprotocols{0};
		std::atomic<std::uint64_t> oversized{0};
		std::atomic<std::uint64_t> oversizedClosed1009{0};
		std::atomic<std::uint64_t> oversizedRefusedFull{0};
		std::atomic<std::uint64_t> oversizedCutWhileRefused{0};
		std::atomic<std::uint64_t> textAndCut{0};
		std::atomic<std::uint64_t> cutPings{0};
		std::atomic<std::uint64_t> midHandshake{0};
		std::atomic<std::uint64_t> churnOpened{0};
		std::atomic<std::uint64_t> churnRefusedAtCap{0};
		/** Churn turns in which the server's side held more than its cap can leave standing, and the most it held. */
		std::atomic<std::uint64_t> churnTurnsOverCap{0};
		std::atomic<std::size_t> churnPeakHeld{0};
		std::atomic<std::uint64_t> junkFailures{0};
	};
	Stats stats;

	std::string binary(const std::vector<std::uint8_t>& bytes)
	{
		return WebSocketBot::Frame(WebSocketBot::Binary, std::string(bytes.begin(), bytes.end()));
	}

	std::vector<std::uint8_t> authPacket(std::uint32_t index)
	{
		AuthFields fields;
		fields.Id[12] = 0x7B;
		fields.Id[14] = std::uint8_t(index >> 8);
		fields.Id[15] = std::uint8_t(index);
		fields.Name = "Web" + std::to_string(index);
		return MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(fields));
	}

	/** Whether the server has ended the connection of `bot`, without waiting; what came is left for ReadFrame(). */
	bool hasEnded(WebSocketBot& bot)
	{
		char buffer[1];
		const ssize_t result = ::recv(bot.Fd(), buffer, sizeof(buffer), MSG_DONTWAIT | MSG_PEEK);
		return result == 0 || (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
	}

	/**
		Joins and authenticates; 0 when the server answered with 70, the close code when it refused the
		connection, -1 when the connection failed or nothing came.
	*/
	int join(WebSocketBot& bot, std::uint16_t port, std::uint32_t index)
	{
		if (!bot.Connect(port) || !bot.Handshake(port, Subprotocol) || !bot.SendBytes(binary(authPacket(index)))) {
			return -1;
		}
		WebSocketFrame frame;
		while (bot.ReadFrame(frame, PatienceMs)) {
			if (frame.Opcode == WebSocketBot::Binary && !frame.Payload.empty() && frame.Payload[0] == AuthResponseType) {
				return 0;
			}
			if (frame.Opcode == WebSocketBot::Close) {
				std::printf("ws-load: player %u refused with %u\n", index, frame.CloseCode());
				return frame.CloseCode();
			}
		}
		return -1;
	}

	/** The players: each sends 20 packets a second and pings every 10 s; a close or a dead connection is a loss. */
	void runPlayers(std::uint16_t port, std::vector<std::unique_ptr<WebSocketBot>>& players)
	{
		Clock::time_point nextPing = Clock::now() + std::chrono::seconds(10);
		std::vector<bool> lost(players.size(), false);
		while (running) {
			const Clock::time_point tick = Clock::now();
			const bool ping = tick >= nextPing;
			if (ping) {
				nextPing = tick + std::chrono::seconds(10);
			}
			for (std::size_t i = 0; i < players.size(); i++) {
				if (lost[i]) {
					continue;
				}
				WebSocketBot& bot = *players[i];
				std::vector<std::uint8_t> update(24, 0x21);
				update[0] = 31;
				bool alive = bot.SendBytes(binary(update));
				stats.sent++;
				if (ping) {
					// The transport's ping: u8 1, the send time, the round-trip time.
					std::vector<std::uint8_t> request(13, 0);
					request[0] = 1;
					alive = alive && bot.SendBytes(binary(request));
				}
				WebSocketFrame frame;
				while (alive && bot.ReadFrame(frame, 0)) {
					if (frame.Opcode == WebSocketBot::Close) {
						std::printf("ws-load: player %zu closed with %u \"%s\"\n", i, frame.CloseCode(), frame.CloseText().c_str());
						alive = false;
					} else if (frame.Opcode == WebSocketBot::Binary && frame.Payload.size() == 9 && frame.Payload[0] == 1) {
						stats.pingAnswers++;
					}
				}
				if (!alive) {
					lost[i] = true;
					stats.lostPlayers++;
				}
			}
			std::this_thread::sleep_until(tick + std::chrono::milliseconds(50));
		}
		static_cast<void>(port);
	}

	/**
		Handshakes stalled halfway: the server closes each, after its 3 s (or at once when the cap refuses
		the connection, which closes it all the same).
	*/
	void runStalls(std::uint16_t port)
	{
		while (running) {
			WebSocketBot bot;
			if (!bot.Connect(port)) {
				continue;
			}
			const std::string request = WebSocketBot::HandshakeRequest(port, Subprotocol);
			const Clock::time_point start = Clock::now();
			bot.SendBytes(request.substr(0, request.size() / 2));
			stats.stalls++;
			if (bot.WaitForEnd(PatienceMs)) {
				stats.stallsClosed++;
				const std::int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
				std::int64_t longest = stats.longestStallMs.load();
				while (took > longest && !stats.longestStallMs.compare_exchange_weak(longest, took)) {
				}
			} else {
				std::printf("ws-load: a stalled handshake was not closed\n");
			}
		}
	}

	/** The other junk, one connection after the other. */
	void runJunk(std::uint16_t port)
	{
		std::mt19937 random(20251218);
		std::uint32_t turn = 0;
		while (running) {
			{
				std::unique_lock<std::mutex> lock(turnMutex);
				turnChanged.wait(lock, [] { return !running || !churnTurn; });
			}
			WebSocketBot bot;
			if (!bot.Connect(port)) {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
				continue;
			}
			{
				std::lock_guard<std::mutex> lock(turnMutex);
				junkSinceChurn++;
			}
			turnChanged.notify_all();
			WebSocketFrame frame;
			switch (turn++ % 6) {
				case 0: {
					std::vector<std::string> offered;
					for (int i = 0; i < 99; i++) {
						offered.push_back("offer" + std::to_string(i));
					}
					offered.push_back(Subprotocol[0]);
					std::string answer;
					// A connection the cap refused gets no answer at all.
					if (bot.Handshake(port, offered, &answer)) {
						if (answer.find("Sec-WebSocket-Protocol: haxel-v0xdea00001\r\n") != std::string::npos) {
							stats.manySubprotocols++;
						} else {
							stats.junkFailures++;
							std::printf("ws-load: 100 subprotocols were answered without the client's\n");
						}
					}
					bot.SendBytes(WebSocketBot::CloseFrame(1000, ""));
					break;
				}
				case 1:
					if (bot.Handshake(port, Subprotocol)) {
						stats.oversized++;
						// Its header and the first kilobyte: the server refuses it from the length alone. The
						// rest is never sent, as a server that closes with bytes left unread in its socket
						// resets the connection, which can throw away its own closing frame on the way. A
						// full server refuses the connection itself (4011) once its network thread hears of
						// it, which may be before or after the message.
						const std::size_t size = ServerMessageCap + 1 + random() % 1000;
						const std::string whole = WebSocketBot::Frame(WebSocketBot::Binary, std::string(size, 'o'));
						bot.SendBytes(whole.substr(0, whole.size() - size + 1024));
						bool closed = false;
						bool ended = false;
						const Clock::time_point sent = Clock::now();
						while (!closed && !ended && Clock::now() - sent < std::chrono::milliseconds(PatienceMs)) {
							if (bot.ReadFrame(frame, 1000)) {
								closed = (frame.Opcode == WebSocketBot::Close);
							} else {
								ended = hasEnded(bot);
							}
						}
						if (closed && frame.CloseCode() == 1009) {
							stats.oversizedClosed1009++;
						} else if (closed && frame.CloseCode() == 4011) {
							stats.oversizedRefusedFull++;
						} else if (ended) {
							// The refusal came after all and its closing frame was still on its way: a peer
							// that breaks the protocol during a closing handshake is cut off at once, and the
							// library drops what it had not written yet.
							stats.oversizedCutWhileRefused++;
						} else {
							std::printf("ws-load: an oversized message was closed with %u\n", closed ? frame.CloseCode() : 0);
						}
					}
					break;
				case 2:
					if (bot.Handshake(port, Subprotocol)) {
						stats.textAndCut++;
						bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Text, "junk text"));
						// A frame that announces more than comes, then the end of the connection.
						const std::string cut = WebSocketBot::Frame(WebSocketBot::Binary, std::string(200, 'c'));
						bot.SendBytes(cut.substr(0, 1 + random() % (cut.size() - 1)));
					}
					break;
				case 3:
					if (bot.Handshake(port, Subprotocol)) {
						for (std::size_t length = 1; length <= 13; length++) {
							std::vector<std::uint8_t> ping(length, 0);
							ping[0] = 1;
							bot.SendBytes(binary(ping));
							stats.cutPings++;
						}
						bot.SendBytes(WebSocketBot::CloseFrame(1000, ""));
					}
					break;
				case 4: {
					stats.midHandshake++;
					const std::string request = WebSocketBot::HandshakeRequest(port, Subprotocol);
					bot.SendBytes(request.substr(0, random() % request.size()));
					break;
				}
				default:
					// Frames of random bytes after a handshake.
					if (bot.Handshake(port, Subprotocol)) {
						std::string bytes(1 + random() % 64, '\0');
						for (char& c : bytes) {
							c = char(random());
						}
						bot.SendBytes(bytes);
					}
					break;
			}
		}
	}

	/**
		The server's side of the TCP connections to `port` that stand (/proc/net/tcp, state 01): those it
		accepted and those its kernel holds for it to accept, at most the listen backlog more.
	*/
	std::size_t serverSideConnections(std::uint16_t port)
	{
		std::ifstream table("/proc/net/tcp");
		std::string line;
		std::getline(table, line);
		char local[16];
		std::snprintf(local, sizeof(local), ":%04X", unsigned(port));
		std::size_t count = 0;
		while (std::getline(table, line)) {
			std::istringstream fields(line);
			std::string slot, localAddress, remoteAddress, state;
			fields >> slot >> localAddress >> remoteAddress >> state;
			if (state == "01" && localAddress.size() > 5 && localAddress.compare(localAddress.size() - 5, 5, local) == 0) {
				count++;
			}
		}
		return count;
	}

	/**
		Turns of connections that each send the first line of a handshake and no more, ChurnConnecting of
		them connecting at any time, a new one as soon as one gets through: the server holds each until its
		handshake's time-out and then closes it in good order (FIN), having read the line; one it refuses
		at the cap it closes as soon as it accepts it, before reading a byte, so the kernel resets it
		(RST). A reset is the refusal, whenever it comes. The junk waits during a turn, so that the
		server's accept queue is the churn's. A turn ends at the first refusal or after ChurnTurnSize
		connections, and then they are all let go; the next comes after JunkPerChurnTurn junk connections.
		Whether the server took connections fast enough to reach its cap is read from its side of them,
		so that a slow machine is told from a cap that does not refuse.
	*/
	void runChurn(std::uint16_t port)
	{
		const std::string firstLine = "GET / HTTP/1.1\r\n";
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(port);
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		struct Connection
		{
			int Fd = -1;
			bool Sent = false;
		};
		while (running) {
			{
				std::unique_lock<std::mutex> lock(turnMutex);
				turnChanged.wait(lock, [] { return !running || junkSinceChurn >= JunkPerChurnTurn; });
				if (!running) {
					break;
				}
				churnTurn = true;
			}
			std::vector<Connection> live;
			std::size_t opened = 0;
			std::size_t connecting = 0;
			std::size_t connectedSinceLook = 0;
			bool refused = false;
			bool overCap = false;
			while (running && !refused && opened < ChurnTurnSize) {
				while (opened < ChurnTurnSize && connecting < ChurnConnecting) {
					Connection connection;
					connection.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
					if (connection.Fd < 0) {
						break;
					}
					opened++;
					if (::connect(connection.Fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
						::close(connection.Fd);
						continue;
					}
					live.push_back(connection);
					connecting++;
				}
				std::vector<pollfd> entries;
				for (const Connection& connection : live) {
					entries.push_back(pollfd{connection.Fd, short(connection.Sent ? POLLIN : (POLLIN | POLLOUT)), 0});
				}
				if (entries.empty() || ::poll(entries.data(), entries.size(), 1000) <= 0) {
					continue;
				}
				std::vector<Connection> staying;
				for (std::size_t k = 0; k < entries.size(); k++) {
					Connection connection = live[k];
					const short events = entries[k].revents;
					bool ended = false;
					if (!connection.Sent && (events & POLLOUT) != 0 && (events & (POLLERR | POLLHUP)) == 0) {
						connection.Sent = true;
						connecting--;
						connectedSinceLook++;
						static_cast<void>(::send(connection.Fd, firstLine.data(), firstLine.size(), MSG_NOSIGNAL));
					}
					if (!refused && (events & (POLLIN | POLLERR | POLLHUP)) != 0) {
						char buffer[4096];
						const ssize_t result = ::recv(connection.Fd, buffer, sizeof(buffer), MSG_DONTWAIT);
						ended = !(result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
						if (ended && !connection.Sent) {
							connecting--;
						} else if (ended && result < 0 && errno == ECONNRESET) {
							refused = true;
						}
					}
					if (ended) {
						::close(connection.Fd);
					} else {
						staying.push_back(connection);
					}
				}
				live = std::move(staying);
				if (connectedSinceLook >= 16) {
					connectedSinceLook = 0;
					const std::size_t held = serverSideConnections(port);
					overCap = overCap || held >= CapWithItsQueue;
					std::size_t peak = stats.churnPeakHeld.load();
					while (held > peak && !stats.churnPeakHeld.compare_exchange_weak(peak, held)) {
					}
				}
			}
			stats.churnOpened += opened;
			stats.churnRefusedAtCap += (refused ? 1 : 0);
			stats.churnTurnsOverCap += (overCap && !refused ? 1 : 0);
			for (const Connection& connection : live) {
				::close(connection.Fd);
			}
			{
				std::lock_guard<std::mutex> lock(turnMutex);
				churnTurn = false;
				junkSinceChurn = 0;
			}
			turnChanged.notify_all();
		}
	}
}

int main(int argc, char** argv)
{
	if (argc < 3) {
		std::fprintf(stderr, "usage: ws-load-driver <WebSocket port> <seconds> [players]\n");
		return 2;
	}
	const std::uint16_t port = std::uint16_t(std::atoi(argv[1]));
	const int seconds = std::atoi(argv[2]);
	const std::uint32_t count = (argc > 3 ? std::uint32_t(std::atoi(argv[3])) : 32u);

	std::vector<std::unique_ptr<WebSocketBot>> players;
	for (std::uint32_t i = 0; i < count; i++) {
		players.push_back(std::make_unique<WebSocketBot>());
		if (join(*players.back(), port, i) == 0) {
			stats.authentications++;
		}
	}
	std::printf("ws-load: %llu of %u players joined\n", (unsigned long long)stats.authentications.load(), count);
	std::fflush(stdout);

	std::thread playersThread(runPlayers, port, std::ref(players));
	std::thread stallThread(runStalls, port);
	std::thread junkThread(runJunk, port);
	std::thread churnThread(runChurn, port);
	std::this_thread::sleep_for(std::chrono::seconds(seconds));
	{
		std::lock_guard<std::mutex> lock(turnMutex);
		running = false;
	}
	turnChanged.notify_all();
	playersThread.join();
	stallThread.join();
	junkThread.join();
	churnThread.join();

	// One player leaves; once the server has closed its connection a fresh client takes its place. The
	// server hears of the departure from the library a moment after the connection ends: a fresh client
	// refused as full (4011) meanwhile tries again, and one that never gets in fails.
	players.back()->SendBytes(WebSocketBot::CloseFrame(1000, ""));
	const bool left = players.back()->WaitForEnd(PatienceMs);
	WebSocketBot fresh;
	const Clock::time_point start = Clock::now();
	int freshAnswer = -1;
	int freshTries = 0;
	while (left && freshTries < FreshJoinTries) {
		freshTries++;
		freshAnswer = join(fresh, port, 9000);
		if (freshAnswer != 4011) {
			break;
		}
	}
	const bool freshJoined = (freshAnswer == 0);
	const auto freshMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

	std::printf("ws-load: %d s, %u WebSocket players, packets sent %llu, ping answers %llu, players lost %llu\n", seconds, count,
		(unsigned long long)stats.sent.load(), (unsigned long long)stats.pingAnswers.load(), (unsigned long long)stats.lostPlayers.load());
	std::printf("ws-load: stalled handshakes %llu (closed: %llu, the longest held %lld ms), 100 subprotocols %llu, oversized %llu (1009: %llu, refused as full first: %llu, cut while refused: %llu), "
				"text and cut %llu, cut pings %llu, mid handshake %llu, junk failures %llu\n",
		(unsigned long long)stats.stalls.load(), (unsigned long long)stats.stallsClosed.load(), (long long)stats.longestStallMs.load(),
		(unsigned long long)stats.manySubprotocols.load(),
		(unsigned long long)stats.oversized.load(), (unsigned long long)stats.oversizedClosed1009.load(), (unsigned long long)stats.oversizedRefusedFull.load(),
		(unsigned long long)stats.oversizedCutWhileRefused.load(),
		(unsigned long long)stats.textAndCut.load(),
		(unsigned long long)stats.cutPings.load(), (unsigned long long)stats.midHandshake.load(), (unsigned long long)stats.junkFailures.load());
	std::printf("ws-load: churn opened %llu connections, refused at the cap in %llu turns, held beyond it without a refusal in %llu; the most connections the server held %zu\n",
		(unsigned long long)stats.churnOpened.load(), (unsigned long long)stats.churnRefusedAtCap.load(), (unsigned long long)stats.churnTurnsOverCap.load(),
		stats.churnPeakHeld.load());
	std::printf("ws-load: fresh client authenticated in %lld ms (%d tries)\n", freshJoined ? static_cast<long long>(freshMs) : -1LL, freshTries);

	bool pass = true;
	auto require = [&pass](bool condition, const char* what) {
		if (!condition) {
			std::printf("ws-load: FAIL: %s\n", what);
			pass = false;
		}
	};
	require(stats.authentications == count, "not every WebSocket player joined");
	require(stats.lostPlayers == 0, "a WebSocket player lost its connection");
	require(stats.stalls > 0 && stats.stallsClosed == stats.stalls, "a stalled handshake was not closed");
	require(stats.oversized == stats.oversizedClosed1009 + stats.oversizedRefusedFull + stats.oversizedCutWhileRefused,
		"an oversized message was not closed with 1009");
	// A machine too busy to let the server take connections faster than they time out never brings it
	// to its cap: that is reported above; a server that holds more than its cap leaves standing fails.
	require(stats.churnTurnsOverCap == 0, "the server held more connections than its cap and never refused a newcomer");
	require(stats.junkFailures == 0, "a junk connection was not answered as it deserves");
	require(freshJoined, "the fresh WebSocket client did not authenticate");
	std::printf("ws-load: %s\n", pass ? "PASS" : "FAIL");
	return pass ? 0 : 1;
}
