#pragma once

#include <cstdint>

namespace Vorn
{
	/** A 128-bit identifier as 16 opaque bytes (made by RandomGenerator::NextUuid). */
	struct Uuid
	{
		std::uint8_t Bytes[16];

		friend constexpr bool operator==(const Uuid& a, const Uuid& b) noexcept = default;
	};
}
