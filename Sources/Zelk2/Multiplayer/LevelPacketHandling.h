#pragma once

// What the multiplayer level's packet handlers and senders share: the clock they stamp packets with, the
// one way a payload is read (a broken bound logs the packet's warning), copies of payloads for posted
// actions, the walk over the peers that sends, and the receivers' bounds a sender respects.

#include "Shared/Base/Log.h"
#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/Clock.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/Peer.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Zelk2::Multiplayer
{
	class NetworkManager;
	struct PeerDescriptor;
}

namespace Zelk2::Multiplayer::PacketHandling
{
	/** Milliseconds of the monotonic clock; every packet of a peer is stamped with it. */
	inline std::uint64_t NowMs()
	{
		const Vorn::Clock& clock = Vorn::Clock::Get();
		const std::uint64_t counter = clock.GetCounter();
		// The clock counts nanoseconds, or microseconds without a monotonic clock: a division by a constant,
		// which costs a multiplication where one by the frequency read at run time costs a division.
		switch (clock.GetFrequency()) {
			case 1000000000u: return counter / 1000000u;
			case 1000000u: return counter / 1000u;
			default: return counter / clock.GetFrequency() * 1000 + counter % clock.GetFrequency() * 1000 / clock.GetFrequency();
		}
	}

	template<class TType>
	void LogMalformed(TType type)
	{
		LOGW("[MP] {}::{} - Malformed packet", std::is_same_v<TType, ServerPacketType> ? "ServerPacketType" : "ClientPacketType", GetPacketName(type));
	}

	/** Reads `packet` from `data`; a broken bound logs the packet's warning. False when nothing may be applied. */
	template<class TType, class TPacket>
	bool ReadOrDrop(TType type, Haxel::Containers::ArrayView<const std::uint8_t> data, TPacket& packet)
	{
		switch (LevelPackets::ReadPacket(data, packet)) {
			case PacketReadResult::Read: return true;
			case PacketReadResult::Malformed: LogMalformed(type); return false;
			default: return false;
		}
	}

	/** A light record's fields as they were sent, as the light relative to its actor they describe. */
	inline Actors::LightEmitter LightOfRecord(std::int16_t x, std::int16_t y, std::uint8_t intensity, std::uint8_t brightness,
		std::uint16_t nearRadius, std::uint16_t farRadius, std::uint16_t extent) noexcept
	{
		Actors::LightEmitter light;
		light.Pos = Vorn::Vector2f(float(x), float(y));
		light.Intensity = float(intensity) / 255.0f;
		light.Brightness = float(brightness) / 255.0f;
		light.RadiusNear = float(nearRadius & ~LightHasExtent);
		light.RadiusFar = float(farRadius);
		light.Extent = float(extent);
		return light;
	}

	/** A payload kept for a posted action: the transport's buffer is gone by then. */
	inline std::vector<std::uint8_t> CopyOf(Haxel::Containers::ArrayView<const std::uint8_t> data)
	{
		return std::vector<std::uint8_t>(data.begin(), data.end());
	}

	inline Haxel::Containers::ArrayView<const std::uint8_t> BytesOf(const Haxel::IO::MemoryStream& stream)
	{
		return Haxel::Containers::ArrayView<const std::uint8_t>(stream.GetBuffer(), std::size_t(stream.GetSize()));
	}

	using PeerPairs = Haxel::Containers::SmallVector<std::pair<Peer, std::shared_ptr<PeerDescriptor>>, 16>;

	/**
		The (peer, descriptor) pairs, copied under the map's lock. A walk that sends, kicks or asks a peer
		filter goes over such a copy: the filters take the same lock, which is not recursive.
	*/
	PeerPairs CopyPeers(NetworkManager& manager);

	/**
		Whether `text` fits the `bound` in bytes that every receiver of `packetType` reads; a longer one is
		refused with a warning here, where the one who sent it can still be told, rather than dropped by
		each client.
	*/
	bool FitsReceivers(ServerPacketType packetType, Haxel::Containers::StringView text, std::uint32_t bound);
}
