#pragma once

// The pixel coding of the pictures the conversion writes (sprite sheets, menu pictures, episode
// pictures, tile-set atlases): the chunks of the Quite OK Image format without its file header
// and end marker. The file that holds the chunks gives the size and the channel count.

#include "Shared/IO/Stream.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/**
		Appends the chunks of `width` x `height` pixels of `channels` bytes each (1 to 4, rows top to
		bottom) to `output`. A pixel of fewer than four channels counts as (first, second or 0, third
		or 0, 255), and its RGB chunk carries only its first min(channels, 3) bytes. Nothing is written
		for an empty picture or a channel count outside 1 to 4. Write results are not checked: the
		caller judges the stream once the file is complete.
	*/
	void WriteQoiChunks(Haxel::IO::Stream& output, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::int32_t channels);

	/** WriteQoiChunks() of four-channel pixels given as R, G, B, A bytes. */
	void WriteQoiRgbaChunks(Haxel::IO::Stream& output, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height);
}
