// The HUD's rounding gives what std::round gives, bit for bit, signed zeros included.

#include <Zelk2/UI/Rounding.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

TEST(RoundingTest, RoundsAsTheLibraryDoesForEveryKindOfFloat)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float cases[] = {0.0f, -0.0f, 0.3f, -0.3f, 0.5f, -0.5f, 0.49999997f, -0.49999997f, 1.5f, -1.5f, 2.5f, -2.5f, 8388607.5f, -8388607.5f,
		8388608.0f, -8388609.0f, 1.0e20f, -1.0e20f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(), inf, -inf};
	for (const float value : cases) {
		EXPECT_EQ(std::bit_cast<std::uint32_t>(Zelk2::UI::RoundHalfAway(value)), std::bit_cast<std::uint32_t>(std::round(value))) << value;
	}
	EXPECT_TRUE(std::isnan(Zelk2::UI::RoundHalfAway(std::nanf(""))));
	// Every 1/4096 from -8 to 8, and the neighbours on both sides of each half.
	for (std::int32_t i = -32768; i <= 32768; i++) {
		const float value = float(i) / 4096.0f;
		ASSERT_EQ(std::bit_cast<std::uint32_t>(Zelk2::UI::RoundHalfAway(value)), std::bit_cast<std::uint32_t>(std::round(value))) << value;
	}
	for (std::int32_t i = -17; i <= 17; i += 2) {
		for (const float value : {std::nextafter(float(i) / 2.0f, -inf), std::nextafter(float(i) / 2.0f, inf)}) {
			ASSERT_EQ(std::bit_cast<std::uint32_t>(Zelk2::UI::RoundHalfAway(value)), std::bit_cast<std::uint32_t>(std::round(value))) << value;
		}
	}
	// Where floats are halves and whole numbers, up to the end of the shortcut.
	for (float value = 8388000.0f; value <= 8388700.0f; value = std::nextafter(value, inf)) {
		ASSERT_EQ(std::bit_cast<std::uint32_t>(Zelk2::UI::RoundHalfAway(value)), std::bit_cast<std::uint32_t>(std::round(value))) << value;
	}
}
