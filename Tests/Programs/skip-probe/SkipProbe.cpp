// One case per way a test ends for want of something; each prints "went on" if it passes the line
// that should have ended it.

#include <Support/TestRequirements.h>

#include <gtest/gtest.h>

#include <cstdio>

TEST(SkipProbe, WithoutARequirement)
{
	ZELK2_SKIP_WITHOUT("no probe device " << 7 << " here");
	std::printf("went on\n");
}

TEST(SkipProbe, Inapplicable)
{
	ZELK2_SKIP_INAPPLICABLE("not for this probe");
	std::printf("went on\n");
}

TEST(SkipProbe, WithoutADisplay)
{
	ZELK2_REQUIRE_DISPLAY();
	std::printf("went on\n");
}

namespace
{
	class SetUpProbe : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ZELK2_SKIP_WITHOUT("no probe device in the set-up");
		}
	};
}

TEST_F(SetUpProbe, WithoutARequirement)
{
	std::printf("went on\n");
}
