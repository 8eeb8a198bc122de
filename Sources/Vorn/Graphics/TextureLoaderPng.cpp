/*
 * Decodes a PNG image held wholly in memory into one level of RGBA8 pixels. The constructor reads
 * the file, walks its chunks to gather the header, palette and compressed data, inflates that
 * data, reverses the row filters and then expands each pixel to four bytes. Unlike a loader that
 * leaves pixel reading to the base class, it fills _pixels itself. The loader's fields are
 * assigned only at the end, so a failed decode leaves them as they were.
 */
#include "Vorn/Graphics/TextureLoaderPng.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/MemoryStream.h"

#include <cstring>
#include <new>
#include <vector>

namespace Vorn
{
	namespace
	{
		constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
		constexpr std::int64_t MaxFileSize = TextureLoaderPng::MaxFileSize;

		// Unscoped, so the colour type byte of the header can be compared with these values
		// without a cast.
		enum ColorType : std::uint8_t
		{
			Grey = 0,
			Rgb = 2,
			Palette = 3,
			GreyAlpha = 4,
			Rgba = 6,
		};

		// PNG stores its numbers with the most significant byte first, whatever the machine's
		// order.
		std::uint32_t readBigEndian32(const std::uint8_t* p) noexcept
		{
			return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
		}

		// Reads until the stream returns 0. The limit is tested before each block is appended, so
		// data never grows past MaxFileSize; on false it may hold part of the file.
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

		// A palette pixel counts as one channel because it stores just an index.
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

		// Also refuses unknown colour types. Later steps rely on its result: depths below 8 occur
		// only with one channel per pixel, and a palette index fits a byte.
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

		// Returns whichever neighbour is closest to a + b - c, with ties going to a, then b. For a
		// = 10, b = 20, c = 12 the estimate is 18 and the distances are 8, 2 and 6, so b is
		// returned. The sum is made in int since it can lie between -255 and 510.
		std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) noexcept
		{
			const int p = int(a) + int(b) - int(c);
			const int pa = (p > a ? p - a : a - p);
			const int pb = (p > b ? p - b : b - p);
			const int pc = (p > c ? p - c : c - p);
			return (pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
		}

		/** Reverses the row filters in place; a row of an unknown filter type becomes zeros. */
		void unfilter(std::uint8_t* data, std::size_t rowBytes, std::int32_t height, std::size_t pixelBytes) noexcept
		{
			const std::uint8_t* previous = nullptr;
			for (std::int32_t y = 0; y < height; y++) {
				// Each row is preceded by its filter type byte, hence the stride of rowBytes + 1.
				std::uint8_t* row = data + std::size_t(y) * (rowBytes + 1);
				const std::uint8_t filter = row[0];
				std::uint8_t* line = row + 1;
				if (filter > 4) {
					std::memset(line, 0, rowBytes);
					// The next row must predict from these zeros, so the row still becomes the
					// previous one.
					previous = line;
					continue;
				}
				// Must run from left to right: left is read from bytes of this row that are
				// already restored, and up from the restored row above. Neighbours outside the
				// image count as 0.
				for (std::size_t i = 0; i < rowBytes; i++) {
					const std::uint8_t left = (i >= pixelBytes ? line[i - pixelBytes] : 0);
					const std::uint8_t up = (previous != nullptr ? previous[i] : 0);
					const std::uint8_t upLeft = (previous != nullptr && i >= pixelBytes ? previous[i - pixelBytes] : 0);
					switch (filter) {
						case 0: break;
						// Sums wrap at 256, as the filters require: 200 + 100 gives 44.
						case 1: line[i] = std::uint8_t(line[i] + left); break;
						case 2: line[i] = std::uint8_t(line[i] + up); break;
						// The average is taken in int, so the carry of left + up is not lost
						// before the shift.
						case 3: line[i] = std::uint8_t(line[i] + ((int(left) + int(up)) >> 1)); break;
						default: line[i] = std::uint8_t(line[i] + paeth(left, up, upLeft)); break;
					}
				}
				previous = line;
			}
		}

		/** Sample `index` of a row of `depth`-bit samples (depth 1, 2, 4, 8 or 16; 16 gives the high byte). */
		std::uint8_t sampleAt(const std::uint8_t* line, std::size_t index, std::uint8_t depth) noexcept
		{
			switch (depth) {
				case 8: return line[index];
				case 16: return line[index * 2];
				default: {
					// Samples are packed from the high bits down. Sample 5 at depth 2 starts at
					// bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4 and a mask of 3.
					const std::size_t bit = index * depth;
					const std::uint8_t byte = line[bit / 8];
					const int shift = 8 - depth - int(bit % 8);
					return std::uint8_t((byte >> shift) & ((1 << depth) - 1));
				}
			}
		}
	}

