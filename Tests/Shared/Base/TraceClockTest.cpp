#include <Shared/Base/TraceClock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <time.h>
#include <vector>

namespace
{
	std::int64_t realtimeNanoseconds()
	{
		struct timespec ts;
		clock_gettime(CLOCK_REALTIME, &ts);
		return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
	}

	std::int64_t monotonicNanoseconds()
	{
		struct timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
	}
}

TEST(TraceClockTest, ConvergenceNeedsFiveToFifteenTrials)
{
	struct Case
	{
		const char* name;
		std::vector<double> trials;
		std::uint32_t expectedTrials;
		double expectedRate;
	};
	std::vector<double> drifting;
	for (int i = 0; i < 15; i++) {
		drifting.push_back(1.0 + 0.1 * i);
	}
	const Case cases[] = {
		// The first median (after 3) is compared with 0, so a stable rate is final after 5.
		{"stable", std::vector<double>(15, 2.5), 5, 2.5},
		{"settles after noise", {1.0, 3.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0}, 5, 2.0},
		{"settles late", {1.0, 1.0, 2.0, 2.0, 3.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0}, 7, 2.0},
		// Medians 1.1, 1.2, ... keep moving by more than 1 %: the median of all 15 is taken.
		{"never settles", drifting, 15, 1.7},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::size_t next = 0;
		std::uint32_t calls = 0;
		const Haxel::TraceClock::CalibrationResult result = Haxel::TraceClock::Converge([&] {
			calls++;
			return c.trials[next++];
		});
		EXPECT_EQ(result.trials, c.expectedTrials);
		EXPECT_EQ(calls, c.expectedTrials);
		EXPECT_DOUBLE_EQ(result.ticksPerNanosecond, c.expectedRate);
	}
}

TEST(TraceClockTest, CalibratedRateMeasuresElapsedTime)
{
	const double nanosecondsPerTick = Haxel::TraceClock::Calibrate();
	ASSERT_GT(nanosecondsPerTick, 0.0);
	EXPECT_EQ(Haxel::TraceClock::Calibrate(), nanosecondsPerTick);

	const std::int64_t start = monotonicNanoseconds();
	const std::uint64_t startTsc = Haxel::TraceClock::ReadTsc();
	while (monotonicNanoseconds() - start < 20'000'000) {
	}
	const std::uint64_t endTsc = Haxel::TraceClock::ReadTsc();
	const std::int64_t elapsed = monotonicNanoseconds() - start;
	const double measured = double(endTsc - startTsc) * nanosecondsPerTick;
	EXPECT_NEAR(measured, double(elapsed), double(elapsed) * 0.05);
}

TEST(TraceClockTest, ConvertedTimesStayWithinAMillisecondOfTheWallClock)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	EXPECT_EQ(clock.GetResyncInterval(), std::int64_t(500'000'000 / clock.GetNanosecondsPerTick()));
	for (int i = 0; i < 20; i++) {
		const std::int64_t before = realtimeNanoseconds();
		const std::int64_t converted = clock.Convert(Haxel::TraceClock::ReadTsc());
		const std::int64_t after = realtimeNanoseconds();
		EXPECT_GE(converted, before - 1'000'000);
		EXPECT_LE(converted, after + 1'000'000);
		struct timespec pause = {0, 5'000'000};
		nanosleep(&pause, nullptr);
	}
}

TEST(TraceClockTest, ReadingPastTheIntervalResyncsBeforeConverting)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	const std::uint32_t version = clock.GetVersion();
	const Haxel::TraceClock::Anchor anchor = clock.GetAnchor();
	const std::int64_t interval = clock.GetResyncInterval();

	// Within the interval: the anchor is used as it is.
	const std::uint64_t near = anchor.tsc + std::uint64_t(interval / 2);
	const std::int64_t nearTime = clock.Convert(near);
	EXPECT_EQ(clock.GetVersion(), version);
	EXPECT_NEAR(double(nearTime - anchor.wallNanoseconds), 250'000'000.0, 1'000.0);

	// Past it: a new anchor first, then the distance from that one.
	const std::uint64_t far = anchor.tsc + std::uint64_t(interval) + 1'000;
	const std::int64_t farTime = clock.Convert(far);
	EXPECT_EQ(clock.GetVersion(), version + 1);
	const Haxel::TraceClock::Anchor renewed = clock.GetAnchor();
	EXPECT_GT(renewed.tsc, anchor.tsc);
	EXPECT_EQ(farTime, renewed.wallNanoseconds + std::int64_t(double(std::int64_t(far - renewed.tsc)) * clock.GetNanosecondsPerTick()));
	EXPECT_NEAR(double(farTime - anchor.wallNanoseconds), 500'000'000.0, 2'000'000.0);
}

TEST(TraceClockTest, ReadingOlderThanTheAnchorConvertsToAnEarlierTime)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	const Haxel::TraceClock::Anchor anchor = clock.GetAnchor();
	const std::uint64_t ticks = 10'000;
	const std::int64_t converted = clock.Convert(anchor.tsc - ticks);
	EXPECT_LT(converted, anchor.wallNanoseconds);
	EXPECT_NEAR(double(anchor.wallNanoseconds - converted), double(ticks) * clock.GetNanosecondsPerTick(), 1.0);
}

TEST(TraceClockTest, FailedResyncKeepsTheAnchorAndDoublesTheInterval)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	const std::int64_t nominal = clock.GetResyncInterval();
	const std::uint32_t version = clock.GetVersion();
	const Haxel::TraceClock::Anchor anchor = clock.GetAnchor();

	// Two counter readings are never less than zero ticks apart: every attempt fails.
	EXPECT_FALSE(clock.Resync(-1));
	EXPECT_EQ(clock.GetVersion(), version);
	EXPECT_EQ(clock.GetAnchor().tsc, anchor.tsc);
	EXPECT_EQ(clock.GetResyncInterval(), nominal * 2);
	EXPECT_FALSE(clock.Resync(-1));
	EXPECT_EQ(clock.GetResyncInterval(), nominal * 4);

	// Conversion goes on with the old anchor.
	EXPECT_EQ(clock.Convert(anchor.tsc), anchor.wallNanoseconds);

	// A clean reading restores the nominal interval.
	EXPECT_TRUE(clock.Resync(1'000'000));
	EXPECT_EQ(clock.GetVersion(), version + 1);
	EXPECT_EQ(clock.GetResyncInterval(), nominal);
}
