/*
 * Tests how the console's colour support and the terminal's background are found, first as pure
 * decisions and then as a whole. Two tables feed the classification of environment values and the
 * parser for the terminal's answer directly. The remaining tests run the full detection in child
 * processes, because it changes state of the whole process: the stored capabilities, the crash
 * handler's options, the buffering of the standard streams and, while it asks, the terminal's
 * modes. Each child sends back a short text, which the parent compares together with what reached
 * the output or the terminal.
 */
#include <Shared/Base/Console.h>
#include <Shared/Base/CrashHandler.h>

#include "Support/PseudoTerminal.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using Haxel::Console;
using Haxel::ConsoleColorSupport;
using Haxel::CrashHandler;
using namespace Haxel::Implementation;

namespace
{
	// ---- The colour decision --------------------------------------------------------------------

	struct ClassifyCase
	{
		// The four strings after the name follow the order NO_COLOR, FORCE_COLOR, COLORTERM, TERM.
		// A null pointer is a variable that is not set, an empty string one that is set to
		// nothing.
		const char* name;
		const char* noColor;
		const char* forceColor;
		const char* colorTerm;
		const char* term;
		bool outputIsTerminal;
		ConsoleColorSupport expected;
		// Whether the background should be asked for. In the table this holds just for terminals
		// whose COLORTERM names true colour, with NO_COLOR unset or empty; true colour forced on
		// redirected output does not ask.
		bool query;
	};

	constexpr ConsoleColorSupport None = ConsoleColorSupport::None;
	constexpr ConsoleColorSupport Basic = ConsoleColorSupport::Basic;
	constexpr ConsoleColorSupport Extended = ConsoleColorSupport::Extended256;
	constexpr ConsoleColorSupport True = ConsoleColorSupport::TrueColor;

	const ClassifyCase ClassifyCases[] = {
		// NO_COLOR: only a non-empty value counts, and then it wins over everything.
		{"NoColorBeatsForceColor", "1", "1", nullptr, nullptr, false, None, false},
		{"NoColorBeatsTrueColorTerminal", "yes", nullptr, "truecolor", "xterm-256color", true, None, false},
		{"EmptyNoColorIgnoredRedirected", "", "1", nullptr, nullptr, false, True, false},
		{"EmptyNoColorIgnoredOnTerminal", "", nullptr, "truecolor", nullptr, true, True, true},
		// Redirected output: FORCE_COLOR alone decides, and the background is never asked for.
		{"RedirectedPlain", nullptr, nullptr, "truecolor", "xterm-256color", false, None, false},
		{"RedirectedEmptyForceColor", nullptr, "", nullptr, nullptr, false, None, false},
		{"RedirectedForceColor", nullptr, "1", nullptr, nullptr, false, True, false},
		{"RedirectedForceColorWithTrueColorTerm", nullptr, "true", "truecolor", nullptr, false, True, false},
		// On a terminal FORCE_COLOR plays no part.
		{"ForceColorIgnoredOnTerminal", nullptr, "1", nullptr, "dumb", true, None, false},
		// COLORTERM first.
		{"ColorTermTrueColor", nullptr, nullptr, "truecolor", nullptr, true, True, true},
		{"ColorTerm24bit", nullptr, nullptr, "24bit", "linux", true, True, true},
		{"ColorTermSubstring", nullptr, nullptr, "x-truecolor-y", nullptr, true, True, true},
		{"ColorTerm256", nullptr, nullptr, "gnome-256color", nullptr, true, Extended, false},
		{"ColorTermRxvtXpm", nullptr, nullptr, "rxvt-xpm", nullptr, true, Extended, false},
		{"ColorTerm256BeatsLinuxTerm", nullptr, nullptr, "256color", "linux", true, Extended, false},
		{"UnknownColorTermFallsToTerm", nullptr, nullptr, "yes", "xterm", true, Basic, false},
		{"UnknownColorTermAndTerm256", nullptr, nullptr, "yes", "screen-256color", true, Extended, false},
		{"EmptyColorTerm", nullptr, nullptr, "", "xterm", true, Basic, false},
		// TERM alone, substring tests in order.
		{"Term256", nullptr, nullptr, nullptr, "xterm-256color", true, Extended, false},
		{"TermRxvtXpm", nullptr, nullptr, nullptr, "rxvt-xpm", true, Extended, false},
		{"TermXterm", nullptr, nullptr, nullptr, "xterm-kitty", true, Basic, false},
		{"TermVt100", nullptr, nullptr, nullptr, "vt100", true, Basic, false},
		{"TermLinux", nullptr, nullptr, nullptr, "linux", true, Basic, false},
		{"TermScreen", nullptr, nullptr, nullptr, "screen", true, None, false},
		{"TermDumb", nullptr, nullptr, nullptr, "dumb", true, None, false},
		{"TermEmpty", nullptr, nullptr, nullptr, "", true, None, false},
		{"NothingSet", nullptr, nullptr, nullptr, nullptr, true, None, false},
		{"TermIsCaseSensitive", nullptr, nullptr, "TRUECOLOR", "XTERM", true, None, false},
	};

