#pragma once

namespace Vorn
{
	/** A colour of four floats, red, green, blue and alpha, each normally between 0 and 1. */
	struct Colorf
	{
		float R, G, B, A;

		/** Opaque white. */
		constexpr Colorf() noexcept : R(1.0f), G(1.0f), B(1.0f), A(1.0f) {}
		constexpr Colorf(float r, float g, float b, float a = 1.0f) noexcept : R(r), G(g), B(b), A(a) {}

		/** Stores `alpha` limited to 0..1. */
		constexpr void SetAlpha(float alpha) noexcept
		{
			A = (alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha));
		}

		/** The four floats in order, as shaders take them. */
		const float* Data() const noexcept { return &R; }

		/** Component-wise, alpha included: how a node's colour tints everything below it. */
		friend constexpr Colorf operator*(const Colorf& a, const Colorf& b) noexcept { return {a.R * b.R, a.G * b.G, a.B * b.B, a.A * b.A}; }
		friend constexpr bool operator==(const Colorf& a, const Colorf& b) noexcept = default;
	};
}
