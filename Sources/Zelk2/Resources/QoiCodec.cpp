/*
 * Converts between raw pixels of one to four channels and a compact chunk stream. Both directions
 * work on 32-bit pixels and keep the same state: the previous pixel, a run counter and a table of
 * 64 recent pixels addressed by hash. The encoder picks the first chunk kind that fits each pixel,
 * and the decoder replays the chunks against its own table, so both sides must start from equal
 * state and use the same hash. The public methods check their arguments and select a template
 * instance by channel count.
 */
#include "Zelk2/Resources/QoiCodec.h"

#include "Shared/IO/Stream.h"

#include <algorithm>
#include <cstring>

namespace Zelk2::Resources
{
	namespace
	{
		// The two high bits choose the chunk kind, but OpRgb and OpRgba lie inside the range of
		// OpRun. Runs therefore stop at 62 pixels: the stored length minus one is at most 61,
		// which makes the byte 0xFD.
		constexpr std::uint8_t OpIndex = 0x00;
		constexpr std::uint8_t OpDiff = 0x40;
		constexpr std::uint8_t OpLuma = 0x80;
		constexpr std::uint8_t OpRun = 0xC0;
		constexpr std::uint8_t OpRgb = 0xFE;
		constexpr std::uint8_t OpRgba = 0xFF;
		constexpr std::uint8_t Mask2 = 0xC0;
		constexpr std::uint32_t StartPixel = 0xFF000000u;
		constexpr std::int32_t MaxRun = 62;

		constexpr std::uint32_t makePixel(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) noexcept
		{
			return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
		}

		// The table slot of a pixel. Encoder and decoder must agree on it, or INDEX chunks would
		// fetch other pixels. Opaque black gives 255 * 11 = 2805, and 2805 % 64 = 53.
		constexpr std::uint32_t hashOf(std::uint32_t px) noexcept
		{
			return ((px & 0xFF) * 3 + ((px >> 8) & 0xFF) * 5 + ((px >> 16) & 0xFF) * 7 + (px >> 24) * 11) % 64;
		}

		/** Applies the chunk that begins with `b1` to `px`; `next()` gives the payload bytes. Returns the run it starts (0 for others). */
		template<std::int32_t Channels, class Next>
		inline std::int32_t applyChunk(std::uint8_t b1, std::uint32_t& px, const std::uint32_t* index, Next&& next) noexcept
		{
			// The two full-byte codes are tested before the masked switch, which would take them
			// for runs.
			if (b1 == OpRgb) {
				const std::uint32_t r = next();
				const std::uint32_t g = (Channels >= 2 ? std::uint32_t(next()) : 0u);
				const std::uint32_t b = (Channels >= 3 ? std::uint32_t(next()) : 0u);
				px = makePixel(r, g, b, px >> 24);
			} else if (b1 == OpRgba) {
				const std::uint32_t r = next();
				const std::uint32_t g = next();
				const std::uint32_t b = next();
				const std::uint32_t a = next();
				px = makePixel(r, g, b, a);
			} else {
				switch (b1 & Mask2) {
					case OpIndex:
						// The two high bits are zero here, so the byte itself is a slot from 0 to
						// 63.
						px = index[b1];
						break;
					case OpDiff: {
						// Differences are stored with a bias of 2, so 0x4B means red -2, green 0,
						// blue +1. Unsigned wraparound is harmless because makePixel() keeps the
						// low 8 bits: 255 + 1 becomes 0.
						const std::uint32_t r = (px & 0xFF) + ((b1 >> 4) & 3) - 2;
						const std::uint32_t g = ((px >> 8) & 0xFF) + ((b1 >> 2) & 3) - 2;
						const std::uint32_t b = ((px >> 16) & 0xFF) + (b1 & 3) - 2;
						px = makePixel(r, g, b, px >> 24);
						break;
					}
					case OpLuma: {
						const std::uint32_t b2 = next();
						// Green carries its own difference; red and blue are stored relative to it
						// with a bias of 8. Bytes 0xAC 0x65 give green 44 - 32 = 12, red 12 - 8 +
						// 6 = 10 and blue 12 - 8 + 5 = 9.
						const std::uint32_t dg = std::uint32_t(b1 & 0x3F) - 32;
						const std::uint32_t r = (px & 0xFF) + dg - 8 + ((b2 >> 4) & 0x0F);
						const std::uint32_t g = ((px >> 8) & 0xFF) + dg;
						const std::uint32_t b = ((px >> 16) & 0xFF) + dg - 8 + (b2 & 0x0F);
						px = makePixel(r, g, b, px >> 24);
						break;
					}
					default:
						// A run leaves the pixel unchanged. The caller writes one pixel for the
						// chunk itself, so the result counts only the further ones: 0xC4 returns 4
						// and stands for five pixels.
						return std::int32_t(b1 & 0x3F);
				}
			}
			return 0;
		}