	// Adds nothing of its own: TEST_P needs a fixture that carries the parameter type.
	class ClassifyConsoleTest : public ::testing::TestWithParam<ClassifyCase> {};

	TEST_P(ClassifyConsoleTest, Decides)
	{
		const ClassifyCase& c = GetParam();
		ConsoleEnvironment environment;
		environment.noColor = c.noColor;
		environment.forceColor = c.forceColor;
		environment.colorTerm = c.colorTerm;
		environment.term = c.term;
		environment.outputIsTerminal = c.outputIsTerminal;
		// Starts as the opposite of the expected value, so a classification that forgets to write
		// its output fails on rows of either kind.
		bool query = !c.query;
		EXPECT_EQ(ClassifyConsole(environment, query), c.expected);
		EXPECT_EQ(query, c.query);
	}

	// The row's name becomes the end of the test's name, so it must be unique within the table and
	// hold only letters, digits and underscores, as GoogleTest demands.
	INSTANTIATE_TEST_SUITE_P(Table, ClassifyConsoleTest, ::testing::ValuesIn(ClassifyCases),
		[](const ::testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

	// ---- The terminal's answer ------------------------------------------------------------------

	struct ReplyCase
	{
		const char* name;
		std::string reply;
		bool valid;
		// In rows with an invalid reply this is no result: it only sets the sentinel, whose
		// opposite value has to survive the call.
		bool dark;
	};

	// ESC and a backslash, the string terminator of terminal control sequences. This and the
	// prefix must stay above the tables built from them, since objects at namespace scope are
	// initialised in the order of their definition within a file.
	const std::string ST = "\x1b\\";
	const std::string Prefix = "\x1b]11;rgb:";

	// Worked values for the threshold: 8000 has the high byte 0x80, which is 128 and so light,
	// while 7fff has 0x7f, which is 127 and so dark. A component of ff is read as 00ff, whose high
	// byte is 0.
	const ReplyCase ReplyCases[] = {
		{"White", Prefix + "ffff/ffff/ffff" + ST, true, false},
		{"Black", Prefix + "0000/0000/0000" + ST, true, true},
		{"UpperCase", Prefix + "FFFF/FFFF/FFFF" + ST, true, false},
		// Only the high byte of a component counts: two digits give 0, so dark.
		{"TwoDigitComponents", Prefix + "ff/ff/ff" + ST, true, true},
		// The threshold is a luma of 128.
		{"MidGreyIsLight", Prefix + "8000/8000/8000" + ST, true, false},
		{"JustBelowMidGreyIsDark", Prefix + "7fff/7fff/7fff" + ST, true, true},
		{"GreenWeighsMost", Prefix + "0000/ffff/0000" + ST, true, false},
		{"RedAloneIsDark", Prefix + "ffff/0000/0000" + ST, true, true},
		{"BlueAloneIsDark", Prefix + "0000/0000/ffff" + ST, true, true},
		{"SolarizedLight", Prefix + "fdfd/f6f6/e3e3" + ST, true, false},
		{"NoiseAround", "junk" + Prefix + "ffff/ffff/ffff" + ST + "more", true, false},
		{"MissingTerminator", Prefix + "ffff/ffff/ffff", false, true},
		{"BellTerminator", Prefix + "ffff/ffff/ffff\x07", false, true},
		{"TerminatorOnlyBeforePrefix", ST + Prefix + "ffff/ffff/ffff", false, true},
		{"TwoComponents", Prefix + "ffff/ffff" + ST, false, true},
		{"FourComponents", Prefix + "ffff/ffff/ffff/ffff" + ST, false, true},
		{"EmptyComponent", Prefix + "ffff//ffff" + ST, false, true},
		{"NotHexadecimal", Prefix + "ffff/zzzz/ffff" + ST, false, true},
		{"ForegroundAnswer", "\x1b]10;rgb:ffff/ffff/ffff" + ST, false, true},
		{"OtherColorSpace", "\x1b]11;rgba:ffff/ffff/ffff/ffff" + ST, false, true},
		{"Empty", "", false, true},
	};

	class BackgroundReplyTest : public ::testing::TestWithParam<ReplyCase> {};

	TEST_P(BackgroundReplyTest, Parses)
	{
		const ReplyCase& c = GetParam();
		// A sentinel that a rejected answer must leave alone.
		bool dark = !c.dark;
		const bool valid = ParseBackgroundColorReply(Testing::view(c.reply), dark);
		EXPECT_EQ(valid, c.valid);
		// The starting value is wrong for valid replies too, so a parser that returns true without
		// storing the background is caught here.
		if (c.valid) {
			EXPECT_EQ(dark, c.dark);
		} else {
			EXPECT_EQ(dark, !c.dark);
		}
	}

	INSTANTIATE_TEST_SUITE_P(Table, BackgroundReplyTest, ::testing::ValuesIn(ReplyCases),
		[](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

	// ---- Detection in a child process -----------------------------------------------------------

	std::int64_t steadyMilliseconds()
	{
		// The monotonic clock does not jump when the system time is set during a test.
		struct timespec now;
		::clock_gettime(CLOCK_MONOTONIC, &now);
		// Both readings of an interval are rounded down, so a wait of at least N whole
		// milliseconds is not measured as less than N. For example, 2 s and 1,999,999 ns give
		// 2001.
		return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
	}

	/** Runs the detection and describes what it found: "support=N dark=D crashColors=C". */
	std::string detectAndDescribe()
	{
		// Has to come before the getters below, which report what the detection stored. In the
		// expected texts support=1 is no colour, 3 basic, 4 the 256 colours and 5 true colour;
		// dark=1 is also what remains when no usable answer came.
		DetectConsoleCapabilities();
		return "support=" + std::to_string(std::uint32_t(Console::GetColorSupport())) +
			" dark=" + std::to_string(int(Console::HasDarkBackground())) +
			" crashColors=" + std::to_string(int((CrashHandler::GetOptions() & CrashHandler::UseColors) != 0));
	}

	TEST(ConsoleDetectionTest, RedirectedOutput)
	{
		struct Case
		{
			// Each row needs at least two entries, as the failure message below prints the first
			// two.
			std::vector<std::string> env;
			const char* expected;
		};
		const Case cases[] = {
			{{"NO_COLOR", "FORCE_COLOR"}, "support=1 dark=1 crashColors=0"},
			{{"NO_COLOR", "FORCE_COLOR=1"}, "support=5 dark=1 crashColors=1"},
			{{"NO_COLOR=", "FORCE_COLOR=1"}, "support=5 dark=1 crashColors=1"},
			{{"NO_COLOR=1", "FORCE_COLOR=1"}, "support=1 dark=1 crashColors=0"},
			{{"NO_COLOR", "FORCE_COLOR", "COLORTERM=truecolor", "TERM=xterm-256color"}, "support=1 dark=1 crashColors=0"},
		};
		for (const Case& c : cases) {
			Testing::ChildOptions options;
			options.env = c.env;
			const Testing::ChildResult result = Testing::RunInChild([] {
				const std::string description = detectAndDescribe();
				// The description goes to standard error, so that standard output holds only what
				// the detection itself wrote and can be checked to be empty.
				std::fputs(description.c_str(), stderr);
				return 0;
			}, options);
			EXPECT_TRUE(result.exited && result.exitCode == 0);
			EXPECT_EQ(result.err, c.expected) << c.env[0] << " " << c.env[1];
			// Nothing is asked of a terminal that is not there.
			EXPECT_EQ(result.out, "");
		}
	}

	TEST(ConsoleDetectionTest, MakesStandardStreamsUnbuffered)
	{
		// Without a flush before _exit, buffered text would be lost; unbuffered text comes out in order.
		const Testing::ChildResult result = Testing::RunInChild([] {
			DetectConsoleCapabilities();
			std::fputs("a", stdout);
			::write(STDOUT_FILENO, "b", 1);
			std::fputs("c", stderr);
			::write(STDERR_FILENO, "d", 1);
			::_exit(0);
			// Not reached, but it gives the lambda the int result that the other child bodies
			// have.
			return 0;
		});
		// With a buffered stdout this would be "b" alone: write() bypasses the buffer, and _exit()
		// drops the "a" still in it.
		EXPECT_EQ(result.out, "ab");
		EXPECT_EQ(result.err, "cd");
	}

	struct TerminalCase
	{
		const char* name;
		std::vector<std::string> env;
		// Whether the terminal's side replies to a query. NoColorAsksNothing sets it although no
		// query is expected, so that one sent by mistake would get a light answer.
		bool answer;
		std::string reply;
		// Whether the query must have been seen. It is checked apart from the description, because
		// a dark answer and no answer at all both end as dark=1.
		bool queried;
		const char* expected;
	};

	// 1e1e has the high byte 30, far below 128, so it is dark. The malformed answer is made of
	// ffff components, which would be light if the parser let two of them pass; dark=1 there shows
	// that the default was kept.
	const TerminalCase TerminalCases[] = {
		{"LightAnswer", {"COLORTERM=truecolor"}, true, Prefix + "ffff/ffff/ffff" + ST, true, "support=5 dark=0 crashColors=1"},
		{"DarkAnswer", {"COLORTERM=truecolor", "TERM=xterm-256color"}, true, Prefix + "1e1e/1e1e/1e1e" + ST, true, "support=5 dark=1 crashColors=1"},
		{"TwoDigitAnswerStaysDark", {"COLORTERM=24bit"}, true, Prefix + "ff/ff/ff" + ST, true, "support=5 dark=1 crashColors=1"},
		{"MalformedAnswerStaysDark", {"COLORTERM=truecolor"}, true, Prefix + "ffff/ffff" + ST, true, "support=5 dark=1 crashColors=1"},
		{"EmptyNoColorStillAsks", {"NO_COLOR=", "COLORTERM=truecolor"}, true, Prefix + "ffff/ffff/ffff" + ST, true, "support=5 dark=0 crashColors=1"},
		{"NoColorAsksNothing", {"NO_COLOR=1", "COLORTERM=truecolor", "FORCE_COLOR=1"}, true, Prefix + "ffff/ffff/ffff" + ST, false, "support=1 dark=1 crashColors=0"},
		{"Term256", {"TERM=xterm-256color"}, false, "", false, "support=4 dark=1 crashColors=1"},
		{"TermLinux", {"TERM=linux"}, false, "", false, "support=3 dark=1 crashColors=1"},
		{"TermDumb", {"TERM=dumb"}, false, "", false, "support=1 dark=1 crashColors=0"},
		{"ForceColorOnTerminal", {"TERM=dumb", "FORCE_COLOR=1"}, false, "", false, "support=1 dark=1 crashColors=0"},
	};

	class ConsoleTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

	TEST_P(ConsoleTerminalTest, Detects)
	{
		const TerminalCase& c = GetParam();
		Testing::TerminalChildOptions options;
		options.env = c.env;
		options.answerQuery = c.answer;
		options.reply = c.reply;
		const Testing::TerminalChildResult result = Testing::RunOnTerminal([] {
			struct termios before, after;
			::tcgetattr(STDIN_FILENO, &before);
			// Must stay between the two readings of the terminal's modes, which are compared to
			// see that the detection put back what it changed.
			const std::string description = detectAndDescribe();
			::tcgetattr(STDIN_FILENO, &after);
			// The query switches off canonical mode and echo only while it waits.
			const bool restored = before.c_lflag == after.c_lflag && before.c_cc[VMIN] == after.c_cc[VMIN] && before.c_cc[VTIME] == after.c_cc[VTIME];
			// Sent apart from the terminal, whose text is compared with the bare query below.
			// Changed modes add a suffix, which makes the comparison with the expected description
			// fail.
			Testing::ReportFromChild(description + (restored ? "" : " modes-changed"));
			return 0;
		}, options);
		// Stops the test here if the child failed, since its report would then mean nothing; the
		// child's error output is shown instead.
		ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
		EXPECT_EQ(result.report, c.expected);
		EXPECT_EQ(result.queried, c.queried);
		// The query is all the detection ever writes.
		EXPECT_EQ(result.terminal, c.queried ? std::string(Testing::BackgroundQuery) : std::string());
	}

	INSTANTIATE_TEST_SUITE_P(Table, ConsoleTerminalTest, ::testing::ValuesIn(TerminalCases),
		[](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

	TEST(ConsoleDetectionTest, UnansweredQueryTimesOutDark)
	{
		Testing::TerminalChildOptions options;
		options.env = {"COLORTERM=truecolor"};
		const Testing::TerminalChildResult result = Testing::RunOnTerminal([] {
			const std::int64_t start = steadyMilliseconds();
			const std::string description = detectAndDescribe();
			const std::int64_t waited = steadyMilliseconds() - start;
			// The lower bound shows that the detection really waited for an answer. The upper one,
			// ten times the time-out, leaves room for a busy machine and still catches a wait that
			// goes on far too long.
			Testing::ReportFromChild(description + (waited >= BackgroundQueryTimeoutMilliseconds ? " waited" : " returned early") +
				(waited < 10 * BackgroundQueryTimeoutMilliseconds ? "" : " hung"));
			return 0;
		}, options);
		ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
		EXPECT_TRUE(result.queried);
		EXPECT_EQ(result.report, "support=5 dark=1 crashColors=1 waited");
	}

	TEST(ConsoleDetectionTest, LateAnswerLeavesDark)
	{
		Testing::TerminalChildOptions options;
		options.env = {"COLORTERM=truecolor"};
		options.answerQuery = true;
		options.reply = Prefix + "ffff/ffff/ffff" + ST;
		// The answer comes one full time-out after the detection should have given up. It is a
		// light one, so a detection that waited on for it would report dark=0.
		options.replyDelayMilliseconds = 2 * BackgroundQueryTimeoutMilliseconds;
		const Testing::TerminalChildResult result = Testing::RunOnTerminal([] {
			const std::string description = detectAndDescribe();
			// Let the answer arrive before the terminal goes away.
			::usleep(useconds_t(3 * BackgroundQueryTimeoutMilliseconds) * 1000);
			Testing::ReportFromChild(description);
			return 0;
		}, options);
		ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
		EXPECT_TRUE(result.queried);
		EXPECT_EQ(result.report, "support=5 dark=1 crashColors=1");
	}

	TEST(ConsoleDetectionTest, PipedInputIsNeverConsumed)
	{
		// The dedicated server reads commands from a pipe on standard input while its output may be
		// a 24-bit terminal: the query must not run, or it would eat the first command.
		const std::string commands = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\status\nquit\n";
		Testing::TerminalChildOptions options;
		options.env = {"COLORTERM=truecolor"};
		options.stdinFromPipe = true;
		// The piped text begins with a well-formed light answer. A detection that read standard
		// input would take it as the reply, giving dark=0, and the text would be missing from what
		// the child reads afterwards.
		options.pipedInput = commands;
		const Testing::TerminalChildResult result = Testing::RunOnTerminal([] {
			std::string report = detectAndDescribe() + "|";
			char buffer[256];
			ssize_t got;
			// Reads until the end of the pipe, since a single read may return only part of the
			// text. What was left after the detection follows the "|" in the report and must equal
			// the piped text byte for byte.
			while ((got = ::read(STDIN_FILENO, buffer, sizeof(buffer))) > 0) {
				report.append(buffer, std::size_t(got));
			}
			Testing::ReportFromChild(report);
			return 0;
		}, options);
		ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
		EXPECT_EQ(result.report, "support=5 dark=1 crashColors=1|" + commands);
		EXPECT_FALSE(result.queried);
		EXPECT_EQ(result.terminal, "");
	}

	TEST(ConsoleDetectionTest, BackgroundJobIsNotStopped)
	{
		// A program started in the background of a shell must not touch the terminal's modes: that
		// would stop it with SIGTTOU until it is brought to the foreground.
		Testing::TerminalChildOptions options;
		options.env = {"COLORTERM=truecolor"};
		const Testing::TerminalChildResult result = Testing::RunOnTerminal([] {
			// Become a session leader with the terminal as controlling terminal, then run the
			// detection in a second process group, which is in the background.
			if (::setsid() < 0 || ::ioctl(STDOUT_FILENO, TIOCSCTTY, 0) != 0) {
				// The non-zero status fails the assertion below, whose message includes this
				// report, so a failed set-up is told apart from a wrong detection.
				Testing::ReportFromChild("cannot take the terminal");
				return 1;
			}
			// The parent remains in the terminal's foreground group, and the job moves to a group
			// of its own. That move has to come before the detection; in the parent's group the
			// job would be free to change the modes, and the test would prove nothing.
			const pid_t job = ::fork();
			if (job == 0) {
				::setpgid(0, 0);
				const std::string description = detectAndDescribe();
				// The job reports for itself and then leaves with _exit(), so that it does not run
				// on into the parent's waiting code below.
				Testing::ReportFromChild(description);
				::_exit(0);
			}
			int status = 0;
			::waitpid(job, &status, WUNTRACED);
			// WUNTRACED lets the wait above return for a stopped job as well; without it the
			// parent would hang, as nothing brings the job to the foreground. A stopped job is
			// reported, killed and then waited for again, so that it does not linger.
			if (WIFSTOPPED(status)) {
				Testing::ReportFromChild(" stopped");
				::kill(job, SIGKILL);
				::waitpid(job, &status, 0);
			}
			return 0;
		}, options);
		ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err << result.report;
		// Colour support comes from the environment alone and stays at true colour in the
		// background; only the question about the background is left out, so dark keeps its
		// default.
		EXPECT_EQ(result.report, "support=5 dark=1 crashColors=1");
		EXPECT_FALSE(result.queried);
	}
}
