/*
 * Pins the engine's key code table against a second, hand-written copy of it. Each row of KeyRows
 * is compared with what the lookup by engine code returns, and is then sent through the two
 * conversions, from SDL keycode to engine code and from engine code to SDL scancode. A row's
 * position in KeyRows is its expected numeric code, so the order of the rows is part of the test.
 * The second test covers codes outside the table and keys that have no display text.
 */
#include <Vorn/Input/KeySymTable.h>

#include <SDL2/SDL_keyboard.h>

#include <gtest/gtest.h>

#include <string>

using Vorn::KeySym;

namespace
{
	// One expected table entry. Adding a key code means adding a row at the index equal to its
	// number; a row put in the middle shifts all later rows and makes their number check fail.
	struct KeyRow
	{
		KeySym sym;
		// Has to be unique among the rows, because the test also looks the engine code up from it.
		SDL_Keycode sdlKeycode;
		// May repeat: PLUS and EQUALS are different codes but share SDL_SCANCODE_EQUALS, as both
		// characters sit on one US key.
		SDL_Scancode sdlScancode;
		// An empty string means that the key has no text to show, as for RGUI; it does not mean
		// that the code is unknown.
		const char* displayName;
	};

	// Every engine key code in numeric order, with the SDL key it stands for, the key held for it on
	// a US keyboard and its display text.
	const KeyRow KeyRows[] = {
		{KeySym::BACKSPACE, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, "Backspace"},
		{KeySym::TAB, SDLK_TAB, SDL_SCANCODE_TAB, "Tab"},
		{KeySym::RETURN, SDLK_RETURN, SDL_SCANCODE_RETURN, "Enter"},
		{KeySym::ESCAPE, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, "Escape"},
		{KeySym::SPACE, SDLK_SPACE, SDL_SCANCODE_SPACE, "Space"},
		{KeySym::QUOTE, SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, "'"},
		{KeySym::PLUS, SDLK_PLUS, SDL_SCANCODE_EQUALS, "+"},
		{KeySym::COMMA, SDLK_COMMA, SDL_SCANCODE_COMMA, ","},
		{KeySym::MINUS, SDLK_MINUS, SDL_SCANCODE_MINUS, "-"},
		{KeySym::PERIOD, SDLK_PERIOD, SDL_SCANCODE_PERIOD, "."},
		{KeySym::SLASH, SDLK_SLASH, SDL_SCANCODE_SLASH, "/"},
		{KeySym::N0, SDLK_0, SDL_SCANCODE_0, "0"},
		{KeySym::N1, SDLK_1, SDL_SCANCODE_1, "1"},
		{KeySym::N2, SDLK_2, SDL_SCANCODE_2, "2"},
		{KeySym::N3, SDLK_3, SDL_SCANCODE_3, "3"},
		{KeySym::N4, SDLK_4, SDL_SCANCODE_4, "4"},
		{KeySym::N5, SDLK_5, SDL_SCANCODE_5, "5"},
		{KeySym::N6, SDLK_6, SDL_SCANCODE_6, "6"},
		{KeySym::N7, SDLK_7, SDL_SCANCODE_7, "7"},
		{KeySym::N8, SDLK_8, SDL_SCANCODE_8, "8"},
		{KeySym::N9, SDLK_9, SDL_SCANCODE_9, "9"},
		{KeySym::SEMICOLON, SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, ";"},
		{KeySym::LEFTBRACKET, SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, "["},
		{KeySym::BACKSLASH, SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, "\\"},
		{KeySym::RIGHTBRACKET, SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, "]"},
		{KeySym::BACKQUOTE, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, "`"},
		{KeySym::A, SDLK_a, SDL_SCANCODE_A, "A"},
		{KeySym::B, SDLK_b, SDL_SCANCODE_B, "B"},
		{KeySym::C, SDLK_c, SDL_SCANCODE_C, "C"},
		{KeySym::D, SDLK_d, SDL_SCANCODE_D, "D"},
		{KeySym::E, SDLK_e, SDL_SCANCODE_E, "E"},
		{KeySym::F, SDLK_f, SDL_SCANCODE_F, "F"},
		{KeySym::G, SDLK_g, SDL_SCANCODE_G, "G"},
		{KeySym::H, SDLK_h, SDL_SCANCODE_H, "H"},
		{KeySym::I, SDLK_i, SDL_SCANCODE_I, "I"},
		{KeySym::J, SDLK_j, SDL_SCANCODE_J, "J"},
		{KeySym::K, SDLK_k, SDL_SCANCODE_K, "K"},
		{KeySym::L, SDLK_l, SDL_SCANCODE_L, "L"},
		{KeySym::M, SDLK_m, SDL_SCANCODE_M, "M"},
		{KeySym::N, SDLK_n, SDL_SCANCODE_N, "N"},
		{KeySym::O, SDLK_o, SDL_SCANCODE_O, "O"},
		{KeySym::P, SDLK_p, SDL_SCANCODE_P, "P"},
		{KeySym::Q, SDLK_q, SDL_SCANCODE_Q, "Q"},
		{KeySym::R, SDLK_r, SDL_SCANCODE_R, "R"},
		{KeySym::S, SDLK_s, SDL_SCANCODE_S, "S"},
		{KeySym::T, SDLK_t, SDL_SCANCODE_T, "T"},
		{KeySym::U, SDLK_u, SDL_SCANCODE_U, "U"},
		{KeySym::V, SDLK_v, SDL_SCANCODE_V, "V"},
		{KeySym::W, SDLK_w, SDL_SCANCODE_W, "W"},
		{KeySym::X, SDLK_x, SDL_SCANCODE_X, "X"},
		{KeySym::Y, SDLK_y, SDL_SCANCODE_Y, "Y"},
		{KeySym::Z, SDLK_z, SDL_SCANCODE_Z, "Z"},
		{KeySym::DELETE, SDLK_DELETE, SDL_SCANCODE_DELETE, "Del"},
		{KeySym::KP_0, SDLK_KP_0, SDL_SCANCODE_KP_0, "Keypad 0"},
		{KeySym::KP_1, SDLK_KP_1, SDL_SCANCODE_KP_1, "Keypad 1"},
		{KeySym::KP_2, SDLK_KP_2, SDL_SCANCODE_KP_2, "Keypad 2"},
		{KeySym::KP_3, SDLK_KP_3, SDL_SCANCODE_KP_3, "Keypad 3"},
		{KeySym::KP_4, SDLK_KP_4, SDL_SCANCODE_KP_4, "Keypad 4"},
		{KeySym::KP_5, SDLK_KP_5, SDL_SCANCODE_KP_5, "Keypad 5"},
		{KeySym::KP_6, SDLK_KP_6, SDL_SCANCODE_KP_6, "Keypad 6"},
		{KeySym::KP_7, SDLK_KP_7, SDL_SCANCODE_KP_7, "Keypad 7"},
		{KeySym::KP_8, SDLK_KP_8, SDL_SCANCODE_KP_8, "Keypad 8"},
		{KeySym::KP_9, SDLK_KP_9, SDL_SCANCODE_KP_9, "Keypad 9"},
		{KeySym::KP_PERIOD, SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, "Keypad ."},
		{KeySym::KP_DIVIDE, SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, "Keypad /"},
		{KeySym::KP_MULTIPLY, SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, "Keypad *"},
		{KeySym::KP_MINUS, SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, "Keypad -"},
		{KeySym::KP_PLUS, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, "Keypad +"},
		{KeySym::KP_ENTER, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, "Keypad Enter"},
		{KeySym::KP_EQUALS, SDLK_KP_EQUALS, SDL_SCANCODE_KP_EQUALS, "Keypad ="},
		{KeySym::UP, SDLK_UP, SDL_SCANCODE_UP, "Up"},
		{KeySym::DOWN, SDLK_DOWN, SDL_SCANCODE_DOWN, "Down"},
		{KeySym::RIGHT, SDLK_RIGHT, SDL_SCANCODE_RIGHT, "Right"},
		{KeySym::LEFT, SDLK_LEFT, SDL_SCANCODE_LEFT, "Left"},
		{KeySym::INSERT, SDLK_INSERT, SDL_SCANCODE_INSERT, "Ins"},
		{KeySym::HOME, SDLK_HOME, SDL_SCANCODE_HOME, "Home"},
		{KeySym::END, SDLK_END, SDL_SCANCODE_END, "End"},
		{KeySym::PAGEUP, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, "PgUp"},
		{KeySym::PAGEDOWN, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, "PgDn"},
		{KeySym::F1, SDLK_F1, SDL_SCANCODE_F1, "F1"},
		{KeySym::F2, SDLK_F2, SDL_SCANCODE_F2, "F2"},
		{KeySym::F3, SDLK_F3, SDL_SCANCODE_F3, "F3"},
		{KeySym::F4, SDLK_F4, SDL_SCANCODE_F4, "F4"},
		{KeySym::F5, SDLK_F5, SDL_SCANCODE_F5, "F5"},
		{KeySym::F6, SDLK_F6, SDL_SCANCODE_F6, "F6"},
		{KeySym::F7, SDLK_F7, SDL_SCANCODE_F7, "F7"},
		{KeySym::F8, SDLK_F8, SDL_SCANCODE_F8, "F8"},
		{KeySym::F9, SDLK_F9, SDL_SCANCODE_F9, "F9"},
		{KeySym::F10, SDLK_F10, SDL_SCANCODE_F10, "F10"},
		{KeySym::F11, SDLK_F11, SDL_SCANCODE_F11, "F11"},
		{KeySym::F12, SDLK_F12, SDL_SCANCODE_F12, "F12"},
		{KeySym::F13, SDLK_F13, SDL_SCANCODE_F13, "F13"},
		{KeySym::F14, SDLK_F14, SDL_SCANCODE_F14, "F14"},
		{KeySym::F15, SDLK_F15, SDL_SCANCODE_F15, "F15"},
		{KeySym::NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, "Num Lock"},
		{KeySym::CAPSLOCK, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, "Caps Lock"},
		{KeySym::SCROLLLOCK, SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, "Scroll Lock"},
		{KeySym::RSHIFT, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, "R. Shift"},
		{KeySym::LSHIFT, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, "Shift"},
		{KeySym::RCTRL, SDLK_RCTRL, SDL_SCANCODE_RCTRL, "R. Ctrl"},
		{KeySym::LCTRL, SDLK_LCTRL, SDL_SCANCODE_LCTRL, "Ctrl"},
		{KeySym::RALT, SDLK_RALT, SDL_SCANCODE_RALT, "R. Alt"},
		{KeySym::LALT, SDLK_LALT, SDL_SCANCODE_LALT, "Alt"},
		{KeySym::RGUI, SDLK_RGUI, SDL_SCANCODE_RGUI, ""},
		{KeySym::LGUI, SDLK_LGUI, SDL_SCANCODE_LGUI, ""},
		{KeySym::PRINTSCREEN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, ""},
		{KeySym::PAUSE, SDLK_PAUSE, SDL_SCANCODE_PAUSE, "Pause"},
		{KeySym::MENU, SDLK_MENU, SDL_SCANCODE_MENU, "Menu"},
		{KeySym::CLEAR, SDLK_CLEAR, SDL_SCANCODE_CLEAR, ""},
		{KeySym::EXCLAIM, SDLK_EXCLAIM, SDL_SCANCODE_1, ""},
		{KeySym::QUOTEDBL, SDLK_QUOTEDBL, SDL_SCANCODE_APOSTROPHE, ""},
		{KeySym::HASH, SDLK_HASH, SDL_SCANCODE_3, ""},
		{KeySym::DOLLAR, SDLK_DOLLAR, SDL_SCANCODE_4, ""},
		{KeySym::AMPERSAND, SDLK_AMPERSAND, SDL_SCANCODE_7, ""},
		{KeySym::LEFTPAREN, SDLK_LEFTPAREN, SDL_SCANCODE_9, ""},
		{KeySym::RIGHTPAREN, SDLK_RIGHTPAREN, SDL_SCANCODE_0, ""},
		{KeySym::ASTERISK, SDLK_ASTERISK, SDL_SCANCODE_8, ""},
		{KeySym::COLON, SDLK_COLON, SDL_SCANCODE_SEMICOLON, ""},
		{KeySym::LESS, SDLK_LESS, SDL_SCANCODE_COMMA, ""},
		{KeySym::EQUALS, SDLK_EQUALS, SDL_SCANCODE_EQUALS, ""},
		{KeySym::GREATER, SDLK_GREATER, SDL_SCANCODE_PERIOD, ""},
		{KeySym::QUESTION, SDLK_QUESTION, SDL_SCANCODE_SLASH, ""},
		{KeySym::AT, SDLK_AT, SDL_SCANCODE_2, ""},
		{KeySym::CARET, SDLK_CARET, SDL_SCANCODE_6, ""},
		{KeySym::UNDERSCORE, SDLK_UNDERSCORE, SDL_SCANCODE_MINUS, ""},
		{KeySym::MODE, SDLK_MODE, SDL_SCANCODE_MODE, ""},
		{KeySym::APPLICATION, SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, ""},
		{KeySym::HELP, SDLK_HELP, SDL_SCANCODE_HELP, ""},
		{KeySym::SYSREQ, SDLK_SYSREQ, SDL_SCANCODE_SYSREQ, ""},
		{KeySym::POWER, SDLK_POWER, SDL_SCANCODE_POWER, ""},
		{KeySym::UNDO, SDLK_UNDO, SDL_SCANCODE_UNDO, ""},
	};
}

