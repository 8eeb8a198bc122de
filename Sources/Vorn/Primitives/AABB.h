#pragma once

namespace Vorn
{
	/**
		An axis-aligned box by its edges: left L, top T, right R, bottom B, in world pixels with y growing
		downwards. The game's collision code (actor boxes, tile tests, the broad phase) speaks in edges
		rather than in a corner and a size, so that unions and containment are plain comparisons.
		A box is expected to have L <= R and T <= B; the functions below do not normalise.
	*/
	struct AABBf
	{
		float L, T, R, B;

		constexpr AABBf() noexcept : L(0), T(0), R(0), B(0) {}
		constexpr AABBf(float left, float top, float right, float bottom) noexcept : L(left), T(top), R(right), B(bottom) {}

		/** Whether the two boxes share a point: touching edges count. False when either has a NaN edge. */
		constexpr bool Overlaps(const AABBf& other) const noexcept
		{
			return L <= other.R && other.L <= R && T <= other.B && other.T <= B;
		}

		/** Whether `other` lies inside this box, edges included. False when either has a NaN edge. */
		constexpr bool Contains(const AABBf& other) const noexcept
		{
			return L <= other.L && T <= other.T && other.R <= R && other.B <= B;
		}

		friend constexpr bool operator==(const AABBf& a, const AABBf& b) noexcept = default;
	};
}
