// The one file that calls ENet (see EnetAdapter.h). Debian's ENet keeps an IPv4 address in network
// byte order in ENetAddress::host; the transport's addresses are IPv6 with IPv4 in mapped form.

#include "Zelk2/Multiplayer/EnetAdapter.h"

#include "Shared/Base/Log.h"

#include <enet/enet.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace Zelk2::Multiplayer::Enet
{
	namespace
	{
		// Used for hosts and outgoing connections alike. ENet refuses a send on a channel the peer
		// does not have, so channel numbers must stay below this.
		constexpr std::size_t ChannelCount = 2;
		constexpr std::uint32_t DefaultTryTimeout = 1000;

		// Guards userCount and is held while the library starts or stops, so a second user cannot
		// get past AddUser before the library is ready.
		std::mutex usersLock;
		std::int32_t userCount = 0;

		// Optional hooks, null when unset. They are atomic so that they can be replaced while
		// another thread is calling in.
		std::atomic<FailureSource> serviceFailureSource{nullptr};
		std::atomic<bool (*)()> hostCreationFailureSource{nullptr};
		std::atomic<TryTimeoutSource> tryTimeoutSource{nullptr};

		/** ENet's form of an IPv4-mapped or any-address; false for every other IPv6 address. */
		bool toEnetAddress(const NetworkAddress& address, ENetAddress& result)
		{
			if (address.IsAny()) {
				result.host = ENET_HOST_ANY;
			} else if (address.IsIpv4Mapped()) {
				std::memcpy(&result.host, address.Host + 12, 4);
			} else {
				return false;
			}
			result.port = address.Port;
			return true;
		}

		NetworkAddress fromEnetAddress(const ENetAddress& address)
		{
			if (address.host == ENET_HOST_ANY) {
				NetworkAddress any;
				any.Port = address.port;
				return any;
			}
			std::uint8_t bytes[4];
			std::memcpy(bytes, &address.host, 4);
			return NetworkAddress::FromIpv4(bytes, address.port);
		}
	}

	bool AddUser()
	{
		std::lock_guard<std::mutex> lock(usersLock);
		// Only the first user starts the library. On failure the count stays 0, so a later call
		// tries again and no RemoveUser is owed.
		if (userCount == 0 && enet_initialize() != 0) {
			LOGE("Failed to initialize the network library");
			return false;
		}
		userCount++;
		return true;
	}

	void RemoveUser()
	{
		std::lock_guard<std::mutex> lock(usersLock);
		// The test for a positive count keeps an unmatched call from driving it below zero.
		if (userCount > 0 && --userCount == 0) {
			enet_deinitialize();
		}
	}

	ENetHost* CreateHost(const NetworkAddress* bindAddress, std::size_t peerCount, const HostLimits& limits)
	{
		// The pointer is loaded once, so clearing the hook in between cannot make this call a null
		// function.
		if (auto fail = hostCreationFailureSource.load(std::memory_order_acquire); fail != nullptr && fail()) {
			return nullptr;
		}
		ENetAddress address{};
		if (bindAddress != nullptr && !toEnetAddress(*bindAddress, address)) {
			LOGW("Cannot bind to an IPv6 address: this build's network library reaches IPv4 only");
			return nullptr;
		}
		// Without a bind address ENet makes a host that takes no incoming connections. The two
		// zeros mean no bandwidth limit in either direction.
		ENetHost* host = enet_host_create(bindAddress != nullptr ? &address : nullptr, peerCount, ChannelCount, 0, 0);
		if (host != nullptr) {
			// Zero keeps ENet's own default. The limits are host fields because enet_host_create
			// has no parameters for them.
			if (limits.MaxPacketSize != 0) {
				host->maximumPacketSize = limits.MaxPacketSize;
			}
			if (limits.MaxWaitingData != 0) {
				host->maximumWaitingData = limits.MaxWaitingData;
			}
		}
		return host;
	}

	void DestroyHost(ENetHost* host)
	{
		if (host != nullptr) {
			enet_host_destroy(host);
		}
	}

	NetworkAddress GetHostAddress(ENetHost* host)
	{
		return fromEnetAddress(host->address);
	}

	bool CanReach(const NetworkAddress& address) noexcept
	{
		return address.IsIpv4Mapped();
	}

	ENetPeer* Connect(ENetHost* host, const NetworkAddress& address, std::uint32_t data, Haxel::Containers::StringView addressText)
	{
		ENetAddress target{};
		// CanReach is asked as well because toEnetAddress accepts the any-address, which can be
		// bound to but is no target.
		if (!CanReach(address) || !toEnetAddress(address, target)) {
			LOGW("Cannot connect to {}: this build's network library reaches IPv4 addresses only", addressText);
			return nullptr;
		}
		// The result is only an attempt: the connection stands once Service reports Connect for
		// this peer. ENet returns null when no peer slot is free.
		return enet_host_connect(host, &target, ChannelCount, data);
	}

	int Service(ENetHost* host, Event& event, std::uint32_t timeoutMs)
	{
		// Cleared first, so a caller never sees the previous event after a result of 0 or -1.
		event = Event();
		if (auto fail = serviceFailureSource.load(std::memory_order_acquire); fail != nullptr && fail(host)) {
			return -1;
		}
		ENetEvent raw;
		// Events already queued are handed out first; the socket is serviced, waiting up to
		// timeoutMs, only when there are none.
		int result = enet_host_check_events(host, &raw);
		if (result == 0) {
			result = enet_host_service(host, &raw, timeoutMs);
		}
		if (result <= 0) {
			return result;
		}
		event.Peer = raw.peer;
		event.Channel = raw.channelID;
		event.Data = raw.data;
		// Set for Receive events; the packet then belongs to the caller, who releases it with
		// DestroyPacket.
		event.Packet = raw.packet;
		switch (raw.type) {
			case ENET_EVENT_TYPE_CONNECT: event.Type = EventType::Connect; break;
			case ENET_EVENT_TYPE_DISCONNECT: event.Type = EventType::Disconnect; break;
			case ENET_EVENT_TYPE_RECEIVE: event.Type = EventType::Receive; break;
			default: event.Type = EventType::None; break;
		}
		return result;
	}

	ENetPacket* CreatePacket(std::uint8_t type, Haxel::Containers::ArrayView<const std::uint8_t> payload, NetworkChannel channel)
	{
		// The channel number plus one serves as ENet's flags: channel 0 gives 1, reliable, and
		// channel 1 gives 2, unsequenced. Another channel would need its own mapping. The extra
		// byte holds the type, so a payload of 10 makes a packet of 11.
		ENetPacket* packet = enet_packet_create(nullptr, 1 + payload.size(), std::uint32_t(channel) + 1);
		if (packet == nullptr) {
			return nullptr;
		}
		packet->data[0] = type;
		if (payload.size() > 0) {
			std::memcpy(packet->data + 1, payload.data(), payload.size());
		}
		return packet;
	}

	Haxel::Containers::ArrayView<const std::uint8_t> GetPacketData(ENetPacket* packet)
	{
		// The view points into the packet and ends with it. For packets from CreatePacket it
		// starts with the type byte.
		return Haxel::Containers::ArrayView<const std::uint8_t>(packet->data, packet->dataLength);
	}

	bool IsPacketInUse(ENetPacket* packet)
	{
		// ENet counts the queued commands that hold the packet and frees it with the last one.
		// After sending to several peers, a count of zero means that the caller still has to
		// destroy it.
		return packet->referenceCount != 0;
	}

	void DestroyPacket(ENetPacket* packet)
	{
		if (packet != nullptr) {
			enet_packet_destroy(packet);
		}
	}

	bool Send(ENetPeer* peer, NetworkChannel channel, ENetPacket* packet)
	{
		// On success ENet takes over the packet; on failure it stays with the caller.
		return enet_peer_send(peer, std::uint8_t(channel), packet) == 0;
	}

	void Flush(ENetHost* host)
	{
		enet_host_flush(host);
	}

	bool IsDisconnectingOrGone(ENetPeer* peer)
	{
		// A peer still connecting, or one whose disconnect waits for queued packets, is not
		// counted as gone.
		switch (peer->state) {
			case ENET_PEER_STATE_DISCONNECTED:
			case ENET_PEER_STATE_DISCONNECTING:
			case ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT:
			case ENET_PEER_STATE_ZOMBIE:
				return true;
			default:
				return false;
		}
	}

	bool IsDisconnected(ENetPeer* peer)
	{
		return peer->state == ENET_PEER_STATE_DISCONNECTED;
	}

	void DisconnectGracefully(ENetPeer* peer, std::uint32_t data)
	{
		if (!IsDisconnectingOrGone(peer)) {
			// For a connected peer this only starts the exchange; Service has to keep running
			// until it reports Disconnect.
			enet_peer_disconnect(peer, data);
		}
	}

	void DisconnectNowAndReset(ENetPeer* peer, std::uint32_t data)
	{
		// The notice is sent at once and no Disconnect event follows on this side, so the caller
		// has to drop its own record of the peer.
		enet_peer_disconnect_now(peer, data);
		enet_peer_reset(peer);
	}

	NetworkAddress GetPeerAddress(ENetPeer* peer)
	{
		return fromEnetAddress(peer->address);
	}

	std::uint32_t GetRoundTripTime(ENetPeer* peer)
	{
		// ENet's smoothed average, in milliseconds.
		return peer->roundTripTime;
	}

	void SetServiceFailureSource(FailureSource source) noexcept
	{
		// Release here pairs with the acquire load in Service, so whatever was prepared before
		// setting the hook is visible when it runs.
		serviceFailureSource.store(source, std::memory_order_release);
	}

	void SetHostCreationFailureSource(bool (*source)()) noexcept
	{
		hostCreationFailureSource.store(source, std::memory_order_release);
	}

	void SetTryTimeoutSource(TryTimeoutSource source) noexcept
	{
		tryTimeoutSource.store(source, std::memory_order_release);
	}

	std::uint32_t GetTryTimeout() noexcept
	{
		const TryTimeoutSource source = tryTimeoutSource.load(std::memory_order_acquire);
		return (source != nullptr ? source() : DefaultTryTimeout);
	}
}