TEST(KeySymTableTest, EveryCodeMatchesItsSdlKeyScancodeAndDisplayText)
{
	// Stops the test when the sizes differ. Without this, a code added to the engine but not to
	// KeyRows would go unnoticed, since the loop runs over KeyRows alone.
	ASSERT_EQ(std::size(KeyRows), std::size_t(Vorn::KeySymCount));
	for (std::size_t i = 0; i < std::size(KeyRows); i++) {
		const KeyRow& row = KeyRows[i];
		// Names the row in the failures below, since the same expectations run for all the rows.
		SCOPED_TRACE("key code " + std::to_string(i));
		// Control bindings are stored as these numbers.
		EXPECT_EQ(std::int32_t(row.sym), std::int32_t(i));
		const Vorn::KeySymInfo* info = Vorn::getKeySymInfo(row.sym);
		// Ends the test instead of reading through a null pointer in the lines that follow.
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(info->sdlKeycode, row.sdlKeycode);
		EXPECT_EQ(info->sdlScancode, std::int32_t(row.sdlScancode));
		// The string is built from pointer and length, so a view with a wrong length fails even if
		// its characters start correctly.
		EXPECT_EQ(std::string(info->displayName.data(), info->displayName.size()), row.displayName);
		// Both properties are required of the empty texts too, so an empty name cannot be a view
		// without a terminator.
		EXPECT_TRUE(info->displayName.isNullTerminated() && info->displayName.isGlobal());
		// The reverse direction has to lead back to the same row. For SDLK_EQUALS that is EQUALS
		// (119) and not PLUS (6), although the two have the same scancode.
		EXPECT_EQ(Vorn::keySymFromSdlKeycode(row.sdlKeycode), row.sym);
		EXPECT_EQ(Vorn::sdlScancodeFromKeySym(row.sym), std::int32_t(row.sdlScancode));
	}
}

