/*
 * Checks the text that makes up a crash report: simplified type names, shortened paths, stack
 * frames, the header line, signal codes and colours, and the stream adapter and arena used for
 * them. Frames and captures are filled in by hand instead of being taken from a real crash, so
 * whole lines can be compared character by character. Tests on the fixture share its arena setup:
 * a helper fills frames, another prints them into a string, and the expected lines show numbering,
 * folding and fallbacks together. The path helper keeps the order the table needs: register every
 * path, compute the display texts, then look one up.
 */
#include <Support/CrashReportOutput.h>
#include <Support/TestSupport.h>

#include <Shared/Base/CrashReport.h>
#include <Shared/Base/SourceSnippets.h>
#include <Shared/IO/Stream.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using Haxel::CrashHandler;
using Haxel::Containers::StringView;
using Testing::StringReportOutput;

namespace
{
	/** Memory for the report's tables, as the handler reserves it. */
	class ArenaFixture : public ::testing::Test
	{
	protected:
		// Must stay declared before the arena: members are initialised in declaration order, and
		// the arena takes this vector's pointer and size. Resizing the vector later would leave
		// the arena pointing at released memory.
		std::vector<char> memory = std::vector<char>(1 << 20);
		CrashHandler::ReportArena arena{memory.data(), memory.size()};

		// The returned options hold a pointer to the fixture's arena, so they must not outlive the
		// test. Fields other than the bits and the arena keep their defaults.
		CrashHandler::ReportOptions Options(std::uint32_t bits)
		{
			CrashHandler::ReportOptions options;
			options.options = bits;
			options.arena = &arena;
			return options;
		}

		// Colour reaches PrintFrames by two routes, the option bits and the ReportColors object,
		// and this helper does not derive one from the other. A test that wants colour passes
		// both, as ColorsOnlyWhenEnabled does.
		std::string Print(const std::vector<CrashHandler::ResolvedFrame>& frames, std::uint32_t bits = 0, bool colors = false)
		{
			StringReportOutput output;
			CrashHandler::ReportColors reportColors(output, colors);
			CrashHandler::PrintFrames(Options(bits), frames.data(), frames.size(), output, reportColors);
			return output.text;
		}

		// Each call builds a new table, so paths from an earlier call cannot lengthen the text of
		// a later one. What a path looks like depends on all the registered paths, which is why
		// the whole list is passed each time.
		std::string Display(const std::vector<std::string>& registered, const std::string& path)
		{
			CrashHandler::PathDisplayTable table(arena);
			for (const std::string& p : registered) {
				CrashHandler::RegisterPath(table, StringView(p.data(), p.size()));
			}
			// Runs after the last registration, because how much of a path is shown depends on
			// which others end the same way.
			table.ComputeDisplayTexts();
			const StringView shown = table.GetDisplayText(StringView(path.data(), path.size()));
			// Copied into a string so that the result does not depend on the table, which ends
			// with this function.
			return std::string(shown.data(), shown.size());
		}
	};

	// A frame known only by its module. The base of 0x1000 makes the printed offset easy to work
	// out: address 0x1010 gives "!0x00000010". The index counts from zero, while the report prints
	// it plus one.
	CrashHandler::ResolvedFrame LibraryFrame(std::uintptr_t address, std::size_t index)
	{
		CrashHandler::ResolvedFrame frame;
		frame.address = address;
		frame.index = index;
		frame.objectFilename = "/usr/lib/libexample.so";
		frame.moduleBase = 0x1000;
		frame.objectFunction = "Example::Run()";
		return frame;
	}

	// A frame with a known source line. The function name goes into both the object and the source
	// fields, so these tests do not depend on which of the two is printed.
	CrashHandler::ResolvedFrame SourceFrame(std::uintptr_t address, std::size_t index, const char* file, std::uint32_t line, const char* function)
	{
		CrashHandler::ResolvedFrame frame;
		frame.address = address;
		frame.index = index;
		frame.objectFilename = "/opt/game/bin/game";
		frame.objectFunction = function;
		frame.source.filename = file;
		frame.source.line = line;
		frame.source.function = function;
		return frame;
	}
}

