#pragma once

// The payload of the packet that gives a client its own player, as the server writes it, without a
// carry-over record: what a test of a client's level sends first so that the level has a player.

#include <Zelk2/Multiplayer/PacketWriter.h>

#include <cstdint>
#include <vector>

namespace MultiplayerTesting
{
	/** `flags`: bit 0 controllable, bit 1 may move, bit 4 a replacement (the HUD stays as it is). */
	inline std::vector<std::uint8_t> controllablePlayerPayload(std::uint32_t playerIndex, std::uint8_t playerType, std::int32_t health, std::uint8_t flags,
		std::uint8_t team, std::int32_t x, std::int32_t y)
	{
		Zelk2::Multiplayer::PacketWriter writer;
		writer.WriteVariableUint32(playerIndex);
		writer.WriteValue<std::uint8_t>(playerType);
		writer.WriteVariableInt32(health);
		writer.WriteValue<std::uint8_t>(flags);
		writer.WriteValue<std::uint8_t>(team);
		writer.WriteVariableInt32(x);
		writer.WriteVariableInt32(y);
		writer.WriteValue<std::uint8_t>(0);
		const auto payload = writer.GetPayload();
		return std::vector<std::uint8_t>(payload.begin(), payload.end());
	}
}
