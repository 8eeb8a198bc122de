#pragma once

// Payloads of a level's packets as LevelPacketFuzzer takes them: a byte for the direction (0 from a
// client, 1 from the server), the packet type, then the payload. The layout tests keep what they read
// as its seeds through KeepLevelPacketSeed(), and, without the direction, as seeds of the fuzzer that
// feeds that side's packets to a level (ClientPacketFuzzer, ServerPacketFuzzer).

#include <Support/TestSupport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MultiplayerTesting
{
	enum class PacketDirection : std::uint8_t
	{
		FromClient = 0,
		FromServer = 1,
	};

	/** Seeds above this many bytes are not kept: the fuzzer finds the large lengths from the small ones. */
	constexpr std::size_t MaxLevelPacketSeedSize = 4096;

	inline void KeepLevelPacketSeed(PacketDirection direction, std::uint8_t type, const std::vector<std::uint8_t>& payload)
	{
		if (payload.size() > MaxLevelPacketSeedSize) {
			return;
		}
		std::string seed;
		seed.push_back(char(direction));
		seed.push_back(char(type));
		seed.append(payload.begin(), payload.end());
		Testing::KeepFuzzSeed("LevelPacketFuzzer", seed);
		Testing::KeepFuzzSeed(direction == PacketDirection::FromClient ? "ClientPacketFuzzer" : "ServerPacketFuzzer", seed.substr(1));
	}
}