TEST(CrashReportSimplifyTypeNames, RemovesDefaultArgumentsOfStandardContainers)
{
	struct Case
	{
		const char* input;
		const char* expected;
	};
	// Standard arguments are dropped first in effect, then the spaces between closing brackets. In
	// "A<B<C<int> > >" the first two brackets join into ">>", and the scan goes on behind them, so
	// the third keeps its space.
	const Case cases[] = {
		{"std::vector<std::vector<int, std::allocator<int> >, std::allocator<std::vector<int, std::allocator<int> > > >", "std::vector<std::vector<int>>"},
		{"std::map<int, float, std::less<int>, std::allocator<std::pair<int const, float> > >", "std::map<int, float>"},
		{"std::unordered_map<std::string, int, std::hash<std::string>, std::equal_to<std::string>, std::allocator<std::pair<std::string const, int> > >",
			"std::unordered_map<std::string, int>"},
		// A non-default allocator stays.
		{"std::vector<int, Pool<int> >", "std::vector<int, Pool<int>>"},
		{"std::set<int, std::less<int>, std::allocator<int> >::insert(int const&)", "std::set<int>::insert(int const&)"},
		{"void f(std::list<char, std::allocator<char> >&, std::deque<long, std::allocator<long> >)", "void f(std::list<char>&, std::deque<long>)"},
		{"std::forward_list<int, std::allocator<int> >", "std::forward_list<int>"},
		{"std::unordered_set<int, std::hash<int>, std::equal_to<int>, std::allocator<int> >", "std::unordered_set<int>"},
		// Only "> >" pairs are joined, left to right.
		{"A<B<C<int> > >", "A<B<C<int>> >"},
		// Names that merely start like a container, and unbalanced text, are left alone.
		{"std::vectorize(int)", "std::vectorize(int)"},
		{"std::vector<int, std::allocator<int>", "std::vector<int, std::allocator<int>"},
		{"main", "main"},
		{"", ""},
	};
	for (const Case& c : cases) {
		// A writable copy is needed because the text is shortened in place. The string keeps its
		// old size, and only the returned length tells where the simplified text ends.
		std::string text = c.input;
		const std::size_t length = CrashHandler::SimplifyTypeNames(text.data(), text.size());
		EXPECT_EQ(text.substr(0, length), c.expected) << c.input;
	}
}

TEST_F(ArenaFixture, PathDisplayShowsWhatTellsPathsApart)
{
	// All of these go into the same table, so they influence each other. The two File.src paths
	// share "x/y/z/File.src" and need a fourth directory, "a" or "b", to differ; Other.src has a
	// unique name and stops at three.
	const std::vector<std::string> registered = {"/src/a/x/y/z/File.src", "/src/b/x/y/z/File.src", "/src/c/x/y/Other.src",
		"/home/u/proj/Sources/Engine/Base/Example.src", "/w/Sources/Top.src", "Single.src", "/build/./lib//../obj/Thing.src",
		"../../up/One.src", "C:\\Work\\Sources\\Win.src"};
	struct Case
	{
		const char* path;
		const char* expected;
	};
	// The leading bytes in some results are the UTF-8 form of an ellipsis. It stands for
	// everything up to and including a "Sources" directory, so "/w/Sources/Top.src" keeps just the
	// ellipsis and "/Top.src". Backslashes separate components too and come out as slashes.
	const Case cases[] = {
		{"/src/a/x/y/z/File.src", "a/x/y/z/File.src"},
		{"/src/b/x/y/z/File.src", "b/x/y/z/File.src"},
		{"/src/c/x/y/Other.src", "c/x/y/Other.src"},
		{"/home/u/proj/Sources/Engine/Base/Example.src", "\xE2\x80\xA6/Engine/Base/Example.src"},
		{"/w/Sources/Top.src", "\xE2\x80\xA6/Top.src"},
		{"Single.src", "Single.src"},
		// "." and empty components are dropped, ".." removes the one before it.
		{"/build/./lib//../obj/Thing.src", "build/obj/Thing.src"},
		// ".." after "..", or at the start, is kept.
		{"../../up/One.src", "../up/One.src"},
		{"C:\\Work\\Sources\\Win.src", "\xE2\x80\xA6/Win.src"},
		// Not registered: unchanged.
		{"/not/registered.src", "/not/registered.src"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(Display(registered, c.path), c.expected) << c.path;
	}
}

TEST_F(ArenaFixture, PathDisplayGrowsOnlyWhileSuffixesAreShared)
{
	// Alone, a deep path shows its file and three directories.
	EXPECT_EQ(Display({"/a/b/c/d/e/f/File.src"}, "/a/b/c/d/e/f/File.src"), "d/e/f/File.src");
	// Registering the same text twice counts it once.
	EXPECT_EQ(Display({"/a/b/c/d/e/f/File.src", "/a/b/c/d/e/f/File.src"}, "/a/b/c/d/e/f/File.src"), "d/e/f/File.src");
	// A second path sharing all but the top directory shows both down to where they differ.
	EXPECT_EQ(Display({"/p/b/c/d/e/f/File.src", "/q/b/c/d/e/f/File.src"}, "/q/b/c/d/e/f/File.src"), "q/b/c/d/e/f/File.src");
}

TEST_F(ArenaFixture, RepeatedFramesAreFoldedAndLaterFramesKeepTheirNumbers)
{
	// Frames 1 to 3 have the same address and fold into one line. It carries the number of the
	// first of them, #2, and the count 3. The last frame has index 4 and so prints as #5, not #3.
	const std::vector<CrashHandler::ResolvedFrame> frames = {
		LibraryFrame(0x1010, 0), LibraryFrame(0x1020, 1), LibraryFrame(0x1020, 2), LibraryFrame(0x1020, 3), LibraryFrame(0x1030, 4)};
	const std::vector<std::string> lines = Testing::SplitLines(Print(frames));
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "#1    Library \"usr/lib/libexample.so!0x00000010\", in Example::Run() [0x00001010]");
	EXPECT_EQ(lines[1], "#2    Library \"usr/lib/libexample.so!0x00000020\", in Example::Run() [0x00001020] 3\xC3\x97");
	EXPECT_EQ(lines[2], "#5    Library \"usr/lib/libexample.so!0x00000030\", in Example::Run() [0x00001030]");
}

