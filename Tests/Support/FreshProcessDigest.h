#pragma once

// The second half of a determinism test: a scripted run's digest must come out the same when this
// test binary starts again and runs the script in a process of its own, with nothing of the calling
// process behind it (no static state, no warmed cache, no generator already drawn from). Two tests
// stand side by side: one that only prints the run's digests, and one that gets them twice here and
// then asks a fresh process of this binary to run the first:
//
//   TEST(ShotsRunTest, DigestOfTheRun)
//   {
//       for (const bool reforged : {true, false}) {
//           Testing::PrintDigest(runShots(reforged));
//       }
//   }
//
//   TEST(ShotsRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
//   {
//       const std::uint64_t reforged = runShots(true);
//       const std::uint64_t legacy = runShots(false);
//       EXPECT_EQ(runShots(true), reforged);
//       EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {reforged, legacy}));
//   }
//
// The printing test is named without its suite: it is the calling test's suite, and in a suite of
// TEST_P its instance of the same parameter (the suffix after "/" of the calling test's name).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Testing
{
	/** Prints the line "digest <value>" that SameDigestsInFreshProcess() reads back; one line a digest, in order. */
	void PrintDigest(std::uint64_t digest);

	/**
		Runs the test `printer` of the calling test's suite (and parameter) in a child process of this
		binary and succeeds when it ends with status 0 having printed exactly `expected`, in that order.
		A failure names the test run and brings the child's output.
	*/
	::testing::AssertionResult SameDigestsInFreshProcess(const std::string& printer, const std::vector<std::uint64_t>& expected);
}
