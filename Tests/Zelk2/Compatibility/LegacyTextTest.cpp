/*
 * Checks that ConvertLegacyText drops formatting codes, turns code page bytes into UTF-8 and stops
 * once its output has grown past 1007 bytes.
 */
#include <Support/TestSupport.h>

#include <Zelk2/Compatibility/LegacyText.h>

#include <gtest/gtest.h>

#include <string>

using Testing::str;
using Testing::view;
using Zelk2::Compatibility::ConvertLegacyText;

TEST(LegacyTextTest, DropsFormattingAndConvertsTheCodePage)
{
	struct Case
	{
		const char* name;
		std::string legacy;
		std::string expected;
	};
	// A hex escape swallows every hex digit after it, so a literal such as "\xA7" "3X" has to be
	// split in two.
	const Case cases[] = {
		{"empty", "", ""},
		{"colour run", "#Big~ ~Level", "Big Level"},
		{"tildes outside a run", "~Level~", "~Level~"},
		{"line break", "A@B", "A B"},
		{"width code", "\xA7" "3X", "X"},
		{"width end", "\xA7/Y", "Y"},
		{"section sign", "\xA7" "A", "\xC2\xA7" "A"},
		{"section sign last", "A\xA7", "A\xC2\xA7"},
		{"colour separators", "R|e|d", "Red"},
		{"two-byte character", "\xE8", "\xC4\x8D"},
		{"three-byte character", "\x80", "\xE2\x82\xAC"},
		{"undefined bytes", "a\x81\x83\x88\x90\x98z", "az"},
		{"run after its end", "#a~~b~", "ab~"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(c.expected, str(ConvertLegacyText(view(c.legacy)))) << c.name;
	}
}

TEST(LegacyTextTest, StopsAfterMoreThan1007Bytes)
{
	EXPECT_EQ(1008u, ConvertLegacyText(view(std::string(2000, 'a'))).size());
	// Three-byte characters: the step that passes 1007 still completes.
	EXPECT_EQ(1008u, ConvertLegacyText(view(std::string(2000, '\x80'))).size());
	// 1007 bytes do not yet pass the limit, so one more three-byte character is still converted:
	// 1007 + 3 = 1010.
	EXPECT_EQ(1010u, ConvertLegacyText(view(std::string(1007, 'a') + std::string(10, '\x80'))).size());
}