TEST(KeySymTableTest, KeysWithoutCodeOrTextGiveUnknownAndEmptyViews)
{
	// The rows end at 130 (UNDO), so UNKNOWN does not follow the last code directly: the numbers
	// 131 to 227 belong to no key.
	EXPECT_EQ(std::int32_t(KeySym::UNKNOWN), 228);
	// SDL has a keycode for the percent sign, but no row carries it, so a valid SDL key can still
	// be unknown to the engine.
	EXPECT_EQ(Vorn::keySymFromSdlKeycode(SDLK_PERCENT), KeySym::UNKNOWN);
	EXPECT_EQ(Vorn::keySymFromSdlKeycode(SDLK_UNKNOWN), KeySym::UNKNOWN);
	// Spelled as plain numbers, so these two checks hold the stored values even if the enumerators
	// were renumbered: 69 is the row of KP_EQUALS and 125 the row of MODE.
	EXPECT_EQ(Vorn::keySymFromSdlKeycode(SDLK_KP_EQUALS), KeySym(69));
	EXPECT_EQ(Vorn::keySymFromSdlKeycode(SDLK_MODE), KeySym(125));

	// Three kinds of code without text: 103 (RGUI), 108 (CLEAR) and 130 (UNDO) are rows whose text
	// is empty, 228 is UNKNOWN, and 131, -1 and 100000 lie just past the table, below it and far
	// beyond it. The last ones must not index outside the table.
	for (std::int32_t code : {103, 108, 130, 228, 131, -1, 100000}) {
		SCOPED_TRACE(code);
		const Haxel::Containers::StringView name = Vorn::getKeySymDisplayName(KeySym(code));
		EXPECT_TRUE(name.empty());
		// An empty result must still be a terminated string and not a bare default view.
		EXPECT_TRUE(name.isNullTerminated());
	}
	// Two keys with similar texts stay apart: 2 is RETURN, 68 is KP_ENTER.
	EXPECT_EQ(Vorn::getKeySymDisplayName(KeySym(2)), "Enter");
	EXPECT_EQ(Vorn::getKeySymDisplayName(KeySym(68)), "Keypad Enter");

	// Unlike the display name, the info lookup answers null for a code outside the table, so
	// callers have to check it before use.
	EXPECT_EQ(Vorn::getKeySymInfo(KeySym::UNKNOWN), nullptr);
	EXPECT_EQ(Vorn::getKeySymInfo(KeySym(131)), nullptr);
	// 0 is SDL_SCANCODE_UNKNOWN, so the result is still a scancode that SDL understands.
	EXPECT_EQ(Vorn::sdlScancodeFromKeySym(KeySym::UNKNOWN), 0);
	EXPECT_EQ(Vorn::sdlScancodeFromKeySym(KeySym(131)), 0);
}
