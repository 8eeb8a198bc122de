// The budget of log lines that peers can cause: a burst, a steady rate on the clock seam, and the
// count of what was held back.

#include <Vorn/Base/Clock.h>
#include <Zelk2/Multiplayer/LogBudget.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>

namespace
{
	std::atomic<std::uint64_t> ticks{5'000'000'000};

	std::uint64_t testClock()
	{
		return ticks.load();
	}
}

TEST(LogBudgetTest, ABurstThenTheSteadyRateAndACountOfWhatWasHeldBack)
{
	Vorn::Clock::SetCounterSource(testClock);
	Zelk2::Multiplayer::LogBudget budget(3, 2.0f);
	Testing::LogCapture log;
	for (int i = 0; i < 3; i++) {
		EXPECT_TRUE(budget.TryTake()) << i;
	}
	for (int i = 0; i < 5; i++) {
		EXPECT_FALSE(budget.TryTake()) << i;
	}
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);

	// Half a second gives one line, which first tells what was held back.
	ticks += 500'000'000;
	EXPECT_TRUE(budget.TryTake());
	EXPECT_FALSE(budget.TryTake());
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "5 lines about peers were not logged"));

	// A long pause fills the budget up to its burst, no further.
	ticks += 3600'000'000'000;
	for (int i = 0; i < 3; i++) {
		EXPECT_TRUE(budget.TryTake()) << i;
	}
	EXPECT_FALSE(budget.TryTake());
	Vorn::Clock::SetCounterSource(nullptr);
}
