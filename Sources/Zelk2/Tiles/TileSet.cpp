#include "Zelk2/Tiles/TileSet.h"

#include "Vorn/Graphics/Texture.h"

#include <cstring>

namespace Zelk2::Tiles
{
	namespace
	{
		/**
			Transposes a 32 × 32 bit matrix in place (Hacker's Delight, 7-3), in its orientation: element
			(i, j) is bit 31 - j of word i.
		*/
		void transposeBits(std::uint32_t* a) noexcept
		{
			std::uint32_t m = 0x0000FFFFu;
			for (std::int32_t j = 16; j != 0; j >>= 1, m ^= (m << j)) {
				for (std::int32_t k = 0; k < 32; k = (k + j + 1) & ~j) {
					const std::uint32_t t = (a[k] ^ (a[k + j] >> j)) & m;
					a[k] ^= t;
					a[k + j] ^= (t << j);
				}
			}
		}
	}

	TileSet::TileSet() : TileCount(0), TilesPerRow(0), TilesPerTexture(0), HasTextures(false), MaskSize(0) {}

	TileSet::~TileSet() = default;

	bool TileSet::IsIndexed() const noexcept
	{
		return !Textures.empty() && Textures[0]->GetFormat() != Vorn::PixelFormat::RGBA8;
	}

	void TileSet::UpdateMaskBits(std::int32_t tile) noexcept
	{
		if (tile < 0 || tile >= TileCount) {
			return;
		}
		std::uint8_t* spans = MaskSpans.get() + std::size_t(tile) * SpanBytesPerTile;
		if (!HasMaskBytes(tile)) {
			// No bytes: every byte of none is 0 and every one is 0xFF.
			IsMaskEmpty.set(std::uint64_t(tile), true);
			IsMaskFilled.set(std::uint64_t(tile), true);
			IsMaskContiguous.set(std::uint64_t(tile), false);
			std::memset(spans, 0, SpanBytesPerTile);
			return;
		}
		const std::uint8_t* mask = Mask.get() + std::size_t(tile) * MaskBytesPerTile;
		bool empty = true;
		bool filled = true;
		for (std::int32_t i = 0; i < MaskBytesPerTile; i++) {
			empty &= (mask[i] == 0x00);
			filled &= (mask[i] == 0xFF);
		}
		IsMaskEmpty.set(std::uint64_t(tile), empty);
		IsMaskFilled.set(std::uint64_t(tile), filled);
		if (empty) {
			IsMaskContiguous.set(std::uint64_t(tile), false);
			std::memset(spans, 0, SpanBytesPerTile);
			return;
		}
		std::uint32_t words[TileSize];
		for (std::int32_t y = 0; y < TileSize; y++) {
			words[y] = std::uint32_t(mask[y * 4]) | std::uint32_t(mask[y * 4 + 1]) << 8 | std::uint32_t(mask[y * 4 + 2]) << 16 |
					   std::uint32_t(mask[y * 4 + 3]) << 24;
		}
		// Transposed, every column is one word: word 31 - x holds column x with row y at bit 31 - y.
		transposeBits(words);
		bool contiguous = true;
		for (std::int32_t x = 0; x < TileSize; x++) {
			const std::uint32_t column = words[TileSize - 1 - x];
			if (column == 0) {
				spans[x * 2] = 0xFF;
				spans[x * 2 + 1] = 0xFF;
				continue;
			}
			const std::int32_t low = __builtin_ctz(column);
			spans[x * 2] = std::uint8_t(__builtin_clz(column));
			spans[x * 2 + 1] = std::uint8_t(TileSize - 1 - low);
			// One unbroken run: shifted down, the bits are all ones from bit 0.
			const std::uint32_t run = column >> low;
			contiguous &= ((run & (run + 1)) == 0);
		}
		IsMaskContiguous.set(std::uint64_t(tile), contiguous);
	}

	void TileSet::UpdateTileOpacity(std::int32_t tile, const std::uint8_t* pixels, std::int32_t stride, bool indexed, const std::uint32_t* palette,
		bool withOpacity) noexcept
	{
		if (tile < 0 || tile >= TileCount) {
			return;
		}
		bool opaque = true;
		std::uint8_t firstRow = TileSize;
		std::uint8_t colorBits = 0;
		for (std::int32_t y = 0; y < TileSize; y++) {
			// Both colour bits imply a visible pixel, so the first row is known too: the rest of the
			// scan could only change the opacity.
			if (!withOpacity && colorBits == 0xC0) {
				break;
			}
			const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(stride);
			for (std::int32_t x = 0; x < TileSize; x++) {
				std::uint8_t r, g, b, a;
				if (indexed) {
					const std::uint8_t index = row[x];
					const std::uint32_t color = palette[index];
					r = std::uint8_t(color), g = std::uint8_t(color >> 8), b = std::uint8_t(color >> 16);
					a = (index == 0 ? 0 : std::uint8_t(color >> 24));
					opaque &= (index != 0);
				} else {
					r = row[x * 4], g = row[x * 4 + 1], b = row[x * 4 + 2], a = row[x * 4 + 3];
					opaque &= (a == 255);
				}
				if (a != 0) {
					if (firstRow == TileSize) {
						firstRow = std::uint8_t(y);
					}
					if (r != 128 || g != 128) {
						colorBits |= 0x40;
					}
					if (b != 0) {
						colorBits |= 0x80;
					}
				}
			}
		}
		if (withOpacity) {
			IsTileOpaque.set(std::uint64_t(tile), opaque);
		}
		if (TileFlags != nullptr) {
			TileFlags[tile] = std::uint8_t(firstRow | colorBits);
		}
	}
}
