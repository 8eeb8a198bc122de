#include "Zelk2/UI/TextFormatting.h"

#include "Shared/Containers/SmallVector.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::UI
{
	String StripFormatting(StringView text)
	{
		if (text.empty()) {
			return {};
		}
		Haxel::Containers::SmallVector<char, 4000> result;
		for (std::size_t i = 0; i < text.size(); i++) {
			const char c = text[i];
			if (c == '\f' && i + 1 < text.size() && text[i + 1] == '[') {
				const StringView found = text.exceptPrefix(i + 2).find(']');
				if (found.data() == nullptr) {
					break;
				}
				i = std::size_t(found.data() - text.data());
				continue;
			}
			if (c == '\0') {
				continue;
			}
			// A form feed kept before a removed tag must not meet the "[" after it and make a tag of what follows.
			// A run of them too: with zero bytes dropped between them, "\f\f\0[" would leave "\f[".
			while (c == '[' && !result.empty() && result.back() == '\f') {
				result.pop_back();
			}
			result.push_back(c);
		}
		return String(StringView(result.data(), result.size()));
	}

	String EscapeControlBytes(StringView text)
	{
		static constexpr char Hex[] = "0123456789ABCDEF";
		Haxel::Containers::SmallVector<char, 512> result;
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
				escape(std::uint8_t(text[i + 1]));
				i++;
			} else {
				result.push_back(char(byte));
			}
		}
		return String(StringView(result.data(), result.size()));
	}
}
