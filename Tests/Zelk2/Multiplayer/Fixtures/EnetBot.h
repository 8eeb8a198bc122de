#pragma once

// A client that speaks the game protocol over raw ENet, without any of the game's code: the tests'
// stand-in for another player's program. It runs on the thread that pumps it. Loopback only.

#include <enet/enet.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace MultiplayerTesting
{
	/** The connection value a client of this protocol sends. */
	constexpr std::uint32_t ClientConnectData = 0xDEA00001u;

	class EnetBot
	{
	public:
		/** One packet the bot received. */
		struct Received
		{
			std::uint8_t Channel;
			std::vector<std::uint8_t> Bytes;
		};

		EnetBot()
		{
			enet_initialize();
			_host = enet_host_create(nullptr, 1, 2, 0, 0);
		}

		~EnetBot()
		{
			if (_host != nullptr) {
				if (_peer != nullptr && _peer->state != ENET_PEER_STATE_DISCONNECTED) {
					enet_peer_reset(_peer);
				}
				enet_host_destroy(_host);
			}
			enet_deinitialize();
		}

		EnetBot(const EnetBot&) = delete;
		EnetBot& operator=(const EnetBot&) = delete;

		/** Starts connecting to 127.0.0.1:`port`; the connection stands once IsConnected(). */
		void StartConnecting(std::uint16_t port, std::uint32_t data = ClientConnectData)
		{
			ENetAddress address{};
			enet_address_set_host_ip(&address, "127.0.0.1");
			address.port = port;
			_peer = enet_host_connect(_host, &address, 2, data);
		}

		/** Connects and waits for the connection; false when it does not stand within `timeoutMs`. */
		bool Connect(std::uint16_t port, std::uint32_t data = ClientConnectData, int timeoutMs = 10000)
		{
			StartConnecting(port, data);
			const bool done = PumpUntil([this] { return connected || disconnected; }, timeoutMs) && connected;
			// The acknowledgement completes the server's side of the handshake without waiting for the next pump.
			enet_host_flush(_host);
			return done;
		}

		/** One packet of `bytes` on `channel` (reliable on 0, unsequenced on 1). */
		void Send(const std::vector<std::uint8_t>& bytes, std::uint8_t channel = 0)
		{
			ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
			if (enet_peer_send(_peer, channel, packet) != 0) {
				enet_packet_destroy(packet);
			}
			enet_host_flush(_host);
		}

		/** Services the host once for at most `timeoutMs`, recording what arrives. */
		void Pump(int timeoutMs = 0)
		{
			ENetEvent event;
			int result = enet_host_service(_host, &event, std::uint32_t(timeoutMs));
			while (result > 0) {
				switch (event.type) {
					case ENET_EVENT_TYPE_CONNECT:
						connected = true;
						break;
					case ENET_EVENT_TYPE_DISCONNECT:
						disconnected = true;
						connected = false;
						disconnectData = event.data;
						break;
					case ENET_EVENT_TYPE_RECEIVE:
						if (event.channelID == 1 && dropsThisOne()) {
							droppedOnChannelOne++;
							enet_packet_destroy(event.packet);
							break;
						}
						received.push_back(Received{event.channelID, std::vector<std::uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength)});
						enet_packet_destroy(event.packet);
						break;
					default:
						break;
				}
				result = enet_host_check_events(_host, &event);
			}
		}

		/** Pumps until `condition` holds; false when `timeoutMs` passed first. */
		bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (!condition()) {
				if (std::chrono::steady_clock::now() > deadline) {
					return false;
				}
				Pump(5);
			}
			return true;
		}

		/** Waits for the server's disconnection; its data, or -1 when none came within `timeoutMs`. */
		std::int64_t WaitForDisconnect(int timeoutMs = 10000)
		{
			return PumpUntil([this] { return disconnected; }, timeoutMs) ? std::int64_t(disconnectData) : -1;
		}

		/** The first received packet of `type`, or null. */
		const Received* Find(std::uint8_t type) const
		{
			for (const Received& packet : received) {
				if (!packet.Bytes.empty() && packet.Bytes[0] == type) {
					return &packet;
				}
			}
			return nullptr;
		}

		/** Leaves gracefully with `data`, and waits for the acknowledgement. */
		void Disconnect(std::uint32_t data = 1)
		{
			enet_peer_disconnect(_peer, data);
			PumpUntil([this] { return disconnected; }, 3000);
		}

		/** Vanishes without a word: the server only notices by the time-out. */
		void Vanish()
		{
			if (_peer != nullptr) {
				enet_peer_reset(_peer);
			}
		}

		/**
			From now on loses a `share` (0 to 1) of what arrives on channel 1, the unsequenced one, as a
			seeded generator draws it: the same seed and the same arrivals lose the same packets. Channel 0
			is reliable and keeps everything.
		*/
		void DropOnChannelOne(double share, std::uint64_t seed)
		{
			_dropShare = share;
			_dropState = seed;
		}

		ENetHost* GetHost() const noexcept
		{
			return _host;
		}
		ENetPeer* GetPeer() const noexcept
		{
			return _peer;
		}

		bool connected = false;
		bool disconnected = false;
		std::uint32_t disconnectData = 0;
		std::vector<Received> received;
		/** How many channel 1 packets DropOnChannelOne() lost. */
		std::size_t droppedOnChannelOne = 0;

	private:
		/** One draw of the seeded generator (SplitMix64) against the share to lose. */
		bool dropsThisOne()
		{
			if (!(_dropShare > 0.0)) {
				return false;
			}
			_dropState += 0x9E3779B97F4A7C15ull;
			std::uint64_t z = _dropState;
			z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
			z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
			z ^= z >> 31;
			return double(z >> 11) * (1.0 / 9007199254740992.0) < _dropShare;
		}

		double _dropShare = 0.0;
		std::uint64_t _dropState = 0;
		ENetHost* _host = nullptr;
		ENetPeer* _peer = nullptr;
	};
}
