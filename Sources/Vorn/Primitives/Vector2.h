/*
 * A small constexpr value type whose operators return new vectors and leave their operands alone,
 * with float components in Vector2f and 32-bit integers in Vector2i.
 */
#pragma once

#include <cstdint>

namespace Vorn
{
	/** Two components: positions, sizes, scales and anchors of the 2D scene. */
	template<class T>
	struct Vector2
	{
		T X, Y;

		constexpr Vector2() noexcept : X(0), Y(0) {}
		constexpr Vector2(T x, T y) noexcept : X(x), Y(y) {}

		friend constexpr Vector2 operator+(const Vector2& a, const Vector2& b) noexcept { return {T(a.X + b.X), T(a.Y + b.Y)}; }
		friend constexpr Vector2 operator-(const Vector2& a, const Vector2& b) noexcept { return {T(a.X - b.X), T(a.Y - b.Y)}; }
		/** Component-wise. */
		friend constexpr Vector2 operator*(const Vector2& a, const Vector2& b) noexcept { return {T(a.X * b.X), T(a.Y * b.Y)}; }
		/* The factor has the component type, so a Vector2i drops a factor's fraction before
		   multiplying: (3, 5) * 1.5f gives (3, 5). */
		friend constexpr Vector2 operator*(const Vector2& v, T s) noexcept { return {T(v.X * s), T(v.Y * s)}; }
		friend constexpr bool operator==(const Vector2& a, const Vector2& b) noexcept = default;
	};

	using Vector2f = Vector2<float>;
	using Vector2i = Vector2<std::int32_t>;
}
