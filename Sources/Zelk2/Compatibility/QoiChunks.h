#pragma once

// The pixel coding of the true-colour pictures the conversion writes (true-colour sprite sheets,
// menu pictures, episode pictures): the chunks of the Quite OK Image format without its file
// header and end marker, from the game's own encoder. The file that holds the chunks gives the size.

#include "Shared/IO/Stream.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/**
		Appends the chunks of `width` x `height` four-channel pixels given as R, G, B, A bytes (rows
		top to bottom) to `output`; nothing for an empty picture. Write results are not checked: the
		caller judges the stream once the file is complete.
	*/
	void WriteQoiRgbaChunks(Haxel::IO::Stream& output, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height);
}
