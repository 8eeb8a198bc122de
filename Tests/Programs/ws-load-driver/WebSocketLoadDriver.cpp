// Puts the WebSocket side of a running dedicated server under load and faults over raw WebSocket on
// 127.0.0.1, beside the ENet load driver, for as long as it is told, then reports and judges:
//
//   ws-load-driver <WebSocket port> <seconds> [players]
//
// - `players` bots (32 by default) join with the client's subprotocol, authenticate and send 20
//   packets a second, with the transport's ping every 10 s.
// - Junk connections, one after the other: a handshake stalled halfway (the server must close it
//   after 3 s), 100 subprotocols offered, an oversized message (closed with 1009), text messages,
//   frames cut short, pings cut at every length, a connection closed in the middle of its handshake.
// - Churn: connections opened and held without a word until the server closes a newcomer at once,
//   which it must do when 128 connections, handshakes included, are open.
// - At the end one player leaves and a fresh client authenticates; it must do so within a second.
//
// Pass: no player lost its connection, every stalled handshake was closed between 2.5 s and 6 s, every
// oversized message got 1009 (or the full server's 4011 came first, or the message cut the connection
// off while that refusal was on its way), the cap refused newcomers, and the fresh client got in in
// time. The exit status is 0 on a pass.

#include "../../Zelk2/Multiplayer/Fixtures/AuthPacketWriter.h"
#include "../../Zelk2/Multiplayer/Fixtures/WebSocketBot.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
	const std::vector<std::string> Subprotocol = {"haxel-v0xdea00001"};

	std::atomic<bool> running{true};

	struct Stats
	{
		std::atomic<std::uint64_t> authentications{0};
		std::atomic<std::uint64_t> sent{0};
		std::atomic<std::uint64_t> pingAnswers{0};
		std::atomic<std::uint64_t> lostPlayers{0};
		std::atomic<std::uint64_t> stalls{0};
		std::atomic<std::uint64_t> stallsClosedInTime{0};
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

	/** Joins and authenticates; false when the server did not answer with 70. */
	bool join(WebSocketBot& bot, std::uint16_t port, std::uint32_t index)
	{
		if (!bot.Connect(port) || !bot.Handshake(port, Subprotocol) || !bot.SendBytes(binary(authPacket(index)))) {
			return false;
		}
		WebSocketFrame frame;
		while (bot.ReadFrame(frame, 10000)) {
			if (frame.Opcode == WebSocketBot::Binary && !frame.Payload.empty() && frame.Payload[0] == AuthResponseType) {
				return true;
			}
			if (frame.Opcode == WebSocketBot::Close) {
				std::printf("ws-load: player %u refused with %u\n", index, frame.CloseCode());
				return false;
			}
		}
		return false;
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

	/** Handshakes stalled halfway: the server closes each after its 3 s. */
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
			// A connection the cap refused is closed at once: that is the churn's, not a stall.
			if (bot.WaitForEnd(200)) {
				continue;
			}
			stats.stalls++;
			if (bot.WaitForEnd(8000)) {
				const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
				if (took >= 2500 && took <= 6000) {
					stats.stallsClosedInTime++;
				} else {
					std::printf("ws-load: a stalled handshake was closed after %lld ms\n", static_cast<long long>(took));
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
			WebSocketBot bot;
			if (!bot.Connect(port)) {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
				continue;
			}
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
						// A full server refuses the connection (4011) as soon as its network thread hears of it.
						if (bot.ReadFrameOf(WebSocketBot::Close, frame, 100)) {
							if (frame.CloseCode() == 4011) {
								stats.oversizedRefusedFull++;
							} else {
								std::printf("ws-load: a connection was closed with %u before its oversized message\n", frame.CloseCode());
							}
							break;
						}
						// Its header and the first kilobyte: the server refuses it from the length alone. The
						// rest is never sent, as a server that closes with bytes left unread in its socket
						// resets the connection, which can throw away its own closing frame on the way.
						const std::size_t size = ServerMessageCap + 1 + random() % 1000;
						const std::string whole = WebSocketBot::Frame(WebSocketBot::Binary, std::string(size, 'o'));
						bot.SendBytes(whole.substr(0, whole.size() - size + 1024));
						const Clock::time_point sent = Clock::now();
						const bool closed = bot.ReadFrameOf(WebSocketBot::Close, frame, 10000);
						if (closed && frame.CloseCode() == 1009) {
							stats.oversizedClosed1009++;
						} else if (closed && frame.CloseCode() == 4011) {
							stats.oversizedRefusedFull++;
						} else if (!closed && Clock::now() - sent < std::chrono::seconds(5)) {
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

	/** Opens connections without a word until a newcomer is closed at once, then lets them go. */
	void runChurn(std::uint16_t port)
	{
		while (running) {
			std::vector<std::unique_ptr<WebSocketBot>> held;
			bool refused = false;
			while (running && !refused && held.size() < 200) {
				auto bot = std::make_unique<WebSocketBot>();
				if (!bot->Connect(port)) {
					break;
				}
				stats.churnOpened++;
				// A newcomer beyond the cap is closed before it is heard.
				if (bot->WaitForEnd(20)) {
					refused = true;
					stats.churnRefusedAtCap++;
				} else {
					held.push_back(std::move(bot));
				}
			}
			held.clear();
			std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
		if (join(*players.back(), port, i)) {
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
	running = false;
	playersThread.join();
	stallThread.join();
	junkThread.join();
	churnThread.join();

	// One player leaves; a fresh client takes its place.
	players.back()->SendBytes(WebSocketBot::CloseFrame(1000, ""));
	players.back()->WaitForEnd(3000);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	WebSocketBot fresh;
	const Clock::time_point start = Clock::now();
	const bool freshJoined = join(fresh, port, 9000);
	const auto freshMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

	std::printf("ws-load: %d s, %u WebSocket players, packets sent %llu, ping answers %llu, players lost %llu\n", seconds, count,
		(unsigned long long)stats.sent.load(), (unsigned long long)stats.pingAnswers.load(), (unsigned long long)stats.lostPlayers.load());
	std::printf("ws-load: stalled handshakes %llu (closed in 2.5-6 s: %llu), 100 subprotocols %llu, oversized %llu (1009: %llu, refused as full first: %llu, cut while refused: %llu), "
				"text and cut %llu, cut pings %llu, mid handshake %llu, junk failures %llu\n",
		(unsigned long long)stats.stalls.load(), (unsigned long long)stats.stallsClosedInTime.load(), (unsigned long long)stats.manySubprotocols.load(),
		(unsigned long long)stats.oversized.load(), (unsigned long long)stats.oversizedClosed1009.load(), (unsigned long long)stats.oversizedRefusedFull.load(),
		(unsigned long long)stats.oversizedCutWhileRefused.load(),
		(unsigned long long)stats.textAndCut.load(),
		(unsigned long long)stats.cutPings.load(), (unsigned long long)stats.midHandshake.load(), (unsigned long long)stats.junkFailures.load());
	std::printf("ws-load: churn opened %llu connections, refused at the cap %llu times\n", (unsigned long long)stats.churnOpened.load(),
		(unsigned long long)stats.churnRefusedAtCap.load());
	std::printf("ws-load: fresh client authenticated in %lld ms\n", freshJoined ? static_cast<long long>(freshMs) : -1LL);

	bool pass = true;
	auto require = [&pass](bool condition, const char* what) {
		if (!condition) {
			std::printf("ws-load: FAIL: %s\n", what);
			pass = false;
		}
	};
	require(stats.authentications == count, "not every WebSocket player joined");
	require(stats.lostPlayers == 0, "a WebSocket player lost its connection");
	require(stats.stalls > 0 && stats.stallsClosedInTime == stats.stalls, "a stalled handshake was not closed after its 3 s");
	require(stats.oversized == stats.oversizedClosed1009 + stats.oversizedRefusedFull + stats.oversizedCutWhileRefused,
		"an oversized message was not closed with 1009");
	require(stats.churnRefusedAtCap > 0, "the connection cap never refused a newcomer");
	require(stats.junkFailures == 0, "a junk connection was not answered as it deserves");
	require(freshJoined && freshMs < 1000, "the fresh WebSocket client did not authenticate within a second");
	std::printf("ws-load: %s\n", pass ? "PASS" : "FAIL");
	return pass ? 0 : 1;
}
