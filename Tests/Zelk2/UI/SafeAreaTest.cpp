// The safe-area margins taken off screen rectangles.

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/SafeArea.h>

#include <gtest/gtest.h>

#include <cstring>

using Vorn::Rectf;
using Vorn::Vector2i;
using Zelk2::PreferencesCache;

namespace
{
	/** Sets the four margins for one test and restores them afterwards. */
	class SafeAreaTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			std::memcpy(_saved, PreferencesCache::SafeAreaMargins, sizeof(_saved));
		}
		void TearDown() override
		{
			std::memcpy(PreferencesCache::SafeAreaMargins, _saved, sizeof(_saved));
		}
		static void margins(std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom)
		{
			const std::uint16_t values[4] = {left, top, right, bottom};
			std::memcpy(PreferencesCache::SafeAreaMargins, values, sizeof(values));
		}

	private:
		std::uint16_t _saved[4] = {};
	};
}

TEST_F(SafeAreaTest, NoMarginsGiveTheRectangleBack)
{
	margins(0, 0, 0, 0);
	const Rectf rect(3.25f, -7.5f, 101.75f, 55.0f);
	EXPECT_EQ(Zelk2::UI::ApplySafeArea(rect, Vector2i(640, 360)), rect);
	EXPECT_EQ(Zelk2::UI::ApplySafeAreaInsets(rect, Vector2i(640, 360)), rect);
}

TEST_F(SafeAreaTest, MarginsAreWholePixelsOfTheViewRoundedHalfAway)
{
	const struct
	{
		std::int32_t width;
		float inset;
	} cases[] = {
		{640, 3.0f},
		{700, 4.0f},
		{100, 1.0f},
		{99, 0.0f},
	};
	margins(5, 0, 0, 0);
	for (const auto& c : cases) {
		SCOPED_TRACE(c.width);
		EXPECT_EQ(Zelk2::UI::SafeAreaInset(c.width, 5), c.inset);
		const Rectf result = Zelk2::UI::ApplySafeArea(Rectf(0.0f, 0.0f, float(c.width), 100.0f), Vector2i(c.width, 100));
		EXPECT_EQ(result, Rectf(c.inset, 0.0f, float(c.width) - c.inset, 100.0f));
	}
}

TEST_F(SafeAreaTest, InsetsComeFromTheViewAndASqueezedSideCollapsesToItsCentre)
{
	// 300 thousandths on both sides take 60 % of the view: a rectangle narrower than that has no width left.
	margins(300, 10, 300, 20);
	const Rectf result = Zelk2::UI::ApplySafeAreaInsets(Rectf(100.0f, 50.0f, 200.0f, 100.0f), Vector2i(400, 300));
	EXPECT_EQ(result.W, 0.0f);
	EXPECT_EQ(result.X, 200.0f);
	EXPECT_EQ(result.Y, 53.0f);
	EXPECT_EQ(result.H, 91.0f);
	// Both vertical margins at 300 on a low rectangle collapse it too.
	margins(0, 300, 0, 300);
	const Rectf low = Zelk2::UI::ApplySafeArea(Rectf(0.0f, 20.0f, 10.0f, 40.0f), Vector2i(400, 300));
	EXPECT_EQ(low, Rectf(0.0f, 40.0f, 10.0f, 0.0f));
}
