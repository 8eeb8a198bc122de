#pragma once

#include <bit>
#include <cstdint>

namespace Vorn
{
	/**
		Packs a float into an IEEE 754 binary16 bit pattern: rounds to the nearest half with ties
		away from zero, turns values too large for a half into infinity, keeps the sign of zeros,
		infinities and NaNs (every NaN becomes the quiet NaN 0x7E00 with its sign).
		The network protocol stores its compact values this way, so the exact bits matter.
	*/
	inline std::uint16_t Float32ToFloat16(float value) noexcept
	{
		const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
		const std::uint32_t sign = (bits >> 16) & 0x8000u;
		const std::uint32_t magnitude = bits & 0x7FFFFFFFu;

		if (magnitude > 0x7F7FFFFFu) {
			return std::uint16_t(sign | (magnitude == 0x7F800000u ? 0x7C00u : 0x7E00u));
		}

		// Scaling by 2^-112 moves the float exponent bias (127) onto the half bias (15); below the
		// smallest normal half the product turns subnormal, which aligns the fraction for us.
		// With the 12 lowest fraction bits cleared, bit 12 is the only one of the 13 bits dropped by
		// the final shift that still counts, so adding 0x1000 rounds to nearest, ties away from zero.
		// A carry out of the fraction correctly bumps the exponent.
		const float truncated = std::bit_cast<float>(magnitude & 0x7FFFF000u);
		std::uint32_t x = std::bit_cast<std::uint32_t>(truncated * 0x1p-112f);
		x += 0x1000u;
		if (x > 0x0F800000u) {
			x = 0x0F800000u;
		}
		return std::uint16_t(sign | (x >> 13));
	}
}
