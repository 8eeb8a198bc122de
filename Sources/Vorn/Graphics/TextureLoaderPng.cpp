#include "Vorn/Graphics/TextureLoaderPng.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/MemoryStream.h"

#include <cstring>
#include <vector>

namespace Vorn
{
	namespace
	{
		constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
		/** Larger files are not read. */
		constexpr std::int64_t MaxFileSize = 256 * 1024 * 1024;

		enum ColorType : std::uint8_t
		{
			Grey = 0,
			Rgb = 2,
			Palette = 3,
			GreyAlpha = 4,
			Rgba = 6,
		};

		std::uint32_t readBigEndian32(const std::uint8_t* p) noexcept
		{
			return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
		}

		bool readAll(Haxel::IO::Stream& stream, std::vector<std::uint8_t>& data)
		{
			std::uint8_t block[16384];
			while (true) {
				const std::int64_t read = stream.Read(block, sizeof(block));
				if (read < 0) {
					return false;
				}
				if (read == 0) {
					return true;
				}
				if (std::int64_t(data.size()) + read > MaxFileSize) {
					return false;
				}
				data.insert(data.end(), block, block + read);
			}
		}

		std::int32_t channelCount(std::uint8_t colorType) noexcept
		{
			switch (colorType) {
				case Grey: return 1;
				case Rgb: return 3;
				case Palette: return 1;
				case GreyAlpha: return 2;
				case Rgba: return 4;
				default: return 0;
			}
		}

		bool isValidDepth(std::uint8_t colorType, std::uint8_t depth) noexcept
		{
			switch (colorType) {
				case Grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
				case Palette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
				case Rgb:
				case GreyAlpha:
				case Rgba: return depth == 8 || depth == 16;
				default: return false;
			}
		}

		std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) noexcept
		{
			const int p = int(a) + int(b) - int(c);
			const int pa = (p > a ? p - a : a - p);
			const int pb = (p > b ? p - b : b - p);
			const int pc = (p > c ? p - c : c - p);
			return (pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
		}

		/** Reverses the row filters in place; false for an unknown filter type. */
		bool unfilter(std::uint8_t* data, std::size_t rowBytes, std::int32_t height, std::size_t pixelBytes) noexcept
		{
			const std::uint8_t* previous = nullptr;
			for (std::int32_t y = 0; y < height; y++) {
				std::uint8_t* row = data + std::size_t(y) * (rowBytes + 1);
				const std::uint8_t filter = row[0];
				std::uint8_t* line = row + 1;
				for (std::size_t i = 0; i < rowBytes; i++) {
					const std::uint8_t left = (i >= pixelBytes ? line[i - pixelBytes] : 0);
					const std::uint8_t up = (previous != nullptr ? previous[i] : 0);
					const std::uint8_t upLeft = (previous != nullptr && i >= pixelBytes ? previous[i - pixelBytes] : 0);
					switch (filter) {
						case 0: break;
						case 1: line[i] = std::uint8_t(line[i] + left); break;
						case 2: line[i] = std::uint8_t(line[i] + up); break;
						case 3: line[i] = std::uint8_t(line[i] + ((int(left) + int(up)) >> 1)); break;
						case 4: line[i] = std::uint8_t(line[i] + paeth(left, up, upLeft)); break;
						default: return false;
					}
				}
				previous = line;
			}
			return true;
		}

		/** Sample `index` of a row of `depth`-bit samples (depth 1, 2, 4, 8 or 16; 16 gives the high byte). */
		std::uint8_t sampleAt(const std::uint8_t* line, std::size_t index, std::uint8_t depth) noexcept
		{
			switch (depth) {
				case 8: return line[index];
				case 16: return line[index * 2];
				default: {
					const std::size_t bit = index * depth;
					const std::uint8_t byte = line[bit / 8];
					const int shift = 8 - depth - int(bit % 8);
					return std::uint8_t((byte >> shift) & ((1 << depth) - 1));
				}
			}
		}
	}

