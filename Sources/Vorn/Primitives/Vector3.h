#pragma once

#include <cmath>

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
}
