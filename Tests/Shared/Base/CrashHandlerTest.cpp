// std::regex trips GCC 12's uninitialised-use analysis inside std::function at -O1 with the
// sanitizers (a false positive in the standard headers); it must be off before any of them is included.
// clang has no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Shared/Base/CrashHandler.h>
#include <Shared/Base/DateTime.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Haxel::CrashHandler;

namespace
{
	// The crash program links the sanitizer runtimes when the build uses them: they must leave the
	// fatal signals to the crash handler (and report no leaks of a process that dies on purpose).
	const char* const SanitizerOptions = "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
		"use_sigaltstack=0:detect_leaks=0";
	const char* const ProgramSource = ZELK2_TEST_SOURCE_DIR "/Programs/crash-report/CrashProgram.cpp";
	const char* const Header = "The application exited unexpectedly";

	/** The numbers of the lines marked "crash-line: <name>" in the crash program's source. */
	const std::map<std::string, int>& CrashLines()
	{
		static const std::map<std::string, int> lines = [] {
			std::map<std::string, int> found;
			std::ifstream source(ProgramSource);
			std::string line;
			for (int number = 1; std::getline(source, line); number++) {
				const std::size_t marker = line.find("crash-line: ");
				if (marker != std::string::npos) {
					found[line.substr(marker + 12)] = number;
				}
			}
			return found;
		}();
		return lines;
	}

	std::string SourceLine(int number)
	{
		std::ifstream source(ProgramSource);
		std::string line;
		for (int i = 1; std::getline(source, line); i++) {
			if (i == number) {
				return line;
			}
		}
		return {};
	}

	Testing::ChildResult RunCrash(const std::vector<std::string>& arguments, std::vector<std::string> env = {}, const std::string& program = CRASH_REPORT_PROGRAM)
	{
		std::vector<std::string> argv = {program};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		Testing::ChildOptions options;
		options.env = {SanitizerOptions, "BACKWARD_CXX_SOURCE_PREFIXES"};
		options.env.insert(options.env.end(), env.begin(), env.end());
		options.timeoutSeconds = 60;
		return Testing::RunProgram(argv, options);
	}

	/** The report on standard error: from its first line to the end. */
	std::string Report(const std::string& err)
	{
		const std::size_t start = err.find(Header);
		return start == std::string::npos ? std::string() : err.substr(start);
	}

	std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
	{
		for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
			text.replace(at, from.size(), to);
		}
		return text;
	}

	/** Every pattern must match a whole line of `text`; "{name}" stands for the line marked with that name. */
	void ExpectLines(const std::string& text, const std::vector<std::string>& patterns, const std::string& threadId = {})
	{
		std::vector<std::string> lines;
		std::istringstream in(text);
		for (std::string line; std::getline(in, line);) {
			lines.push_back(line);
		}
		for (std::string pattern : patterns) {
			for (const auto& [name, number] : CrashLines()) {
				pattern = ReplaceAll(pattern, "{" + name + "}", std::to_string(number));
			}
			pattern = ReplaceAll(pattern, "{tid}", threadId);
			const std::regex expression(pattern);
			bool found = false;
			for (const std::string& line : lines) {
				found = found || std::regex_match(line, expression);
			}
			EXPECT_TRUE(found) << "no line matches: " << pattern << "\nin:\n" << text;
		}
	}

	std::string ThreadIdFrom(const std::string& out)
	{
		std::smatch match;
		return std::regex_search(out, match, std::regex("thread-id ([0-9]+)")) ? match[1].str() : std::string("?");
	}

	/** A snippet's marked line: the indent, ">", the number in six columns, ": " and the text. */
	std::string MarkedLine(const std::string& indent, int number)
	{
		std::string digits = std::to_string(number);
		return indent + ">" + std::string(6 - digits.size(), ' ') + digits + ": " + SourceLine(number) + "\n";
	}

	/** Fixture of every test here: under ThreadSanitizer no crash handler is installed. */
	class CrashHandlerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
#if defined(__SANITIZE_THREAD__)
			ZELK2_SKIP_INAPPLICABLE("the crash handler is not installed under ThreadSanitizer");