TEST_F(ArenaFixture, FrameNumbersAreLeftAlignedInTwoColumns)
{
	// Indexes 8 and 9 straddle the step from one digit to two: "#9" is followed by four spaces and
	// "#10" by three, so the text after both starts in the same column.
	const std::vector<CrashHandler::ResolvedFrame> frames = {
		SourceFrame(0x2000, 8, "/src/Game.src", 12, "Game::Step()"), SourceFrame(0x2010, 9, "/src/Game.src", 14, "Game::Run()")};
	const std::vector<std::string> lines = Testing::SplitLines(Print(frames));
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "#9    Source \"src/Game.src:12\", in Game::Step() [0x00002000]");
	EXPECT_EQ(lines[1], "#10   Source \"src/Game.src:14\", in Game::Run() [0x00002010]");
}

TEST_F(ArenaFixture, InlinedCallsAreDrawnAsAChain)
{
	// The frame itself is the innermost call, a(). Its callers are added from the inside out, b()
	// and then c(), and the lines come out in that order.
	CrashHandler::ResolvedFrame frame = SourceFrame(0xABCDEF, 0, "/src/Inner.src", 5, "a()");
	CrashHandler::SourceLocation b{"b()", "/src/Middle.src", 7, 3};
	CrashHandler::SourceLocation c{"c()", "/src/Outer.src", 9, 1};
	// Stops the test if the arena could not supply the room, since the lines below are picked by
	// position.
	ASSERT_TRUE(frame.AddInliner(arena, b));
	ASSERT_TRUE(frame.AddInliner(arena, c));
	const std::vector<std::string> lines = Testing::SplitLines(Print({frame}));
	ASSERT_EQ(lines.size(), 3u);
	// The number and the address belong to the machine frame and appear once, on its first line.
	// The bar runs down to the last but one line, and the outermost call closes the chain without
	// it.
	EXPECT_EQ(lines[0], "#1  \xE2\x94\x82 Source \"src/Inner.src:5\", in a() [0x00ABCDEF]");
	EXPECT_EQ(lines[1], "    \xE2\x94\x82 Source \"src/Middle.src:7\", in b()");
	EXPECT_EQ(lines[2], "      Source \"src/Outer.src:9\", in c()");
}

