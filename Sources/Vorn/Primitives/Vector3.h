#pragma once

#include <cmath>
#include <cstdint>

namespace Vorn
{
	/** Three floats: positions and velocities in space (audio sources and the listener). */
	struct Vector3f
	{
		float X, Y, Z;

		constexpr Vector3f() noexcept : X(0.0f), Y(0.0f), Z(0.0f) {}
		constexpr Vector3f(float x, float y, float z) noexcept : X(x), Y(y), Z(z) {}

		constexpr float& operator[](unsigned i) noexcept { return (&X)[i]; }
		constexpr const float& operator[](unsigned i) const noexcept { return (&X)[i]; }

		float Length() const noexcept { return std::sqrt(X * X + Y * Y + Z * Z); }

		friend constexpr Vector3f operator+(const Vector3f& a, const Vector3f& b) noexcept { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
		friend constexpr Vector3f operator-(const Vector3f& a, const Vector3f& b) noexcept { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
		friend constexpr Vector3f operator*(const Vector3f& v, float s) noexcept { return {v.X * s, v.Y * s, v.Z * s}; }
		friend constexpr bool operator==(const Vector3f& a, const Vector3f& b) noexcept = default;
	};

	/** Three integers: a pixel position in a level and the render layer to draw at there. */
	struct Vector3i
	{
		std::int32_t X, Y, Z;

		constexpr Vector3i() noexcept : X(0), Y(0), Z(0) {}
		constexpr Vector3i(std::int32_t x, std::int32_t y, std::int32_t z) noexcept : X(x), Y(y), Z(z) {}

		friend constexpr bool operator==(const Vector3i& a, const Vector3i& b) noexcept = default;
	};
}
