/*
 * Checks that RotateZ multiplies a matrix in place by a rotation on its right side. The result is
 * compared with known columns for a quarter turn, and with a separately written product for
 * several angles.
 */
#include <Vorn/Primitives/Matrix4x4.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
	void expectNear(const Vorn::Vector4f& actual, const Vorn::Vector4f& expected)
	{
		for (unsigned i = 0; i < 4; i++) {
			EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "component " << i;
		}
	}

	/** a × b with column-major storage, written out independently of the code under test. */
	Vorn::Matrix4x4f multiply(const Vorn::Matrix4x4f& a, const Vorn::Matrix4x4f& b)
	{
		Vorn::Matrix4x4f r;
		for (unsigned col = 0; col < 4; col++) {
			for (unsigned row = 0; row < 4; row++) {
				float sum = 0.0f;
				for (unsigned k = 0; k < 4; k++) {
					// The first index is the column, so a[k][row] walks along a row of a while
					// b[col][k] walks down a column of b.
					sum += a[k][row] * b[col][k];
				}
				r[col][row] = sum;
			}
		}
		return r;
	}
}

TEST(Matrix4x4Test, RotateZQuarterTurnOfIdentity)
{
	// A default-constructed matrix is expected to be the identity here.
	Vorn::Matrix4x4f m;
	m.RotateZ(std::numbers::pi_v<float> / 2.0f);
	expectNear(m[0], {0.0f, 1.0f, 0.0f, 0.0f});
	expectNear(m[1], {-1.0f, 0.0f, 0.0f, 0.0f});
	EXPECT_EQ(m[2], Vorn::Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
	EXPECT_EQ(m[3], Vorn::Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(Matrix4x4Test, RotateZMultipliesOnTheRight)
{
	const Vorn::Matrix4x4f original({1.0f, 2.0f, 3.0f, 4.0f}, {-5.0f, 6.0f, 0.5f, 8.0f}, {9.0f, -1.0f, 2.0f, 0.0f}, {7.0f, 3.0f, -2.0f, 1.0f});
	for (float angle : {0.0f, 0.3f, -1.2f, 3.0f, 10.0f}) {
		const float s = std::sin(angle), c = std::cos(angle);
		const Vorn::Matrix4x4f rotation({c, s, 0.0f, 0.0f}, {-s, c, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
		const Vorn::Matrix4x4f expected = multiply(original, rotation);

		Vorn::Matrix4x4f m = original;
		m.RotateZ(angle);
		SCOPED_TRACE(angle);
		for (unsigned i = 0; i < 4; i++) {
			for (unsigned j = 0; j < 4; j++) {
				EXPECT_NEAR(m[i][j], expected[i][j], 1e-5f) << "column " << i << " row " << j;
			}
		}
		// A right-hand Z rotation mixes columns 0 and 1 alone, so the other two must stay exactly
		// equal, without a tolerance.
		EXPECT_EQ(m[2], original[2]);
		EXPECT_EQ(m[3], original[3]);
	}
}
