// The in-game console: the process-wide history (trimmed by a new console, bounded while lines are
// added), how lines fade, which lines it draws, editing and browsing the input line, pasting, the
// commands it runs itself and those it hands to the level (a multiplayer level's own hook among
// them), and the log copies, whose control bytes are escaped.

#include "../Multiplayer/Fixtures/NullRootController.h"
#include "Fixtures/MeasuringFont.h"

#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Input/InputEvents.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/InGameConsole.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Testing::str;
using Vorn::KeySym;
using Zelk2::UI::InGameConsole;
using Zelk2::UI::MessageLevel;

namespace
{
	// Only the key and its modifiers are filled in, so a test that depends on another field of the
	// event has to set it itself.
	Vorn::KeyboardEvent key(KeySym sym, std::int32_t mod = Vorn::KeyMod::NONE)
	{
		Vorn::KeyboardEvent event;
		event.sym = sym;
		event.mod = mod;
		return event;
	}

	// Goes through the history oldest first, the order in which lines were added, so front() is
	// the oldest line and back() the newest. GetText() gives the text with its raw control bytes,
	// unlike the log copies.
	std::vector<std::string> historyTexts()
	{
		std::vector<std::string> texts;
		for (const Zelk2::UI::ConsoleMessage& message : InGameConsole::GetHistory()) {
			texts.push_back(str(message.Text.GetText()));
		}
		return texts;
	}

	// Kept at namespace level because readClipboard takes no arguments and has to find the text
	// somewhere. SetUp empties it, so a paste test sets it just before pressing the keys.
	std::string clipboard;

	Haxel::Containers::String readClipboard()
	{
		return Haxel::Containers::String(Testing::view(clipboard));
	}

	/** A multiplayer level whose console hook writes down every line it is asked and handles those that begin with "/kick". */
	class HookLevel : public Zelk2::Multiplayer::MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		// The line is written down before the answer is given, so refused lines show up in `asked`
		// as well. Returning true tells the console that the level dealt with the line; false
		// leaves the console to echo and answer it.
		bool HandleConsoleCommand(Haxel::Containers::StringView line) override
		{
			asked.push_back(str(line));
			return line.hasPrefix("/kick");
		}

		std::vector<std::string> asked;
	};

	class InGameConsoleTest : public ::testing::Test
	{
	protected:
		// The message history and the clipboard reader are static, so they outlive a single
		// console and have to be reset around each test. The typed commands are not reset here,
		// which is why tests on them look at the end of that list or fill it to its limit first.
		void SetUp() override
		{
			InGameConsole::ClearHistory();
			InGameConsole::SetClipboardReader(readClipboard);
			clipboard.clear();
		}

		// Takes the test's clipboard reader out again and leaves no lines behind for tests that
		// run later in the same process.
		void TearDown() override
		{
			InGameConsole::SetClipboardReader(nullptr);
			InGameConsole::ClearHistory();
		}

		// Sends the whole string as one text event, so a length limit accepts or refuses it as one
		// piece. No key press is involved.
		static void type(InGameConsole& console, const std::string& text)
		{
			console.OnTextInput(Testing::view(text));
		}

		// Types the text and presses Return, which runs the line and leaves the input empty, so
		// calls can follow each other on the same console.
		static void enter(InGameConsole& console, const std::string& text)
		{
			type(console, text);
			console.OnKeyPressed(key(KeySym::RETURN));
		}
	};
}

