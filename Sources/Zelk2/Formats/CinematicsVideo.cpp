/*
 * Turns the two video layouts into headers, block lists and frames of palette indices.
 * ReadVideoHeader() picks the layout from the first 16 bytes and reports where the body starts; a
 * legacy body is then split by ReadLegacyBlockList() and decoded from four sub-streams, while a
 * native frame is decoded from one record in memory. The legacy decoder builds each frame in a
 * second buffer from the previous one, whereas the native decoder changes the previous frame in
 * place. Both need frames decoded in order, since a frame only describes what changed.
 */
#include "Zelk2/Formats/CinematicsVideo.h"

#include "Shared/Base/Log.h"
#include "Zelk2/ContentFileHeader.h"

#include <algorithm>
#include <cstring>

using Haxel::Containers::StringView;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Zelk2::Formats
{
	namespace
	{
		// Puts the low byte first, so 0x34 0x12 gives 0x1234, and works at odd offsets, where the
		// native header keeps its fields.
		std::uint16_t u16At(const std::uint8_t* bytes, std::size_t at)
		{
			return std::uint16_t(bytes[at] | (bytes[at + 1] << 8));
		}

		std::int32_t i32At(const std::uint8_t* bytes, std::size_t at)
		{
			std::int32_t value;
			std::memcpy(&value, bytes + at, sizeof(value));
			return value;
		}

		bool dimensionsAccepted(std::int32_t width, std::int32_t height)
		{
			// Multiplied in 64 bits: a legacy header may claim 65536 × 65536, which does not fit
			// in 32.
			return width > 0 && height > 0 && std::int64_t(width) * std::int64_t(height) <= MaxVideoPixels;
		}

		bool readLegacyHeader(Stream& s, const std::uint8_t (&lead)[16], StringView name, VideoHeader& header)
		{
			// A file shorter than the header reads zeros for what it lacks; its body is then empty and the first frame fails.
			std::uint8_t bytes[LegacyVideoHeaderSize] = {};
			std::memcpy(bytes, lead, sizeof(lead));
			// The first 16 bytes were already taken from the stream to tell the layouts apart, so
			// only the other 36 are read, which leaves the stream at the body.
			s.ReadFully(bytes + sizeof(lead), LegacyVideoHeaderSize - std::int64_t(sizeof(lead)));
			header.Format = VideoFormat::Legacy;
			header.Width = i32At(bytes, 16);
			header.Height = i32At(bytes, 20);
			header.FrameDelay = u16At(bytes, 26);
			header.FrameCount = i32At(bytes, 28);
			header.BodyOffset = LegacyVideoHeaderSize;
			if (!dimensionsAccepted(header.Width, header.Height)) {
				LOGE("Cannot load \"{}.qzv\" - Unexpected dimensions", name);
				return false;
			}
			return true;
		}

		bool readNativeHeader(Stream& s, const std::uint8_t (&lead)[16], StringView name, VideoHeader& header)
		{
			std::uint8_t bytes[NativeVideoHeaderSize] = {};
			std::memcpy(bytes, lead, sizeof(lead));
			s.ReadFully(bytes + sizeof(lead), NativeVideoHeaderSize - std::int64_t(sizeof(lead)));
			header.Format = VideoFormat::Native;
			const std::uint16_t version = u16At(bytes, 9);
			header.Width = u16At(bytes, 11);
			header.Height = u16At(bytes, 13);
			header.FrameDelay = u16At(bytes, 15);
			header.FrameCount = i32At(bytes, 17);
			const std::uint8_t pixelFormat = bytes[21];
			const std::uint8_t codec = bytes[22];
			const std::uint16_t extension = u16At(bytes, 23);
			// The extension's length is added to the fixed header: 10 bytes of it put the first
			// record at 35. Without one, the stream already stands at 25 and needs no seek.
			header.BodyOffset = NativeVideoHeaderSize + extension;

			if (!ContentFileHeader::IsVersionAccepted(ContentType::Cinematics, version)) {
				LOGE("Cannot load \"{}.qzv\" - Version {} is newer than supported", name, version);
				return false;
			}
			if (extension != 0 && s.Seek(header.BodyOffset, SeekOrigin::Begin) != header.BodyOffset) {
				LOGE("Cannot load \"{}.qzv\" - Cannot seek in the file", name);
				return false;
			}
			if (pixelFormat != 0 || codec != 0) {
				LOGE("Cannot load \"{}.qzv\" - Unsupported pixel format {} or codec {}", name, std::uint32_t(pixelFormat), std::uint32_t(codec));
				return false;
			}
			if (!dimensionsAccepted(header.Width, header.Height) || header.FrameCount < 1) {
				LOGE("Cannot load \"{}.qzv\" - Unexpected dimensions", name);
				return false;
			}
			return true;
		}

		/** Reads and drops `count` bytes of sub-stream 3: the part of a literal run that lies past the row. */
		bool dropLiteral(LegacyVideoStreams& streams, std::int64_t count)
		{
			std::uint8_t discard[256];
			while (count > 0) {
				const std::uint32_t n = std::uint32_t(std::min<std::int64_t>(count, std::int64_t(sizeof(discard))));
				if (!streams.Read(3, discard, n)) {
					return false;
				}
				count -= n;
			}
			return true;
		}
	}

	bool ReadVideoHeader(Stream& s, std::int64_t size, StringView name, VideoHeader& header)
	{
		header = VideoHeader{};
		if (size < MinVideoFileSize || size > MaxVideoFileSize) {
			HX_LOG_AT(Assert, "Cannot load \"{}.qzv\" - Unexpected file size", name);
			return false;
		}
		std::uint8_t lead[16] = {};
		// Both signatures fit in these 16 bytes, and the smallest accepted file is longer, so a
		// short read here means a failed one and ends as an invalid signature.
		if (s.ReadFully(lead, sizeof(lead)) == std::int64_t(sizeof(lead))) {
			if (std::memcmp(lead, LegacyVideoSignature, 8) == 0) {
				return readLegacyHeader(s, lead, name, header);
			}
			std::uint64_t magic;
			std::memcpy(&magic, lead, sizeof(magic));
			if (magic == ContentFileHeader::Magic && lead[8] == std::uint8_t(ContentType::Cinematics)) {
				return readNativeHeader(s, lead, name, header);
			}
		}
		LOGE("Cannot load \"{}.qzv\" - Invalid signature", name);
		return false;
	}

	bool ReadLegacyBlockList(Stream& s, std::int64_t size, std::int64_t bodyOffset, StringView name, LegacyVideoChunkList (&lists)[LegacySubStreamCount])
	{
		for (LegacyVideoChunkList& list : lists) {
			list.clear();
		}
		std::int64_t position = bodyOffset;
		while (position < size) {
			// A group of four blocks, one per sub-stream; a group that reaches the end exactly ends the list.
			for (std::int32_t i = 0; i < LegacySubStreamCount && position < size; i++) {
				std::int32_t length = 0;
				// Each length needs its own seek because the block's bytes are stepped over, not
				// read. With a body at 52 and a first length of 10, the block lies at 56 to 65 and
				// the next length at 66.
				if (size - position < std::int64_t(sizeof(length)) || s.Seek(position, SeekOrigin::Begin) != position ||
					s.ReadFully(&length, sizeof(length)) != std::int64_t(sizeof(length))) {
					LOGE("Cannot load \"{}.qzv\" - The block list is cut short", name);
					return false;
				}
				position += std::int64_t(sizeof(length));
				// Compared with what is left, not added to the position. In a file of 100 bytes, a
				// length of 40 read at 66 leaves 30 bytes after it and is refused.
				if (length < 0 || length > size - position) {
					LOGE("Cannot load \"{}.qzv\" - A block of {} bytes does not fit the file", name, length);
					return false;
				}
				// An empty block is not listed but still takes its turn, so the next block goes to
				// the next sub-stream.
				if (length > 0) {
					lists[i].push_back(LegacyVideoChunk{std::int32_t(position), length});
				}
				position += length;
			}
		}
		return true;
	}

	bool DecodeLegacyFrame(LegacyVideoStreams& streams, std::int32_t frameIndex, std::uint8_t* current, const std::uint8_t* previous, std::int32_t width,
		std::int32_t height, std::uint8_t* palette, bool& paletteChanged)
	{
		streams.SetFrameIndex(frameIndex);
		std::uint8_t flag;
		if (!streams.ReadByte(0, flag)) {
			return false;
		}
		if (flag == 1) {
			paletteChanged = true;
			// The palette comes from the same sub-stream as the literal pixels and lies before
			// this frame's, so it has to be read first.
			if (!streams.Read(3, palette, VideoPaletteSize)) {
				return false;
			}
		}

		const std::int64_t frameSize = std::int64_t(width) * std::int64_t(height);
		for (std::int32_t y = 0; y < height; y++) {
			std::uint8_t* row = current + std::size_t(y) * std::size_t(width);
			const std::uint8_t* previousRow = previous + std::size_t(y) * std::size_t(width);
			// Runs may pass the row's end, which keeps the sub-streams in step: wide enough never to wrap.
			std::int64_t x = 0;
			while (true) {
				std::uint8_t op;
				if (!streams.ReadByte(0, op)) {
					return false;
				}
				// The only operation that ends a row. The rest of the row must be copied because
				// the current buffer does not hold the previous frame.
				if (op == 0x80) {
					if (x < width) {
						std::memcpy(row + x, previousRow + x, std::size_t(width - x));
					}
					break;
				}
				if (op < 0x80) {
					std::int64_t n = op;
					if (op == 0x00) {
						std::uint16_t count;
						if (!streams.ReadUInt16(0, count)) {
							return false;
						}
						n = count;
					}
					// Splits the run at the row's end: with width 320, x 300 and 50 pixels, 20 are
					// stored and 30 read and dropped. Once x is past the width, the whole run is
					// dropped.
					const std::int64_t stored = std::clamp<std::int64_t>(width - x, 0, n);
					if (stored > 0 && !streams.Read(3, row + x, std::uint32_t(stored))) {
						return false;
					}
					if (n > stored && !dropLiteral(streams, n - stored)) {
						return false;
					}
					x += n;
				} else {
					// Short copies are 24 pixels (0x82) to 149 (0xFF) long; 0x81 takes its length
					// from the next two bytes instead.
					std::int64_t n = std::int64_t(op) - 106;
					if (op == 0x81) {
						std::uint16_t count;
						if (!streams.ReadUInt16(0, count)) {
							return false;
						}
						n = count;
					}
					std::uint16_t column;
					std::uint8_t rowOffset;
					// Read even when nothing will be copied, since the later copies take their
					// positions from the same two sub-streams.
					if (!streams.ReadUInt16(1, column) || !streams.ReadByte(2, rowOffset)) {
						return false;
					}
					const std::int64_t copied = std::min<std::int64_t>(n, width - x);
					// A row offset of 127 means the same row. For y 10, offset 130, width 320 and
					// column 5, the source is 13 × 320 + 5 = 4165. A source not wholly inside the
					// previous frame copies nothing, but x still advances.
					const std::int64_t source = (std::int64_t(y) + rowOffset - 127) * width + column;
					if (copied > 0 && source >= 0 && source + copied <= frameSize) {
						std::memcpy(row + x, previous + source, std::size_t(copied));
					}
					x += n;
				}
			}
		}
		return true;
	}

	bool DecodeNativeFrame(const std::uint8_t* record, std::uint32_t size, std::uint8_t* frame, std::int32_t width, std::int32_t height,
		std::uint8_t* palette, bool& paletteChanged)
	{
		if (size == 0) {
			return true;
		}
		std::size_t at = 1;
		if ((record[0] & 0x01) != 0) {
			// Checked before anything is written: a record with a palette has at least 1025 bytes,
			// the flag byte included.
			if (size < 1 + std::uint32_t(VideoPaletteSize)) {
				return false;
			}
			std::memcpy(palette, record + 1, VideoPaletteSize);
			paletteChanged = true;
			at += VideoPaletteSize;
		}

		const std::size_t end = size;
		const std::size_t total = std::size_t(width) * std::size_t(height);
		std::size_t p = 0;
		while (at < end) {
			const std::uint8_t op = record[at];
			if (op <= 0x7F) {
				const std::size_t n = std::size_t(op) + 1;
				// Each operation is measured against what is left of the record and of the frame
				// before it writes. A failed check leaves the loop, keeping the pixels decoded so
				// far, and the result is still true.
				if (end - at < 1 + n || total - p < n) {
					break;
				}
				std::memcpy(frame + p, record + at + 1, n);
				at += 1 + n;
				p += n;
			} else if (op <= 0xBF) {
				// Runs of one value, 3 pixels (0x80) to 66 (0xBF) long.
				const std::size_t n = std::size_t(op) - 125;
				if (end - at < 2 || total - p < n) {
					break;
				}
				std::memset(frame + p, record[at + 1], n);
				at += 2;
				p += n;
			} else if (op <= 0xDF) {
				// Skips 1 pixel (0xC0) to 32 (0xDF), which keep their values from the previous
				// frame; the caller must therefore pass the buffer that frame was decoded into.
				const std::size_t n = std::size_t(op) - 191;
				if (total - p < n) {
					break;
				}
				at += 1;
				p += n;
			} else if (op <= 0xE2) {
				if (end - at < 3) {
					break;
				}
				// The long forms share a 16-bit count after the operation byte: 0xE0 skips, 0xE1
				// is followed by that many literal pixels, and 0xE2 by the one value to repeat.
				const std::size_t n = u16At(record, at + 1);
				if (total - p < n) {
					break;
				}
				if (op == 0xE0) {
					at += 3;
				} else if (op == 0xE1) {
					if (end - at < 3 + n) {
						break;
					}
					std::memcpy(frame + p, record + at + 3, n);
					at += 3 + n;
				} else {
					if (end - at < 4) {
						break;
					}
					std::memset(frame + p, record[at + 3], n);
					at += 4;
				}
				p += n;
			} else {
				// 0xFF ends the frame; 0xE3 to 0xFE are not defined and end it too.
				break;
			}
		}
		return true;
	}
}
