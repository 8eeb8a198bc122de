// The way a test ends for want of something, seen from outside: a program of such cases run with
// and without CI=true, and what gtest reported for each.

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	const std::string Probe = SKIP_PROBE_PROGRAM;

	// How gtest in the child reported the case, told apart by its tag and exit code together,
	// since a skipped test and a passed one both exit with 0.
	enum class Outcome
	{
		Skipped,
		Failed,
		Passed,
	};
}

TEST(TestRequirementsTest, AMissingRequirementSkipsOutsideCIAndFailsUnderIt)
{
	const struct
	{
		const char* Case;
		// Needs at least one entry, because the trace calls front(). The trace shows only the
		// first and last entries, so a middle one of three would be missing from it.
		std::vector<std::string> Env;
		Outcome Expected;
		// Text the child's output must contain; the empty one of the passing row is found at
		// position 0, so that check holds for any output.
		const char* Reason;
	} cases[] = {
		{"SkipProbe.WithoutARequirement", {"CI"}, Outcome::Skipped, "no probe device 7 here"},
		{"SkipProbe.WithoutARequirement", {"CI=false"}, Outcome::Skipped, "no probe device 7 here"},
		{"SkipProbe.WithoutARequirement", {"CI=true"}, Outcome::Failed, "no probe device 7 here"},
		{"SkipProbe.WithoutARequirement", {"CI=1"}, Outcome::Failed, "no probe device 7 here"},
		{"SetUpProbe.WithoutARequirement", {"CI"}, Outcome::Skipped, "no probe device in the set-up"},
		{"SetUpProbe.WithoutARequirement", {"CI=true"}, Outcome::Failed, "no probe device in the set-up"},
		{"SkipProbe.WithoutADisplay", {"CI", "DISPLAY"}, Outcome::Skipped, "needs the X server of the test run"},
		{"SkipProbe.WithoutADisplay", {"CI=true", "DISPLAY"}, Outcome::Failed, "needs the X server of the test run"},
		{"SkipProbe.WithoutADisplay", {"CI=true", "DISPLAY=:1"}, Outcome::Passed, ""},
		// What no set-up changes is skipped everywhere.
		{"SkipProbe.Inapplicable", {"CI"}, Outcome::Skipped, "not for this probe"},
		{"SkipProbe.Inapplicable", {"CI=true"}, Outcome::Skipped, "not for this probe"},
	};
	for (const auto& c : cases) {
		const std::string trace = std::string(c.Case) + " with " + c.Env.front() + (c.Env.size() > 1 ? ", " + c.Env.back() : "");
		SCOPED_TRACE(trace);
		Testing::ChildOptions options;
		options.env = c.Env;
		const Testing::ChildResult result = Testing::RunProgram({Probe, std::string("--gtest_filter=") + c.Case}, options);
		// Without a normal exit the code below means nothing, so this ends the whole test and the
		// remaining rows do not run.
		ASSERT_TRUE(result.exited) << result.out << result.err;
		// Completes gtest's padded tags, as in "[       OK ] SkipProbe.WithoutADisplay". The
		// FAILED tag has two spaces before its bracket and is therefore spelled out.
		const std::string suffix = std::string(" ] ") + c.Case;
		switch (c.Expected) {
			case Outcome::Skipped:
				EXPECT_EQ(result.exitCode, 0) << result.out;
				EXPECT_NE(result.out.find("[  SKIPPED" + suffix), std::string::npos) << result.out;
				break;
			case Outcome::Failed:
				EXPECT_EQ(result.exitCode, 1) << result.out;
				EXPECT_NE(result.out.find("[  FAILED  ] " + std::string(c.Case)), std::string::npos) << result.out;
				// The wording is the same for the "CI=1" row: it too must print "under CI=true".
				EXPECT_NE(result.out.find("under CI=true"), std::string::npos) << result.out;
				break;
			case Outcome::Passed:
				EXPECT_EQ(result.exitCode, 0) << result.out;
				EXPECT_NE(result.out.find("[       OK" + suffix), std::string::npos) << result.out;
				break;
		}
		EXPECT_NE(result.out.find(c.Reason), std::string::npos) << result.out;
		// Past the line that ended it, a case never goes on.
		EXPECT_EQ(result.out.find("went on") != std::string::npos, c.Expected == Outcome::Passed) << result.out;
	}
}
