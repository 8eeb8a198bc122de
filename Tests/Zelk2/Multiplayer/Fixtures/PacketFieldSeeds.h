#pragma once

// The level packets' field encodings as PacketFieldFuzzer names them: its first byte picks the field,
// which it reads from the rest of the input over and over. The encoding tests keep each of their
// vectors as a seed through KeepPacketFieldSeed().

#include <Support/TestSupport.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MultiplayerTesting
{
	enum class PacketField : std::uint8_t
	{
		VariableUint32 = 0,
		VariableUint64 = 1,
		VariableInt32 = 2,
		VariableInt64 = 3,
		Half = 4,
		Fixed512Position = 5,
		Fixed512Speed = 6,
		Centi = 7,
		Text = 8,
		ShortText = 9,
		Blob = 10,
	};

	/** How many kinds PacketField has; the fuzz target takes its first byte modulo this. */
	constexpr std::uint8_t PacketFieldCount = 11;

	inline void KeepPacketFieldSeed(PacketField field, const std::vector<std::uint8_t>& bytes)
	{
		std::string seed(1, char(field));
		seed.append(bytes.begin(), bytes.end());
		Testing::KeepFuzzSeed("PacketFieldFuzzer", seed);
	}
}
