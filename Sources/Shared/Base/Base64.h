#pragma once

#include "Shared/Containers/String.h"

#include <cstdint>

namespace Haxel::Base64
{
	/**
		The bytes [first, end) in the URL-safe Base64 alphabet ("-" and "_" in place of "+" and "/"),
		without fill characters: 4 characters for every 3 bytes, 2 for a final single byte, 3 for a
		final pair. Empty input gives empty text.
	*/
	Containers::String EncodeUrlSafe(const std::uint8_t* first, const std::uint8_t* end);

	inline Containers::String EncodeUrlSafe(const char* first, const char* end)
	{
		return EncodeUrlSafe(reinterpret_cast<const std::uint8_t*>(first), reinterpret_cast<const std::uint8_t*>(end));
	}
}
