/*
 * Checks the clock and the time stamps built on it, with both real and scripted time. Real
 * readings are bracketed by direct system calls, so the tests need no exact timing. For exact
 * arithmetic, a scoped object replaces the clock's counter source with a global variable and
 * restores the platform clock when it goes out of scope.
 */
#include <Support/TestSupport.h>

#include <Vorn/Base/Clock.h>
#include <Vorn/Base/TimeStamp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <sys/time.h>

namespace
{
	std::uint64_t g_fakeCounter = 0;
	std::uint64_t fakeCounter() { return g_fakeCounter; }

	/** Drives every clock read from g_fakeCounter while it exists. */
	struct FakeClock
	{
		// The counter is set before the source is installed, so the first read already sees the
		// start value. The source is global: a nested instance would remove the outer one's on
		// destruction.
		explicit FakeClock(std::uint64_t start) { g_fakeCounter = start; Vorn::Clock::SetCounterSource(&fakeCounter); }
		~FakeClock() { Vorn::Clock::SetCounterSource(nullptr); }
	};

	std::uint64_t monotonicNanoseconds()
	{
		timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		// Seconds are widened to 64 bits before the multiplication to keep the product from
		// overflowing.
		return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
	}
}

TEST(ClockTest, MonotonicNanosecondCounter)
{
	const Vorn::Clock& clock = Vorn::Clock::Get();
	EXPECT_EQ(&clock, &Vorn::Clock::Get());
	ASSERT_TRUE(clock.HasMonotonicClock());
	EXPECT_EQ(clock.GetFrequency(), 1000000000u);

	const std::uint64_t before = monotonicNanoseconds();
	std::uint64_t previous = clock.GetCounter();
	for (int i = 0; i < 10000; i++) {
		const std::uint64_t now = clock.GetCounter();
		ASSERT_GE(now, previous);
		previous = now;
	}
	EXPECT_GE(previous, before);
	EXPECT_LE(previous, monotonicNanoseconds());
}

TEST(ClockTest, WallClockFallbackCountsMicroseconds)
{
	// Passing false selects the wall clock on a separate instance, leaving the shared clock as it
	// is.
	const Vorn::Clock clock(false);
	EXPECT_FALSE(clock.HasMonotonicClock());
	EXPECT_EQ(clock.GetFrequency(), 1000000u);

	timeval before, after;
	gettimeofday(&before, nullptr);
	const std::uint64_t counter = clock.GetCounter();
	gettimeofday(&after, nullptr);
	EXPECT_GE(counter, std::uint64_t(before.tv_sec) * 1000000u + std::uint64_t(before.tv_usec));
	EXPECT_LE(counter, std::uint64_t(after.tv_sec) * 1000000u + std::uint64_t(after.tv_usec));
}

TEST(ClockTest, CounterSourceReplacesThePlatformClockUntilCleared)
{
	{
		FakeClock fake(12345);
		EXPECT_EQ(Vorn::Clock::Get().GetCounter(), 12345u);
		EXPECT_EQ(Vorn::TimeStamp::Now().Ticks(), 12345u);
	}
	// The fake is gone here, so the reading comes from the platform's nanosecond counter again.
	EXPECT_GT(Vorn::TimeStamp::Now().Ticks(), 12345u);
}

TEST(TimeStampTest, NowNeverGoesBack)
{
	Vorn::TimeStamp previous = Vorn::TimeStamp::Now();
	for (int i = 0; i < 10000; i++) {
		const Vorn::TimeStamp now = Vorn::TimeStamp::Now();
		ASSERT_GE(now, previous);
		previous = now;
	}
	// Seconds since the clock's origin lie between two readings taken around it.
	const float before = Vorn::TimeStamp::Now().Seconds();
	const float sinceOrigin = Vorn::TimeStamp::SecondsSince(Vorn::TimeStamp());
	const float after = Vorn::TimeStamp::Now().Seconds();
	EXPECT_GE(sinceOrigin, 0.0f);
	// Equality is allowed because close readings can round to the same float.
	EXPECT_LE(before, sinceOrigin);
	EXPECT_LE(sinceOrigin, after);
	EXPECT_GT(after, 0.0f);
}

TEST(TimeStampTest, SecondsSinceAndConversions)
{
	FakeClock fake(3500000000u);
	// The fake replaces only the counter, not the frequency: 2500000000 ticks at 1 GHz are 2.5
	// seconds.
	EXPECT_EQ(Vorn::TimeStamp::SecondsSince(Vorn::TimeStamp(1000000000u)), 2.5f);
	EXPECT_EQ(Vorn::TimeStamp::SecondsSince(Vorn::TimeStamp(3500000000u)), 0.0f);
	EXPECT_EQ(Vorn::TimeStamp(250000000u).Seconds(), 0.25f);
	// A stamp in the future is not an error: the unsigned difference is simply huge.
	EXPECT_GT(Vorn::TimeStamp::SecondsSince(Vorn::TimeStamp(3500000001u)), 1e9f);
}

TEST(TimeStampTest, DifferenceAssertsWhenNegativeAndWraps)
{
	// The capture must exist before the failing subtraction below to record its assertion.
	Testing::LogCapture capture;
	const Vorn::TimeStamp early(100), late(350);
	EXPECT_EQ((late - early).Ticks(), 250u);
	EXPECT_EQ((late - late).Ticks(), 0u);
	EXPECT_EQ(capture.count(Haxel::TraceLevel::Assert), 0u);

	// Execution continues after the assertion, and 100 - 350 wraps to 2^64 - 250.
	EXPECT_EQ((early - late).Ticks(), UINT64_MAX - 249u);
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "Assertion (_counter >= other._counter) failed at \""));
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "TimeStamp.cpp:"));
}

TEST(TimeStampTest, OrderingAndSums)
{
	Vorn::TimeStamp a(5), b(7);
	EXPECT_LT(a, b);
	EXPECT_EQ(a + b, Vorn::TimeStamp(12));
	a += b;
	EXPECT_EQ(a.Ticks(), 12u);
	EXPECT_EQ(Vorn::TimeStamp().Ticks(), 0u);
}
