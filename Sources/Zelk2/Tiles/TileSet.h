#pragma once

// The picture sheet of a level's 32 × 32 tiles with each tile's collision mask, read from a ".qzt"
// file by ContentResolver::RequestTileSet(). The tile map of a level and the main menu own it.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Vorn/Base/BitArray.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Texture;
}

namespace Zelk2::Tiles
{
	/**
		The atlas textures, in which every tile sits in a 34 × 34 slot whose one-pixel border repeats
		the tile's edge, and what collisions and drawing read per tile. A tile at or past the end of
		the mask data has no mask bytes: it counts as empty and as filled, so readers test
		IsMaskEmpty first. Main thread, like the textures it owns.
	*/
	struct TileSet
	{
		static constexpr std::int32_t TileSize = 32;
		static constexpr std::int32_t SlotSize = 34;
		/** 32 rows of one 32-bit little-endian word, bit x for column x. */
		static constexpr std::int32_t MaskBytesPerTile = 128;
		/** The first and last solid row of each of the 32 columns. */
		static constexpr std::int32_t SpanBytesPerTile = 64;

		TileSet();
		~TileSet();
		TileSet(const TileSet&) = delete;
		TileSet& operator=(const TileSet&) = delete;

		/** The name the tile set was requested under; also the textures' names. */
		Haxel::Containers::String Path;
		/** In row order; empty when no textures were built. */
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::Texture>, 1> Textures;
		std::int32_t TileCount;
		/** Slots per atlas row; 0 without textures. */
		std::int32_t TilesPerRow;
		/** Slots per texture; 0 without textures. */
		std::int32_t TilesPerTexture;
		/** Textures were requested and the resolver draws. */
		bool HasTextures;
		/** The file's mask bytes, MaskSize of them. */
		std::unique_ptr<std::uint8_t[]> Mask;
		/** SpanBytesPerTile per tile: first and last solid row per column, 0xFF 0xFF for none; all zero for an empty mask. */
		std::unique_ptr<std::uint8_t[]> MaskSpans;
		Vorn::BitArray IsMaskEmpty;
		Vorn::BitArray IsMaskFilled;
		/** Every pixel of the tile is fully opaque. */
		Vorn::BitArray IsTileOpaque;
		/** The mask is not empty and every column's solid rows form one run, so MaskSpans describes it exactly. */
		Vorn::BitArray IsMaskContiguous;
		/** Per tile: bits 0..5 the first row with a visible pixel (32 when none); 0x40 some red or green differs from 128; 0x80 some blue is not 0. Null without textures. */
		std::unique_ptr<std::uint8_t[]> TileFlags;
		/** Bytes behind Mask. */
		std::uint32_t MaskSize;

		/** Whether `tile` has mask bytes of its own. */
		bool HasMaskBytes(std::int32_t tile) const noexcept
		{
			return tile >= 0 && std::uint64_t(tile + 1) * MaskBytesPerTile <= MaskSize;
		}
		/** Derives the empty, filled and contiguous bits and the spans of `tile` from its mask bytes. */
		void UpdateMaskBits(std::int32_t tile) noexcept;
		/**
			Records whether `tile` is opaque and its TileFlags byte from its 32 × 32 pixels, `stride`
			bytes apart per row: palette indices looked up in `palette` when `indexed`, otherwise red,
			green, blue, alpha.
		*/
		void UpdateTileOpacity(std::int32_t tile, const std::uint8_t* pixels, std::int32_t stride, bool indexed, const std::uint32_t* palette) noexcept;
		/** Whether the atlas holds palette indices (one or two channels) rather than colours. */
		bool IsIndexed() const noexcept;
	};
}
