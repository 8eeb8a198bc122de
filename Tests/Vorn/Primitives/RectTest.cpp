/*
 * Checks overlap, intersection and normalising of rectangles given as position and extent,
 * including negative extents.
 */
#include <Vorn/Primitives/Rect.h>

#include <gtest/gtest.h>

using Vorn::Rectf;

namespace
{
	TEST(RectTest, OverlapsAfterNormalisingAndTouchingEdgesCount)
	{
		struct Case
		{
			Rectf a;
			Rectf b;
			bool overlaps;
		};
		const Case cases[] = {
			{{0, 0, 10, 10}, {5, 5, 10, 10}, true},
			{{0, 0, 10, 10}, {10, 0, 5, 5}, true},
			{{0, 0, 10, 10}, {0, 10, 5, 5}, true},
			{{0, 0, 10, 10}, {10.01f, 0, 5, 5}, false},
			{{0, 0, 10, 10}, {0, -5.01f, 5, 5}, false},
			{{0, 0, 10, 10}, {2, 2, 1, 1}, true},
			// A negative extent counts from the other side: (10, 10, -5, -5) is (5, 5, 5, 5).
			{{10, 10, -5, -5}, {0, 0, 5, 5}, true},
			{{10, 10, -5, -5}, {0, 0, 4.9f, 4.9f}, false},
			{{0, 0, 0, 0}, {0, 0, 0, 0}, true},
		};
		for (const Case& test : cases) {
			EXPECT_EQ(test.a.Overlaps(test.b), test.overlaps) << test.a.X << "," << test.a.Y << " " << test.b.X << "," << test.b.Y;
			// Overlapping must not depend on which rectangle is asked.
			EXPECT_EQ(test.b.Overlaps(test.a), test.overlaps);
		}
	}

	TEST(RectTest, TheIntersectionIsTheSharedAreaOrEmpty)
	{
		// X runs from 5 to min(10, 15) = 10 and Y from 2 to min(10, 5) = 5, which leaves 5 by 3.
		EXPECT_EQ(Rectf(0, 0, 10, 10).Intersection(Rectf(5, 2, 10, 3)), Rectf(5, 2, 5, 3));
		EXPECT_EQ(Rectf(10, 10, -10, -10).Intersection(Rectf(5, 5, 10, 10)), Rectf(5, 5, 5, 5));
		const Rectf apart = Rectf(0, 0, 1, 1).Intersection(Rectf(5, 5, 1, 1));
		EXPECT_EQ(apart.W, 0.0f);
		EXPECT_EQ(apart.H, 0.0f);
		// The left edge moves to 3 - 2 = 1 and the width becomes 2; Y is untouched.
		EXPECT_EQ(Rectf(3, 4, -2, 6).Normalized(), Rectf(1, 4, 2, 6));
	}
}