TEST_F(ArenaFixture, FramesWithoutSourceFallBackToTheirModuleAndAskForSymbols)
{
	// Nothing but an address and an index: with no module to name, the line falls back to
	// "<unknown>".
	CrashHandler::ResolvedFrame unknown;
	unknown.address = 0x4000;
	unknown.index = 0;
	CrashHandler::ResolvedFrame unnamed = LibraryFrame(0x1040, 1);
	unnamed.objectFunction = {};
	// With a base of zero there is no offset to work out, so the module is printed without the
	// "!0x" part.
	unnamed.moduleBase = 0;
	// An address with all bits set gets no line at all, even though the frame has a module and a
	// function name.
	CrashHandler::ResolvedFrame allOnes = LibraryFrame(~std::uintptr_t(0), 2);
	const std::vector<std::string> lines = Testing::SplitLines(Print({unknown, unnamed, allOnes}));
	// Three frames went in, but the three lines are two frames and the closing hint. The hint
	// appears because some printed frames have no function name.
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "#1    Source \"<unknown>\" [0x00004000]");
	EXPECT_EQ(lines[1], "#2    Library \"usr/lib/libexample.so\" [0x00001040]");
	EXPECT_EQ(lines[2], "Make sure debug symbols (e.g. the distribution's -dbgsym packages) and libdw.so.1 are installed to show full stack trace.");

	// Every frame named: no hint.
	EXPECT_EQ(Testing::SplitLines(Print({LibraryFrame(0x1010, 0)})).size(), 1u);
}

TEST_F(ArenaFixture, FunctionNamesArePrintedSimplified)
{
	CrashHandler::ResolvedFrame frame = SourceFrame(0x10, 0, "/src/Sum.src", 3, "Sum(std::vector<int, std::allocator<int> > const&)");
	EXPECT_EQ(Testing::SplitLines(Print({frame}))[0], "#1    Source \"src/Sum.src:3\", in Sum(std::vector<int> const&) [0x00000010]");
}

TEST_F(ArenaFixture, ColorsOnlyWhenEnabled)
{
	// Two frames at one address, so that the repeat count and its own colour are covered as well.
	const std::vector<CrashHandler::ResolvedFrame> frames = {LibraryFrame(0x1010, 0), LibraryFrame(0x1010, 1)};
	const std::string plain = Print(frames, 0, false);
	EXPECT_EQ(plain.find('\x1B'), std::string::npos);
	const std::string colored = Print(frames, CrashHandler::UseColors, true);
	// The offset switches from bright to normal green and back, so that the closing quote matches
	// the opening one. The repeat count is dim, including the space before it. Each coloured
	// stretch ends with a reset before plain text follows.
	EXPECT_EQ(colored,
		"#1    Library \x1B[92m\"usr/lib/libexample.so\x1B[32m!0x00000010\x1B[92m\"\x1B[0m, in \x1B[1mExample::Run()\x1B[0m [0x00001010]"
		"\x1B[2m 2\xC3\x97\x1B[0m\n");
}

TEST(CrashReportColors, TracksWhetherAColorIsActive)
{
	StringReportOutput output;
	CrashHandler::ReportColors enabled(output, true);
	EXPECT_FALSE(enabled.IsActive());
	enabled.Set(CrashHandler::ReportColors::BrightYellow);
	EXPECT_TRUE(enabled.IsActive());
	enabled.ResetColor();
	EXPECT_FALSE(enabled.IsActive());
	EXPECT_EQ(output.text, "\x1B[93m\x1B[0m");

	// With colours disabled the state is still tracked, but no escape sequence reaches the output.
	// Callers can therefore ask IsActive without knowing whether colours are on.
	StringReportOutput silent;
	CrashHandler::ReportColors disabled(silent, false);
	disabled.Set(CrashHandler::ReportColors::Bold);
	EXPECT_TRUE(disabled.IsActive());
	EXPECT_TRUE(silent.text.empty());
}

