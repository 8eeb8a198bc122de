#pragma once

#include <cstdint>

namespace Vorn
{
	/** An axis-aligned rectangle: its corner (X, Y), width W and height H. Targets put (0, 0) at the top left. */
	template<class T>
	struct Rect
	{
		T X, Y, W, H;

		constexpr Rect() noexcept : X(0), Y(0), W(0), H(0) {}
		constexpr Rect(T x, T y, T w, T h) noexcept : X(x), Y(y), W(w), H(h) {}

		friend constexpr bool operator==(const Rect& a, const Rect& b) noexcept = default;
	};

	using Recti = Rect<std::int32_t>;
	using Rectf = Rect<float>;
}
