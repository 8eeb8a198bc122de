// Puts a running dedicated server under load and faults over raw ENet on 127.0.0.1, for as long as it
// is told, then reports and judges what it saw:
//
//   load-driver <port> <seconds> <server pid> [players]
//
// - `players` bots (127 by default) authenticate and send 20 packets a second: 8 of them flood
//   (up to 1,000 packets a second of 1 to 1,200 bytes on both channels, never more than a window
//   ahead of the pings the server has answered, so that the flood goes as fast as the server takes
//   it however busy the machine is), 8 send junk (random bytes, empty packets, authentications cut
//   short, packets above the server's size cap) and come back whenever they are kicked, expecting
//   the Reason their junk deserves.
// - One more slot churns: a connection refused as the server is full (11), one with the wrong
//   connection value (3), one left in the middle of the ENet handshake, one that leaves before its
//   authentication, one halfway through it, and one that vanishes without a word. Each turn ends on
//   what the server does (its answer, its refusal, or ENet's own time-out), never on a deadline.
// - At the end one player leaves and, once the server has its departure, a fresh client
//   authenticates.
//
// Pass: every refused connection got the Reason it deserved, no steady or flooding player lost its
// connection, the server's resident memory grew less than 8 MiB after the first minute (or the first
// third of a shorter run), and the fresh client got in. How long it took is reported, not judged: the
// machine may be busy. The exit status is 0 on a pass.