		template<std::int32_t Channels>
		inline void store(std::uint8_t* out, std::uint32_t px) noexcept
		{
			if constexpr (Channels == 4) {
				std::memcpy(out, &px, 4);
			} else if constexpr (Channels == 2) {
				const std::uint16_t rg = std::uint16_t(px);
				std::memcpy(out, &rg, 2);
			} else if constexpr (Channels == 1) {
				out[0] = std::uint8_t(px);
			} else {
				out[0] = std::uint8_t(px);
				out[1] = std::uint8_t(px >> 8);
				out[2] = std::uint8_t(px >> 16);
			}
		}

		/** `count` copies of `px` in a row, with stores as wide as the channel count allows. */
		template<std::int32_t Channels>
		inline void fill(std::uint8_t* out, std::uint32_t px, std::size_t count) noexcept
		{
			if constexpr (Channels == 1) {
				std::memset(out, int(px & 0xFF), count);
			} else if constexpr (Channels == 4) {
				// Two pixels are written per 8-byte store, and an odd last one on its own: a count
				// of 5 takes two wide stores and one narrow one.
				const std::uint64_t two = std::uint64_t(px) | std::uint64_t(px) << 32;
				std::size_t i = 0;
				for (; i + 2 <= count; i += 2) {
					std::memcpy(out + i * 4, &two, 8);
				}
				if (i < count) {
					std::memcpy(out + i * 4, &px, 4);
				}
			} else {
				for (std::size_t i = 0; i < count; i++) {
					store<Channels>(out + i * Channels, px);
				}
			}
		}

		/**
			The `count` pixels after the input has ended at a chunk boundary. Each would be an INDEX 0
			chunk read from a missing byte: index[0] again and again (storing it at its hash leaves
			index[0] as it is), so they are written at once instead of one chunk at a time. A claimed
			size then costs one fill, not a loop of reads that all fail.
		*/
		template<std::int32_t Channels>
		inline void fillAfterEnd(std::uint32_t* index, std::uint32_t& px, std::uint8_t* out, std::size_t count) noexcept
		{
			px = index[0];
			index[hashOf(px)] = px;
			fill<Channels>(out, px, count);
		}

		template<std::int32_t Channels>
		void decodeMemory(std::uint32_t* index, std::uint32_t& pixel, std::int32_t& run, bool& truncated, const std::uint8_t*& cursor,
			const std::uint8_t* end, std::uint8_t* output, std::int32_t pixelCount) noexcept
		{
			const std::uint8_t* p = cursor;
			std::uint32_t px = pixel;
			std::int32_t pending = run;
			std::uint8_t* out = output;
			std::size_t left = std::size_t(pixelCount);

			while (left > 0) {
				// The run is served before the end of input is tested, since its pixels need no
				// more bytes. A run reaching past this call is split: with 10 pending and 4 pixels
				// left, 6 stay for the next call.
				if (pending > 0) {
					const std::size_t n = std::min(std::size_t(pending), left);
					fill<Channels>(out, px, n);
					out += n * Channels;
					left -= n;
					pending -= std::int32_t(n);
					continue;
				}
				if (p == end) {
					truncated = true;
					fillAfterEnd<Channels>(index, px, out, left);
					break;
				}
				std::int32_t started;
				// The longest chunk is 5 bytes: while that many remain, nothing needs a bound test.
				if (end - p >= 5) {
					const std::uint8_t b1 = *p++;
					started = applyChunk<Channels>(b1, px, index, [&p]() noexcept { return *p++; });
				} else {
					// Near the end each byte is tested, so a chunk whose payload is cut off is
					// completed with zeros and flagged.
					auto next = [&p, end, &truncated]() noexcept -> std::uint8_t {
						if (p < end) {
							return *p++;
						}
						truncated = true;
						return 0;
					};
					const std::uint8_t b1 = next();
					started = applyChunk<Channels>(b1, px, index, next);
				}
				// The decoder must record the pixel after each chunk, because later INDEX chunks
				// rely on the slots being up to date.
				index[hashOf(px)] = px;
				pending = started;
				store<Channels>(out, px);
				out += Channels;
				left--;
			}

			// The state goes back to the caller so that the next strip continues at this exact
			// chunk and run position.
			cursor = p;
			pixel = px;
			run = pending;
		}

