#pragma once

#include "Shared/Base/Flags.h"

#include <cstdint>

namespace Zelk2
{
	/** How a level is left: the low four bits the kind, bit 7 a fast transition. Carried in level changes and saved states. */
	enum class ExitType : std::uint8_t
	{
		None = 0,
		Normal = 1,
		Warp = 2,
		Bonus = 3,
		/** A normal exit of the second legacy form. */
		Special = 4,
		Boss = 5,

		TypeMask = 0x0F,
		FastTransition = 0x80,
	};

	HX_ENUM_FLAGS(ExitType)

	/** How a player is moved to a new position (warps, checkpoints, camera limits). */
	enum class WarpFlags : std::uint32_t
	{
		Default = 0,
		/** No animation; the camera follows at once. */
		Fast = 0x1,
		/** The player ends the arrival frozen. */
		Freeze = 0x2,
		/** Without the departure animation. */
		SkipWarpIn = 0x4,
		/** A race's lap: the player moves as without it; the level counts the lap. */
		CountsLap = 0x10,
	};

	HX_ENUM_FLAGS(WarpFlags)
}
