#pragma once

#include <cmath>
#include <cstdint>

namespace Zelk2::UI
{
	/**
		`value` rounded to the nearest whole number, halves away from zero, with its sign kept on a
		zero: the same as std::round for every float, without its library call (the HUD rounds every
		element's position and every arc's segment count).
	*/
	inline float RoundHalfAway(float value) noexcept
	{
		// 2^23 and beyond, infinities and NaN are whole already or stay as they are.
		if (!(std::abs(value) < 8388608.0f)) {
			return value;
		}
		std::int32_t whole = std::int32_t(value);
		const float fraction = value - float(whole);
		whole += (fraction >= 0.5f ? 1 : (fraction <= -0.5f ? -1 : 0));
		return std::copysign(float(whole), value);
	}
}
