/*
 * Checks how source excerpts get into a crash report: a list of roots is split up, a recorded file
 * name becomes a series of candidate paths below those roots, and the file found is printed as a
 * window of numbered lines. The free helpers turn roots and candidates into plain strings for
 * comparison. The fixture owns a temporary directory and the memory behind the arena its caches
 * use, and reduces printed output to text or line numbers.
 */
#include <Support/CrashReportOutput.h>
#include <Support/TestSupport.h>

#include <Shared/Base/SourceSnippets.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Haxel::CrashHandler;
using Haxel::Containers::StringView;
using Testing::StringReportOutput;

namespace
{
	// Only a pointer and a length are passed on, so callers keep the string in a local variable
	// while the result is in use.
	StringView View(const std::string& text)
	{
		return StringView(text.data(), text.size());
	}

	std::vector<std::string> Roots(const char* value)
	{
		const CrashHandler::SourceRoots roots = CrashHandler::SourceRoots::Parse(value);
		std::vector<std::string> result;
		for (std::size_t i = 0; i < roots.count; i++) {
			result.emplace_back(roots.roots[i].data(), roots.roots[i].size());
		}
		return result;
	}

	std::vector<std::string> Candidates(const CrashHandler::SourceRoots& roots, const char* path)
	{
		std::vector<std::string> seen;
		char buffer[4096];
		// The callback answers false each time, which keeps the visit going through to the last
		// candidate, so the whole order can be compared.
		CrashHandler::SnippetCache::VisitCandidates(roots, path, buffer, sizeof(buffer),
			[](const char* candidate, void* context) {
				// A lambda without captures can serve as a plain function pointer, so the vector
				// travels through the context argument. The cast must match the type of the
				// address passed below.
				static_cast<std::vector<std::string>*>(context)->push_back(candidate);
				return false;
			},
			&seen);
		return seen;
	}

	class SnippetFixture : public ::testing::Test
	{
	protected:
		Testing::TempDir dir;
		// Must stay declared before the arena, which takes this block's address and size when the
		// members are initialised in order.
		std::vector<char> memory = std::vector<char>(1 << 20);
		CrashHandler::ReportArena arena{memory.data(), memory.size()};
		// Left without entries, so that a path is tried only as it stands.
		CrashHandler::SourceRoots noRoots;

		/** The snippet of `count` lines around `line` of `filename`, without indent or colours. */
		static std::string Plain(CrashHandler::SnippetCache& cache, StringView filename, std::uint32_t line, std::int32_t count)
		{
			CrashHandler::SourceLocation location;
			location.filename = filename;
			location.line = line;
			StringReportOutput output;
			CrashHandler::ReportColors colors(output, false);
			CrashHandler::PrintSnippet(cache, output, "", location, colors, CrashHandler::ReportColors::Yellow, count);
			return output.text;
		}

		/** The numbers of the lines a snippet shows, "*" after the marked one. */
		std::vector<std::string> Window(const std::string& contents, std::uint32_t line, std::int32_t count)
		{
			const std::string path = dir.file("window.src");
			Testing::WriteFile(path, contents);
			// A fresh cache for each call: the same path is rewritten with other contents each
			// time, and a cache keeps the files it has already looked up.
			CrashHandler::SnippetCache cache(arena, &noRoots);
			std::vector<std::string> shown;
			for (const std::string& text : Testing::SplitLines(Plain(cache, View(path), line, count))) {
				const std::size_t colon = text.find(':');
				std::string number = text.substr(1, colon - 1);
				number.erase(0, number.find_first_not_of(' '));
				shown.push_back(number + (text[0] == '>' ? "*" : ""));
			}
			return shown;
		}
	};

	// No line is blank, so trimming at the edges of a window cannot change the numbers expected
	// from this text.
	std::string Numbered(int count)
	{
		std::string text;
		for (int i = 1; i <= count; i++) {
			text += "line " + std::to_string(i) + "\n";
		}
		return text;
	}
}

TEST(SourceSnippetRoots, SplitAtColonsDroppingEmptyEntries)
{
	EXPECT_EQ(Roots(":/a::/b:"), (std::vector<std::string>{"/a", "/b"}));
	EXPECT_EQ(Roots("/opt/src"), (std::vector<std::string>{"/opt/src"}));
	EXPECT_TRUE(Roots("").empty());
	EXPECT_TRUE(Roots(":::").empty());
}

TEST(SourceSnippetRoots, TryEverLongerTailsBelowEachRootThenThePathItself)
{
	const CrashHandler::SourceRoots one = CrashHandler::SourceRoots::Parse("/opt/src");
	// The tail grows by one path component at a time, starting from the bare file name. The last
	// tail is the full path with its own leading slash, hence the double slash after the root.
	EXPECT_EQ(Candidates(one, "/build/x/Sources/Engine/Base/Example.src"), (std::vector<std::string>{
		"/opt/src/Example.src",
		"/opt/src/Base/Example.src",
		"/opt/src/Engine/Base/Example.src",
		"/opt/src/Sources/Engine/Base/Example.src",
		"/opt/src/x/Sources/Engine/Base/Example.src",
		"/opt/src/build/x/Sources/Engine/Base/Example.src",
		"/opt/src//build/x/Sources/Engine/Base/Example.src",
		"/build/x/Sources/Engine/Base/Example.src",
	}));

	// Every root for one tail before the next tail; a root ending in a separator gets none added.
	const CrashHandler::SourceRoots two = CrashHandler::SourceRoots::Parse("/r1/:/r2");
	// A backslash separates components as well, so "b.src" is a tail of its own, while the longer
	// tail keeps the backslash as written.
	EXPECT_EQ(Candidates(two, "a\\b.src"), (std::vector<std::string>{"/r1/b.src", "/r2/b.src", "/r1/a\\b.src", "/r2/a\\b.src", "a\\b.src"}));

	CrashHandler::SourceRoots none;
	EXPECT_EQ(Candidates(none, "/build/File.src"), (std::vector<std::string>{"/build/File.src"}));
}