#endif
		}
	};

	// A frame of the program at a marked line: '#N', the location and the function.
	std::string SourceFrame(const std::string& number, const std::string& line, const std::string& function)
	{
		return "#" + number + " +Source \"[^\"]*Tests/Programs/crash-report/CrashProgram\\.cpp:" + line + "\", in " + function + " \\[0x[0-9A-F]{8,}\\]";
	}
}

TEST_F(CrashHandlerTest, NullDereferenceOnTheMainThreadGoesToStandardErrorAndTheLogFile)
{
	Testing::TempDir dir;
	const std::string logPath = dir.file("game.log");
	const Testing::ChildResult result = RunCrash({"null-read", "--log", logPath});
	ASSERT_FALSE(result.exited) << result.err;
	EXPECT_EQ(result.signal, SIGSEGV);

	const std::string report = Report(result.err);
	ASSERT_FALSE(report.empty()) << result.err;
	EXPECT_EQ(report.substr(0, report.find('\n') + 1),
		"The application exited unexpectedly due to signal 11 (SIGSEGV) when accessing 0x00000000 (address not mapped) with following stack trace:\n");
	const int line = CrashLines().at("null-read");
	ExpectLines(report, {
		SourceFrame("1", "{null-read}", "ReadThroughNull\\(\\)"),
		SourceFrame("2", "[0-9]+", "ExportedCrashEntry\\(\\)"),
		SourceFrame("3", "[0-9]+", "main\\(\\)"),
	});
	// The snippet around the faulting line, the line itself marked.
	EXPECT_NE(report.find(MarkedLine("      ", line)), std::string::npos) << report;
	EXPECT_EQ(report.find('\x1B'), std::string::npos);

	// The log file: the time stamp and "[F]", then the same report.
	const std::string log = Testing::ReadFile(logPath);
	std::smatch stamp;
	ASSERT_TRUE(std::regex_search(log, stamp, std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\[F\\] "))) << log;
	EXPECT_EQ(log.substr(stamp.length()), report);
}

TEST_F(CrashHandlerTest, EachKindOfCrashIsDescribed)
{
	struct Case
	{
		const char* mode;
		int signal;
		std::vector<std::string> patterns;
	};
	const std::string tail = " with following stack trace:";
	const std::vector<Case> cases = {
		// The call to 0 has no frame of its own: the trace starts at the caller.
		{"null-call", SIGSEGV, {
			"The application exited unexpectedly due to signal 11 \\(SIGSEGV\\) when accessing 0x00000000 \\(address not mapped\\)" + tail,
			SourceFrame("1", "[0-9]+", "CallThrough\\(\\)")}},
		{"bad-call", SIGSEGV, {
			"The application exited unexpectedly due to signal 11 \\(SIGSEGV\\) while executing 0x00000010 \\(address not mapped\\)" + tail,
			SourceFrame("1", "[0-9]+", "CallThrough\\(\\)")}},
		{"divide", SIGFPE, {
			"The application exited unexpectedly due to signal 8 \\(SIGFPE\\) when accessing 0x[0-9A-F]{8,} \\(integer division by zero\\)" + tail,
			SourceFrame("1", "{divide}", "Divide\\(\\)")}},
		{"abort-thread", SIGABRT, {
			"The application exited unexpectedly in thread {tid} due to signal 6 \\(SIGABRT\\)" + tail,
			SourceFrame("[0-9]+", "{abort}", "AbortOnThread\\(\\)")}},
		// Repeated frames are folded with their count; the frame numbers keep their places.
		{"recursion", SIGSEGV, {
			SourceFrame("1", "{recurse-bottom}", "Recurse\\(\\)"),
			SourceFrame("2", "{recurse-call}", "Recurse\\(\\)") + " 10\xC3\x97",
			SourceFrame("12", "[0-9]+", "main\\(\\)")}},
		// A stack overflow is reported from the signal stack, on the main thread and on another.
		{"overflow", SIGSEGV, {
			"The application exited unexpectedly due to signal 11 \\(SIGSEGV\\) when accessing 0x[0-9A-F]{8,} \\(address not mapped\\)" + tail,
			SourceFrame("1", "[0-9]+", "Overflow\\(\\)"),
			SourceFrame("2", "[0-9]+", "Overflow\\(\\)") + " 63\xC3\x97"}},
		{"overflow-thread", SIGSEGV, {
			"The application exited unexpectedly in thread {tid} due to signal 11 \\(SIGSEGV\\) when accessing 0x[0-9A-F]{8,} \\(.*\\)" + tail,
			SourceFrame("2", "[0-9]+", "Overflow\\(\\)") + " 63\xC3\x97"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.mode);
		const Testing::ChildResult result = RunCrash({c.mode, "--no-snippets"});
		EXPECT_FALSE(result.exited) << result.err;
		EXPECT_EQ(result.signal, c.signal);
		ExpectLines(Report(result.err), c.patterns, ThreadIdFrom(result.out));
	}
}

TEST_F(CrashHandlerTest, InlinedCallsAreShownAsAChainWithTheirSnippets)
{
	const Testing::ChildResult result = RunCrash({"inline", "--no-snippets"});
	EXPECT_EQ(result.signal, SIGSEGV);
	const std::string report = Report(result.err);
	const std::string file = "\"[^\"]*Tests/Programs/crash-report/CrashProgram\\.cpp:";
	ExpectLines(report, {
		"#1  \xE2\x94\x82 Source " + file + "{inline-a}\", in InnerA\\(\\) \\[0x[0-9A-F]{8,}\\]",
		"    \xE2\x94\x82 Source " + file + "{inline-b}\", in MiddleB\\(\\)",
		"      Source " + file + "{inline-c}\", in OuterC\\(\\)",
		SourceFrame("2", "[0-9]+", "main\\(\\)"),
	});

	const Testing::ChildResult withSnippets = RunCrash({"inline"});
	const int a = CrashLines().at("inline-a");
	const int b = CrashLines().at("inline-b");
	const std::string snippets = Report(withSnippets.err);
	EXPECT_NE(snippets.find(MarkedLine("    \xE2\x94\x82 ", a)), std::string::npos) << snippets;
	EXPECT_NE(snippets.find(MarkedLine("    \xE2\x94\x82 ", b)), std::string::npos) << snippets;
}

TEST_F(CrashHandlerTest, SnippetsAreFoundBelowTheSourceRoots)
{
	Testing::TempDir dir;
	std::ifstream source(ProgramSource);
	std::string copy;
	for (std::string line; std::getline(source, line);) {
		copy += "copied|" + line + "\n";
	}
	ASSERT_TRUE(Testing::WriteFile(dir.file("CrashProgram.cpp"), copy));

	const Testing::ChildResult result = RunCrash({"null-read"}, {"BACKWARD_CXX_SOURCE_PREFIXES=:" + dir.path() + ":"});
	const int line = CrashLines().at("null-read");
	const std::string digits = std::to_string(line);
	const std::string marked = "      >" + std::string(6 - digits.size(), ' ') + digits + ": copied|" + SourceLine(line) + "\n";
	EXPECT_NE(result.err.find(marked), std::string::npos) << result.err;
}

TEST_F(CrashHandlerTest, ColorsOnlyWhenEnabledAndNeverInTheLogFile)
{
	Testing::TempDir dir;
	const std::string logPath = dir.file("colored.log");
	const Testing::ChildResult colored = RunCrash({"null-read", "--colors", "--log", logPath});
	EXPECT_NE(colored.err.find("\x1B[1mThe application exited unexpectedly\x1B[0m due to signal 11"), std::string::npos) << colored.err;
	// No colour is left on at the end (the closing hint's is reset).
	EXPECT_EQ(colored.err.substr(colored.err.rfind('\x1B'), 4), "\x1B[0m");
	const std::string log = Testing::ReadFile(logPath);
	EXPECT_NE(log.find(Header), std::string::npos);
	EXPECT_EQ(log.find('\x1B'), std::string::npos);
	EXPECT_EQ(colored.signal, SIGSEGV);

	const Testing::ChildResult plain = RunCrash({"null-read"});
	EXPECT_NE(plain.err.find(Header), std::string::npos);
	EXPECT_EQ(plain.err.find('\x1B'), std::string::npos);
}

TEST_F(CrashHandlerTest, StandardErrorCanBeSwitchedOff)
{
	Testing::TempDir dir;
	const std::string logPath = dir.file("quiet.log");
	const Testing::ChildResult logged = RunCrash({"divide", "--no-stderr", "--log", logPath});
	EXPECT_EQ(logged.err.find(Header), std::string::npos) << logged.err;
	EXPECT_NE(Testing::ReadFile(logPath).find("due to signal 8 (SIGFPE)"), std::string::npos);
	EXPECT_EQ(logged.signal, SIGFPE);

	// Nowhere to write: the signal is raised again at once.
	const Testing::ChildResult silent = RunCrash({"divide", "--no-stderr"});
	EXPECT_EQ(silent.err.find(Header), std::string::npos) << silent.err;
	EXPECT_FALSE(silent.exited);
	EXPECT_EQ(silent.signal, SIGFPE);
}

TEST_F(CrashHandlerTest, WithoutLibdwModulesAndExportedNamesRemain)
{
	// The stub "libdw.so.1" lacks most entry points, so the handler falls back to the loader. The
	// program is started by name through PATH: its module must still be its real path.
	const std::string program = CRASH_REPORT_PROGRAM;
	const std::string directory = program.substr(0, program.rfind('/'));
	const char* path = std::getenv("PATH");
	const Testing::ChildResult result = RunCrash({"null-read"},
		{"LD_LIBRARY_PATH=" CRASH_REPORT_STUB_LIBDW_DIR, "PATH=" + directory + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
		"crash-report-program");
	EXPECT_EQ(result.signal, SIGSEGV);
	const std::string report = Report(result.err);
	const std::string module = "Library \"[^\"]+/Tests/bin/crash-report-program!0x[0-9A-F]{8,}\"";
	ExpectLines(report, {
		"The application exited unexpectedly due to signal 11 \\(SIGSEGV\\) when accessing 0x00000000 \\(address not mapped\\) with following stack trace:",
		// Not exported: no name.
		"#1    " + module + " \\[0x[0-9A-F]{8,}\\]",
		"#2    " + module + ", in ExportedCrashEntry\\(\\) \\[0x[0-9A-F]{8,}\\]",
		"#3    " + module + ", in main \\[0x[0-9A-F]{8,}\\]",
		"#[0-9]+ +Library \"[^\"]*libc\\.so\\.6!0x[0-9A-F]{8,}\".*",
		"Make sure debug symbols \\(e\\.g\\. the distribution's -dbgsym packages\\) and libdw\\.so\\.1 are installed to show full stack trace\\.",
	});
	EXPECT_EQ(report.find("Source \""), std::string::npos) << report;
}

TEST_F(CrashHandlerTest, SecondCrashDuringAReportEndsTheProcess)
{
	// The first thread's report blocks in the log stream while the second thread crashes.
	const Testing::ChildResult different = RunCrash({"two-threads-different", "--no-snippets"});
	ASSERT_TRUE(different.exited) << different.err;
	EXPECT_EQ(different.exitCode, 239);
	EXPECT_EQ(different.err.find("due to signal 8"), std::string::npos);

	// The same signal already has its default action back: it ends the process by itself.
	const Testing::ChildResult same = RunCrash({"two-threads-same", "--no-snippets"});
	EXPECT_FALSE(same.exited) << same.exitCode;
	EXPECT_EQ(same.signal, SIGSEGV);
}

TEST_F(CrashHandlerTest, HandlersAndSignalStackAreInPlaceBeforeMain)
{
	ASSERT_NE(CrashHandler::Instance, nullptr);

	// SIGABRT is never taken by a sanitizer here: it is the crash handler's.
	struct sigaction action{};
	ASSERT_EQ(::sigaction(SIGABRT, nullptr, &action), 0);
	EXPECT_EQ(action.sa_sigaction, &CrashHandler::HandleSignal);
	const int flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
	EXPECT_EQ(action.sa_flags & flags, flags);
	EXPECT_EQ(sigismember(&action.sa_mask, SIGABRT), 0);
	EXPECT_EQ(sigismember(&action.sa_mask, SIGSEGV), 1);

	stack_t stack{};
	ASSERT_EQ(::sigaltstack(nullptr, &stack), 0);
	EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
	EXPECT_EQ(stack.ss_size, CrashHandler::AlternateStackSize);

	// A second object changes nothing.
	CrashHandler* const first = CrashHandler::Instance;
	{
		CrashHandler second;
		EXPECT_EQ(CrashHandler::Instance, first);
	}
	EXPECT_EQ(CrashHandler::Instance, first);
}

TEST_F(CrashHandlerTest, SanitizerReportsAreNotReplaced)
{
	const Testing::ChildResult result = Testing::RunInChild([] {
		volatile int* wild = reinterpret_cast<volatile int*>(std::uintptr_t(0x10));
		asm volatile("" : "+r"(wild));
		return *wild;
	});
	EXPECT_FALSE(result.exited && result.exitCode == 0);
#if defined(__SANITIZE_ADDRESS__)
	EXPECT_NE(result.err.find("AddressSanitizer: SEGV"), std::string::npos) << result.err;
	EXPECT_EQ(result.err.find(Header), std::string::npos) << result.err;
#else
	EXPECT_NE(result.err.find(Header), std::string::npos) << result.err;
	EXPECT_EQ(result.signal, SIGSEGV);
#endif
}

TEST_F(CrashHandlerTest, ThreadsGetOneOnRequest)
{
	// The main thread has the handler's own stack already.
	EXPECT_TRUE(CrashHandler::EnsureAlternateStack());
	stack_t main{};
	::sigaltstack(nullptr, &main);
	EXPECT_EQ(main.ss_size, CrashHandler::AlternateStackSize);

	for (int round = 0; round < 2; round++) {
		bool ensured = false;
		bool again = false;
		stack_t first{};
		stack_t second{};
		std::thread([&] {
			ensured = CrashHandler::EnsureAlternateStack();
			::sigaltstack(nullptr, &first);
			again = CrashHandler::EnsureAlternateStack();
			::sigaltstack(nullptr, &second);
		}).join();
		EXPECT_TRUE(ensured);
		EXPECT_TRUE(again);
		EXPECT_EQ(first.ss_flags & SS_DISABLE, 0);
		EXPECT_GE(first.ss_size, CrashHandler::MinimumAlternateStackSize);
		EXPECT_EQ(second.ss_sp, first.ss_sp);
	}
}

TEST_F(CrashHandlerTest, ThreadsGetTheirFormerStackBackWhenTheyEnd)
{
	// C++ thread-local destructors (the handler's record of the stack among them) run before the
	// destructors of thread-specific keys: this one sees the stack the thread ends with, then switches
	// signal stacks off so that the test can free the small one it lent the thread.
	static stack_t* seenAtExit = nullptr;
	pthread_key_t key;
	ASSERT_EQ(::pthread_key_create(&key, [](void*) {
		::sigaltstack(nullptr, seenAtExit);
		stack_t off{};
		off.ss_flags = SS_DISABLE;
		::sigaltstack(&off, nullptr);
	}), 0);
	std::vector<char> small(64 * 1024);
	bool lent = false;
	bool ensured = false;
	stack_t during{};
	stack_t atExit{};
	seenAtExit = &atExit;
	std::thread([&] {
		::pthread_setspecific(key, &atExit);
		stack_t own{};
		own.ss_sp = small.data();
		own.ss_size = small.size();
		lent = (::sigaltstack(&own, nullptr) == 0);
		ensured = CrashHandler::EnsureAlternateStack();
		::sigaltstack(nullptr, &during);
	}).join();
	::pthread_key_delete(key);
	ASSERT_TRUE(lent);
	ASSERT_TRUE(ensured);
	// Too small: replaced while the thread ran, and put back when it ended.
	EXPECT_EQ(during.ss_size, CrashHandler::AlternateStackSize);
	EXPECT_NE(during.ss_sp, small.data());
	EXPECT_EQ(atExit.ss_flags & SS_DISABLE, 0);
	EXPECT_EQ(atExit.ss_sp, small.data());
	EXPECT_EQ(atExit.ss_size, small.size());
}

TEST_F(CrashHandlerTest, TimeStampHasFixedWidthFields)
{
	struct Case
	{
		int hour, minute, second, millisecond;
		const char* expected;
	};
	const Case cases[] = {
		{9, 5, 7, 42, "09:05:07.042 [F] "},
		{23, 59, 60, 999, "23:59:60.999 [F] "},
		{0, 0, 0, 0, "00:00:00.000 [F] "},
	};
	for (const Case& c : cases) {
		Haxel::DateTime time;
		time.hour = c.hour;
		time.minute = c.minute;
		time.second = c.second;
		time.millisecond = c.millisecond;
		char text[CrashHandler::TimeStampCapacity];
		const std::size_t length = CrashHandler::FormatTimeStamp(time, text);
		EXPECT_EQ(std::string(text, length), c.expected);
	}
}
