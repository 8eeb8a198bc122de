#pragma once

namespace Vorn
{
	/** An axis-aligned box by its edges: left and top inclusive, in level pixels with y downwards. */
	struct AABBf
	{
		float L, T, R, B;

		constexpr AABBf() noexcept : L(0.0f), T(0.0f), R(0.0f), B(0.0f) {}
		constexpr AABBf(float left, float top, float right, float bottom) noexcept : L(left), T(top), R(right), B(bottom) {}

		/** Whether the two boxes share a point; touching edges count. */
		constexpr bool Overlaps(const AABBf& other) const noexcept
		{
			return L <= other.R && other.L <= R && T <= other.B && other.T <= B;
		}

		friend constexpr bool operator==(const AABBf& a, const AABBf& b) noexcept = default;
	};
}
