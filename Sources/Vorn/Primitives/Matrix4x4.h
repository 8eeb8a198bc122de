#pragma once

#include "Vorn/Primitives/Vector4.h"

#include <cmath>

namespace Vorn
{
	/** A 4x4 float matrix stored as four columns, column 0 first (the layout shaders expect). */
	class Matrix4x4f
	{
	public:
		/** The identity matrix. */
		constexpr Matrix4x4f() noexcept : _columns{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}} {}
		constexpr Matrix4x4f(const Vector4f& c0, const Vector4f& c1, const Vector4f& c2, const Vector4f& c3) noexcept : _columns{c0, c1, c2, c3} {}

		/** Column `i` (0-3). */
		constexpr Vector4f& operator[](unsigned i) noexcept { return _columns[i]; }
		constexpr const Vector4f& operator[](unsigned i) const noexcept { return _columns[i]; }

		/** The sixteen floats, column by column. */
		const float* Data() const noexcept { return &_columns[0].X; }

		/** Multiplies this matrix on the right by a rotation of `angle` radians about the Z axis, in place. */
		Matrix4x4f& RotateZ(float angle) noexcept
		{
			float s, c;
			::sincosf(angle, &s, &c);
			const Vector4f c0 = _columns[0];
			const Vector4f c1 = _columns[1];
			_columns[0] = c0 * c + c1 * s;
			_columns[1] = c1 * c - c0 * s;
			return *this;
		}

	private:
		Vector4f _columns[4];
	};
}
