#pragma once

// The pixel coding of the game's own pictures (sprite sheets, menu images, tile-set atlases, font
// glyphs): the chunks of the Quite OK Image format without its file header and end marker, for one
// to four channels. The container that holds the chunks gives the size and channel count.

#include <cstdint>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2::Resources
{
	/**
		Writes the chunks of an image. One- and two-channel images shorten the RGB chunk to their
		channels; every pixel of an image with fewer than four channels has alpha 255.
	*/
	class QoiEncoder
	{
	public:
		QoiEncoder() = delete;

		/**
			Writes the chunks of `width` × `height` pixels of `channels` bytes each (rows top to bottom,
			nothing between them) to `output`, and nothing else. A pixel count of 0 or less writes
			nothing, and so does a channel count outside 1 to 4. Write results are not checked.
		*/
		static void Encode(Haxel::IO::Stream& output, const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t channels);
	};

	/**
		Reads the chunks of one image, in as many calls as the reader likes: the index, the current
		pixel and a pending run are kept between calls, so strips decoded one after the other give the
		pixels of one whole decode. A new decoder is needed for each image. No byte is ever read past
		the input: a byte that is not there reads as 0 (INDEX 0 chunks, or zeros for a cut payload), so
		the pixel count is always written, and IsTruncated() tells the reader that it happened. Once the
		input has ended, the pixels still asked for (all index[0]) are written in one fill without
		another read, so a size the data cannot hold costs no more reads than the data has bytes.
	*/
	class QoiDecoder
	{
	public:
		/** The most pixels one byte of chunks gives (a RUN): more pixels than this many per byte left cannot all be in the data. */
		static constexpr std::int64_t MaxPixelsPerByte = 62;

		QoiDecoder() noexcept;

		/** Whether `bytes` of chunks can hold `pixels` pixels at all; an image that fails this is cut short for sure. */
		static constexpr bool CanHold(std::int64_t bytes, std::int64_t pixels) noexcept
		{
			return pixels <= 0 || (bytes > 0 && pixels / MaxPixelsPerByte + (pixels % MaxPixelsPerByte != 0 ? 1 : 0) <= bytes);
		}

		/**
			Writes `pixelCount` pixels of `channels` bytes (1 to 4; the count the image was encoded
			with) to `output`, reading the chunks from `input` one byte per read. For data that cannot
			be held in memory at once; the memory variant is much faster.
		*/
		void Decode(Haxel::IO::Stream& input, std::uint8_t* output, std::int32_t pixelCount, std::int32_t channels);
		/**
			The same from the bytes between `cursor` and `end`, never reading at or past `end`;
			`cursor` is advanced past the bytes taken.
		*/
		void Decode(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint8_t* output, std::int32_t pixelCount, std::int32_t channels);
		/**
			Whether some call needed a chunk byte that its input did not have: the image is cut short, and
			its pixels from there on are filler rather than the image. Stays set for the decoder's life.
		*/
		bool IsTruncated() const noexcept
		{
			return _truncated;
		}

	private:
		/** Pixels as little-endian words: red in the low byte, alpha in the high byte. */
		std::uint32_t _index[64];
		std::uint32_t _pixel;
		std::int32_t _run;
		bool _truncated;
	};
}