	TextureLoaderPng::TextureLoaderPng(Haxel::IO::Stream& stream, Haxel::Containers::StringView path)
	{
		std::vector<std::uint8_t> file;
		if (!readAll(stream, file)) {
			LOGE("Cannot read \"{}\"", path);
			return;
		}
		if (file.size() < sizeof(Signature) || std::memcmp(file.data(), Signature, sizeof(Signature)) != 0) {
			LOGE("\"{}\" is not a PNG image", path);
			return;
		}

		std::uint32_t width = 0, height = 0;
		std::uint8_t depth = 0, colorType = 0;
		bool hasHeader = false, hasEnd = false;
		std::uint8_t palette[256][4] = {};
		std::uint32_t paletteSize = 0;
		std::vector<std::uint8_t> compressed;

		std::size_t position = sizeof(Signature);
		while (!hasEnd) {
			if (file.size() - position < 12) {
				LOGE("\"{}\" is truncated", path);
				return;
			}
			const std::uint32_t length = readBigEndian32(&file[position]);
			const std::uint8_t* type = &file[position + 4];
			if (length > file.size() - position - 12) {
				LOGE("\"{}\" is truncated", path);
				return;
			}
			const std::uint8_t* data = &file[position + 8];
			position += 12 + std::size_t(length);

			if (std::memcmp(type, "IHDR", 4) == 0) {
				if (hasHeader || length != 13) {
					LOGE("\"{}\" has a bad header", path);
					return;
				}
				hasHeader = true;
				width = readBigEndian32(data);
				height = readBigEndian32(data + 4);
				depth = data[8];
				colorType = data[9];
				if (width == 0 || height == 0 || width > MaxSide || height > MaxSide) {
					LOGE("\"{}\" has an unsupported size {}x{}", path, width, height);
					return;
				}
				if (!isValidDepth(colorType, depth) || data[10] != 0 || data[11] != 0) {
					LOGE("\"{}\" has an unsupported format (colour type {}, bit depth {})", path, colorType, depth);
					return;
				}
				if (data[12] != 0) {
					LOGE("\"{}\" is interlaced, which is not supported", path);
					return;
				}
			} else if (!hasHeader) {
				LOGE("\"{}\" has no header", path);
				return;
			} else if (std::memcmp(type, "PLTE", 4) == 0) {
				if (length % 3 != 0 || length / 3 > 256) {
					LOGE("\"{}\" has a bad palette", path);
					return;
				}
				paletteSize = length / 3;
				for (std::uint32_t i = 0; i < paletteSize; i++) {
					palette[i][0] = data[i * 3];
					palette[i][1] = data[i * 3 + 1];
					palette[i][2] = data[i * 3 + 2];
					palette[i][3] = 255;
				}
			} else if (std::memcmp(type, "tRNS", 4) == 0) {
				if (colorType == Palette) {
					for (std::uint32_t i = 0; i < length && i < 256; i++) {
						palette[i][3] = data[i];
					}
				}
			} else if (std::memcmp(type, "IDAT", 4) == 0) {
				compressed.insert(compressed.end(), data, data + length);
			} else if (std::memcmp(type, "IEND", 4) == 0) {
				hasEnd = true;
			}
		}
		if (colorType == Palette && paletteSize == 0) {
			LOGE("\"{}\" has no palette", path);
			return;
		}

		const std::int32_t channels = channelCount(colorType);
		const std::size_t rowBytes = (std::size_t(width) * std::size_t(channels) * depth + 7) / 8;
		const std::size_t pixelBytes = (std::size_t(channels) * depth + 7) / 8;
		const std::size_t rawSize = std::size_t(height) * (rowBytes + 1);
		// Deflate expands at most about 1032 times: a larger claim cannot be backed by the data, and
		// is refused before its buffer is allocated.
		if (rawSize / 1032 > compressed.size()) {
			LOGE("\"{}\" has damaged or missing image data", path);
			return;
		}
		std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[rawSize]);
		{
			Haxel::IO::MemoryStream source(compressed.data(), std::int64_t(compressed.size()));
			Haxel::IO::Compression::DeflateStream inflater(source, std::int32_t(compressed.size()), false);
			if (inflater.ReadFully(raw.get(), std::int64_t(rawSize)) < std::int64_t(rawSize)) {
				LOGE("\"{}\" has damaged or missing image data", path);
				return;
			}
		}
		if (!unfilter(raw.get(), rowBytes, std::int32_t(height), pixelBytes)) {
			LOGE("\"{}\" has a bad row filter", path);
			return;
		}

		const PixelFormat format = (colorType == Grey ? PixelFormat::R8
			: colorType == GreyAlpha ? PixelFormat::RG8
			: colorType == Rgb ? PixelFormat::RGB8
			: PixelFormat::RGBA8);
		const std::int32_t outBytes = bytesPerPixel(format);
		std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[std::size_t(width) * height * std::size_t(outBytes)]);
		for (std::uint32_t y = 0; y < height; y++) {
			const std::uint8_t* line = raw.get() + std::size_t(y) * (rowBytes + 1) + 1;
			std::uint8_t* out = pixels.get() + std::size_t(y) * width * std::size_t(outBytes);
			for (std::uint32_t x = 0; x < width; x++, out += outBytes) {
				if (colorType == Palette) {
					const std::uint8_t index = sampleAt(line, x, depth);
					// An index past the palette reads as transparent black.
					const std::uint8_t black[4] = {0, 0, 0, 0};
					std::memcpy(out, index < paletteSize ? palette[index] : black, 4);
				} else if (colorType == Grey && depth < 8) {
					out[0] = std::uint8_t(sampleAt(line, x, depth) * 255 / ((1 << depth) - 1));
				} else {
					for (std::int32_t c = 0; c < channels; c++) {
						out[c] = sampleAt(line, std::size_t(x) * channels + c, depth);
					}
				}
			}
		}

		_width = std::int32_t(width);
		_height = std::int32_t(height);
		_pixelFormat = format;
		_pixels = std::move(pixels);
	}
}
