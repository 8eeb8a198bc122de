/*
 * Copies a text byte by byte into a small vector, putting a visible "\xNN" in place of each
 * control character it recognises, so that a line feed comes out as "\x0A", and makes the String
 * from the result.
 */
#include "Shared/Base/LogLines.h"

#include "Shared/Containers/SmallVector.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Haxel
{
	String EscapeControlBytes(StringView text)
	{
		static constexpr char Hex[] = "0123456789ABCDEF";
		Containers::SmallVector<char, 512> result;
		auto escape = [&result](std::uint8_t byte) {
			result.push_back('\\');
			result.push_back('x');
			result.push_back(Hex[byte >> 4]);
			result.push_back(Hex[byte & 0x0F]);
		};
		for (std::size_t i = 0; i < text.size(); i++) {
			const std::uint8_t byte = std::uint8_t(text[i]);
			if (byte < 0x20 || byte == 0x7F) {
				escape(byte);
			} else if (byte == 0xC2 && i + 1 < text.size() && std::uint8_t(text[i + 1]) >= 0x80 && std::uint8_t(text[i + 1]) <= 0x9F) {
				// U+0080 to U+009F: the C1 controls, which terminals obey as escape sequences.
				escape(byte);
				// C2 9B thus becomes "\xC2\x9B"; skipping the second byte keeps it from being
				// copied raw as well.
				escape(std::uint8_t(text[i + 1]));
				i++;
			} else {
				result.push_back(char(byte));
			}
		}
		return String(StringView(result.data(), result.size()));
	}
}