		template<std::int32_t Channels>
		void decodeStream(std::uint32_t* index, std::uint32_t& pixel, std::int32_t& run, bool& truncated, Haxel::IO::Stream& input,
			std::uint8_t* output, std::int32_t pixelCount)
		{
			auto next = [&input, &truncated]() -> std::uint8_t {
				std::uint8_t byte = 0;
				if (input.Read(&byte, 1) != 1) {
					byte = 0;
					truncated = true;
				}
				return byte;
			};
			std::uint32_t px = pixel;
			std::int32_t pending = run;
			std::uint8_t* out = output;
			for (std::int32_t i = 0; i < pixelCount; i++) {
				if (pending > 0) {
					pending--;
				} else {
					std::uint8_t b1;
					// The first byte of a chunk is read apart from next(), so an end at a chunk
					// boundary leads to one fill while an end inside a payload yields zeros.
					if (input.Read(&b1, 1) != 1) {
						truncated = true;
						fillAfterEnd<Channels>(index, px, out, std::size_t(pixelCount - i));
						break;
					}
					pending = applyChunk<Channels>(b1, px, index, next);
					index[hashOf(px)] = px;
				}
				store<Channels>(out, px);
				out += Channels;
			}
			pixel = px;
			run = pending;
		}

		/** The pixel of `in` as the data model forms it: missing colour channels 0, missing alpha 255. */
		template<std::int32_t Channels>
		inline std::uint32_t load(const std::uint8_t* in) noexcept
		{
			if constexpr (Channels == 4) {
				std::uint32_t px;
				std::memcpy(&px, in, 4);
				return px;
			} else {
				// Alpha is fixed at 255, the alpha of StartPixel, so images with fewer than four
				// channels never produce an RGBA chunk.
				return makePixel(in[0], Channels >= 2 ? in[1] : 0, Channels >= 3 ? in[2] : 0, 255);
			}
		}

		/** The chunks of `count` pixels; one instance per channel count, so that loads and RGB chunks have a fixed width. */
		template<std::int32_t Channels>
		void encodeChunks(Haxel::IO::Stream& output, const std::uint8_t* pixels, std::uint64_t count)
		{
			// The chunks are collected and handed to the stream in blocks. The write position is a local
			// of its own: byte stores could alias a member and force it back to memory every time.
			std::uint8_t buffer[4096];
			std::size_t size = 0;
			auto reserve = [&]() {
				// Room for the longest chunk, so that the bytes of one chunk need no test.
				if (size + 5 > sizeof(buffer)) {
					(void)output.Write(buffer, std::int64_t(size));
					size = 0;
				}
			};
			auto put = [&](std::uint8_t byte) noexcept { buffer[size++] = byte; };
			std::uint32_t index[64] = {};
			std::uint32_t previous = StartPixel;
			std::int32_t run = 0;

			for (std::uint64_t i = 0; i < count; i++) {
				const std::uint32_t px = load<Channels>(pixels + i * std::uint64_t(Channels));

				reserve();
				if (px == previous) {
					// The counter holds the equal pixels before this one, so at 61 this is the
					// 62nd and the chunk must be written. The last pixel of the image also closes
					// its run, as nothing follows to do it.
					if (run == MaxRun - 1 || i + 1 == count) {
						put(std::uint8_t(OpRun | run));
						run = 0;
					} else {
						run++;
					}
					continue;
				}
				if (run > 0) {
					put(std::uint8_t(OpRun | (run - 1)));
					run = 0;
					// The run byte used up part of the reserved room, so the five bytes for the
					// coming chunk are secured again.
					reserve();
				}

				const std::uint32_t hash = hashOf(px);
				// Slots start at zero on both sides, so a fully transparent black pixel matches
				// slot 0 even before it was ever stored.
				if (index[hash] == px) {
					put(std::uint8_t(OpIndex | hash));
				} else {
					index[hash] = px;
					// Only the RGBA chunk carries alpha; the shorter kinds take it from the
					// previous pixel and need it unchanged.
					if ((px >> 24) == (previous >> 24)) {
						// Differences wrap to 8 bits, so a step from 255 to 0 counts as +1 and
						// still fits a short chunk.
						const std::int8_t dr = std::int8_t(std::uint8_t(px) - std::uint8_t(previous));
						const std::int8_t dg = std::int8_t(std::uint8_t(px >> 8) - std::uint8_t(previous >> 8));
						const std::int8_t db = std::int8_t(std::uint8_t(px >> 16) - std::uint8_t(previous >> 16));
						const std::int32_t drg = dr - dg;
						const std::int32_t dbg = db - dg;
						if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
							put(std::uint8_t(OpDiff | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
						} else if (dg >= -32 && dg <= 31 && drg >= -8 && drg <= 7 && dbg >= -8 && dbg <= 7) {
							put(std::uint8_t(OpLuma | (dg + 32)));
							put(std::uint8_t((drg + 8) << 4 | (dbg + 8)));
						} else {
							put(OpRgb);
							put(std::uint8_t(px));
							if constexpr (Channels >= 2) {
								put(std::uint8_t(px >> 8));
							}
							if constexpr (Channels >= 3) {
								put(std::uint8_t(px >> 16));
							}
						}
					} else {
						put(OpRgba);
						put(std::uint8_t(px));
						put(std::uint8_t(px >> 8));
						put(std::uint8_t(px >> 16));
						put(std::uint8_t(px >> 24));
					}
				}
				previous = px;
			}
			if (size > 0) {
				(void)output.Write(buffer, std::int64_t(size));
			}
		}
	}

