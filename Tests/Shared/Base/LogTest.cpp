/*
 * Runs the assertion and logging macros under a Testing::LogCapture and compares the level,
 * message and calling function of the records it gathers. A capture is created before the first
 * macro runs, so that the records made by that macro reach it. The last two tests check the
 * support code itself: the output and status of child processes, and a temporary directory that
 * disappears with its object.
 */
#include <Support/TestSupport.h>
#include <csignal>
#include <unistd.h>

#include <Shared/Base/Log.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace
{
	int checkedHalf(int value)
	{
		// A failed check returns the second argument from this function: 5 % 2 is 1, so "Odd value
		// 5" is logged, -1 is returned and the division is never reached.
		HX_ASSERT(value % 2 == 0, -1, "Odd value {}", value);
		return value / 2;
	}

	bool fatalCheck(int size, int capacity)
	{
		// Unlike HX_ASSERT this takes no fallback and does not leave the function, so the return
		// below still runs and yields false for 3 and 3.
		HX_FATAL_ASSERT(size < capacity);
		return size < capacity;
	}
}

TEST(LogTest, AssertLogsItsMessageAndReturnsTheFallback)
{
	Testing::LogCapture capture;
	EXPECT_EQ(checkedHalf(4), 2);
	EXPECT_EQ(capture.records().size(), 0u);
	EXPECT_EQ(checkedHalf(5), -1);
	ASSERT_EQ(capture.records().size(), 1u);
	EXPECT_EQ(capture.records()[0].level, Haxel::TraceLevel::Assert);
	EXPECT_EQ(capture.records()[0].message, "Odd value 5");
	EXPECT_NE(capture.records()[0].function.find("checkedHalf"), std::string::npos);
}

TEST(LogTest, FatalAssertLogsTheExpressionAndGoesOn)
{
	Testing::LogCapture capture;
	EXPECT_FALSE(fatalCheck(3, 3));
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Fatal, "FATAL_ASSERT(size < capacity)"));
}

TEST(LogTest, DebugAssertNamesTheSourcePosition)
{
	Testing::LogCapture capture;
	// The macro reports its own line, so the assertion has to stay directly below this one.
	int line = __LINE__ + 1;
	HX_DEBUG_ASSERT(1 + 1 == 3);
	std::string expected = "Assertion (1 + 1 == 3) failed at \"" + std::string(__FILE__) + ":" + std::to_string(line) + "\"";
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, expected));
}

TEST(LogTest, EveryMacroReachesTheSinksAtItsLevel)
{
	Testing::LogCapture capture;
	LOGV("verbose {}", 1);
	LOGI("info {}", 3);
	LOGE("error {}", 5);
	LOGF("fatal {}", 7);
	// Debug records may be held until the next Warning or worse; the Warning releases them.
	LOGD("debug {}", 2);
	LOGW("warning {}", 4);

	struct Expected
	{
		Haxel::TraceLevel level;
		const char* message;
	};
	// Compared index by index, so the entries follow the order of the calls above, not the order
	// of severity.
	const Expected expected[] = {
		{Haxel::TraceLevel::Verbose, "verbose 1"},
		{Haxel::TraceLevel::Info, "info 3"},
		{Haxel::TraceLevel::Error, "error 5"},
		{Haxel::TraceLevel::Fatal, "fatal 7"},
		{Haxel::TraceLevel::Debug, "debug 2"},
		{Haxel::TraceLevel::Warning, "warning 4"},
	};
	const std::vector<Testing::LogRecord> records = capture.records();
	// Stops the test on a differing count, since the loop below indexes the expected array by the
	// number of records.
	ASSERT_EQ(records.size(), std::size(expected));
	for (std::size_t i = 0; i < records.size(); i++) {
		SCOPED_TRACE(expected[i].message);
		EXPECT_EQ(records[i].level, expected[i].level);
		EXPECT_EQ(records[i].message, expected[i].message);
		EXPECT_NE(records[i].function.find("EveryMacroReachesTheSinksAtItsLevel"), std::string::npos) << records[i].function;
	}
}

TEST(LogTest, MessagesLongerThanTheStackBufferAreCut)
{
	Testing::LogCapture capture;
	const std::string text(10000, 'x');
	// The whole message would be 10002 characters. It is cut to 8192, which leaves "<" and 8191
	// times x and drops the closing bracket.
	LOGI("<{}>", text.c_str());
	// Exactly 8192 characters still fit uncut.
	LOGI("{}", std::string(8192, 'y').c_str());
	const std::vector<Testing::LogRecord> records = capture.records();
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[0].message, "<" + std::string(8191, 'x'));
	EXPECT_EQ(records[1].message, std::string(8192, 'y'));
}

TEST(TestSupportTest, ChildProcessOutputAndStatus)
{
	auto exited = Testing::RunInChild([] { std::printf("out"); std::fprintf(stderr, "err"); return 3; });
	EXPECT_TRUE(exited.exited);
	EXPECT_EQ(exited.exitCode, 3);
	EXPECT_EQ(exited.out, "out");
	EXPECT_EQ(exited.err, "err");

	// The signal ends the child before it can return 0, so the status carries a signal instead of
	// an exit code.
	auto killed = Testing::RunInChild([] { std::raise(SIGTERM); return 0; });
	EXPECT_FALSE(killed.exited);
	EXPECT_EQ(killed.signal, SIGTERM);

	auto program = Testing::RunProgram({"cat"}, {.stdinText = "hello"});
	EXPECT_EQ(program.out, "hello");
}

TEST(TestSupportTest, TempDirIsRemovedWithItsContents)
{
	// Declared outside the block because the path is still needed once the directory object is
	// gone.
	std::string path;
	{
		Testing::TempDir dir;
		path = dir.path();
		ASSERT_FALSE(path.empty());
		EXPECT_TRUE(Testing::WriteFile(dir.file("a.txt"), "abc"));
		EXPECT_EQ(Testing::ReadFile(dir.file("a.txt")), "abc");
	}
	EXPECT_NE(access(path.c_str(), F_OK), 0);
}