#include "../../Zelk2/Multiplayer/Fixtures/AuthPacketWriter.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using Clock = std::chrono::steady_clock;
	using MultiplayerTesting::AuthFields;

	constexpr std::uint32_t ClientConnectData = 0xDEA00001u;
	constexpr std::uint8_t AuthType = 10;
	constexpr std::uint8_t AuthResponseType = 70;
	constexpr std::uint8_t PingType = 1;
	/** A malformed answer to the asset list is kicked by design: a flood that means to stay never sends one. */
	constexpr std::uint8_t ValidateAssetsResponseType = 13;
	/** The server's size cap (NetworkManagerBase::MaxPacketSize), which the junk goes beyond. */
	constexpr std::size_t ServerPacketCap = 1 + 2 + 5 + 4096 + 5 + 262144;
	/** A flooding bot pings after this many packets, and sends no more while this many pings wait for their answer. */
	constexpr std::uint64_t FloodPacketsPerPing = 100;
	constexpr std::uint64_t FloodPingsAhead = 3;
	/** The longest a fresh client waits for its answer before it counts as shut out: a hang guard, not a speed goal. */
	constexpr auto FreshClientPatience = std::chrono::seconds(60);

	enum class Role
	{
		Steady,
		Flood,
		Junk,
	};

	struct Stats
	{
		std::uint64_t sentSteady = 0;
		std::uint64_t sentFlood = 0;
		/** Flood packets a bot did not send because the server had not answered its pings yet. */
		std::uint64_t floodHeldBack = 0;
		std::uint64_t sentJunk = 0;
		std::uint64_t junkKicksExpected = 0;
		std::uint64_t junkKicksMatched = 0;
		std::uint64_t junkKicksMismatched = 0;
		std::uint64_t junkTimedOut = 0;
		std::uint64_t refusedWhileFull = 0;
		std::uint64_t unexpectedDisconnects = 0;
		std::uint64_t authentications = 0;
		std::uint64_t churnFull = 0;
		std::uint64_t churnFullMatched = 0;
		std::uint64_t churnWrongData = 0;
		std::uint64_t churnWrongDataMatched = 0;
		std::uint64_t churnMidHandshake = 0;
		std::uint64_t churnBeforeAuth = 0;
		std::uint64_t churnHalfAuth = 0;
		std::uint64_t churnVanish = 0;
		std::uint64_t churnAdmitted = 0;
		/** Connections the server's ENet did not answer: every peer slot of its host was taken (by peers not yet timed out). */
		std::uint64_t churnUnanswered = 0;
		std::uint64_t churnMismatched = 0;
	};

	Stats stats;
	std::mt19937 random(20240607);

	ENetAddress serverAddress(std::uint16_t port)
	{
		ENetAddress address{};
		enet_address_set_host_ip(&address, "127.0.0.1");
		address.port = port;
		return address;
	}

	/** One packet on `channel`: reliable on 0, unsequenced on 1 (`flags` replace these when given). */
	void send(ENetPeer* peer, const std::vector<std::uint8_t>& bytes, std::uint8_t channel, std::uint32_t flags = 0)
	{
		if (flags == 0) {
			flags = (channel == 0 ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
		}
		ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
		if (enet_peer_send(peer, channel, packet) != 0) {
			enet_packet_destroy(packet);
		}
	}

	std::vector<std::uint8_t> authPacket(std::uint32_t index)
	{
		AuthFields fields;
		fields.Id[12] = 0x7A;
		fields.Id[14] = std::uint8_t(index >> 8);
		fields.Id[15] = std::uint8_t(index);
		fields.Name = "Bot" + std::to_string(index);
		return MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(fields));
	}

	/** The Reason the server kicks with for an authentication cut to `length` payload bytes. */
	std::uint32_t reasonForCut(const std::vector<std::uint8_t>& whole, std::size_t length)
	{
		const std::size_t versionEnd = 4 + 8;
		const std::size_t nameLength = whole[1 + versionEnd + 16 + 1];
		const std::size_t nameEnd = versionEnd + 16 + 1 + 1 + nameLength;
		return (length < versionEnd ? 3 : (length < nameEnd ? 8 : 4));
	}

	/** The bots that hold a player's slot. */
	struct Bot
	{
		Role role = Role::Steady;
		std::uint32_t index = 0;
		ENetHost* host = nullptr;
		ENetPeer* peer = nullptr;
		bool playing = false;
		bool connecting = false;
		std::uint32_t expectedKick = 0;
		bool sentOversizedReliable = false;
		Clock::time_point reconnectAt{};
		Clock::time_point nextSend{};
		Clock::time_point floodStart{};
		std::uint64_t floodSent = 0;
		std::uint64_t floodPingsSent = 0;
		std::uint64_t floodPingsAnswered = 0;
		Clock::time_point connectStarted{};
	};

	/**
		Connects `bot` from a host of its own. A bot that comes back after a kick does so from a new
		host, as a restarted program would: from the port of the old one, a retransmission of the
		server's goodbye to the old connection could pass ENet's two-bit session check and end the new
		connection with the old connection's Reason.
	*/
	void connect(Bot& bot, std::uint16_t port)
	{
		if (bot.host != nullptr) {
			enet_host_flush(bot.host);
			enet_host_destroy(bot.host);
		}
		bot.host = enet_host_create(nullptr, 1, 2, 0, 0);
		const ENetAddress address = serverAddress(port);
		bot.peer = (bot.host != nullptr ? enet_host_connect(bot.host, &address, 2, ClientConnectData) : nullptr);
		bot.connecting = true;
		bot.playing = false;
		bot.expectedKick = 0;
		bot.connectStarted = Clock::now();
	}

	void sendJunk(Bot& bot)
	{
		const std::vector<std::uint8_t> whole = authPacket(bot.index);
		switch (random() % 6) {
			case 0:
				send(bot.peer, {}, std::uint8_t(random() % 2));
				break;
			case 1: {
				std::vector<std::uint8_t> bytes(1 + random() % 100);
				for (std::uint8_t& byte : bytes) {
					byte = std::uint8_t(random());
				}
				// Anything but an authentication or a ping, which the server reads for itself.
				if (bytes[0] == AuthType || bytes[0] == PingType || bytes[0] == ValidateAssetsResponseType) {
					bytes[0] = 99;
				}
				send(bot.peer, bytes, std::uint8_t(random() % 2));
				break;
			}
			case 2:
			case 3: {
				const std::size_t length = random() % (whole.size() - 1);
				std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(1 + length));
				send(bot.peer, cut, 0);
				bot.expectedKick = reasonForCut(whole, length);
				bot.playing = false;
				stats.junkKicksExpected++;
				break;
			}
			case 4: {
				// Sent in unreliable fragments, which the server drops whole.
				std::vector<std::uint8_t> oversized(ServerPacketCap + 1 + random() % 4096, 0x33);
				send(bot.peer, oversized, 1, ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
				break;
			}
			default:
				if (!bot.sentOversizedReliable) {
					// Once per bot: a reliable packet above the cap, which the server never takes and its
					// sender retries until the connection times out.
					bot.sentOversizedReliable = true;
					std::vector<std::uint8_t> oversized(ServerPacketCap + 512, 0x44);
					send(bot.peer, oversized, 0);
					bot.playing = false;
				}
				break;
		}
		stats.sentJunk++;
	}

	void serviceBot(Bot& bot, std::uint16_t port)
	{
		ENetEvent event;
		while (bot.host != nullptr && enet_host_service(bot.host, &event, 0) > 0) {
			if (event.type == ENET_EVENT_TYPE_CONNECT) {
				send(bot.peer, authPacket(bot.index), 0);
			} else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
				if (event.packet->dataLength > 0 && event.packet->data[0] == AuthResponseType && bot.connecting) {
					bot.connecting = false;
					bot.playing = true;
					bot.floodStart = Clock::now();
					bot.floodSent = 0;
					bot.floodPingsSent = 0;
					bot.floodPingsAnswered = 0;
					stats.authentications++;
				} else if (event.packet->dataLength > 0 && event.packet->data[0] == PingType) {
					bot.floodPingsAnswered++;
				}
				enet_packet_destroy(event.packet);
			} else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
				if (bot.expectedKick != 0) {
					(event.data == bot.expectedKick ? stats.junkKicksMatched : stats.junkKicksMismatched)++;
					if (event.data != bot.expectedKick) {
						std::printf("load: junk bot %u expected Reason %u, got %u\n", bot.index, bot.expectedKick, event.data);
					}
				} else if (event.data == 11) {
					stats.refusedWhileFull++;
				} else if (bot.role == Role::Junk && event.data == 0) {
					stats.junkTimedOut++;
				} else {
					stats.unexpectedDisconnects++;
					std::printf("load: bot %u (role %d) disconnected with %u\n", bot.index, int(bot.role), event.data);
				}
				bot.playing = false;
				bot.connecting = false;
				bot.peer = nullptr;
				bot.reconnectAt = Clock::now() + std::chrono::milliseconds(100 + random() % 400);
			}
		}
		const Clock::time_point now = Clock::now();
		if (bot.peer == nullptr && now >= bot.reconnectAt) {
			connect(bot, port);
		}
		if (!bot.playing) {
			return;
		}
		if (now >= bot.nextSend) {
			bot.nextSend = now + std::chrono::milliseconds(50);
			std::vector<std::uint8_t> update(24, 0x21);
			update[0] = 31;
			send(bot.peer, update, 1);
			stats.sentSteady++;
			if (bot.role == Role::Junk && random() % 2 == 0) {
				sendJunk(bot);
			}
		}
		if (bot.role == Role::Flood) {
			const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - bot.floodStart).count();
			const std::uint64_t due = std::uint64_t(elapsed) / 1000;
			// What a busy machine kept this bot from sending is not sent in one burst later: the server
			// would have all of it waiting at once.
			const std::uint64_t window = FloodPacketsPerPing * FloodPingsAhead;
			if (due > bot.floodSent + window) {
				stats.floodHeldBack += due - (bot.floodSent + window);
				bot.floodSent = due - window;
			}
			for (; bot.floodSent < due; bot.floodSent++) {
				if (bot.floodPingsSent >= bot.floodPingsAnswered + FloodPingsAhead) {
					// The server has not answered the pings of the last window: it gets no more until it does.
					stats.floodHeldBack += due - bot.floodSent;
					bot.floodSent = due;
					break;
				}
				if (bot.floodSent % FloodPacketsPerPing == FloodPacketsPerPing - 1) {
					send(bot.peer, {PingType}, 0);
					bot.floodPingsSent++;
					continue;
				}
				std::vector<std::uint8_t> bytes(1 + random() % 1200);
				for (std::size_t i = 0; i < bytes.size(); i += 7) {
					bytes[i] = std::uint8_t(random());
				}
				if (bytes[0] == AuthType || bytes[0] == PingType || bytes[0] == ValidateAssetsResponseType) {
					bytes[0] = 31;
				}
				send(bot.peer, bytes, std::uint8_t(random() % 2));
				stats.sentFlood++;
			}
		}
	}

	/** The churning slot, one behaviour after the other. */
	class Churn
	{
	public:
		explicit Churn(std::uint16_t port) : _port(port)
		{
			_host = enet_host_create(nullptr, 1, 2, 0, 0);
		}
		~Churn()
		{
			enet_host_destroy(_host);
		}

		void Service()
		{
			const Clock::time_point now = Clock::now();
			ENetEvent event;
			while (enet_host_service(_host, &event, 0) > 0) {
				if (event.type == ENET_EVENT_TYPE_CONNECT) {
					OnConnected();
				} else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					const bool answered = (event.packet->dataLength > 0 && event.packet->data[0] == AuthResponseType);
					enet_packet_destroy(event.packet);
					if (answered && _peer != nullptr) {
						// Admitted after all: a player's slot was free. Leave and go on.
						stats.churnAdmitted++;
						enet_peer_disconnect_now(_peer, 1);
						Done();
					}
				} else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
					OnDisconnected(event.data);
				}
			}
			if (_peer == nullptr && now >= _next) {
				Start();
			}
		}

	private:
		enum Kind
		{
			Full,
			WrongData,
			MidHandshake,
			BeforeAuth,
			HalfAuth,
			Vanish,
		};

		void Start()
		{
			// A client that leaves in the middle of the handshake or vanishes holds the slot until the
			// server's ENet times it out (up to 30 s): those come once in twenty turns, the others in turn.
			const std::uint32_t turn = _turn++;
			// A fresh port for every turn: ENet tells a connection's commands from those of its slot's
			// earlier connections only by a session number of two bits, so a refusal the server repeats
			// for an earlier turn (its acknowledgement late on a busy machine) could end a later turn on
			// the same port with the earlier turn's Reason.
			enet_host_destroy(_host);
			_host = enet_host_create(nullptr, 1, 2, 0, 0);
			static constexpr Kind Quick[] = {Full, WrongData, BeforeAuth, HalfAuth};
			_kind = (turn % 20 == 10 ? MidHandshake : (turn % 20 == 19 ? Vanish : Quick[turn % 4]));
			const ENetAddress address = serverAddress(_port);
			_peer = enet_host_connect(_host, &address, 2, _kind == WrongData ? 0xBADDA7Au : ClientConnectData);
			if (_kind == MidHandshake) {
				// The connect request goes out, then the client is gone before the handshake ends.
				enet_host_flush(_host);
				enet_peer_reset(_peer);
				stats.churnMidHandshake++;
				Done();
			}
		}

		void OnConnected()
		{
			switch (_kind) {
				case BeforeAuth:
					stats.churnBeforeAuth++;
					enet_peer_disconnect_now(_peer, 1);
					Done();
					break;
				case HalfAuth: {
					stats.churnHalfAuth++;
					const std::vector<std::uint8_t> whole = authPacket(9999);
					send(_peer, std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)), 0);
					enet_host_flush(_host);
					enet_peer_disconnect_now(_peer, 1);
					Done();
					break;
				}
				case Vanish:
					stats.churnVanish++;
					enet_peer_reset(_peer);
					Done();
					break;
				default:
					// A connection the server refuses is told so after its handshake; one it admits is
					// answered: whichever comes ends the turn.
					send(_peer, authPacket(9998), 0);
					break;
			}
		}

		void OnDisconnected(std::uint32_t data)
		{
			if (_peer == nullptr) {
				// The end of a turn already counted.
				return;
			}
			if (data == 0) {
				// ENet's own time-out: nothing of the server answered.
				stats.churnUnanswered++;
			} else if (_kind == Full || _kind == WrongData) {
				const std::uint32_t expected = (_kind == Full ? 11 : 3);
				(_kind == Full ? stats.churnFull : stats.churnWrongData)++;
				(_kind == Full ? stats.churnFullMatched : stats.churnWrongDataMatched) += (data == expected ? 1 : 0);
				if (data != expected) {
					stats.churnMismatched++;
					std::printf("load: churn %s refused with %u\n", _kind == Full ? "full" : "wrong data", data);
				}
			}
			Done();
		}

		void Done()
		{
			_peer = nullptr;
			_next = Clock::now() + std::chrono::milliseconds(100);
		}

		std::uint16_t _port;
		ENetHost* _host = nullptr;
		ENetPeer* _peer = nullptr;
		Kind _kind = Full;
		std::uint32_t _turn = 0;
		Clock::time_point _next{};
	};

	/** The server's resident memory in KiB, from /proc; 0 when unreadable. */
	std::uint64_t residentKiB(int pid)
	{
		std::ifstream status("/proc/" + std::to_string(pid) + "/status");
		std::string line;
		while (std::getline(status, line)) {
			if (line.rfind("VmRSS:", 0) == 0) {
				return std::strtoull(line.c_str() + 6, nullptr, 10);
			}
		}
		return 0;
	}

	/** Connects a fresh client and authenticates it; the milliseconds it took, or -1 when it was refused or never answered. */
	long freshClientMilliseconds(std::uint16_t port)
	{
		ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
		const ENetAddress address = serverAddress(port);
		const Clock::time_point start = Clock::now();
		ENetPeer* peer = enet_host_connect(host, &address, 2, ClientConnectData);
		long result = -1;
		while (Clock::now() - start < FreshClientPatience && result < 0) {
			ENetEvent event;
			if (enet_host_service(host, &event, 1) <= 0) {
				continue;
			}
			if (event.type == ENET_EVENT_TYPE_CONNECT) {
				send(peer, authPacket(5000), 0);
				enet_host_flush(host);
			} else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
				if (event.packet->dataLength > 0 && event.packet->data[0] == AuthResponseType) {
					result = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
				}
				enet_packet_destroy(event.packet);
			} else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
				std::printf("load: the fresh client was refused with %u\n", event.data);
				break;
			}
		}
		enet_peer_disconnect_now(peer, 1);
		enet_host_destroy(host);
		return result;
	}
}

