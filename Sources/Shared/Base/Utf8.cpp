/*
 * Decodes UTF-8 forwards from the lead byte's bit pattern; the backward step only picks a
 * candidate start and has the forward decoder confirm it, so both share one set of validity rules.
 */
#include "Shared/Base/Utf8.h"

#include <cstdint>

namespace Haxel::Utf8
{
	Haxel::Containers::Pair<char32_t, std::size_t> NextChar(const char* data, std::size_t size, std::size_t position)
	{
		const std::uint8_t lead = std::uint8_t(data[position]);
		if (lead < 0x80) {
			return {position + 1 <= size ? char32_t(lead) : InvalidCodePoint, position + 1};
		}

		std::size_t length;
		char32_t value;
		if ((lead & 0xE0) == 0xC0) {
			length = 2;
			value = lead & 0x1F;
		} else if ((lead & 0xF0) == 0xE0) {
			length = 3;
			value = lead & 0x0F;
		} else if ((lead & 0xF8) == 0xF0) {
			length = 4;
			value = lead & 0x07;
		} else {
			// A continuation byte or 0xF8-0xFF cannot start a sequence.
			return {InvalidCodePoint, position + 1};
		}

		// Checked before the loop so that no continuation byte is read at or past `size`.
		if (position + length > size) {
			return {InvalidCodePoint, position + 1};
		}
		for (std::size_t i = 1; i < length; i++) {
			const std::uint8_t next = std::uint8_t(data[position + i]);
			if ((next & 0xC0) != 0x80) {
				return {InvalidCodePoint, position + 1};
			}
			// Each continuation byte appends six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
			value = (value << 6) | (next & 0x3F);
		}
		return {value, position + length};
	}

	Haxel::Containers::Pair<char32_t, std::size_t> PrevChar(const char* data, std::size_t size, std::size_t position)
	{
		const std::size_t window = (position < 4 ? position : 4);
		// Stays the farthest candidate when the loop finds no other; at position 1 the loop never
		// runs.
		std::size_t start = position - window;
		// The nearest byte before `position` that is not a continuation byte, at most window - 1 bytes back.
		for (std::size_t i = 1; i < window; i++) {
			if ((std::uint8_t(data[position - i]) & 0xC0) != 0x80) {
				start = position - i;
				break;
			}
		}
		const auto decoded = NextChar(data, size, start);
		// The sequence must end exactly at `position`: for 41 80 at position 2, decoding from 0
		// ends at 1, giving (InvalidCodePoint, 1).
		if (decoded.first == InvalidCodePoint || decoded.second != position) {
			return {InvalidCodePoint, position - 1};
		}
		return {decoded.first, start};
	}
}
