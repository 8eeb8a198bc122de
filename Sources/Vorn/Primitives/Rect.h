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

		/** The same area with a positive width and height: a negative extent moves the corner by that much. */
		constexpr Rect Normalized() const noexcept
		{
			Rect result = *this;
			if (result.W < 0) {
				result.X += result.W;
				result.W = -result.W;
			}
			if (result.H < 0) {
				result.Y += result.H;
				result.H = -result.H;
			}
			return result;
		}

		/** Whether the two areas share a point, after normalising both: touching edges count. */
		constexpr bool Overlaps(const Rect& other) const noexcept
		{
			const Rect a = Normalized();
			const Rect b = other.Normalized();
			return !(a.X > b.X + b.W || b.X > a.X + a.W || a.Y > b.Y + b.H || b.Y > a.Y + a.H);
		}

		/** The area both share, after normalising both; empty (no width or no height) where they do not overlap. */
		constexpr Rect Intersection(const Rect& other) const noexcept
		{
			const Rect a = Normalized();
			const Rect b = other.Normalized();
			const T left = (a.X > b.X ? a.X : b.X);
			const T top = (a.Y > b.Y ? a.Y : b.Y);
			const T right = (a.X + a.W < b.X + b.W ? a.X + a.W : b.X + b.W);
			const T bottom = (a.Y + a.H < b.Y + b.H ? a.Y + a.H : b.Y + b.H);
			return Rect(left, top, (right > left ? T(right - left) : T(0)), (bottom > top ? T(bottom - top) : T(0)));
		}

		friend constexpr bool operator==(const Rect& a, const Rect& b) noexcept = default;
	};

	using Recti = Rect<std::int32_t>;
	using Rectf = Rect<float>;
}
