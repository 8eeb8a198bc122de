/*
 * Translates between engine key codes, SDL keycodes, SDL scancodes and display texts through one
 * constant table. A key code is the row number, so going from a key code to its data is a
 * bounds-checked index, which the display text and scancode lookups share. Going from an SDL
 * keycode back to a key code searches the rows and returns the number of the match. The table is
 * never written, so the lookups need no setup and no order of calls.
 */
#include "Vorn/Input/KeySymTable.h"

namespace Vorn
{
	namespace
	{
		// SDL gives keys without a character the keycode of their scancode with bit 30 set.
		constexpr std::int32_t fromScancode(std::int32_t scancode)
		{
			// Bit 30 keeps these keycodes apart from characters. Keypad 9 has scancode 97, which
			// is also 'a'; with the bit set it becomes 1073741921 and the two rows stay distinct.
			return scancode | (1 << 30);
		}

		// Indexed by engine key code; the order is stored data.
		constexpr KeySymInfo KeySymInfos[KeySymCount] = {
			{'\b', 42, "Backspace"},
			{'\t', 43, "Tab"},
			{'\r', 40, "Enter"},
			{'\x1B', 41, "Escape"},
			{' ', 44, "Space"},

			{'\'', 52, "'"},
			{'+', 46, "+"},
			{',', 54, ","},
			{'-', 45, "-"},
			{'.', 55, "."},
			{'/', 56, "/"},

			{'0', 39, "0"},
			{'1', 30, "1"},
			{'2', 31, "2"},
			{'3', 32, "3"},
			{'4', 33, "4"},
			{'5', 34, "5"},
			{'6', 35, "6"},
			{'7', 36, "7"},
			{'8', 37, "8"},
			{'9', 38, "9"},

			{';', 51, ";"},
			{'[', 47, "["},
			{'\\', 49, "\\"},
			{']', 48, "]"},
			{'`', 53, "`"},

			{'a', 4, "A"},
			{'b', 5, "B"},
			{'c', 6, "C"},
			{'d', 7, "D"},
			{'e', 8, "E"},
			{'f', 9, "F"},
			{'g', 10, "G"},
			{'h', 11, "H"},
			{'i', 12, "I"},
			{'j', 13, "J"},
			{'k', 14, "K"},
			{'l', 15, "L"},
			{'m', 16, "M"},
			{'n', 17, "N"},
			{'o', 18, "O"},
			{'p', 19, "P"},
			{'q', 20, "Q"},
			{'r', 21, "R"},
			{'s', 22, "S"},
			{'t', 23, "T"},
			{'u', 24, "U"},
			{'v', 25, "V"},
			{'w', 26, "W"},
			{'x', 27, "X"},
			{'y', 28, "Y"},
			{'z', 29, "Z"},

			{'\x7F', 76, "Del"},

			{fromScancode(98), 98, "Keypad 0"},
			{fromScancode(89), 89, "Keypad 1"},
			{fromScancode(90), 90, "Keypad 2"},
			{fromScancode(91), 91, "Keypad 3"},
			{fromScancode(92), 92, "Keypad 4"},
			{fromScancode(93), 93, "Keypad 5"},
			{fromScancode(94), 94, "Keypad 6"},
			{fromScancode(95), 95, "Keypad 7"},
			{fromScancode(96), 96, "Keypad 8"},
			{fromScancode(97), 97, "Keypad 9"},

			{fromScancode(99), 99, "Keypad ."},
			{fromScancode(84), 84, "Keypad /"},
			{fromScancode(85), 85, "Keypad *"},
			{fromScancode(86), 86, "Keypad -"},
			{fromScancode(87), 87, "Keypad +"},
			{fromScancode(88), 88, "Keypad Enter"},
			{fromScancode(103), 103, "Keypad ="},

			{fromScancode(82), 82, "Up"},
			{fromScancode(81), 81, "Down"},
			{fromScancode(79), 79, "Right"},
			{fromScancode(80), 80, "Left"},

			{fromScancode(73), 73, "Ins"},
			{fromScancode(74), 74, "Home"},
			{fromScancode(77), 77, "End"},
			{fromScancode(75), 75, "PgUp"},
			{fromScancode(78), 78, "PgDn"},

			{fromScancode(58), 58, "F1"},
			{fromScancode(59), 59, "F2"},
			{fromScancode(60), 60, "F3"},
			{fromScancode(61), 61, "F4"},
			{fromScancode(62), 62, "F5"},
			{fromScancode(63), 63, "F6"},
			{fromScancode(64), 64, "F7"},
			{fromScancode(65), 65, "F8"},
			{fromScancode(66), 66, "F9"},
			{fromScancode(67), 67, "F10"},
			{fromScancode(68), 68, "F11"},
			{fromScancode(69), 69, "F12"},
			{fromScancode(104), 104, "F13"},
			{fromScancode(105), 105, "F14"},
			{fromScancode(106), 106, "F15"},

			{fromScancode(83), 83, "Num Lock"},
			{fromScancode(57), 57, "Caps Lock"},
			{fromScancode(71), 71, "Scroll Lock"},

			{fromScancode(229), 229, "R. Shift"},
			{fromScancode(225), 225, "Shift"},
			{fromScancode(228), 228, "R. Ctrl"},
			{fromScancode(224), 224, "Ctrl"},
			{fromScancode(230), 230, "R. Alt"},
			{fromScancode(226), 226, "Alt"},

			{fromScancode(231), 231, ""},
			{fromScancode(227), 227, ""},
			{fromScancode(70), 70, ""},

			{fromScancode(72), 72, "Pause"},
			{fromScancode(118), 118, "Menu"},

			{fromScancode(156), 156, ""},

			{'!', 30, ""},
			{'"', 52, ""},
			{'#', 32, ""},
			{'$', 33, ""},
			{'&', 36, ""},
			{'(', 38, ""},
			{')', 39, ""},
			{'*', 37, ""},
			{':', 51, ""},
			{'<', 54, ""},
			{'=', 46, ""},
			{'>', 55, ""},
			{'?', 56, ""},
			{'@', 31, ""},
			{'^', 35, ""},
			{'_', 45, ""},

			{fromScancode(257), 257, ""},
			{fromScancode(101), 101, ""},
			{fromScancode(117), 117, ""},
			{fromScancode(154), 154, ""},
			{fromScancode(102), 102, ""},
			{fromScancode(122), 122, ""},
		};

