#pragma once

// Text utilities over views: case conversion and case-insensitive comparison (ASCII only: bytes
// 0x80-0xFF are never changed or folded, so UTF-8 passes through), character replacement,
// replace-all and lowercase copies.
//
// The in-place operations and the comparison take raw pointers at their core; each is bound once,
// when the program is loaded, to the best implementation for the processor. The view forms below
// are what callers use.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>

namespace Haxel::Containers::StringUtils
{
	/** Adds 0x20 to every byte 'A'-'Z'; every other byte is left alone. */
	void lowercaseInPlace(char* data, std::size_t size);
	/** Subtracts 0x20 from every byte 'a'-'z'; every other byte is left alone. */
	void uppercaseInPlace(char* data, std::size_t size);
	/**
		True when every position holds equal bytes or the same ASCII letter in different case.
		Size 0 gives true.
	*/
	bool equalsIgnoreCase(const char* a, const char* b, std::size_t size);
	/** Every byte equal to `search` becomes `replacement`. */
	void replaceAllInPlace(char* data, std::size_t size, char search, char replacement);

	inline void lowercaseInPlace(MutableStringView text)
	{
		lowercaseInPlace(text.data(), text.size());
	}
	inline void uppercaseInPlace(MutableStringView text)
	{
		uppercaseInPlace(text.data(), text.size());
	}
	inline void replaceAllInPlace(MutableStringView text, char search, char replacement)
	{
		replaceAllInPlace(text.data(), text.size(), search, replacement);
	}
	/** Different sizes give false without looking at the bytes. */
	inline bool equalsIgnoreCase(StringView a, StringView b)
	{
		const std::size_t size = a.size();
		return size == b.size() && equalsIgnoreCase(a.data(), b.data(), size);
	}

	/** A copy with 'A'-'Z' lowered. */
	String lowercase(StringView text);
	/** A copy with 'a'-'z' raised. */
	String uppercase(StringView text);

	/**
		Every non-overlapping occurrence of `search`, found left to right, replaced; replacement text is
		never rescanned. The result is always in the large form (it takes over the gathered buffer).
		An empty `search` logs "Empty search string would cause an infinite loop" and gives an empty
		String.
	*/
	String replaceAll(StringView text, StringView search, StringView replacement);
}
