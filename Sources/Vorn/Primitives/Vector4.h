/*
 * A plain value type whose sums, differences and scalings cover all four components, which lets
 * Matrix4x4f::RotateZ() blend whole columns at once.
 */
#pragma once

namespace Vorn
{
	/** Four floats; also one column of a Matrix4x4f. */
	struct Vector4f
	{
		/* Declaration order is memory order: Matrix4x4f::Data() hands out its columns as sixteen
		   floats starting at X, so reordering or adding members would change that layout. */
		float X, Y, Z, W;

		constexpr Vector4f() noexcept : X(0.0f), Y(0.0f), Z(0.0f), W(0.0f) {}
		constexpr Vector4f(float x, float y, float z, float w) noexcept : X(x), Y(y), Z(z), W(w) {}

		constexpr float& operator[](unsigned i) noexcept { return (&X)[i]; }
		constexpr const float& operator[](unsigned i) const noexcept { return (&X)[i]; }

		friend constexpr Vector4f operator+(const Vector4f& a, const Vector4f& b) noexcept { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z, a.W + b.W}; }
		friend constexpr Vector4f operator-(const Vector4f& a, const Vector4f& b) noexcept { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z, a.W - b.W}; }
		friend constexpr Vector4f operator*(const Vector4f& v, float s) noexcept { return {v.X * s, v.Y * s, v.Z * s, v.W * s}; }
		friend constexpr bool operator==(const Vector4f& a, const Vector4f& b) noexcept = default;
	};
}
