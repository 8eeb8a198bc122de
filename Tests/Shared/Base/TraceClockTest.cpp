#include <Shared/Base/TraceClock.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
	/**
		Time as the tests decide it: nanoseconds that pass only when a test says so, a counter that
		ticks at `ticksPerNanosecond` of them, and a wall clock that the test can also step.
	*/
	struct FakeTime
	{
		static inline std::int64_t nanoseconds = 0;
		static inline double ticksPerNanosecond = 1.0;
		static inline std::int64_t wallStep = 0;
		/** Nanoseconds each reading of the monotonic clock lets pass (a calibration trial needs 10 ms of them). */
		static inline std::int64_t perMonotonicRead = 0;
		/** Ticks added between the two counter readings around the wall clock's (what an interruption does). */
		static inline std::uint64_t interruption = 0;

		static constexpr std::int64_t WallAtZero = 1'700'000'000'000'000'000;

		static std::uint64_t counter()
		{
			return std::uint64_t(double(nanoseconds) * ticksPerNanosecond);
		}
		static std::int64_t wall()
		{
			const std::int64_t now = WallAtZero + nanoseconds + wallStep;
			nanoseconds += std::int64_t(double(interruption) / ticksPerNanosecond);
			return now;
		}
		static std::int64_t monotonic()
		{
			nanoseconds += perMonotonicRead;
			return nanoseconds;
		}
	};

	const Haxel::TraceClock::Readings FakeReadings = {&FakeTime::counter, &FakeTime::wall, &FakeTime::monotonic};

	class TraceClockReadings : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			FakeTime::nanoseconds = 0;
			// The rate the clock works with is the one measured for this processor.
			FakeTime::ticksPerNanosecond = 1.0 / Haxel::TraceClock::Calibrate();
			FakeTime::wallStep = 0;
			FakeTime::perMonotonicRead = 0;
			FakeTime::interruption = 0;
			Haxel::TraceClock::SetReadings(&FakeReadings);
		}
		void TearDown() override
		{
			Haxel::TraceClock::SetReadings(nullptr);
		}

		static std::int64_t advance(std::int64_t nanoseconds)
		{
			FakeTime::nanoseconds += nanoseconds;
			return FakeTime::nanoseconds;
		}
	};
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

TEST_F(TraceClockReadings, TheRateIsMeasuredAgainstTheMonotonicClock)
{
	// A counter of 2.5 ticks per nanosecond; every reading of the monotonic clock takes 1 ms.
	FakeTime::ticksPerNanosecond = 2.5;
	FakeTime::perMonotonicRead = 1'000'000;
	EXPECT_DOUBLE_EQ(Haxel::TraceClock::MeasureRate(), 0.4);

	// The real measurement is taken once per process and kept.
	Haxel::TraceClock::SetReadings(nullptr);
	const double nanosecondsPerTick = Haxel::TraceClock::Calibrate();
	EXPECT_GT(nanosecondsPerTick, 0.0);
	EXPECT_EQ(Haxel::TraceClock::Calibrate(), nanosecondsPerTick);
}

TEST_F(TraceClockReadings, ConvertedTimesFollowTheWallClockAndShowItsStepsWithinHalfASecond)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	EXPECT_EQ(clock.GetResyncInterval(), std::int64_t(500'000'000 / clock.GetNanosecondsPerTick()));
	const std::uint32_t version = clock.GetVersion();
	const double tick = clock.GetNanosecondsPerTick();

	for (std::int64_t step : {0, 1'000, 120'000'000, 250'000'000}) {
		const std::int64_t now = advance(step);
		EXPECT_NEAR(double(clock.Convert(FakeTime::counter()) - (FakeTime::WallAtZero + now)), 0.0, 2.0 * tick + 1.0) << now;
	}
	EXPECT_EQ(clock.GetVersion(), version) << "no new anchor within half a second";

	// The wall clock is set an hour ahead: the log keeps the old time until the anchor is renewed,
	// at the latest half a second after the last one.
	FakeTime::wallStep = 3'600'000'000'000;
	std::int64_t now = advance(100'000'000);
	EXPECT_NEAR(double(clock.Convert(FakeTime::counter()) - (FakeTime::WallAtZero + now)), 0.0, 2.0 * tick + 1.0);
	now = advance(100'000'000);
	EXPECT_NEAR(double(clock.Convert(FakeTime::counter()) - (FakeTime::WallAtZero + FakeTime::wallStep + now)), 0.0, 2.0 * tick + 1.0);
	EXPECT_EQ(clock.GetVersion(), version + 1);

	// A reading older than the anchor lies before it.
	const Haxel::TraceClock::Anchor anchor = clock.GetAnchor();
	EXPECT_NEAR(double(clock.Convert(anchor.tsc - 10'000) - anchor.wallNanoseconds), -10'000.0 * tick, 1.0);
}

TEST_F(TraceClockReadings, InterruptedReadingsKeepTheAnchorAndRetryLessOften)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	const std::int64_t nominal = clock.GetResyncInterval();
	const std::uint32_t version = clock.GetVersion();

	// Every attempt is interrupted between its counter readings for longer than the limit allows.
	FakeTime::interruption = std::uint64_t(Haxel::TraceClock::DefaultLagLimit) + 100;
	EXPECT_FALSE(clock.Resync(Haxel::TraceClock::DefaultLagLimit));
	EXPECT_EQ(clock.GetVersion(), version);
	EXPECT_EQ(clock.GetResyncInterval(), nominal * 2);

	// Twice the limit lets the same reading through.
	EXPECT_TRUE(clock.Resync(2 * Haxel::TraceClock::DefaultLagLimit));
	EXPECT_EQ(clock.GetVersion(), version + 1);
	EXPECT_EQ(clock.GetResyncInterval(), nominal);
	// The anchor lies halfway between the two counter readings.
	const Haxel::TraceClock::Anchor anchor = clock.GetAnchor();
	EXPECT_NEAR(double(anchor.tsc), double(FakeTime::counter() - FakeTime::interruption / 2), 2.0);
}

TEST_F(TraceClockReadings, ReadingPastTheIntervalResyncsBeforeConverting)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	const std::uint32_t version = clock.GetVersion();
	const Haxel::TraceClock::Anchor anchor = clock.GetAnchor();
	const std::int64_t interval = clock.GetResyncInterval();
	const double tick = clock.GetNanosecondsPerTick();

	// Within the interval: the anchor is used as it is.
	const std::uint64_t near = anchor.tsc + std::uint64_t(interval / 2);
	EXPECT_NEAR(double(clock.Convert(near) - anchor.wallNanoseconds), 250'000'000.0, 2.0 * tick + 1.0);
	EXPECT_EQ(clock.GetVersion(), version);

	// Past it: a new anchor first (taken now, 10 ms later), then the distance from that one.
	advance(10'000'000);
	const std::uint64_t far = anchor.tsc + std::uint64_t(interval) + 1'000;
	const std::int64_t farTime = clock.Convert(far);
	EXPECT_EQ(clock.GetVersion(), version + 1);
	const Haxel::TraceClock::Anchor renewed = clock.GetAnchor();
	EXPECT_EQ(renewed.wallNanoseconds, anchor.wallNanoseconds + 10'000'000);
	EXPECT_EQ(farTime, renewed.wallNanoseconds + std::int64_t(double(std::int64_t(far - renewed.tsc)) * tick));
	EXPECT_NEAR(double(farTime - anchor.wallNanoseconds), 500'000'000.0 + 1'000.0 * tick, 3.0 * tick + 1.0);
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