// A tag is a form feed directly followed by a bracket, up to the closing bracket. A tag that is
// not closed takes the rest of the text with it, a form feed without a bracket stays, and zero
// bytes are dropped.
TEST(StripFormattingTest, FormattingTagsAreRemovedAndEverythingElseKept)
{
	const struct
	{
		// A std::string and not a character pointer, because two cases contain a zero byte. Those
		// are built with an explicit length (4 + 1 + 4 = 9 for the first), since a length taken
		// from the literal would stop at the zero.
		std::string text;
		std::string stripped;
	} cases[] = {
		{"", ""},
		{"plain", "plain"},
		{"\f[c:#d0705d]Name\f[/c] disconnected", "Name disconnected"},
		{"\f[w:80]\f[c:#707070]Enabled\f[/c]\f[/w]", "Enabled"},
		{"a\fb", "a\fb"},
		{"open \f[c:#000000 never closed", "open "},
		{std::string("zero\0byte", 9), "zerobyte"},
		{"ends with \f", "ends with \f"},
		// A form feed before a removed tag does not become a tag with the bracket after it.
		{"\f\f[][c:#ff0000]red", "[c:#ff0000]red"},
		// Nor do two of them with a zero byte between them and the bracket (found by the fuzz target).
		{std::string("\f\f\0[/c]", 7), "[/c]"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(str(Zelk2::UI::StripFormatting(Testing::view(c.text))), c.stripped);
	}
}

TEST_F(InGameConsoleTest, ANewConsoleKeepsTheNewest64LinesInOrder)
{
	for (int i = 0; i < 70; i++) {
		InGameConsole::AppendMessage(Testing::view("line " + std::to_string(i)));
	}
	ASSERT_EQ(InGameConsole::GetHistorySize(), 70u);
	InGameConsole console(nullptr);
	const std::vector<std::string> texts = historyTexts();
	ASSERT_EQ(texts.size(), 64u);
	EXPECT_EQ(texts.front(), "line 6");
	EXPECT_EQ(texts.back(), "line 69");
}

TEST_F(InGameConsoleTest, TheHistoryStaysBoundedWhileLinesAreAdded)
{
	// Ten past the limit, so the bound has to act at least once while lines are being added.
	const std::size_t written = InGameConsole::HistoryLimit + 10;
	for (std::size_t i = 0; i < written; i++) {
		InGameConsole::AppendMessage(Testing::view("line " + std::to_string(i)));
	}
	EXPECT_LE(InGameConsole::GetHistorySize(), InGameConsole::HistoryLimit);
	EXPECT_EQ(historyTexts().back(), "line " + std::to_string(written - 1));
	// Worked out from the size that is left, so the check holds however many old lines are dropped
	// at a time. It proves that the remaining lines are the newest ones with no gap between them.
	EXPECT_EQ(historyTexts().front(), "line " + std::to_string(written - InGameConsole::GetHistorySize()));
	InGameConsole console(nullptr);
	EXPECT_EQ(InGameConsole::GetHistorySize(), InGameConsole::KeptLines);

	// The typed commands too.
	for (std::size_t i = 0; i < InGameConsole::CommandHistoryLimit + 5; i++) {
		// Each command differs from the one before, so none is skipped as a repeat. Five more than
		// the limit push out "/say 0" to "/say 4" and whatever earlier tests typed, which makes
		// "/say 5" the oldest entry.
		enter(console, "/say " + std::to_string(i));
	}
	EXPECT_EQ(InGameConsole::GetCommandHistory().size(), InGameConsole::CommandHistoryLimit);
	EXPECT_EQ(str(InGameConsole::GetCommandHistory()[0]), "/say 5");
}

TEST_F(InGameConsoleTest, ALineFadesOverItsLast17FramesErrorsByTheSquareRootFromHalf)
{
	// Visibility is the time left divided by about 16.67 and capped at 1, so 10 frames left give
	// 0.6. At 0 frames a closed console shows nothing, while an open one ignores the time.
	EXPECT_EQ(InGameConsole::VisibilityOf(300.0f, false), 1.0f);
	EXPECT_EQ(InGameConsole::VisibilityOf(16.67f, false), 1.0f);
	EXPECT_NEAR(InGameConsole::VisibilityOf(10.0f, false), 0.6f, 1e-6f);
	EXPECT_LE(InGameConsole::VisibilityOf(0.0f, false), 0.0f);
	EXPECT_EQ(InGameConsole::VisibilityOf(0.0f, true), 1.0f) << "an open console shows everything";

	// Info takes the visibility as its alpha. Error and Fatal take half its square root: 0.6 gives
	// about 0.387 and 0.25 gives 0.5 × 0.5 = 0.25. Debug stays at 0.5 whatever the visibility is.
	EXPECT_NEAR(InGameConsole::ColorOf(MessageLevel::Info, 0.6f).A, 0.6f, 1e-6f);
	EXPECT_NEAR(InGameConsole::ColorOf(MessageLevel::Error, 1.0f).A, 0.5f, 1e-6f);
	EXPECT_NEAR(InGameConsole::ColorOf(MessageLevel::Error, 0.6f).A, 0.5f * std::sqrt(0.6f), 1e-6f);
	EXPECT_NEAR(InGameConsole::ColorOf(MessageLevel::Fatal, 0.25f).A, 0.25f, 1e-6f);
	EXPECT_EQ(InGameConsole::ColorOf(MessageLevel::Debug, 0.1f).A, 0.5f);

	// The frames run out from the newest line back to the first that has none left.
	InGameConsole console(nullptr);
	// A line starts with 300 frames. "old" has 1 left after the first update, and the next one
	// takes 2 from both lines, giving 300 − 2 = 298 and 1 − 2 = −1. The last update stops at "old"
	// and does not take it to −3.
	InGameConsole::AppendMessage("old");
	console.Update(299.0f);
	InGameConsole::AppendMessage("new");
	console.Update(2.0f);
	EXPECT_EQ(InGameConsole::GetHistory()[1].TimeLeft, 298.0f);
	EXPECT_EQ(InGameConsole::GetHistory()[0].TimeLeft, -1.0f);
	console.Update(2.0f);
	EXPECT_EQ(InGameConsole::GetHistory()[0].TimeLeft, -1.0f) << "a line out of time stays so";
}

TEST_F(InGameConsoleTest, DebugLinesAreDrawnOnlyWhileTheConsoleIsOpen)
{
	std::unique_ptr<Zelk2::UI::Font> font = Fixtures::measuringFont();
	InGameConsole console(nullptr);
	// Laying out text needs a font, and the parts of a text block are what shows whether OnDraw
	// reached that line.
	console.SetFont(font.get());
	console.ViewSize = Vorn::Vector2i(640, 400);
	InGameConsole::WriteLine(MessageLevel::Debug, "level note");
	InGameConsole::AppendMessage("chat");
	Vorn::RenderQueue queue;

	console.OnDraw(queue);
	// Layout happens while drawing, so an empty part list means the line was skipped. The chat
	// line is laid out to the view's width less 70, which is 570.
	EXPECT_TRUE(InGameConsole::GetHistory()[0].Text.GetParts().empty()) << "neither drawn nor laid out";
	EXPECT_FALSE(InGameConsole::GetHistory()[1].Text.GetParts().empty());
	EXPECT_EQ(InGameConsole::GetHistory()[1].Text.GetProposedWidth(), 640.0f - 70.0f);

	console.Open();
	// The second pass starts from an empty queue, so the commands of the closed console do not mix
	// with those of the open one.
	queue.Clear();
	console.OnDraw(queue);
	const Zelk2::UI::FormattedTextBlock& note = InGameConsole::GetHistory()[0].Text;
	EXPECT_FALSE(note.GetParts().empty());
	EXPECT_EQ(note.GetDefaultColor().R, 0.36f);
	EXPECT_EQ(note.GetDefaultColor().A, 0.5f);
}

TEST_F(InGameConsoleTest, ACommandIsStoredOnceAndUpAndDownBrowseThem)
{
	// The typed commands live as long as the program: other tests' commands come before these.
	InGameConsole console(nullptr);
	enter(console, "/help");
	enter(console, "/help");
	enter(console, "/say hi");
	// Read from the end, because the list may begin with commands of earlier tests.
	const auto commands = InGameConsole::GetCommandHistory();
	ASSERT_GE(commands.size(), 2u);
	EXPECT_EQ(str(commands[commands.size() - 1]), "/say hi");
	EXPECT_EQ(str(commands[commands.size() - 2]), "/help");
	// Two "/help" in a row must leave one entry, so the third from the end may not be another
	// "/help". With fewer than three commands there is nothing to compare.
	EXPECT_TRUE(commands.size() < 3 || str(commands[commands.size() - 3]) != "/help") << "stored once";
	EXPECT_EQ(str(console.GetCurrentLine()), "");

	console.OnKeyPressed(key(KeySym::UP));
	EXPECT_EQ(str(console.GetCurrentLine()), "/say hi");
	// Recalling a command puts the cursor at its end: "/say hi" is 7 bytes long.
	EXPECT_EQ(console.GetTextCursor(), 7u);
	console.OnKeyPressed(key(KeySym::UP));
	EXPECT_EQ(str(console.GetCurrentLine()), "/help");
	console.OnKeyPressed(key(KeySym::DOWN));
	EXPECT_EQ(str(console.GetCurrentLine()), "/say hi");
	console.OnKeyPressed(key(KeySym::DOWN));
	EXPECT_EQ(str(console.GetCurrentLine()), "") << "past the newest the line is empty";
	EXPECT_EQ(console.GetTextCursor(), 0u);
}

TEST_F(InGameConsoleTest, EditingKeysWorkOnCharactersAndWords)
{
	const struct
	{
		std::string line;
		KeySym key;
		std::int32_t mod;
		// Counted in key presses, which move by whole characters and stop at the start of the
		// line. Four presses in "été", which has three characters, therefore end at 0.
		std::size_t leftPresses;
		std::string result;
		// Counted in bytes, not characters. "café" is 5 bytes, and Backspace takes both bytes of
		// its last letter, leaving the cursor at 3.
		std::size_t cursor;
	} cases[] = {
		{"one two three", KeySym::BACKSPACE, Vorn::KeyMod::LCTRL, 0, "one two", 7},
		{"single", KeySym::BACKSPACE, Vorn::KeyMod::RCTRL, 0, "", 0},
		{"caf\xC3\xA9", KeySym::BACKSPACE, 0, 0, "caf", 3},
		{"one two three", KeySym::DELETE, Vorn::KeyMod::LCTRL, 9, "one three", 4},
		{"one two", KeySym::DELETE, Vorn::KeyMod::LCTRL, 3, "one ", 4},
		{"\xC3\xA9t\xC3\xA9", KeySym::DELETE, 0, 4, "t\xC3\xA9", 0},
		{"one two", KeySym::K, Vorn::KeyMod::LCTRL, 2, "", 0},
		{"one two", KeySym::K, Vorn::KeyMod::LCTRL | Vorn::KeyMod::LSHIFT, 0, "one two", 7},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		// A new console for each case, because the input line belongs to the console and would
		// otherwise carry over.
		InGameConsole console(nullptr);
		console.Open();
		type(console, c.line);
		for (std::size_t i = 0; i < c.leftPresses; i++) {
			console.OnKeyPressed(key(KeySym::LEFT));
		}
		// With Ctrl, Backspace takes the word before the cursor and the space in front of it, and
		// Delete takes the word after it and the space behind it: nine steps left of 13 is 4, and
		// "two " goes. Ctrl+K empties the line from wherever the cursor is, but does nothing with
		// Shift held.
		console.OnKeyPressed(key(c.key, c.mod));
		EXPECT_EQ(str(console.GetCurrentLine()), c.result);
		EXPECT_EQ(console.GetTextCursor(), c.cursor);
	}
}

TEST_F(InGameConsoleTest, PastingTakesTheFirstLineTrimmedAndOnlyWhenItFits)
{
	InGameConsole console(nullptr);
	// The text is cut at the line break and then trimmed on both sides, which also removes the
	// carriage return. "first line" remains, 10 bytes long.
	clipboard = "  \t first line \r\nsecond line";
	console.OnKeyPressed(key(KeySym::V, Vorn::KeyMod::LCTRL));
	EXPECT_EQ(str(console.GetCurrentLine()), "first line");
	EXPECT_EQ(console.GetTextCursor(), 10u);

	InGameConsole full(nullptr);
	type(full, std::string(125, 'x'));
	clipboard = "abc";
	full.OnKeyPressed(key(KeySym::V, Vorn::KeyMod::LCTRL));
	// A paste that does not fit is refused as a whole and not shortened: 125 + 3 = 128 is over the
	// limit of 127. Typed text follows the same limit, so "ab" just fits and "c" is dropped.
	EXPECT_EQ(full.GetCurrentLine().size(), 125u) << "3 bytes into 125 would pass 127";
	type(full, "ab");
	EXPECT_EQ(full.GetCurrentLine().size(), 127u);
	type(full, "c");
	EXPECT_EQ(full.GetCurrentLine().size(), 127u);
}

TEST_F(InGameConsoleTest, ClearIsStoredAndEmptiesTheHistoryWithoutAskingTheLevel)
{
	MultiplayerTesting::NullRootController root;
	std::shared_ptr<HookLevel> level = Zelk2::IScreenHandler::Create<HookLevel>(&root, nullptr);
	// The console gets a plain pointer to the level. Being declared earlier, the level is
	// destroyed after the console.
	InGameConsole console(level.get());
	InGameConsole::AppendMessage("before");
	enter(console, "/clear");
	EXPECT_EQ(InGameConsole::GetHistorySize(), 0u);
	// "/clear" is run by the console itself before the level's hook is asked, yet it is stored
	// with the typed commands like other lines.
	EXPECT_TRUE(level->asked.empty());
	ASSERT_FALSE(InGameConsole::GetCommandHistory().empty());
	EXPECT_EQ(str(InGameConsole::GetCommandHistory()[InGameConsole::GetCommandHistory().size() - 1]), "/clear");

	// Lines the multiplayer level handles are its own; the others are echoed and answered.
	Testing::LogCapture log;
	// The hook accepts this line, so the console adds neither an echo nor an answer and the
	// history stays empty.
	enter(console, "/kick Someone");
	EXPECT_EQ(InGameConsole::GetHistorySize(), 0u);
	enter(console, "/nonsense\x1B[2J");
	EXPECT_EQ(level->asked, (std::vector<std::string>{"/kick Someone", "/nonsense\x1B[2J"}));
	EXPECT_EQ(historyTexts(), (std::vector<std::string>{"/nonsense\x1B[2J", "Unknown command"}));
	EXPECT_EQ(InGameConsole::GetHistory()[0].Level, MessageLevel::Echo);
	EXPECT_EQ(InGameConsole::GetHistory()[1].Level, MessageLevel::Error);
	// The history keeps the raw escape byte, while the log copy spells it out as backslash, x, 1B.
	// Typed lines are marked ">" in the log and answers "<", followed by a vertical bar written
	// here as its UTF-8 bytes.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "> \xE2\x94\x82 /nonsense\\x1B[2J"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "< \xE2\x94\x82 Unknown command"));
	EXPECT_EQ(str(console.GetCurrentLine()), "");
}

TEST_F(InGameConsoleTest, TheLogCopiesCarryTheLevelsMarkAndNoTagsOrLineBreaks)
{
	Testing::LogCapture log;
	// The line break is written as \x0A in the log, so text after it cannot pass for a log line of
	// its own.
	InGameConsole::WriteLine(MessageLevel::Chat, "\f[c:#d0705d]Peer\f[/c]: hi\n[12:00] forged");
	InGameConsole::WriteLine(MessageLevel::Warning, "careful");
	InGameConsole::WriteLine(MessageLevel::Debug, "not logged");
	InGameConsole::AppendMessage("not logged either");
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "< \xE2\x94\x82 Peer: hi\\x0A[12:00] forged"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "< \xE2\x94\x82 careful"));
	// This matches part of a message, so it covers both the Debug line and the one added with
	// AppendMessage.
	EXPECT_FALSE(log.contains("not logged"));
}

