// The rich text's tags taken out of a text, everything else kept.

#include <Zelk2/UI/TextFormatting.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using Testing::str;

TEST(StripFormattingTest, FormattingTagsAreRemovedAndEverythingElseKept)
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
