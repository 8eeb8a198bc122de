#pragma once

// Writes the game's tile sets (".qzt") from a plain description, field by field: the 12-byte lead
// (signature, version, flags), the image format, width, height, tile count and the length of a raw
// deflate block holding the palette, the true-colour bits and the masks, then the image as QOI
// chunks. The image is as tall as the converter makes it: (tile count - 1) / columns + 1 rows of
// tiles. Every field can be forged so that tests reach each check of the reader; every file is also
// kept as a seed of the tile-set fuzz target. Written apart from the game's reader; the level
// tests and the converter's tests reuse it. Link zlib.

#include "../../Compatibility/Fixtures/BlockWriter.h"
#include "Zelk2/Resources/QoiTestSupport.h"

#include <Support/TestSupport.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	struct TileSetFile
	{
		std::uint8_t version = 2;
		/** 0x08: the image is LZ4 (which the game does not read). */
		std::uint8_t flags = 0;
		/** Bytes per stored pixel: 1 (indices) or 4 (red, green, blue, alpha). */
		std::uint8_t imageFormat = 1;
		std::int32_t columns = 10;
		std::uint16_t tileCount = 0;
		/** Written instead of the sizes the columns and tile count give. */
		std::optional<std::int32_t> width;
		std::optional<std::int32_t> height;
		/** Bytes red, green, blue, alpha. */
		std::array<std::uint32_t, 256> palette{};
		/** Tiles holding final colours (with image format 4). */
		std::vector<bool> trueColor;
		/** 128 bytes per tile: 32 rows of a little-endian word, bit x for column x. Missing tiles are written empty. */
		std::vector<std::array<std::uint8_t, 128>> masks;
		/** Written instead of the mask size (the masks are still written as they are). */
		std::optional<std::uint32_t> maskSize;
		/** Written instead of the block's length. */
		std::optional<std::int32_t> compressedSize;
		/** Per tile 32 × 32 pixels of imageFormat bytes; missing ones are zero. */
		std::vector<std::vector<std::uint8_t>> tiles;
		/** Keeps only this many bytes of the whole file. */
		std::optional<std::size_t> cutAt;

		std::int32_t imageWidth() const
		{
			return width.value_or(columns * 32);
		}
		std::int32_t imageHeight() const
		{
			return height.value_or(((std::int32_t(tileCount) - 1) / columns + 1) * 32);
		}
	};

	/** A mask row by row: `solid(x, y)` tells whether the pixel is solid. */
	template<class Solid>
	std::array<std::uint8_t, 128> tileMask(Solid&& solid)
	{
		std::array<std::uint8_t, 128> mask{};
		for (int y = 0; y < 32; y++) {
			for (int x = 0; x < 32; x++) {
				if (solid(x, y)) {
					mask[y * 4 + x / 8] |= std::uint8_t(1u << (x % 8));
				}
			}
		}
		return mask;
	}

	class TileSetWriter
	{
	public:
		/** The inflated block: palette, true-colour bits, mask size and masks. */
		static std::string Block(const TileSetFile& file)
		{
			BlockWriter w;
			w.Raw(file.palette.data(), 1024);
			std::string bits((file.tileCount + 7) / 8, '\0');
			for (std::size_t i = 0; i < file.trueColor.size() && i < file.tileCount; i++) {
				if (file.trueColor[i]) {
					bits[i / 8] = char(bits[i / 8] | (1 << (i % 8)));
				}
			}
			w.Append(bits);
			w.U32(file.maskSize.value_or(std::uint32_t(file.tileCount) * 128));
			for (std::size_t i = 0; i < file.tileCount; i++) {
				const std::array<std::uint8_t, 128> mask = (i < file.masks.size() ? file.masks[i] : std::array<std::uint8_t, 128>{});
				w.Raw(mask.data(), mask.size());
			}
			return w.Data();
		}

		/** The image: each tile at column (i mod columns) and row (i / columns). */
		static std::vector<std::uint8_t> Image(const TileSetFile& file)
		{
			const std::int32_t width = file.imageWidth();
			const std::int32_t height = file.imageHeight();
			const std::size_t format = file.imageFormat;
			std::vector<std::uint8_t> pixels(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * format);
			for (std::size_t i = 0; i < file.tiles.size(); i++) {
				const std::int32_t column = std::int32_t(i) % file.columns;
				const std::int32_t row = std::int32_t(i) / file.columns;
				for (std::int32_t y = 0; y < 32; y++) {
					for (std::int32_t x = 0; x < 32; x++) {
						const std::int32_t px = column * 32 + x;
						const std::int32_t py = row * 32 + y;
						if (px >= width || py >= height) {
							continue;
						}
						for (std::size_t c = 0; c < format; c++) {
							const std::size_t from = (std::size_t(y) * 32 + std::size_t(x)) * format + c;
							if (from < file.tiles[i].size()) {
								pixels[(std::size_t(py) * std::size_t(width) + std::size_t(px)) * format + c] = file.tiles[i][from];
							}
						}
					}
				}
			}
			return pixels;
		}

		static std::string Write(const TileSetFile& file)
		{
			const std::string packed = BlockWriter::Deflate(Block(file));
			BlockWriter w;
			w.Append(std::string("\xEF\xBB\xBF\xE2\x98\x84\xEF\xB8\x8F\x20", 10));
			w.U8(file.version).U8(file.flags).U8(file.imageFormat);
			w.I32(file.imageWidth()).I32(file.imageHeight()).U16(file.tileCount);
			w.I32(file.compressedSize.value_or(std::int32_t(packed.size())));
			w.Append(packed);
			// A forged size too large to paint is written as the header alone.
			if (file.imageWidth() > 0 && file.imageHeight() > 0 && std::int64_t(file.imageWidth()) * file.imageHeight() <= (std::int64_t(1) << 24)) {
				w.Append(QoiTesting::encode(Image(file), file.imageWidth(), file.imageHeight(), file.imageFormat));
			}
			std::string bytes = w.Data();
			if (file.cutAt && *file.cutAt < bytes.size()) {
				bytes.resize(*file.cutAt);
			}
			Testing::KeepFuzzSeed("TileSetFuzzer", bytes);
			return bytes;
		}
	};
}
