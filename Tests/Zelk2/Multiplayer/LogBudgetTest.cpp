// The budget of log lines that peers can cause: a burst, a steady rate on the clock seam, the count
// of the ordinary lines held back, and the records of refusals, kicks and bans, which are folded
// into one line per kind with their count instead of being dropped.

#include "Fixtures/ServiceTime.h"

#include <Zelk2/Multiplayer/LogBudget.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using MultiplayerTesting::FakeClock;
using Zelk2::Multiplayer::LogBudget;

TEST(LogBudgetTest, ABurstThenTheSteadyRateAndACountOfWhatWasHeldBack)
{
	FakeClock clock;
	LogBudget budget(3, 2.0f);
	Testing::LogCapture log;
	for (int i = 0; i < 3; i++) {
		EXPECT_TRUE(budget.TryTake()) << i;
	}
	for (int i = 0; i < 5; i++) {
		EXPECT_FALSE(budget.TryTake()) << i;
	}
	budget.Flush();
	// No room for a line yet: the count waits for it.
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);

	// Half a second gives room for one line: the count takes it, whether or not another line comes.
	clock.Advance(500);
	budget.Flush();
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "5 lines about peers were not logged"));
	EXPECT_FALSE(budget.TryTake());

	// A long pause fills the budget up to its burst, no further.
	clock.Advance(3600 * 1000);
	for (int i = 0; i < 3; i++) {
		EXPECT_TRUE(budget.TryTake()) << i;
	}
	EXPECT_FALSE(budget.TryTake());
}

TEST(LogBudgetTest, RecordsBeyondTheBudgetAreFoldedIntoOneLineOfTheirKindWithTheirCount)
{
	FakeClock clock;
	LogBudget budget(2, 1.0f);
	Testing::LogCapture log;
	const Haxel::Containers::StringView banned = "Peer kicked: Banned by unique player ID";
	const Haxel::Containers::StringView password = "Peer kicked: Invalid password";

	// Within the budget a record is written in full, like any line.
	EXPECT_TRUE(budget.TakeRecord(banned));
	EXPECT_TRUE(budget.TryTake());
	// Beyond it, ordinary lines are held back and records folded, each kind apart.
	EXPECT_FALSE(budget.TryTake());
	for (int i = 0; i < 40; i++) {
		EXPECT_FALSE(budget.TakeRecord(banned)) << i;
	}
	for (int i = 0; i < 3; i++) {
		EXPECT_FALSE(budget.TakeRecord(password)) << i;
	}
	budget.Flush();
	EXPECT_TRUE(log.records().empty());

	// Once the budget has room again, the next record of a kind still being folded joins its count.
	clock.Advance(900);
	EXPECT_FALSE(budget.TakeRecord(banned));
	clock.Advance(100);
	budget.Flush();
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer kicked: Banned by unique player ID (and 41 more)"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer kicked: Invalid password (and 3 more)"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "1 lines about peers were not logged"));
	EXPECT_EQ(log.records().size(), 3u);

	// Each count is written once; then the kind's records are written in full again.
	budget.Flush();
	EXPECT_EQ(log.records().size(), 3u);
	clock.Advance(1000);
	EXPECT_TRUE(budget.TakeRecord(password));

	// What is still gathering at the end is written all the same.
	EXPECT_FALSE(budget.TakeRecord(password));
	budget.FlushAll();
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer kicked: Invalid password (and 1 more)"));
}

TEST(LogBudgetTest, KindsBeyondTheTableShareOneLine)
{
	FakeClock clock;
	LogBudget budget(0, 0.0f);
	Testing::LogCapture log;
	for (std::size_t i = 0; i < LogBudget::MaxFoldedKinds + 5; i++) {
		EXPECT_FALSE(budget.TakeRecord(Testing::view("Peer kicked: cause " + std::to_string(i))));
	}
	budget.FlushAll();
	EXPECT_EQ(log.records().size(), LogBudget::MaxFoldedKinds);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer kicked: cause 0 (and 1 more)"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Further refusals, kicks and bans of peers (and 6 more)"));
}