	TextureLoaderPng::TextureLoaderPng(std::unique_ptr<Haxel::IO::Stream> fileHandle) : ITextureLoader(std::move(fileHandle))
	{
		if (_fileHandle == nullptr || !_fileHandle->IsValid()) {
			return;
		}
		std::vector<std::uint8_t> file;
		if (!readAll(*_fileHandle, file)) {
			LOGE("PNG file cannot be read");
			return;
		}
		if (file.size() < sizeof(Signature) || std::memcmp(file.data(), Signature, sizeof(Signature)) != 0) {
			LOGE("Invalid PNG signature");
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
			// position never passes the end of the file, so the subtraction cannot wrap. 12 bytes
			// are the length, type and CRC of a chunk without data.
			if (file.size() - position < 12) {
				LOGE("PNG file is corrupted");
				return;
			}
			const std::uint32_t length = readBigEndian32(&file[position]);
			const std::uint8_t* type = &file[position + 4];
			if (!hasHeader && std::memcmp(type, "IHDR", 4) != 0) {
				LOGE("Invalid IHDR signature");
				return;
			}
			// The chunk, its type and CRC must lie within the file.
			if (length > file.size() - position - 12) {
				LOGE("PNG file is corrupted");
				return;
			}
			const std::uint8_t* data = &file[position + 8];
			// Moves on before the chunk is handled, so a type that no branch below knows is simply
			// skipped.
			position += 12 + std::size_t(length);

			if (std::memcmp(type, "IHDR", 4) == 0) {
				if (hasHeader) {
					HX_LOG_AT(Assert, "PNG file is corrupted");
					return;
				}
				if (length != 13) {
					LOGE("PNG file is corrupted");
					return;
				}
				hasHeader = true;
				width = readBigEndian32(data);
				height = readBigEndian32(data + 4);
				depth = data[8];
				colorType = data[9];
				if (data[10] != 0 || data[12] != 0 || data[11] != 0 || !isValidDepth(colorType, depth)) {
					LOGE("PNG file is not supported");
					return;
				}
				// Checked before the dimensions are used to compute any buffer size.
				if (!CheckSize(width, height)) {
					return;
				}
			} else if (std::memcmp(type, "PLTE", 4) == 0) {
				if (length % 3 != 0 || length / 3 > 256) {
					LOGE("PNG file is corrupted");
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
					// Entries beyond the end of the chunk keep the alpha of 255 that PLTE gave
					// them.
					for (std::uint32_t i = 0; i < length && i < 256; i++) {
						palette[i][3] = data[i];
					}
				}
			} else if (std::memcmp(type, "IDAT", 4) == 0) {
				// The IDAT chunks are pieces of a single compressed stream and may split it
				// anywhere, so they are joined before inflating.
				compressed.insert(compressed.end(), data, data + length);
			} else if (std::memcmp(type, "IEND", 4) == 0) {
				hasEnd = true;
			}
		}
		if (colorType == Palette && paletteSize == 0) {
			LOGE("PNG file has no palette");
			return;
		}

		const std::int32_t channels = channelCount(colorType);
		// Rows are padded to whole bytes: 10 pixels of 1-bit grey take (10 + 7) / 8 = 2 bytes.
		// pixelBytes is rounded up likewise, so it is at least 1 and the filters then refer to the
		// byte before.
		const std::size_t rowBytes = (std::size_t(width) * std::size_t(channels) * depth + 7) / 8;
		const std::size_t pixelBytes = (std::size_t(channels) * depth + 7) / 8;
		const std::size_t rawSize = std::size_t(height) * (rowBytes + 1);
		// Deflate expands at most about 1032 times: a larger claim cannot be backed by the data, and
		// is refused before its buffer is allocated.
		if (rawSize / 1032 > compressed.size()) {
			LOGE("PNG image data is too short for {}x{} pixels", width, height);
			return;
		}
		// Zeroed because the inflated data may end early; pixels needs no clearing since the loop
		// below writes each of its bytes. With nothrow, a failed allocation gives null and is
		// handled here.
		std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[rawSize]());
		std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[std::size_t(width) * height * 4]);
		if (raw == nullptr || pixels == nullptr) {
			LOGE("Out of memory for a {}x{} PNG image", width, height);
			return;
		}
		{
			Haxel::IO::MemoryStream source(compressed.data(), std::int64_t(compressed.size()));
			Haxel::IO::Compression::DeflateStream inflater(source, std::int32_t(compressed.size()), false);
			if (!inflater.IsValid()) {
				HX_LOG_AT(Assert, "PNG file cannot be decompressed");
				return;
			}
			const std::int64_t inflated = inflater.ReadFully(raw.get(), std::int64_t(rawSize));
			if (inflated < std::int64_t(rawSize)) {
				// What is missing stays zero.
				LOGW("PNG image data ends after {} of {} bytes", inflated < 0 ? 0 : inflated, rawSize);
			}
		}
		// Runs over the whole image before any sample is read, as the stored bytes are only
		// differences until then.
		unfilter(raw.get(), rowBytes, std::int32_t(height), pixelBytes);

		for (std::uint32_t y = 0; y < height; y++) {
			const std::uint8_t* line = raw.get() + std::size_t(y) * (rowBytes + 1) + 1;
			std::uint8_t* out = pixels.get() + std::size_t(y) * width * 4;
			for (std::uint32_t x = 0; x < width; x++, out += 4) {
				switch (colorType) {
					case Palette: {
						const std::uint8_t index = sampleAt(line, x, depth);
						// An index past the palette reads as transparent black.
						static const std::uint8_t black[4] = {0, 0, 0, 0};
						std::memcpy(out, index < paletteSize ? palette[index] : black, 4);
						break;
					}
					case Grey:
					case GreyAlpha: {
						// Low depths are stretched to the full range: at depth 2 the value 2
						// becomes 2 * 255 / 3 = 170. Such grey has one channel, so x alone is the
						// sample index.
						const std::uint8_t grey = (depth < 8 ? std::uint8_t(sampleAt(line, x, depth) * 255 / ((1 << depth) - 1))
							: sampleAt(line, std::size_t(x) * std::size_t(channels), depth));
						out[0] = out[1] = out[2] = grey;
						out[3] = (colorType == GreyAlpha ? sampleAt(line, std::size_t(x) * 2 + 1, depth) : 255);
						break;
					}
					default:
						for (std::int32_t c = 0; c < 4; c++) {
							out[c] = (c < channels ? sampleAt(line, std::size_t(x) * std::size_t(channels) + std::size_t(c), depth) : 255);
						}
						break;
				}
			}
		}

		_width = std::int32_t(width);
		_height = std::int32_t(height);
		_texFormat = TextureFormat{PixelFormat::RGBA8, false};
		_pixels = std::move(pixels);
		_pixelsSize = std::uint64_t(width) * height * 4;
		_mipMapCount = 1;
		_hasLoaded = true;
	}
}