	void QoiEncoder::Encode(Haxel::IO::Stream& output, const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t channels)
	{
		if (width <= 0 || height <= 0 || pixels == nullptr) {
			return;
		}
		// Widened before multiplying: 65536 × 65536 pixels would overflow 32 bits.
		const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
		switch (channels) {
			case 1: encodeChunks<1>(output, pixels, count); break;
			case 2: encodeChunks<2>(output, pixels, count); break;
			case 3: encodeChunks<3>(output, pixels, count); break;
			case 4: encodeChunks<4>(output, pixels, count); break;
			default: break;
		}
	}

	// This has to equal the encoder's starting state: an empty table, opaque black as the previous
	// pixel and no run.
	QoiDecoder::QoiDecoder() noexcept : _index{}, _pixel(StartPixel), _run(0), _truncated(false)
	{
	}

	void QoiDecoder::Decode(Haxel::IO::Stream& input, std::uint8_t* output, std::int32_t pixelCount, std::int32_t channels)
	{
		if (pixelCount <= 0 || output == nullptr) {
			return;
		}
		switch (channels) {
			case 1: decodeStream<1>(_index, _pixel, _run, _truncated, input, output, pixelCount); break;
			case 2: decodeStream<2>(_index, _pixel, _run, _truncated, input, output, pixelCount); break;
			case 3: decodeStream<3>(_index, _pixel, _run, _truncated, input, output, pixelCount); break;
			case 4: decodeStream<4>(_index, _pixel, _run, _truncated, input, output, pixelCount); break;
			// Another channel count reads nothing and leaves the output and the decoder state as
			// they were.
			default: break;
		}
	}

	void QoiDecoder::Decode(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint8_t* output, std::int32_t pixelCount, std::int32_t channels)
	{
		if (pixelCount <= 0 || output == nullptr) {
			return;
		}
		if (cursor == nullptr || end < cursor) {
			// Nothing to read: the same as a range that has ended.
			static const std::uint8_t nothing = 0;
			const std::uint8_t* empty = &nothing;
			// Both arguments are now valid and equal, so this calls itself only once. The caller's
			// cursor stays unchanged, and a pending run is still written before the filler.
			Decode(empty, empty, output, pixelCount, channels);
			return;
		}
		switch (channels) {
			case 1: decodeMemory<1>(_index, _pixel, _run, _truncated, cursor, end, output, pixelCount); break;
			case 2: decodeMemory<2>(_index, _pixel, _run, _truncated, cursor, end, output, pixelCount); break;
			case 3: decodeMemory<3>(_index, _pixel, _run, _truncated, cursor, end, output, pixelCount); break;
			case 4: decodeMemory<4>(_index, _pixel, _run, _truncated, cursor, end, output, pixelCount); break;
			default: break;
		}
	}
}
