/*
 * Parses converted sprite sheets, tile sets and episodes from byte strings into plain structs
 * whose fields a test can compare. Each whole-file reader puts a ByteReader over the input, takes
 * the fields strictly in file order, and hands the same cursor to DecodeQoiChunks for the pixels.
 * A failed read only clears the reader's ok flag and yields zeros, so fields are read in batches
 * and the flag is checked before their values are relied on. Tile sets also carry a deflate
 * section, which is unpacked and parsed by a second ByteReader. Success requires the cursor to end
 * exactly at the last byte.
 */
#pragma once

// Reads back what the conversion writes, from the format's byte tables and independently of the
// writers: the QOI chunk stream for one to four channels, sprite sheets, tile set files and
// episode files. Malformed input is a test failure: the readers return false and the test checks
// that. Link zlib.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Fixtures
{
	/** Little-endian reads from a byte string with a cursor; `ok` turns false when a read runs past the end. */
	class ByteReader
	{
	public:
		// Keeps a reference, not a copy: the string must outlive the reader.
		explicit ByteReader(const std::string& bytes, std::size_t at = 0) : _bytes(bytes), _at(at) {}

		template<class T>
		T Get()
		{
			T value{};
			// A read that does not fit moves the cursor to the end, so later reads fail too
			// instead of picking up misaligned bytes. Nothing sets ok back to true.
			if (_at + sizeof(T) > _bytes.size()) {
				ok = false;
				_at = _bytes.size();
				return value;
			}
			std::memcpy(&value, _bytes.data() + _at, sizeof(T));
			_at += sizeof(T);
			return value;
		}
		// Returns the bytes that are left when fewer than count remain, so the result can be
		// shorter than asked for; ok tells the two cases apart.
		std::string Bytes(std::size_t count)
		{
			if (_at + count > _bytes.size()) {
				ok = false;
				count = _bytes.size() - _at;
			}
			std::string out = _bytes.substr(_at, count);
			_at += count;
			return out;
		}
		// One length byte, then that many characters, so at most 255. A failed length read gives 0
		// and therefore an empty string.
		std::string ShortString()
		{
			return Bytes(Get<std::uint8_t>());
		}
		std::uint32_t VarUint()
		{
			std::uint32_t value = 0;
			// Seven bits per byte, lowest group first, with the high bit meaning that more follow;
			// five bytes at most. For example AC 02 gives 0x2C + (2 << 7) = 300. A read past the
			// end returns 0, which also ends the loop.
			for (int shift = 0; shift < 35; shift += 7) {
				const std::uint8_t b = Get<std::uint8_t>();
				value |= std::uint32_t(b & 0x7F) << shift;
				if ((b & 0x80) == 0) {
					break;
				}
			}
			return value;
		}
		std::size_t Position() const { return _at; }
		std::size_t Left() const { return _bytes.size() - _at; }

		bool ok = true;

	private:
		const std::string& _bytes;
		std::size_t _at;
	};

	/**
		Decodes `count` pixels of `channels` bytes from the chunk stream at the reader's cursor. Pixels
		of fewer channels keep their first bytes. False when the stream ends early or a run spills
		over the end of the picture.
	*/
	inline bool DecodeQoiChunks(ByteReader& in, std::size_t count, int channels, std::vector<std::uint8_t>& out)
	{
		// The decoder's state starts afresh on each call: 64 zeroed recent pixels and an opaque
		// black previous pixel. Pictures stored one after the other therefore do not influence
		// each other.
		std::array<std::array<std::uint8_t, 4>, 64> index{};
		std::array<std::uint8_t, 4> px = {0, 0, 0, 255};
		out.assign(count * std::size_t(channels), 0);
		// A 0xFE chunk stores only as many colour bytes as the picture has channels, up to three.
		// Reading three for a one-channel picture would swallow the following chunks.
		const int rgbBytes = (channels < 3 ? channels : 3);
		for (std::size_t i = 0; i < count;) {
			const std::uint8_t b = in.Get<std::uint8_t>();
			if (!in.ok) {
				return false;
			}
			std::size_t run = 1;
			// The two full-byte tags must be tested before the two-bit ones, because 0xFE and 0xFF
			// also have both top bits set and would otherwise be taken for runs.
			if (b == 0xFE) {
				for (int c = 0; c < rgbBytes; c++) {
					px[c] = in.Get<std::uint8_t>();
				}
			} else if (b == 0xFF) {
				for (int c = 0; c < 4; c++) {
					px[c] = in.Get<std::uint8_t>();
				}
			} else if ((b & 0xC0) == 0x00) {
				px = index[b];
			} else if ((b & 0xC0) == 0x40) {
				// Each two-bit difference is stored with 2 added, covering -2 to 1, and wraps
				// modulo 256. For example 0x6D changes the channels by 0, +1 and -1. The fourth
				// byte keeps its value.
				px[0] = std::uint8_t(px[0] + ((b >> 4) & 3) - 2);
				px[1] = std::uint8_t(px[1] + ((b >> 2) & 3) - 2);
				px[2] = std::uint8_t(px[2] + (b & 3) - 2);
			} else if ((b & 0xC0) == 0x80) {
				const std::uint8_t b2 = in.Get<std::uint8_t>();
				// The middle channel's change is stored with 32 added; the other two are stored
				// relative to it with 8 added. For example A5 97 gives dg = 5, then 5 - 8 + 9 = 6
				// for the first channel and 5 - 8 + 7 = 4 for the third.
				const int dg = (b & 0x3F) - 32;
				px[0] = std::uint8_t(px[0] + dg - 8 + ((b2 >> 4) & 0x0F));
				px[1] = std::uint8_t(px[1] + dg);
				px[2] = std::uint8_t(px[2] + dg - 8 + (b2 & 0x0F));
			} else {
				// Repeats the previous pixel 1 to 62 times: 0xC0 is one pixel, 0xFD is 62.
				run = std::size_t(b & 0x3F) + 1;
			}
			if (!in.ok || i + run > count) {
				return false;
			}
			// The slot is computed from all four bytes, even for pictures of fewer channels. The
			// starting pixel 0, 0, 0, 255 falls into slot 2805 % 64 = 53.
			index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64] = px;
			for (std::size_t r = 0; r < run; r++, i++) {
				std::memcpy(out.data() + i * std::size_t(channels), px.data(), std::size_t(channels));
			}
		}
		return true;
	}

	struct SheetFrame
	{
		std::uint16_t x, y, width, height, offsetX, offsetY;
	};

	struct SpriteSheet
	{
		std::uint8_t version = 0;
		std::uint8_t flags = 0;
		std::uint8_t channels = 0;
		std::int32_t cellWidth = 0;
		std::int32_t cellHeight = 0;
		std::uint8_t columns = 0;
		std::uint8_t rows = 0;
		std::uint16_t frameCount = 0;
		std::uint16_t duration = 0;
		std::array<std::uint16_t, 6> spots{};
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<SheetFrame> frames;
		std::vector<std::uint8_t> pixels;

		const std::uint8_t* At(std::int32_t x, std::int32_t y) const
		{
			// Rows are stored top to bottom without padding. With a width of 160 and 4 channels,
			// pixel (3, 2) starts at byte (2 * 160 + 3) * 4 = 1292. The position is not
			// range-checked.
			return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * channels;
		}
	};

	/** Checks the picture-file signature; false for anything else. */
	inline bool ReadResourceHeader(ByteReader& in, std::uint8_t& version, std::uint8_t& flags)
	{
		// The ten signature bytes are compared as two little-endian numbers. Version and flags are
		// handed out without being judged, and are written even when the result is false.
		const std::uint64_t signature = in.Get<std::uint64_t>();
		const std::uint16_t tail = in.Get<std::uint16_t>();
		version = in.Get<std::uint8_t>();
		flags = in.Get<std::uint8_t>();
		return in.ok && signature == 0xB8EF8498E2BFBBEFull && tail == 0x208F;
	}

	/** A whole sprite sheet; false unless every byte was used. */
	inline bool ReadSpriteSheet(const std::string& bytes, SpriteSheet& sheet)
	{
		ByteReader in(bytes);
		if (!ReadResourceHeader(in, sheet.version, sheet.flags)) {
			return false;
		}
		sheet.channels = in.Get<std::uint8_t>();
		sheet.cellWidth = in.Get<std::int32_t>();
		sheet.cellHeight = in.Get<std::int32_t>();
		sheet.columns = in.Get<std::uint8_t>();
		sheet.rows = in.Get<std::uint8_t>();
		sheet.frameCount = in.Get<std::uint16_t>();
		sheet.duration = in.Get<std::uint16_t>();
		for (std::uint16_t& spot : sheet.spots) {
			spot = in.Get<std::uint16_t>();
		}
		// With this flag the file states the sheet's size and lists a rectangle per frame; without
		// it the size follows from the grid, so 5 columns of 32 pixels make a width of 160, and
		// frames stays empty.
		if ((sheet.flags & 0x04) != 0) {
			sheet.width = in.Get<std::uint16_t>();
			sheet.height = in.Get<std::uint16_t>();
			for (std::uint16_t i = 0; i < sheet.frameCount; i++) {
				SheetFrame frame;
				frame.x = in.Get<std::uint16_t>();
				frame.y = in.Get<std::uint16_t>();
				frame.width = in.Get<std::uint16_t>();
				frame.height = in.Get<std::uint16_t>();
				frame.offsetX = in.Get<std::uint16_t>();
				frame.offsetY = in.Get<std::uint16_t>();
				sheet.frames.push_back(frame);
			}
		} else {
			sheet.width = sheet.columns * sheet.cellWidth;
			sheet.height = sheet.rows * sheet.cellHeight;
		}
		// The channel count must be checked before decoding, which copies that many bytes out of a
		// four-byte pixel.
		if (!in.ok || sheet.channels < 1 || sheet.channels > 4) {
			return false;
		}
		return DecodeQoiChunks(in, std::size_t(sheet.width) * std::size_t(sheet.height), sheet.channels, sheet.pixels) && in.Left() == 0;
	}

	/** Raw deflate data unpacked; false when it is not complete deflate data. */
	inline bool InflateRaw(const std::string& packed, std::string& out)
	{
		z_stream z{};
		// Negative window bits tell zlib to expect raw deflate data without header or checksum,
		// with a 32 KB window.
		if (inflateInit2(&z, -15) != Z_OK) {
			return false;
		}
		z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
		z.avail_in = uInt(packed.size());
		char buffer[16384];
		int result;
		do {
			z.next_out = reinterpret_cast<Bytef*>(buffer);
			z.avail_out = sizeof(buffer);
			// Truncated input ends the loop too: once inflate can make no progress it returns
			// Z_BUF_ERROR rather than Z_OK. Output is appended, so the caller passes an empty
			// string.
			result = inflate(&z, Z_NO_FLUSH);
			out.append(buffer, sizeof(buffer) - z.avail_out);
		} while (result == Z_OK);
		inflateEnd(&z);
		return result == Z_STREAM_END && z.avail_in == 0;
	}

	struct TilesetFile
	{
		std::uint8_t version = 0;
		std::uint8_t flags = 0;
		std::uint8_t channels = 0;
		std::uint32_t width = 0;
		std::uint32_t height = 0;
		std::uint16_t count = 0;
		std::array<std::uint32_t, 256> palette{};
		std::vector<bool> trueColor;
		std::vector<std::array<std::uint8_t, 128>> masks;
		std::vector<std::uint8_t> atlas;

		const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const
		{
			return atlas.data() + (std::size_t(y) * width + x) * channels;
		}
	};

	/** A whole tile set file; false unless every byte was used and the packed section adds up. */
	inline bool ReadTilesetFile(const std::string& bytes, TilesetFile& file)
	{
		ByteReader in(bytes);
		if (!ReadResourceHeader(in, file.version, file.flags)) {
			return false;
		}
		file.channels = in.Get<std::uint8_t>();
		file.width = in.Get<std::uint32_t>();
		file.height = in.Get<std::uint32_t>();
		file.count = in.Get<std::uint16_t>();
		const std::uint32_t packedLength = in.Get<std::uint32_t>();
		std::string section;
		// The first check keeps an unread length from being used; the last catches a length that
		// reaches past the end of the file, which Bytes would merely shorten.
		if (!in.ok || !InflateRaw(in.Bytes(packedLength), section) || !in.ok) {
			return false;
		}
		ByteReader packed(section);
		for (std::uint32_t& color : file.palette) {
			color = packed.Get<std::uint32_t>();
		}
		// One bit per tile, lowest bit first, rounded up to whole bytes: 10 tiles take 2 bytes,
		// and tile 9 is bit 1 of the second.
		const std::string bits = packed.Bytes((file.count + 7u) / 8u);
		for (std::uint32_t i = 0; i < file.count; i++) {
			file.trueColor.push_back(((std::uint8_t(bits[i / 8]) >> (i % 8)) & 1) != 0);
		}
		// The masks are preceded by their total length, which must agree with the tile count: 10
		// tiles need 1280.
		if (packed.Get<std::uint32_t>() != file.count * 128u) {
			return false;
		}
		for (std::uint32_t i = 0; i < file.count; i++) {
			std::array<std::uint8_t, 128> mask{};
			const std::string data = packed.Bytes(128);
			std::memcpy(mask.data(), data.data(), data.size());
			file.masks.push_back(mask);
		}
		if (!packed.ok || packed.Left() != 0) {
			return false;
		}
		return DecodeQoiChunks(in, std::size_t(file.width) * file.height, file.channels, file.atlas) && in.Left() == 0;
	}

	struct EpisodeFile
	{
		std::uint64_t magic = 0;
		std::uint8_t type = 0;
		std::uint16_t version = 0;
		std::string displayName;
		std::uint16_t position = 0;
		std::string firstLevel;
		std::string previous;
		std::string next;
		std::uint16_t titleWidth = 0, titleHeight = 0;
		std::vector<std::uint8_t> title;
		std::uint16_t imageWidth = 0, imageHeight = 0;
		std::vector<std::uint8_t> image;
	};

	inline bool ReadEpisodeFile(const std::string& bytes, EpisodeFile& file)
	{
		ByteReader in(bytes);
		file.magic = in.Get<std::uint64_t>();
		file.type = in.Get<std::uint8_t>();
		file.version = in.Get<std::uint16_t>();
		file.displayName = in.ShortString();
		file.position = in.Get<std::uint16_t>();
		file.firstLevel = in.ShortString();
		file.previous = in.ShortString();
		file.next = in.ShortString();
		file.titleWidth = in.Get<std::uint16_t>();
		file.titleHeight = in.Get<std::uint16_t>();
		// No length is stored for either picture: decoding stops after width times height pixels,
		// leaving the cursor on the next field. A picture of size zero takes no bytes.
		if (!in.ok || !DecodeQoiChunks(in, std::size_t(file.titleWidth) * file.titleHeight, 4, file.title)) {
			return false;
		}
		file.imageWidth = in.Get<std::uint16_t>();
		file.imageHeight = in.Get<std::uint16_t>();
		if (!in.ok || !DecodeQoiChunks(in, std::size_t(file.imageWidth) * file.imageHeight, 4, file.image)) {
			return false;
		}
		// The magic is compared last, so the fields are already filled in when a wrong one makes
		// the result false.
		return file.magic == 0x2095A59FF0BFBBEFull && in.Left() == 0;
	}
}
