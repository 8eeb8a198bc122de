#pragma once

// A level packet's payload as a test holds it: the bytes a record writes, and a view of held bytes
// to hand to a reader or a level.

#include <Shared/Containers/ArrayView.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include <cstdint>
#include <vector>

namespace MultiplayerTesting
{
	inline Haxel::Containers::ArrayView<const std::uint8_t> viewOf(const std::vector<std::uint8_t>& bytes)
	{
		return Haxel::Containers::ArrayView<const std::uint8_t>(bytes.data(), bytes.size());
	}

	/** The payload `packet`'s layout writes. */
	template<class TPacket>
	std::vector<std::uint8_t> payloadOf(const TPacket& packet)
	{
		Zelk2::Multiplayer::PacketWriter writer;
		Zelk2::Multiplayer::LevelPackets::WritePacket(writer, packet);
		const Haxel::Containers::ArrayView<const std::uint8_t> bytes = writer.GetPayload();
		return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
	}
}