int main(int argc, char** argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: load-driver <port> <seconds> <server pid> [players]\n");
		return 2;
	}
	const std::uint16_t port = std::uint16_t(std::atoi(argv[1]));
	const int seconds = std::atoi(argv[2]);
	const int pid = std::atoi(argv[3]);
	const std::uint32_t players = (argc > 4 ? std::uint32_t(std::atoi(argv[4])) : 127u);
	if (enet_initialize() != 0) {
		return 2;
	}

	std::vector<Bot> bots(players);
	for (std::uint32_t i = 0; i < players; i++) {
		bots[i].index = i;
		bots[i].role = (i < 8 ? Role::Flood : (i < 16 ? Role::Junk : Role::Steady));
		connect(bots[i], port);
	}
	auto churn = std::make_unique<Churn>(port);

	const Clock::time_point start = Clock::now();
	const int baselineSecond = (seconds >= 180 ? 60 : seconds / 3);
	std::uint64_t baselineKiB = 0;
	std::uint64_t peakKiB = 0;
	int lastSecond = -1;
	while (true) {
		const int second = int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
		if (second >= seconds) {
			break;
		}
		for (Bot& bot : bots) {
			serviceBot(bot, port);
		}
		// Churn only once every player is in, so that the slot it churns is the one beyond them.
		if (stats.authentications >= players) {
			churn->Service();
		}
		if (second != lastSecond) {
			lastSecond = second;
			const std::uint64_t kib = residentKiB(pid);
			peakKiB = std::max(peakKiB, kib);
			if (second == baselineSecond) {
				baselineKiB = kib;
			}
			if (second % 30 == 0) {
				std::printf("load: %d s, server RSS %llu KiB, authentications %llu\n", second, (unsigned long long)kib, (unsigned long long)stats.authentications);
				std::fflush(stdout);
			}
		}
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	const std::uint64_t endKiB = residentKiB(pid);
	churn.reset();

	// One steady player and the junk senders leave (the churn is over); a fresh client takes a place
	// once each of them is gone: the server has taken a departure when ENet answers it, and handles
	// it before any connection that comes after.
	std::vector<Bot*> leavers;
	for (Bot& bot : bots) {
		if ((&bot == &bots.back() || bot.role == Role::Junk) && bot.peer != nullptr) {
			if (bot.peer->state == ENET_PEER_STATE_CONNECTED) {
				enet_peer_disconnect(bot.peer, 1);
				leavers.push_back(&bot);
			} else {
				// Still connecting (a junk bot coming back): ENet drops such a connection without an event.
				enet_peer_reset(bot.peer);
				bot.peer = nullptr;
			}
		}
	}
	while (!leavers.empty()) {
		for (Bot& bot : bots) {
			ENetEvent event;
			while (bot.host != nullptr && enet_host_service(bot.host, &event, 0) > 0) {
				if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					enet_packet_destroy(event.packet);
				} else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
					bot.peer = nullptr;
					std::erase(leavers, &bot);
				}
			}
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	const long freshMs = freshClientMilliseconds(port);

	const std::int64_t growthKiB = std::int64_t(endKiB) - std::int64_t(baselineKiB);
	std::printf("load: %d s, %u players (8 flooding, 8 sending junk), server pid %d\n", seconds, players, pid);
	std::printf("load: packets sent: steady %llu, flood %llu (held back for the server %llu), junk %llu; authentications %llu\n",
		(unsigned long long)stats.sentSteady, (unsigned long long)stats.sentFlood, (unsigned long long)stats.floodHeldBack,
		(unsigned long long)stats.sentJunk, (unsigned long long)stats.authentications);
	std::printf("load: junk kicks expected %llu, with the expected Reason %llu, another %llu; junk timed out %llu; refused while full %llu\n",
		(unsigned long long)stats.junkKicksExpected, (unsigned long long)stats.junkKicksMatched, (unsigned long long)stats.junkKicksMismatched,
		(unsigned long long)stats.junkTimedOut, (unsigned long long)stats.refusedWhileFull);
	std::printf("load: churn: full %llu (11: %llu), wrong data %llu (3: %llu), mid handshake %llu, before auth %llu, half auth %llu, vanished %llu, admitted %llu, unanswered %llu\n",
		(unsigned long long)stats.churnFull, (unsigned long long)stats.churnFullMatched, (unsigned long long)stats.churnWrongData,
		(unsigned long long)stats.churnWrongDataMatched, (unsigned long long)stats.churnMidHandshake, (unsigned long long)stats.churnBeforeAuth,
		(unsigned long long)stats.churnHalfAuth, (unsigned long long)stats.churnVanish, (unsigned long long)stats.churnAdmitted,
		(unsigned long long)stats.churnUnanswered);
	std::printf("load: unexpected disconnects %llu\n", (unsigned long long)stats.unexpectedDisconnects);
	std::printf("load: server RSS at %d s %llu KiB, at the end %llu KiB (growth %lld KiB), peak %llu KiB\n", baselineSecond,
		(unsigned long long)baselineKiB, (unsigned long long)endKiB, (long long)growthKiB, (unsigned long long)peakKiB);
	std::printf("load: fresh client authenticated in %ld ms\n", freshMs);

	bool pass = true;
	auto require = [&pass](bool condition, const char* what) {
		if (!condition) {
			std::printf("load: FAIL: %s\n", what);
			pass = false;
		}
	};
	require(stats.junkKicksMismatched == 0, "a junk bot was kicked with another Reason than its junk deserves");
	require(stats.churnMismatched == 0, "a churning connection was refused with another Reason than 11 (full) or 3 (wrong value)");
	require(stats.churnFullMatched > 0 && stats.churnWrongDataMatched > 0 && stats.churnHalfAuth > 0 && stats.churnVanish > 0, "the churn did not run");
	require(stats.unexpectedDisconnects == 0, "a steady or flooding player lost its connection");
	require(baselineKiB > 0 && growthKiB < 8 * 1024, "the server's resident memory grew by 8 MiB or more after the baseline");
	require(freshMs >= 0, "the fresh client did not authenticate");
	std::printf("load: %s\n", pass ? "PASS" : "FAIL");

	for (Bot& bot : bots) {
		if (bot.host != nullptr) {
			enet_host_destroy(bot.host);
		}
	}
	enet_deinitialize();
	return pass ? 0 : 1;
}