TEST(CrashReportHeader, NamesSignalThreadAndFault)
{
	struct Case
	{
		int signal;
		pid_t thread;
		// Kept apart from the address because zero is a real fault address: the first case prints
		// 0x00000000, while SIGABRT prints no address at all.
		bool hasAddress;
		std::uintptr_t address;
		// Null selects the default wording, "when accessing".
		const char* verb;
		const char* description;
		const char* expected;
	};
	// Each part of the sentence drops out on its own: thread 0, signal 0, no address or a null
	// description. Addresses are padded to eight digits but not cut, so 0x7FFF12345678 keeps all
	// twelve. The signal numbers in the texts are those of Linux on common processors.
	const Case cases[] = {
		{SIGSEGV, 0, true, 0, nullptr, "address not mapped",
			"The application exited unexpectedly due to signal 11 (SIGSEGV) when accessing 0x00000000 (address not mapped) with following stack trace:\n"},
		{SIGABRT, 4211, false, 0, nullptr, nullptr,
			"The application exited unexpectedly in thread 4211 due to signal 6 (SIGABRT) with following stack trace:\n"},
		{SIGSEGV, 0, true, 0x10, "while executing", "address not mapped",
			"The application exited unexpectedly due to signal 11 (SIGSEGV) while executing 0x00000010 (address not mapped) with following stack trace:\n"},
		{SIGBUS, 0, true, 0x7FFF12345678, nullptr, nullptr,
			"The application exited unexpectedly due to signal 7 (SIGBUS) when accessing 0x7FFF12345678 with following stack trace:\n"},
		{0, 0, false, 0, nullptr, nullptr, "The application exited unexpectedly with following stack trace:\n"},
		// No abbreviation for a number the system does not know.
		{200, 0, false, 0, nullptr, nullptr, "The application exited unexpectedly due to signal 200 with following stack trace:\n"},
	};
	for (const Case& c : cases) {
		CrashHandler::ReportOptions options;
		options.hasAddress = c.hasAddress;
		options.address = reinterpret_cast<void*>(c.address);
		options.accessVerb = c.verb;
		options.description = c.description;
		// The capture gets no frames, so the output is the header line and nothing more.
		CrashHandler::StackCapture capture;
		capture.threadId = c.thread;
		StringReportOutput output;
		CrashHandler::ReportColors colors(output, false);
		CrashHandler::PrintReport(options, capture, output, c.signal, colors);
		EXPECT_EQ(output.text, c.expected);
	}
}

TEST(CrashReportHeader, ColorsTheTitleAndTheAddress)
{
	CrashHandler::ReportOptions options;
	options.hasAddress = true;
	options.description = "address not mapped";
	// The thread stays unset, so the header goes straight from the title to the signal. The space
	// before the address lies inside the colour sequence, which the exact comparison below depends
	// on.
	CrashHandler::StackCapture capture;
	StringReportOutput output;
	CrashHandler::ReportColors colors(output, true);
	CrashHandler::PrintReport(options, capture, output, SIGSEGV, colors);
	EXPECT_EQ(output.text, "\x1B[1mThe application exited unexpectedly\x1B[0m due to signal 11 (SIGSEGV) when accessing\x1B[92m 0x00000000\x1B[0m"
		" (address not mapped) with following stack trace:\n");
}

TEST(CrashReportSignalCodes, DescribeTheFault)
{
	struct Case
	{
		int signal;
		int code;
		const char* expected;
	};
	// Codes outside the described set must give null and not some nearby text. On Linux, zero and
	// negative codes mean that a process sent the signal, so there is no fault to describe.
	const Case cases[] = {
		{SIGSEGV, SEGV_MAPERR, "address not mapped"},
		{SIGSEGV, SEGV_ACCERR, "permission denied"},
		{SIGSEGV, 3, nullptr},
		{SIGFPE, FPE_INTDIV, "integer division by zero"},
		{SIGFPE, FPE_FLTINV, "invalid floating-point operation"},
		{SIGFPE, FPE_FLTSUB, "subscript out of range"},
		{SIGILL, ILL_ILLOPC, "illegal opcode"},
		{SIGILL, ILL_BADSTK, "internal stack error"},
		{SIGBUS, BUS_ADRALN, "misaligned address"},
		{SIGBUS, BUS_OBJERR, "hardware error"},
		{SIGBUS, 4, nullptr},
		{SIGSEGV, 0, nullptr},
		{SIGSEGV, -6, nullptr},
		{SIGABRT, 1, nullptr},
		{SIGTRAP, 1, nullptr},
	};
	for (const Case& c : cases) {
		const char* text = CrashHandler::DescribeSignalCode(c.signal, c.code);
		if (c.expected == nullptr) {
			EXPECT_EQ(text, nullptr) << c.signal << " " << c.code;
		} else {
			ASSERT_NE(text, nullptr) << c.signal << " " << c.code;
			EXPECT_STREQ(text, c.expected);
		}
	}
}

