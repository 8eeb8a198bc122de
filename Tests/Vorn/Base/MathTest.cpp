#include <Vorn/Base/Math.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
	float fromBits(std::uint32_t bits)
	{
		float f;
		std::memcpy(&f, &bits, sizeof(f));
		return f;
	}

	/** Exact value of a finite half bit pattern, decoded independently of the code under test. */
	float halfValue(std::uint16_t half)
	{
		const int exponent = (half >> 10) & 0x1F;
		const int fraction = half & 0x3FF;
		const float magnitude = exponent == 0 ? std::ldexp(float(fraction), -24) : std::ldexp(float(1024 + fraction), exponent - 25);
		return (half & 0x8000) != 0 ? -magnitude : magnitude;
	}
}

TEST(MathTest, Float32ToFloat16KnownValues)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case
	{
		float value;
		std::uint16_t expected;
	};
	const Case cases[] = {
		{1.0f, 0x3C00},
		{-2.0f, 0xC000},
		{65504.0f, 0x7BFF},
		{70000.0f, 0x7C00},
		{65520.0f, 0x7C00},                          // halfway above the largest half: away from zero
		{65519.99f, 0x7BFF},
		{std::numeric_limits<float>::max(), 0x7C00},
		{-1e10f, 0xFC00},
		{inf, 0x7C00},
		{-inf, 0xFC00},
		{nan, 0x7E00},
		{-nan, 0xFE00},
		{fromBits(0x7F800001u), 0x7E00},             // signalling NaN comes out quiet
		{fromBits(0xFFC12345u), 0xFE00},
		{0.0f, 0x0000},
		{-0.0f, 0x8000},
		{std::ldexp(1.0f, -14), 0x0400},             // smallest normal half
		{std::ldexp(1.0f, -24), 0x0001},             // smallest subnormal half
		{std::ldexp(1.0f, -25), 0x0001},             // half of it: tie, away from zero
		{std::ldexp(1.0f, -26), 0x0000},
		{-std::ldexp(1.0f, -25), 0x8001},
		{1e-30f, 0x0000},
		{-1e-30f, 0x8000},
		{fromBits(0x00000001u), 0x0000},             // float subnormal
		{1.0f + std::ldexp(1.0f, -11), 0x3C01},      // tie between 1 and its successor: away from zero
		{0.333333f, 0x3555},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(Vorn::Float32ToFloat16(c.value), c.expected) << "value " << c.value;
	}
}

// Every finite half survives the round trip, and every midpoint between neighbours rounds away
// from zero while the float just below it rounds down; this covers normals, subnormals and the
// overflow into infinity above 0x7BFF for both signs.
TEST(MathTest, Float32ToFloat16RoundsEveryHalfAndMidpoint)
{
	for (std::uint32_t h = 0; h <= 0x7BFF; h++) {
		for (std::uint16_t sign : {std::uint16_t(0), std::uint16_t(0x8000)}) {
			const std::uint16_t half = std::uint16_t(h | sign);
			const float exact = halfValue(half);
			ASSERT_EQ(Vorn::Float32ToFloat16(exact), half) << std::hex << half;

			const float next = h < 0x7BFF ? halfValue(std::uint16_t((h + 1) | sign)) : (sign != 0 ? -65536.0f : 65536.0f);
			const float midpoint = (exact + next) * 0.5f;
			ASSERT_EQ(Vorn::Float32ToFloat16(midpoint), std::uint16_t((h + 1) | sign)) << std::hex << half;
			ASSERT_EQ(Vorn::Float32ToFloat16(std::nextafter(midpoint, 0.0f)), half) << std::hex << half;
		}
	}
}
