/*
 * Checks stepping through UTF-8 text one code point at a time, forwards and backwards, and cutting
 * it at a byte limit. The steppers are run over tables of byte strings, over a text shortened by
 * its size argument and over whole texts in loops. Both return a code point with a new position,
 * and malformed input is expected to give InvalidCodePoint and a move of one byte, which is what
 * lets the loops end on arbitrary bytes.
 */
#include <Shared/Base/Utf8.h>

#include <gtest/gtest.h>

#include <string>

using Haxel::Utf8::InvalidCodePoint;

namespace
{
	// Shared by both tables: `next` is the position after the code point for NextChar and the
	// position where it starts for PrevChar.
	struct StepCase
	{
		const char* name;
		std::string bytes;
		std::size_t position;
		char32_t codePoint;
		std::size_t next;
	};
}

TEST(Utf8Test, NextChar)
{
	// The zero byte needs the counted std::string constructor, since a literal would end at it and
	// give an empty string. In the bad continuation row the result is 1, not 2, so the '(' is left
	// to be read as a character of its own.
	const StepCase cases[] = {
		{"ASCII", "a", 0, U'a', 1},
		{"zero byte", std::string(1, '\0'), 0, 0, 1},
		{"two bytes", "\xC3\xA9", 0, 0xE9, 2},
		{"three bytes", "\xE2\x80\xA1", 0, 0x2021, 3},
		{"four bytes", "\xF0\x9F\x98\x80", 0, 0x1F600, 4},
		{"in the middle", "a\xC3\xA9z", 1, 0xE9, 3},
		{"truncated two", "\xC3", 0, InvalidCodePoint, 1},
		{"truncated three", "\xE2\x80", 0, InvalidCodePoint, 1},
		{"truncated four", "\xF0\x9F\x98", 0, InvalidCodePoint, 1},
		{"lone continuation", "\x80", 0, InvalidCodePoint, 1},
		{"F8 lead", "\xF8\x80\x80\x80\x80", 0, InvalidCodePoint, 1},
		{"FF lead", "\xFF", 0, InvalidCodePoint, 1},
		{"bad continuation", "\xC3(", 0, InvalidCodePoint, 1},
		{"bad third byte", "\xE2\x80(", 0, InvalidCodePoint, 1},
		// Not rejected: overlong forms, surrogates and values above 0x10FFFF.
		{"overlong", "\xC0\x80", 0, 0, 2},
		{"surrogate", "\xED\xA0\x80", 0, 0xD800, 3},
		{"above the range", "\xF4\x90\x80\x80", 0, 0x110000, 4},
	};
	for (const StepCase& c : cases) {
		SCOPED_TRACE(c.name);
		const auto [codePoint, next] = Haxel::Utf8::NextChar(c.bytes.data(), c.bytes.size(), c.position);
		EXPECT_EQ(codePoint, c.codePoint);
		EXPECT_EQ(next, c.next);
	}
}

TEST(Utf8Test, NextCharNeverReadsPastTheSize)
{
	// The size cuts a valid sequence short: the bytes after it must not be used.
	const char bytes[] = "\xE2\x80\xA1";
	// With size 1 or 2 the missing bytes are still there in memory, so a read past the size would
	// decode 0x2021 instead of failing.
	for (std::size_t size = 1; size < 3; size++) {
		const auto result = Haxel::Utf8::NextChar(bytes, size, 0);
		EXPECT_EQ(result.first, InvalidCodePoint);
		EXPECT_EQ(result.second, 1u);
	}
}

TEST(Utf8Test, PrevChar)
{
	// `position` is the exclusive end of the character looked for. In C3 A9 A9 from position 3 the
	// lead byte accounts for one continuation byte, not two, so the last byte alone is stepped
	// over and the start is 2.
	const StepCase cases[] = {
		{"ASCII", "ab", 2, U'b', 1},
		{"first byte", "a", 1, U'a', 0},
		{"two bytes", "a\xC3\xA9", 3, 0xE9, 1},
		{"three bytes", "\xE2\x80\xA1", 3, 0x2021, 0},
		{"four bytes", "x\xF0\x9F\x98\x80", 5, 0x1F600, 1},
		{"stray continuation", "a\x80", 2, InvalidCodePoint, 1},
		{"truncated sequence before", "\xE2\x80", 2, InvalidCodePoint, 1},
		{"too many continuations", "\xC3\xA9\xA9", 3, InvalidCodePoint, 2},
		{"only continuations", "\x80\x80\x80\x80\x80", 5, InvalidCodePoint, 4},
		{"lone continuation at 1", "\x80", 1, InvalidCodePoint, 0},
	};
	for (const StepCase& c : cases) {
		SCOPED_TRACE(c.name);
		const auto [codePoint, start] = Haxel::Utf8::PrevChar(c.bytes.data(), c.bytes.size(), c.position);
		EXPECT_EQ(codePoint, c.codePoint);
		EXPECT_EQ(start, c.next);
	}
}

TEST(Utf8Test, SteppingBothWaysVisitsTheSameCodePoints)
{
	const std::string text = "a\xC3\xA9\xE2\x80\xA1\xF0\x9F\x98\x80z";
	const std::u32string expected = U"a\u00E9\u2021\U0001F600z";
	std::u32string forward, backward;
	for (std::size_t p = 0; p < text.size();) {
		const auto step = Haxel::Utf8::NextChar(text.data(), text.size(), p);
		forward.push_back(step.first);
		p = step.second;
	}
	// PrevChar delivers the last code point first, so inserting at the front restores the text
	// order.
	for (std::size_t p = text.size(); p > 0;) {
		const auto step = Haxel::Utf8::PrevChar(text.data(), text.size(), p);
		backward.insert(backward.begin(), step.first);
		p = step.second;
	}
	EXPECT_EQ(forward, expected);
	EXPECT_EQ(backward, expected);

	// Hostile bytes: both loops still end, one step per byte at most.
	const std::string garbage = "\x80\xFF\xC3\xE2\x80\xF0\xBF";
	std::size_t steps = 0;
	// No sequence in these seven bytes is complete. A step that left p unchanged would hang here
	// rather than fail an expectation.
	for (std::size_t p = 0; p < garbage.size(); steps++) {
		p = Haxel::Utf8::NextChar(garbage.data(), garbage.size(), p).second;
	}
	EXPECT_LE(steps, garbage.size());
	steps = 0;
	for (std::size_t p = garbage.size(); p > 0; steps++) {
		p = Haxel::Utf8::PrevChar(garbage.data(), garbage.size(), p).second;
	}
	EXPECT_LE(steps, garbage.size());
}

TEST(Utf8Test, CutPositionNeverSplitsACharacter)
{
	// "a", then the three bytes of U+2026 and the four of U+1F525.
	const std::string text = "a\xE2\x80\xA6\xF0\x9F\x94\xA5";
	// Pairs of byte limit and expected cut. Characters start at 0, 1 and 4 and the text ends at 8:
	// a limit of 3 falls inside U+2026 and drops back to 1, 7 drops back to 4, and 100 is held to
	// the text's size.
	const std::pair<std::size_t, std::size_t> cases[] = {
		{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 4}, {7, 4}, {8, 8}, {100, 8},
	};
	for (const auto& [maxBytes, cut] : cases) {
		EXPECT_EQ(Haxel::Utf8::CutPosition(text.data(), text.size(), maxBytes), cut) << maxBytes;
	}
	// A text of continuation bytes alone is cut to nothing rather than split.
	EXPECT_EQ(Haxel::Utf8::CutPosition("\x80\x80\x80", 3, 2), 0u);
}