namespace
{
	// Keeps the bytes and the size of each write, so a test can tell one call from several that
	// add up to the same text. Operations the output buffer should not need answer Invalid.
	class RecordingStream : public Haxel::IO::Stream
	{
	public:
		std::string written;
		std::vector<std::int64_t> writeSizes;
		bool fail = false;

		void Dispose() override {}
		std::int64_t Seek(std::int64_t, Haxel::IO::SeekOrigin) override { return Invalid; }
		std::int64_t GetPosition() const override { return Invalid; }
		std::int64_t Read(void*, std::int64_t) override { return Invalid; }
		std::int64_t Write(const void* source, std::int64_t size) override
		{
			// Recorded before the failure check, so refused writes are listed too, although their
			// bytes are not kept.
			writeSizes.push_back(size);
			if (fail) {
				return Invalid;
			}
			written.append(static_cast<const char*>(source), std::size_t(size));
			return size;
		}
		bool Flush() override { return true; }
		bool IsValid() override { return true; }
		std::int64_t GetSize() const override { return Invalid; }
		std::int64_t SetSize(std::int64_t) override { return Invalid; }
	};
}

TEST(CrashReportStreamOutput, ForwardsRunsAndSingleCharacters)
{
	RecordingStream stream;
	CrashHandler::StreamOutputBuffer buffer(&stream);
	EXPECT_EQ(buffer.WriteRun("report", 6), 6);
	EXPECT_EQ(buffer.WriteCharacter('!'), '!');
	// A zero character and the end marker are both refused without touching the stream. The size
	// list below proves it, holding just 6 for the run and 1 for the "!".
	EXPECT_EQ(buffer.WriteCharacter(0), CrashHandler::StreamOutputBuffer::EndOfFile);
	EXPECT_EQ(buffer.WriteCharacter(CrashHandler::StreamOutputBuffer::EndOfFile), CrashHandler::StreamOutputBuffer::EndOfFile);
	EXPECT_EQ(buffer.ReadCharacter(), CrashHandler::StreamOutputBuffer::EndOfFile);
	EXPECT_EQ(stream.written, "report!");
	EXPECT_EQ(stream.writeSizes, (std::vector<std::int64_t>{6, 1}));

	// On a failing stream the two calls answer differently: WriteRun returns the stream's own
	// error value, and WriteCharacter turns it into EndOfFile.
	stream.fail = true;
	EXPECT_EQ(buffer.WriteRun("x", 1), Haxel::IO::Stream::Invalid);
	EXPECT_EQ(buffer.WriteCharacter('y'), CrashHandler::StreamOutputBuffer::EndOfFile);
}

TEST(CrashReportArena, HandsOutMemoryUntilItIsUsedUp)
{
	char memory[64];
	CrashHandler::ReportArena arena(memory, sizeof(memory));
	const StringView copy = arena.Copy("abc");
	EXPECT_EQ(std::string(copy.data(), copy.size()), "abc");
	// Copy adds a terminating zero behind the text, which the view's size does not count.
	EXPECT_EQ(copy.data()[3], '\0');
	const StringView joined = arena.Concatenate("f", "()");
	EXPECT_EQ(std::string(joined.data(), joined.size()), "f()");
	// At least seven bytes are in use by now, four for "abc" with its zero and three for "f()". No
	// more than 57 of the 64 remain, so the 60-byte copy below has to fail. Failed requests must
	// leave the mark where it was.
	const std::size_t mark = arena.Mark();
	EXPECT_EQ(arena.Allocate(1000), nullptr);
	EXPECT_TRUE(arena.Copy(StringView(memory, 60)).empty());
	EXPECT_EQ(arena.Mark(), mark);
	// Rewinding to zero gives the whole block back, so "copy" and "joined" must not be read from
	// here on. The 48 bytes asked for next leave 16 spare for padding.
	arena.Rewind(0);
	EXPECT_NE(arena.Allocate(48), nullptr);

	// An arena without memory refuses even a single byte, and copies come back empty.
	CrashHandler::ReportArena none;
	EXPECT_EQ(none.Allocate(1), nullptr);
	EXPECT_TRUE(none.Copy("text").empty());
}
