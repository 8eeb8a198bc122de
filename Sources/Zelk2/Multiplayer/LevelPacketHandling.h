#pragma once

// What the multiplayer level's packet handlers share: the clock they stamp packets with, the one way a
// payload is read (a broken bound logs the packet's warning), and copies of payloads for posted actions.

#include "Shared/Base/Log.h"
#include "Shared/Containers/ArrayView.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/Clock.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/PacketTypes.h"

#include <cstdint>
#include <type_traits>
#include <vector>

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

	/** A payload kept for a posted action: the transport's buffer is gone by then. */
	inline std::vector<std::uint8_t> CopyOf(Haxel::Containers::ArrayView<const std::uint8_t> data)
	{
		return std::vector<std::uint8_t>(data.begin(), data.end());
	}

	inline Haxel::Containers::ArrayView<const std::uint8_t> BytesOf(const Haxel::IO::MemoryStream& stream)
	{
		return Haxel::Containers::ArrayView<const std::uint8_t>(stream.GetBuffer(), std::size_t(stream.GetSize()));
	}
}
