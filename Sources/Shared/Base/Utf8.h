#pragma once

// Stepping through UTF-8 text one code point at a time. Malformed input gives InvalidCodePoint
// and a position that still moves, so a loop over hostile bytes always ends.

#include "Shared/Containers/Pair.h"

#include <cstddef>

namespace Haxel::Utf8
{
	/** Marks a malformed or truncated sequence. */
	inline constexpr char32_t InvalidCodePoint = 0xFFFFFFFFu;

	/**
		Decodes the sequence starting at `position` (the caller keeps position < size). Returns the code
		point and the position after the sequence, or (InvalidCodePoint, position + 1) for a stray
		continuation byte, a byte 0xF8-0xFF, a truncated sequence or a bad continuation byte. Overlong
		forms, surrogates and values above 0x10FFFF are not rejected.
	*/
	Haxel::Containers::Pair<char32_t, std::size_t> NextChar(const char* data, std::size_t size, std::size_t position);

	/**
		Decodes the sequence ending just before `position` (the caller keeps 1 <= position <= size).
		Returns the code point and the position of its first byte, or (InvalidCodePoint, position - 1)
		when the bytes before `position` are not one whole sequence.
	*/
	Haxel::Containers::Pair<char32_t, std::size_t> PrevChar(const char* data, std::size_t size, std::size_t position);

	/**
		Where text of `size` bytes may be cut to keep at most `maxBytes`: `maxBytes` itself, moved back
		while the byte there is a continuation byte (0x80-0xBF), so that no character is split; `size`
		when the text is short enough.
	*/
	constexpr std::size_t CutPosition(const char* data, std::size_t size, std::size_t maxBytes) noexcept
	{
		if (size <= maxBytes) {
			return size;
		}
		std::size_t cut = maxBytes;
		while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) {
			cut--;
		}
		return cut;
	}
}
