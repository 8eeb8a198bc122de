// The edit state of a menu text field: the cursor moves and deletes by whole UTF-8 characters.

#include <Zelk2/UI/Menu/Core/MenuTextInput.h>

#include <gtest/gtest.h>

#include <string>

using Vorn::KeySym;
using Zelk2::UI::Menu::MenuTextInput;

namespace
{
	// The string is built from pointer and length, so the comparison covers exactly the bytes the
	// field counts as its text.
	std::string textOf(const MenuTextInput& input)
	{
		return std::string(input.Text.data(), input.Text.size());
	}
}

TEST(MenuTextInputTest, SetTextPutsTheCursorAtTheEndAndRestartsTheCaret)
{
	MenuTextInput input;
	input.CaretTime = 37.0f;
	// "Zelk" takes 4 bytes and "²" takes 2. The cursor is a byte offset, so it ends at 6 although
	// only five characters are shown.
	input.SetText("Zelk\xc2\xb2");
	EXPECT_EQ(input.Cursor, 6u);
	EXPECT_EQ(input.CaretTime, 0.0f);
	EXPECT_TRUE(input.IsActive);
	input.Update(2.5f);
	EXPECT_EQ(input.CaretTime, 2.5f);
	input.Deactivate();
	EXPECT_FALSE(input.IsActive);
}

TEST(MenuTextInputTest, EditingKeysWorkOnWholeCharacters)
{
	MenuTextInput input;
	// "a", "é" (2 bytes), "€" (3 bytes), "b".
	input.SetText("a\xc3\xa9\xe2\x82\xac" "b");
	const struct
	{
		KeySym key;
		std::string text;
		// A byte offset after the key. The text is 1 + 2 + 3 + 1 = 7 bytes long: the first LEFT
		// passes "b" to 6, the second passes "€" to 3, and BACKSPACE then takes both bytes of "é"
		// and leaves 1.
		std::uint32_t cursor;
	} steps[] = {
		{KeySym::LEFT, "a\xc3\xa9\xe2\x82\xac" "b", 6},
		{KeySym::LEFT, "a\xc3\xa9\xe2\x82\xac" "b", 3},
		{KeySym::BACKSPACE, "a\xe2\x82\xac" "b", 1},
		{KeySym::DELETE, "ab", 1},
		{KeySym::HOME, "ab", 0},
		{KeySym::BACKSPACE, "ab", 0},
		{KeySym::RIGHT, "ab", 1},
		{KeySym::END, "ab", 2},
		{KeySym::DELETE, "ab", 2},
		{KeySym::RIGHT, "ab", 2},
	};
	for (const auto& step : steps) {
		SCOPED_TRACE(std::int32_t(step.key));
		// Set anew before each key, so that the zero checked below shows that even a key without
		// effect, such as BACKSPACE at 0, restarts the caret.
		input.CaretTime = 9.0f;
		EXPECT_TRUE(input.HandleKey(step.key));
		EXPECT_EQ(textOf(input), step.text);
		EXPECT_EQ(input.Cursor, step.cursor);
		EXPECT_EQ(input.CaretTime, 0.0f);
	}
	EXPECT_FALSE(input.HandleKey(KeySym::A)) << "not an editing key";
	EXPECT_EQ(textOf(input), "ab");
}

TEST(MenuTextInputTest, InsertedTextStaysWithinTheLongestLength)
{
	MenuTextInput input;
	input.MaxLength = 5;
	input.SetText("ad");
	input.HandleKey(KeySym::LEFT);
	EXPECT_TRUE(input.InsertText("bc"));
	EXPECT_EQ(textOf(input), "abcd");
	EXPECT_EQ(input.Cursor, 3u);
	// "abcd" has 4 bytes and "é" needs 2 more, above the limit of 5. The insertion is refused as a
	// whole, and the one-byte "e" after it still fits.
	EXPECT_FALSE(input.InsertText("\xc3\xa9")) << "6 bytes would be too long";
	EXPECT_TRUE(input.InsertText("e"));
	EXPECT_EQ(textOf(input), "abced");
	// A malformed byte is stepped over as one character.
	input.SetText("x\xff");
	input.HandleKey(KeySym::BACKSPACE);
	EXPECT_EQ(textOf(input), "x");
}
