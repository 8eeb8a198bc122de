/*
 * Converts joystick GUIDs between text and their 16 bytes. Parsing takes hexadecimal digits of
 * either case and writing gives lowercase, so text can change case on a round trip while the bytes
 * stay equal.
 */
#include "Vorn/Input/JoystickGuid.h"

namespace Vorn
{
	namespace
	{
		std::int32_t hexValue(char c) noexcept
		{
			if (c >= '0' && c <= '9') {
				return c - '0';
			}
			if (c >= 'a' && c <= 'f') {
				return c - 'a' + 10;
			}
			if (c >= 'A' && c <= 'F') {
				return c - 'A' + 10;
			}
			return -1;
		}
	}

	JoystickGuid JoystickGuid::FromString(Haxel::Containers::StringView text) noexcept
	{
		if (text == "default") {
			return Default();
		}
		if (text == "hidapi") {
			return Hidapi();
		}
		if (text == "xinput") {
			return Xinput();
		}

		JoystickGuid guid;
		// The exact length also keeps the highest index read below, 2 * 15 + 1 = 31, inside the
		// text.
		if (text.size() != 32) {
			return guid;
		}
		for (std::size_t i = 0; i < 16; i++) {
			const std::int32_t high = hexValue(text[2 * i]);
			const std::int32_t low = hexValue(text[2 * i + 1]);
			if (high < 0 || low < 0) {
				// Half-read digits would make up a GUID that no device has.
				return JoystickGuid{};
			}
			// The first digit is the high half: "4c" gives 4 * 16 + 12 = 76.
			guid.data[i] = std::uint8_t(high * 16 + low);
		}
		return guid;
	}

	void JoystickGuid::ToString(char (&text)[33]) const noexcept
	{
		static constexpr char Digits[] = "0123456789abcdef";
		for (std::size_t i = 0; i < 16; i++) {
			text[2 * i] = Digits[data[i] >> 4];
			text[2 * i + 1] = Digits[data[i] & 0x0F];
		}
		text[32] = '\0';
	}
}
