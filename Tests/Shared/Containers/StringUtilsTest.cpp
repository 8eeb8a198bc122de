/*
 * Checks string replacement, case conversion and case-blind comparison, mostly by running tables
 * of inputs through `StringUtils` and comparing the resulting text by length and content. The
 * replacement tests also look at how the result is stored and what was logged, so a change of
 * buffer handling can fail them even when the text is right.
 */
#include <Support/TestSupport.h>

#include <Shared/Containers/StringUtils.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace Haxel::Containers;
using namespace Haxel::Containers::Literals;

namespace
{
	// Borrows the string's memory, so the `String` must outlive the view. A temporary passed
	// inside an `EXPECT_EQ` lives long enough for the comparison.
	std::string_view text(const String& s)
	{
		return std::string_view(s.data(), s.size());
	}
}

TEST(StringUtilsTest, ReplaceAll)
{
	struct Case
	{
		StringView text;
		StringView search;
		StringView replacement;
		const char* expected;
	};
	const Case cases[] = {
		{"aaa", "aa", "b", "ba"},
		{"a.b", ".", "/", "a/b"},
		{"a.b.c.", ".", "", "abc"},
		{"abc", "x", "y", "abc"},
		{"", "x", "y", ""},
		{StringView(), "x", "y", ""},
		// Replacement text is never rescanned.
		{"a", "a", "aa", "aa"},
		{"abab", "ab", "abab", "abababab"},
		{"path\\to\\file", "\\", "/", "path/to/file"},
		{"xyz", "xyz", "longer replacement than twenty-two", "longer replacement than twenty-two"},
	};
	Testing::LogCapture capture;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.expected);
		String result = StringUtils::replaceAll(c.text, c.search, c.replacement);
		EXPECT_EQ(text(result), c.expected);
		// The terminator lies outside `size()`, so the text comparison above cannot notice if it
		// is absent.
		EXPECT_EQ(result.data()[result.size()], '\0');
		// The gathered buffer is taken over, so the result is large whatever its length.
		EXPECT_FALSE(result.isSmall());
		EXPECT_NE(result.deleter(), nullptr);
	}
	EXPECT_EQ(capture.records().size(), 0u);
}

TEST(StringUtilsTest, ReplaceAllWithEmptySearchFails)
{
	Testing::LogCapture capture;
	String result = StringUtils::replaceAll("abc", "", "x");
	EXPECT_TRUE(result.empty());
	EXPECT_TRUE(result.isSmall());
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "Empty search string would cause an infinite loop"));
}

TEST(StringUtilsTest, CaseConversionIsAsciiOnly)
{
	EXPECT_EQ(text(StringUtils::lowercase("Hello, World 123")), "hello, world 123");
	EXPECT_EQ(text(StringUtils::uppercase("Hello, World 123")), "HELLO, WORLD 123");
	EXPECT_EQ(text(StringUtils::lowercase("\xC3\x84 \xC3\xA4")), "\xC3\x84 \xC3\xA4");
	EXPECT_EQ(text(StringUtils::uppercase("\xC3\x84 \xC3\xA4")), "\xC3\x84 \xC3\xA4");
	// These four characters sit directly outside A-Z and a-z, so a range check that is off by one
	// would change them.
	EXPECT_EQ(text(StringUtils::lowercase("@[`{AZ")), "@[`{az");
	EXPECT_TRUE(StringUtils::lowercase(StringView()).empty());

	const String large = StringUtils::lowercase("A TEXT LONGER THAN TWENTY-TWO CHARACTERS");
	EXPECT_EQ(text(large), "a text longer than twenty-two characters");

	String inPlace("MiXeD");
	StringUtils::lowercaseInPlace(inPlace);
	EXPECT_EQ(text(inPlace), "mixed");
	StringUtils::uppercaseInPlace(inPlace);
	EXPECT_EQ(text(inPlace), "MIXED");
	StringUtils::lowercaseInPlace(MutableStringView());
}

TEST(StringUtilsTest, EqualsIgnoreCase)
{
	struct Case
	{
		StringView a;
		StringView b;
		bool equal;
	};
	// The unequal one-character pairs differ only in bit 0x20, for example '@' 0x40 and '`' 0x60.
	// Ignoring that bit without first checking for a letter would call them equal.
	const Case cases[] = {
		{"Content-Type", "content-type", true},
		{"", "", true},
		{StringView(), "", true},
		{"abc", "abcd", false},
		{"abc", "ab", false},
		{"@", "`", false},
		{"[", "{", false},
		{"0", "\x10", false},
		{"\xC0", "\xE0", false},
		{"\xC3\x84", "\xC3\xA4", false},
	};
	for (const Case& c : cases) {
		// Only `a` may be null here, because appending a null pointer to a `std::string` is
		// undefined.
		SCOPED_TRACE(std::string(c.a.data() ? c.a.data() : "(null)") + " / " + c.b.data());
		EXPECT_EQ(StringUtils::equalsIgnoreCase(c.a, c.b), c.equal);
		// Swapping the arguments also puts the null view on the right-hand side.
		EXPECT_EQ(StringUtils::equalsIgnoreCase(c.b, c.a), c.equal);
	}
}

TEST(StringUtilsTest, ReplaceCharacterInPlace)
{
	std::string path;
	while (path.size() < 100) {
		path += "dir\\";
	}
	path.resize(100);
	String s(path.data(), path.size());
	StringUtils::replaceAllInPlace(s, '\\', '/');
	std::string expected = path;
	for (char& c : expected) {
		c = (c == '\\' ? '/' : c);
	}
	EXPECT_EQ(text(s), expected);

	// Replacing a character with itself must end and leave the text as it was.
	StringUtils::replaceAllInPlace(s, '/', '/');
	EXPECT_EQ(text(s), expected);
}
