#pragma once

#include "Shared/Base/Format.h"

#include <cstdint>

// ENet's peer, opaque here: only EnetAdapter.cpp sees inside it.
typedef struct _ENetPeer ENetPeer;

namespace Zelk2::Multiplayer
{
	/**
		One remote end of the transport, a value of two words: an ENet peer, or a WebSocket connection
		id. The empty Peer (both zero) stands for no remote end at all: the host's own player, or an
		unknown sender. The network manager also keys its local split-screen players n >= 1 by the
		pseudo-peer {n, n} (Local()), which is never sent to, kicked or asked for an address.
	*/
	struct Peer
	{
		/** The ENet peer of an ENet connection; null for WebSocket peers. */
		ENetPeer* EnetPeer = nullptr;
		/** The id of a WebSocket connection; 0 for ENet peers. */
		std::uint64_t WsConnectionId = 0;

		constexpr Peer() noexcept = default;
		constexpr explicit Peer(ENetPeer* enetPeer) noexcept : EnetPeer(enetPeer) {}

		/** A WebSocket connection's peer. */
		static constexpr Peer FromWebSocket(std::uint64_t connectionId) noexcept
		{
			Peer peer;
			peer.WsConnectionId = connectionId;
			return peer;
		}
		/** The key of local player `index` (1 or more) of a split-screen game. */
		static Peer Local(std::uint64_t index) noexcept
		{
			Peer peer;
			peer.EnetPeer = reinterpret_cast<ENetPeer*>(std::uintptr_t(index));
			peer.WsConnectionId = index;
			return peer;
		}

		constexpr bool IsEmpty() const noexcept
		{
			return EnetPeer == nullptr && WsConnectionId == 0;
		}
		constexpr explicit operator bool() const noexcept
		{
			return !IsEmpty();
		}

		friend constexpr bool operator==(const Peer& a, const Peer& b) noexcept = default;
	};
}

/** "{:.8x}" of the ENet handle, or "W|{:.6x}" of the WebSocket connection id: for logs only, the handle is a run-time value. */
template<>
struct Haxel::Implementation::Formatter<Zelk2::Multiplayer::Peer>
{
	static std::size_t format(const Haxel::Containers::MutableStringView& buffer, const Zelk2::Multiplayer::Peer& peer, FormatContext& context)
	{
		static_cast<void>(context);
		if (peer.EnetPeer != nullptr) {
			return Haxel::formatInto(buffer.data(), buffer.size(), "{:.8x}", std::uintptr_t(peer.EnetPeer));
		}
		return Haxel::formatInto(buffer.data(), buffer.size(), "W|{:.6x}", peer.WsConnectionId);
	}
};
