#pragma once

// The texts of the legacy files: bytes of the Windows-1250 code page with inline formatting codes.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/** Code points of the bytes 0x80-0xFF of Windows-1250; 0 for the five it leaves undefined. Generated at build time. */
	extern const std::uint16_t Windows1250HighHalf[128];

	/**
		Writes the UTF-8 form (1 to 3 bytes) of the Windows-1250 character `byte` at `out`, which has
		room for 3; returns the bytes written, 0 for the undefined bytes.
	*/
	std::int32_t WriteWindows1250AsUtf8(std::uint8_t byte, char* out) noexcept;

	/**
		A legacy formatted text as plain UTF-8: "@" becomes a space, the colour codes ("#", the two
		"~" of a colour run, "|") and the width codes (0xA7 with "/" or a digit) are dropped, every
		other byte is a Windows-1250 character. Stops once more than 1007 bytes have been written, so
		the result holds at most 1010 bytes.
	*/
	Haxel::Containers::String ConvertLegacyText(Haxel::Containers::StringView text);
}