TEST_F(SnippetFixture, WindowIsCentredOnTheLineAndCutAtTheTop)
{
	struct Case
	{
		std::uint32_t line;
		std::int32_t count;
		std::vector<std::string> expected;
	};
	const Case cases[] = {
		{10, 7, {"7", "8", "9", "10*", "11", "12", "13"}},
		{10, 5, {"8", "9", "10*", "11", "12"}},
		{2, 7, {"1", "2*", "3", "4", "5"}},
		{1, 7, {"1*", "2", "3", "4"}},
		{0, 7, {"1", "2", "3"}},
		// Near the end the window stops with the file.
		{20, 7, {"17", "18", "19", "20*"}},
		// A window that starts after the end of the file is empty.
		{30, 7, {}},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(Window(Numbered(20), c.line, c.count), c.expected) << c.line << " " << c.count;
	}
}

TEST_F(SnippetFixture, BlankLinesAtTheWindowsEdgesAreDropped)
{
	// Lines 1-3 blank, 4-6 text, 7-9 white space only, 10-12 text.
	const std::string contents = "\n  \n\t\nfour\nfive\nsix\n\n \n\r\nten\neleven\ntwelve\n";
	EXPECT_EQ(Window(contents, 5, 7), (std::vector<std::string>{"4", "5*", "6"}));
	EXPECT_EQ(Window(contents, 2, 7), (std::vector<std::string>{"4", "5"}));
	// Blank lines between text stay.
	EXPECT_EQ(Window(contents, 8, 7), (std::vector<std::string>{"5", "6", "7", "8*", "9", "10", "11"}));
	// A file that ends inside the window keeps the blank lines at its end.
	EXPECT_EQ(Window("one\ntwo\n\n\n", 2, 7), (std::vector<std::string>{"1", "2*", "3", "4"}));
	// A last line without a newline is still a line.
	EXPECT_EQ(Window("one\ntwo", 2, 5), (std::vector<std::string>{"1", "2*"}));
}

TEST_F(SnippetFixture, MarkedLineShowsIndentNumberAndText)
{
	std::string contents;
	for (int i = 1; i <= 120; i++) {
		contents += (i == 112 ? "\tcrash();" : "// filler") + std::string("\n");
	}
	const std::string path = dir.file("marked.src");
	Testing::WriteFile(path, contents);
	CrashHandler::SnippetCache cache(arena, &noRoots);
	CrashHandler::SourceLocation location;
	location.filename = View(path);
	location.line = 112;

	StringReportOutput plain;
	CrashHandler::ReportColors off(plain, false);
	CrashHandler::PrintSnippet(cache, plain, "      ", location, off, CrashHandler::ReportColors::Yellow, 3);
	// After the indent comes one column for the mark, then the number right-aligned to six
	// columns. The tab in the source line is passed through unchanged.
	EXPECT_EQ(plain.text, "          111: // filler\n      >   112: \tcrash();\n          113: // filler\n");

	StringReportOutput colored;
	CrashHandler::ReportColors on(colored, true);
	CrashHandler::PrintSnippet(cache, colored, "  ", location, on, CrashHandler::ReportColors::Magenta, 1);
	// The colour starts before the indent, and the reset follows the newline, so no colour is left
	// active afterwards.
	EXPECT_EQ(colored.text, "\x1B[35m  >   112: \tcrash();\n\x1B[0m");
	EXPECT_FALSE(on.IsActive());
}

TEST_F(SnippetFixture, FilesAreLookedUpBelowTheRootsAndOpenedOncePerReport)
{
	Testing::WriteFile(dir.file("Example.src"), "root copy\n");
	// Kept in a variable of its own so that the text behind the roots lasts as long as they are
	// used.
	const std::string rootText = dir.path();
	const CrashHandler::SourceRoots roots = CrashHandler::SourceRoots::Parse(View(rootText));
	CrashHandler::SnippetCache cache(arena, &roots);

	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(Plain(cache, "/nowhere/built/Sources/Example.src", 1, 7), ">     1: root copy\n");
	}
	EXPECT_EQ(cache.GetFileCount(), 1u);

	// A file found nowhere prints nothing, and is not looked for again.
	for (int i = 0; i < 2; i++) {
		EXPECT_TRUE(Plain(cache, "/nowhere/Missing.src", 3, 7).empty());
	}
	// The missing file takes an entry too: one found and one not found make two, however often
	// each was asked for.
	EXPECT_EQ(cache.GetFileCount(), 2u);
}

TEST_F(SnippetFixture, LongLinesAreCut)
{
	const std::string longLine(10000, 'x');
	const std::string path = dir.file("long.src");
	Testing::WriteFile(path, "short\n" + longLine + "\nafter\n");
	CrashHandler::SnippetCache cache(arena, &noRoots);
	// The rest of the long line is skipped, not shown as further lines, so "after" still has
	// number 3.
	EXPECT_EQ(Plain(cache, View(path), 2, 3), "      1: short\n>     2: " + std::string(4096, 'x') + "\n      3: after\n");
}
