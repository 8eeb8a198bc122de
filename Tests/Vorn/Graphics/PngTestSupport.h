#pragma once

// Small PNG files made by the tests themselves (the test links zlib): a header, one image-data
// chunk and the end chunk, each with its CRC.

#include <Support/TestSupport.h>

#include <zlib.h>

#include <cstdint>
#include <string>

namespace PngTesting
{
	inline std::string bigEndian(std::uint32_t value)
	{
		return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
	}

	inline std::string chunk(const char* type, const std::string& data)
	{
		uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(type), 4);
		crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
		return bigEndian(std::uint32_t(data.size())) + std::string(type, 4) + data + bigEndian(std::uint32_t(crc));
	}

	/** `raw` as a zlib stream, kept as nothing else. */
	inline std::string compressed(const std::string& raw)
	{
		uLongf size = compressBound(uLong(raw.size()));
		std::string out(size, '\0');
		::compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
		out.resize(size);
		return out;
	}

	inline std::string deflate(const std::string& raw)
	{
		std::string out = compressed(raw);
		Testing::KeepFuzzSeed("InflateFuzzer", out);
		return out;
	}

	struct Png
	{
		std::uint32_t width = 1, height = 1;
		std::uint8_t depth = 8, colorType = 6, interlace = 0;
		/** Filtered rows, each with its filter byte. */
		std::string rows;
		/** Chunks between the header and the image data (a palette, its transparency). */
		std::string extraChunks;

		/** The file, kept as a fuzz seed as well. */
		std::string bytes() const
		{
			const std::string file = encode(deflate(rows));
			Testing::KeepFuzzSeed("PngFuzzer", file);
			return file;
		}

		/** The file alone: a picture a test leaves for people to look at, not a reader's input. */
		std::string unseededBytes() const
		{
			return encode(compressed(rows));
		}

	private:
		std::string encode(const std::string& imageData) const
		{
			const std::string header = bigEndian(width) + bigEndian(height) + std::string{char(depth), char(colorType), 0, 0, char(interlace)};
			return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + extraChunks + chunk("IDAT", imageData) + chunk("IEND", "");
		}
	};

	/** A picture of `width` × `height` pixels (rows from the top, red in the low byte, alpha in the high one) as an 8-bit RGBA PNG file. */
	inline std::string encodeRgba(std::int32_t width, std::int32_t height, const std::uint32_t* pixels)
	{
		Png png;
		png.width = std::uint32_t(width);
		png.height = std::uint32_t(height);
		png.rows.reserve(std::size_t(height) * (std::size_t(width) * 4 + 1));
		for (std::int32_t y = 0; y < height; y++) {
			png.rows.push_back('\0');
			for (std::int32_t x = 0; x < width; x++) {
				const std::uint32_t pixel = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
				for (int shift = 0; shift < 32; shift += 8) {
					png.rows.push_back(char((pixel >> shift) & 0xFF));
				}
			}
		}
		return png.unseededBytes();
	}
}