		static_assert(sizeof(KeySymInfos) / sizeof(KeySymInfos[0]) == KeySymCount);
	}

	const KeySymInfo* getKeySymInfo(KeySym key) noexcept
	{
		const std::int32_t index = std::int32_t(key);
		// Both bounds are needed because the enum is cast to a signed number: a negative code
		// would read before the table and 131 would read past its end.
		if (index < 0 || index >= KeySymCount) {
			return nullptr;
		}
		// Points into the static table, so the result stays valid for the whole run and the caller
		// must not free it.
		return &KeySymInfos[index];
	}

	Haxel::Containers::StringView getKeySymDisplayName(KeySym key) noexcept
	{
		const KeySymInfo* info = getKeySymInfo(key);
		// A key outside the table and a row with an empty text give the same result, so callers
		// that must tell them apart need getKeySymInfo().
		return (info != nullptr ? info->displayName : Haxel::Containers::StringView(""));
	}

	KeySym keySymFromSdlKeycode(std::int32_t sdlKeycode) noexcept
	{
		// Called once per key event; a scan of 131 integers is cheaper than any index worth keeping.
		for (std::int32_t i = 0; i < KeySymCount; i++) {
			// Compares keycodes because scancodes repeat between rows: '+' and '=' both have 46.
			// Keycode 13 ('\r') matches the third row and gives key code 2.
			if (KeySymInfos[i].sdlKeycode == sdlKeycode) {
				return KeySym(i);
			}
		}
		// Reached by keycodes that have no row, such as '%' or an uppercase 'A', since letters are
		// stored in lowercase.
		return KeySym::UNKNOWN;
	}

	std::int32_t sdlScancodeFromKeySym(KeySym key) noexcept
	{
		const KeySymInfo* info = getKeySymInfo(key);
		// 0 is SDL's unknown scancode, so it names no real key. Symbols that share a key give the
		// same scancode: '!' and '1' both give 30, so a held-key query by scancode alone cannot
		// tell them apart.
		return (info != nullptr ? info->sdlScancode : 0);
	}
}
