/*
 * Derives per-tile facts from a tile's mask and pixels, so that readers need not scan either
 * again. One path turns 128 mask bytes into the empty, filled and contiguous bits plus column
 * spans; the other turns pixels into the opaque bit and a flag byte. Both ignore a tile outside
 * 0..TileCount-1, and both write into storage that must already be allocated for TileCount tiles;
 * only TileFlags may be null.
 */
#include "Zelk2/Tiles/TileSet.h"

#include "Vorn/Graphics/Texture.h"

#include <cstring>

namespace Zelk2::Tiles
{
	TileSet::TileSet() : TileCount(0), TilesPerRow(0), TilesPerTexture(0), HasTextures(false), MaskSize(0) {}

	// Defined here because destroying the unique_ptr elements needs the complete Texture type,
	// which the header only forward-declares.
	TileSet::~TileSet() = default;

	bool TileSet::IsIndexed() const noexcept
	{
		// The first texture's format answers for all of them; without textures the result is
		// false.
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
		std::uint32_t rows[TileSize];
		for (std::int32_t y = 0; y < TileSize; y++) {
			// Assembling the word byte by byte keeps column x at bit x on any host: column 10 is
			// bit 2 of the row's second byte.
			rows[y] = std::uint32_t(mask[y * 4]) | std::uint32_t(mask[y * 4 + 1]) << 8 | std::uint32_t(mask[y * 4 + 2]) << 16 |
					  std::uint32_t(mask[y * 4 + 3]) << 24;
		}
		bool contiguous = true;
		for (std::int32_t x = 0; x < TileSize; x++) {
			std::int32_t first = -1;
			std::int32_t last = -1;
			std::int32_t solid = 0;
			for (std::int32_t y = 0; y < TileSize; y++) {
				if ((rows[y] >> x) & 1u) {
					if (first < 0) {
						first = y;
					}
					last = y;
					solid++;
				}
			}
			if (first < 0) {
				spans[x * 2] = 0xFF;
				spans[x * 2 + 1] = 0xFF;
			} else {
				spans[x * 2] = std::uint8_t(first);
				spans[x * 2 + 1] = std::uint8_t(last);
				// A gap makes the count fall short of the span: solid rows 3, 4 and 6 give 3
				// against 6 - 3 + 1 = 4.
				contiguous &= (solid == last - first + 1);
			}
		}
		IsMaskContiguous.set(std::uint64_t(tile), contiguous);
	}

	void TileSet::UpdateTileOpacity(std::int32_t tile, const std::uint8_t* pixels, std::int32_t stride, bool indexed, const std::uint32_t* palette) noexcept
	{
		if (tile < 0 || tile >= TileCount) {
			return;
		}
		bool opaque = true;
		// 32 doubles as "none found yet", since y stops at 31, and still fits below the colour
		// bits: first row 5 with some blue gives 0x85.
		std::uint8_t firstRow = TileSize;
		std::uint8_t colorBits = 0;
		for (std::int32_t y = 0; y < TileSize; y++) {
			const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(stride);
			for (std::int32_t x = 0; x < TileSize; x++) {
				std::uint8_t r, g, b, a;
				if (indexed) {
					const std::uint8_t index = row[x];
					const std::uint32_t color = palette[index];
					r = std::uint8_t(color), g = std::uint8_t(color >> 8), b = std::uint8_t(color >> 16);
					// Index 0 is transparent whatever alpha its palette entry holds.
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
		IsTileOpaque.set(std::uint64_t(tile), opaque);
		if (TileFlags != nullptr) {
			TileFlags[tile] = std::uint8_t(firstRow | colorBits);
		}
	}
}
