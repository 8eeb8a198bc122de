#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/Compatibility/ZT2Version.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Compatibility
{
	class ZT2Block;

	/**
		A legacy tile set (".qzt"): a palette, up to 1024 or 4096 tiles of 32 x 32 pixels with their
		transparency, and a collision mask per tile. Open() reads it, repairing the masks of a few
		legacy tile sets known by their titles; Convert() writes the game's tile set file. Used by the
		conversion driver, one object per tile set, on its thread.
	*/
	class ZT2Tileset
	{
	public:
		static constexpr std::int32_t TileSize = 32;
		static constexpr std::int32_t TileImageSize = TileSize * TileSize * 4;
		static constexpr std::int32_t TileMaskSize = TileSize * TileSize / 8;

		struct TileImage
		{
			/** Read, not used. */
			bool Opaque = false;
			/** Bit 31 marks a true-colour tile. */
			std::uint32_t ImageAddress = 0;
			std::int32_t AlphaAddress = 0;
			std::int32_t MaskAddress = 0;
			/** True colour: 32 x 32 R, G, B, A pixels; otherwise 32 x 32 palette indices in the first 1024 bytes, 0 transparent. */
			std::uint8_t Image[TileImageSize];
			/** 32 rows of 4 bytes, one bit per pixel, as stored. */
			std::uint8_t Mask[TileMaskSize];

			bool IsTrueColor() const noexcept
			{
				return (ImageAddress & 0x80000000u) != 0;
			}
		};

		ZT2Tileset();
		~ZT2Tileset();
		ZT2Tileset(const ZT2Tileset&) = delete;
		ZT2Tileset& operator=(const ZT2Tileset&) = delete;

		/**
			Reads the legacy tile set at `path`, masks included. False (after the reason was logged, with
			the file named) for an unreadable file, a wrong magic or signature, tile records or tile
			images that cannot be read at all, and a tile count outside 1 to MaxTiles: such a file would
			convert to a tile set no level can use. Otherwise short blocks read as zeros. The flag
			changes nothing.
		*/
		bool Open(Haxel::Containers::StringView path, bool strict);
		/** Fills every tile's mask from the mask block and applies the mask fixes the title calls for. */
		void LoadMaskData(ZT2Block& block);
		/** Writes the game's tile set file at `path` (whole or not at all); false after the reason was logged, also for a tile set without tiles. */
		[[nodiscard]] bool Convert(Haxel::Containers::StringView path) const;

		/** Columns of the atlas of `tileCount` tiles: the smallest power-of-two texture within 1024 x 1024, else 32. */
		static std::int32_t ChooseColumns(std::int32_t tileCount);

		std::int32_t GetMaxTiles() const noexcept
		{
			return (Version == ZT2Version::BaseGame ? 1024 : 4096);
		}

		Haxel::Containers::String Name;
		ZT2Version Version;
		/** As read, the alpha byte inverted. */
		std::uint32_t Palette[256];
		std::int32_t TileCount;
		/** GetMaxTiles() records. */
		std::unique_ptr<TileImage[]> Tiles;
	};
}