TEST_F(InGameConsoleTest, WritingWhileScrolledUpReturnsToTheNewestLine)
{
	InGameConsole console(nullptr);
	console.OnKeyPressed(key(KeySym::PAGEUP));
	EXPECT_EQ(console.GetScrollPosition(), 0) << "nothing to scroll";
	for (int i = 0; i < 10; i++) {
		InGameConsole::AppendMessage("line");
	}
	console.OnKeyPressed(key(KeySym::PAGEUP));
	console.OnKeyPressed(key(KeySym::UP, Vorn::KeyMod::LCTRL));
	// Page Up moves by 3 lines and Ctrl+Up by 1, which makes 4. Page Down takes 3 off again and
	// leaves 1.
	EXPECT_EQ(console.GetScrollPosition(), 4);
	console.OnKeyPressed(key(KeySym::PAGEDOWN));
	EXPECT_EQ(console.GetScrollPosition(), 1);
	// Scrolls away from the newest line once more, so that the return to 0 below can only come
	// from WriteLine.
	console.OnKeyPressed(key(KeySym::PAGEUP));
	InGameConsole::WriteLine(MessageLevel::Reply, "answer");
	EXPECT_EQ(console.GetScrollPosition(), 0);
}

TEST_F(InGameConsoleTest, TabClosesTheConsoleOnlyWhenItIsBoundToTheConsoleAction)
{
	// The key mappings are shared by the whole process, so the test starts from the defaults, in
	// which Tab does not close the console.
	Zelk2::UI::ControlScheme::Reset();
	InGameConsole console(nullptr);
	console.Open();
	type(console, "kept");
	console.OnKeyPressed(key(KeySym::TAB));
	EXPECT_TRUE(console.IsVisible());

	Zelk2::UI::ControlScheme::GetMappings(2, Zelk2::PlayerAction::Console).push_back(Zelk2::UI::MappingTarget{std::uint32_t(KeySym::TAB)});
	console.OnKeyPressed(key(KeySym::TAB));
	EXPECT_FALSE(console.IsVisible());
	// Closing hides the console but leaves the unfinished input line as it was.
	EXPECT_EQ(str(console.GetCurrentLine()), "kept");
	// Takes the added Tab mapping away for later tests. The checks above are EXPECT and not
	// ASSERT, so this is reached even if one of them fails.
	Zelk2::UI::ControlScheme::Reset();
}
