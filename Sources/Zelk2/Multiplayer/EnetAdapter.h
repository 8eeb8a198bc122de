#pragma once

// The game's one way into ENet. Every ENet call is made in EnetAdapter.cpp, which alone includes
// <enet/enet.h>: the ENet that Debian ships addresses IPv4 only, and the transport keeps the 16-byte
// addresses of NetworkAddress. Here an IPv4-mapped address becomes ENet's IPv4 one and back; an
// address ENet cannot reach fails at once.
//
// Nothing here locks: the transport makes these calls under its own lock (NetworkManagerBase).

#include "Shared/Containers/ArrayView.h"
#include "Zelk2/Multiplayer/INetworkHandler.h"
#include "Zelk2/Multiplayer/NetworkAddress.h"

#include <cstddef>
#include <cstdint>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPacket ENetPacket;

namespace Zelk2::Multiplayer::Enet
{
	enum class EventType : std::uint8_t
	{
		None,
		Connect,
		/** Also a time-out: Debian's ENet reports one as a disconnection with data 0. */
		Disconnect,
		Receive,
	};

	/** One event of Service(); a received packet is the caller's to give to DestroyPacket(). */
	struct Event
	{
		EventType Type = EventType::None;
		ENetPeer* Peer = nullptr;
		std::uint8_t Channel = 0;
		std::uint32_t Data = 0;
		ENetPacket* Packet = nullptr;
	};

	/** Limits of a host; 0 keeps ENet's own (32 MB each). */
	struct HostLimits
	{
		/** The largest packet the host sends or accepts: ENet caps both directions with it. */
		std::size_t MaxPacketSize = 0;
		/** The most received data a peer may have waiting for the host. */
		std::size_t MaxWaitingData = 0;
	};

	/** Counts one user of ENet; the first initialises it. False, logged, when ENet cannot start. */
	[[nodiscard]] bool AddUser();
	/** Takes one user back; the last one deinitialises ENet. */
	void RemoveUser();

	/**
		A host with 2 channels and unlimited bandwidth for `peerCount` peers, bound to `bindAddress`
		(the any-address, or an IPv4-mapped one), or unbound when null. Null, with a warning for an
		address ENet cannot bind, when it cannot be made.
	*/
	ENetHost* CreateHost(const NetworkAddress* bindAddress, std::size_t peerCount, const HostLimits& limits = {});
	void DestroyHost(ENetHost* host);
	/** The address the host is bound to (the IPv6 any-address for ENet's any) with its port. */
	NetworkAddress GetHostAddress(ENetHost* host);

	/** Whether Connect() can reach `address`: only an IPv4-mapped one. */
	bool CanReach(const NetworkAddress& address) noexcept;

	/**
		Starts connecting to `address` with 2 channels and `data`. Null for an address ENet cannot
		reach (CanReach() is false), with a warning naming `addressText`.
	*/
	ENetPeer* Connect(ENetHost* host, const NetworkAddress& address, std::uint32_t data, Haxel::Containers::StringView addressText);

	/**
		Dispatches a pending event or else services the host for at most `timeoutMs`: above 0 with an
		event, 0 without, negative on a failure of the host.
	*/
	int Service(ENetHost* host, Event& event, std::uint32_t timeoutMs);

	/** One packet [type][payload] with the flags of `channel` (reliable for Main, unsequenced otherwise). */
	ENetPacket* CreatePacket(std::uint8_t type, Haxel::Containers::ArrayView<const std::uint8_t> payload, NetworkChannel channel);
	/** The bytes of a packet. */
	Haxel::Containers::ArrayView<const std::uint8_t> GetPacketData(ENetPacket* packet);
	/** True once a send took the packet; ENet then frees it when it is delivered. */
	bool IsPacketInUse(ENetPacket* packet);
	void DestroyPacket(ENetPacket* packet);
	/** Queues `packet` to `peer` on the ENet channel of `channel`; false when ENet refused it. */
	bool Send(ENetPeer* peer, NetworkChannel channel, ENetPacket* packet);
	/** Sends what the host has queued now rather than at its next service. */
	void Flush(ENetHost* host);

	/** Disconnected, disconnecting, acknowledging a disconnect, or a zombie: no disconnect is started again. */
	bool IsDisconnectingOrGone(ENetPeer* peer);
	/** Disconnected in ENet's own eyes (its state is `disconnected`). */
	bool IsDisconnected(ENetPeer* peer);
	/** A graceful disconnect with `data`, unless IsDisconnectingOrGone(). */
	void DisconnectGracefully(ENetPeer* peer, std::uint32_t data);
	/** An immediate disconnect with `data`, sent unsequenced without waiting for queued data, then a reset. */
	void DisconnectNowAndReset(ENetPeer* peer, std::uint32_t data);

	/** The peer's remote address with its port. */
	NetworkAddress GetPeerAddress(ENetPeer* peer);
	/** ENet's smoothed round-trip time of the peer in milliseconds. */
	std::uint32_t GetRoundTripTime(ENetPeer* peer);

	/**
		Test seams, never used by product code; null restores ENet's own behaviour. While a
		service-failure source is set, Service() asks it first and fails without servicing when it
		answers true; a host-creation-failure source makes CreateHost() fail the same way; a try-time-out
		source gives the length of each of a client's connection tries (1000 ms otherwise).
	*/
	using FailureSource = bool (*)(ENetHost* host);
	using TryTimeoutSource = std::uint32_t (*)();
	void SetServiceFailureSource(FailureSource source) noexcept;
	void SetHostCreationFailureSource(bool (*source)()) noexcept;
	void SetTryTimeoutSource(TryTimeoutSource source) noexcept;
	/** The length of one connection try: the seam's answer, or 1000 ms. */
	std::uint32_t GetTryTimeout() noexcept;
}
