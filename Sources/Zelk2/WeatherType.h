#pragma once

#include <cstdint>

namespace Zelk2
{
	/** The level's weather: the kind in bits 0-6, bit 7 for weather that falls only outdoors. */
	enum class WeatherType : std::uint8_t
	{
		None = 0,
		Snow = 1,
		Flowers = 2,
		Rain = 3,
		Leaf = 4,

		OutdoorsOnly = 0x80,
	};
}
