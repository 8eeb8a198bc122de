#pragma once

#include <cstdint>

namespace Zelk2::Actors
{
	/** The playable character kind; palettes choose their recolouring by it. */
	enum class PlayerType : std::uint8_t
	{
		None = 0,
		Zelk = 1,
		Brix = 2,
		Ivra = 3,
		Zivo = 4,
		/** No playable character. */
		Spectator = 255,
	};
}
