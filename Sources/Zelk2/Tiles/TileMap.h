#pragma once

// The tile map of a level as loading builds it: its tile sets, animated tiles and layers. The level
// world draws it, animates it and tests collisions against it.

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/Formats/LevelFile.h"
#include "Zelk2/Tiles/TileSet.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2::Formats
{
	class LevelReader;
}

namespace Zelk2::Tiles
{
	/** One tile set of the map: its tiles from `Offset` on, `Count` of them, follow those of the entries before it. */
	struct TileSetPart
	{
		/** Null when the tile set could not be loaded. */
		std::unique_ptr<TileSet> Data;
		std::uint16_t Offset = 0;
		std::uint16_t Count = 0;
	};

	/** An animated tile: the tiles shown in turn and how long each is shown. */
	struct AnimatedTile
	{
		/** Frames of 1/60 s per shown tile. */
		float FrameDuration = 0.0f;
		std::uint16_t Delay = 0;
		std::uint16_t DelayJitter = 0;
		std::uint16_t ReverseDelay = 0;
		bool PingPong = false;
		Haxel::Containers::SmallVector<std::uint16_t, 0> Tiles;
	};

	/** One cell of a layer: tile index 0 is empty. */
	struct LayerTile
	{
		std::uint16_t TileIndex = 0;
		/** Bits 0..3 tile flags, bits 4 and 5 transparency (0 opaque, 1 translucent, 2 invisible). */
		std::uint8_t Flags = 0;
	};

	struct TileMapLayer
	{
		Formats::LayerDescription Description;
		/** Width × Height cells, row by row; every cell starts empty. */
		std::unique_ptr<LayerTile[]> Layout;
	};

	/**
		Where a tile map gets its tile sets: tile set `name`, or, when `embedded` is not null, the tile
		set read from that stream under the name; with the special tile index, whether the tile set's
		palette becomes the base palette, and the palette remapping (256 bytes, or null). Null when it
		cannot be had. The level loader hands the content resolver's requests; main thread.
	*/
	using TileSetLoader = Haxel::Containers::Function<std::unique_ptr<TileSet>(Haxel::IO::Stream* embedded, Haxel::Containers::StringView name,
		std::uint16_t specialTileIndex, bool applyPalette, const std::uint8_t* paletteRemapping)>;

	/**
		Built by the level loader: constructing it requests the main tile set from the loader it is
		handed, then the loader adds the other tile sets, the overrides, the animated tiles and the
		layers. The map keeps the loader for the tile sets added later and the deferred atlas. Main thread.
	*/
	class TileMap
	{
	public:
		/** No sprite layer. */
		static constexpr std::int32_t NoSpriteLayer = -1;

		/**
			Requests the main tile set `tileSetPath` from `loader` with the level's special tile and,
			without a level palette, the tile set's palette.
		*/
		TileMap(Haxel::Containers::StringView tileSetPath, std::uint16_t specialTileIndex, bool applyPalette, TileSetLoader loader);
		~TileMap();
		TileMap(const TileMap&) = delete;
		TileMap& operator=(const TileMap&) = delete;

		/** Appends tile set `name` (by name) with the level's part of it; the entry stays empty when it cannot be loaded. */
		void AddTileSet(Haxel::Containers::StringView name, std::uint16_t offset, std::uint16_t count, const std::uint8_t* paletteRemapping);
		/** The same for a tile set embedded in the level, read from `stream`. */
		void AddTileSet(Haxel::IO::Stream& stream, Haxel::Containers::StringView name, std::uint16_t offset, std::uint16_t count,
			const std::uint8_t* paletteRemapping);
		/** Builds the main tile set's pending textures, when they wait. */
		void LoadDeferredDiffuse();
		/**
			Reads one layer description and its cells. A layer whose cells cannot be allocated sets the
			out-of-memory flag; the cells are then skipped.
		*/
		void LoadLayer(Formats::LevelReader& reader);

		/** Finds the tile set holding the level's tile `tileIndex`: the entry and the tile inside its tile set. Null beyond the last entry. */
		TileSetPart* ResolveTile(std::uint32_t tileIndex, std::int32_t& tileInSet) noexcept;

		const Haxel::Containers::SmallVector<TileSetPart, 1>& GetTileSets() const noexcept { return _tileSets; }
		Haxel::Containers::SmallVector<TileSetPart, 1>& GetTileSets() noexcept { return _tileSets; }
		const Haxel::Containers::SmallVector<TileMapLayer, 0>& GetLayers() const noexcept { return _layers; }
		const Haxel::Containers::SmallVector<AnimatedTile, 0>& GetAnimatedTiles() const noexcept { return _animatedTiles; }
		Haxel::Containers::SmallVector<AnimatedTile, 0>& GetAnimatedTiles() noexcept { return _animatedTiles; }
		Haxel::Containers::StringView GetTileSetPath() const noexcept { return _tileSetPath; }
		std::uint16_t GetSpecialTileIndex() const noexcept { return _specialTileIndex; }

		/** Index of the sprite layer in GetLayers(), or NoSpriteLayer. */
		std::int32_t _spriteLayerIndex;
		std::int32_t _spriteLayerWidth;
		std::int32_t _spriteLayerHeight;
		/** Tile indexes from here on denote animated tiles. */
		std::uint16_t _animatedTilesOffset;
		/** What lies below the bottom row: 0 or 1 from the level flags, 2 otherwise. */
		std::uint8_t _belowMap;
		/** The main tile set's textures wait for LoadDeferredDiffuse(). */
		bool _hasPendingDiffuse;
		/** A level overrode a tile mask after the tile sets were read. */
		bool _maskChanged;
		/** A layer could not be allocated. */
		bool _isOutOfMemory;

	private:
		/** The loader's answer; null without a loader. */
		std::unique_ptr<TileSet> LoadTileSet(Haxel::IO::Stream* embedded, Haxel::Containers::StringView name, std::uint16_t specialTileIndex,
			bool applyPalette, const std::uint8_t* paletteRemapping);

		TileSetLoader _loader;
		Haxel::Containers::String _tileSetPath;
		std::uint16_t _specialTileIndex;
		Haxel::Containers::SmallVector<TileSetPart, 1> _tileSets;
		Haxel::Containers::SmallVector<TileMapLayer, 0> _layers;
		Haxel::Containers::SmallVector<AnimatedTile, 0> _animatedTiles;
	};
}
