// What the in-game console keeps and how a text loses its inline formatting.

#include <Zelk2/UI/InGameConsole.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using Testing::str;

TEST(InGameConsoleTest, FormattingTagsAreRemovedAndEverythingElseKept)
{
	const struct
	{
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
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(str(Zelk2::UI::StripFormatting(Testing::view(c.text))), c.stripped);
	}
}

TEST(InGameConsoleTest, TheHistoryGrowsUntilItIsCleared)
{
	Zelk2::UI::InGameConsole::ClearHistory();
	Zelk2::UI::InGameConsole::WriteLine("one");
	Zelk2::UI::InGameConsole::WriteLine("two");
	EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistorySize(), 2u);
	Zelk2::UI::InGameConsole::ClearHistory();
	EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistorySize(), 0u);
}
