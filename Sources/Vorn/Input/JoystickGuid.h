#pragma once

#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Vorn
{
	/**
		The 16 bytes that identify a joystick model (SDL's joystick GUID). All zero means no GUID.
		Three special values tag generic mappings; as four 32-bit little-endian words they are
		"default" (0xFFFFFFFF, 2, 0, 0), "hidapi" (0xFFFFFFFF, 3, 0, 0) and "xinput" (0xFFFFFFFF, 4, 0, 0).
	*/
	struct JoystickGuid
	{
		std::uint8_t data[16] = {};

		/** "default", "hidapi" or "xinput" give the special values; 32 hexadecimal digits give their 16 bytes; anything else the zero GUID. */
		static JoystickGuid FromString(Haxel::Containers::StringView text) noexcept;

		static constexpr JoystickGuid Default() noexcept { return Tagged(2); }
		static constexpr JoystickGuid Hidapi() noexcept { return Tagged(3); }
		static constexpr JoystickGuid Xinput() noexcept { return Tagged(4); }

		constexpr bool IsZero() const noexcept
		{
			for (std::uint8_t byte : data) {
				if (byte != 0) {
					return false;
				}
			}
			return true;
		}

		/** 32 lowercase hexadecimal digits and a zero byte into `text`. */
		void ToString(char (&text)[33]) const noexcept;

		friend constexpr bool operator==(const JoystickGuid& a, const JoystickGuid& b) noexcept = default;

	private:
		static constexpr JoystickGuid Tagged(std::uint8_t tag) noexcept
		{
			JoystickGuid guid;
			guid.data[0] = 0xFF;
			guid.data[1] = 0xFF;
			guid.data[2] = 0xFF;
			guid.data[3] = 0xFF;
			guid.data[4] = tag;
			return guid;
		}
	};

	static_assert(sizeof(JoystickGuid) == 16);
}
