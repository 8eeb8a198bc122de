#include "Zelk2/Tiles/TileMap.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Formats/LevelReader.h"

#include <new>

using namespace Haxel::Containers;

namespace Zelk2::Tiles
{
	namespace
	{
		/**
			The most cells one layer may have. Levels can come from other players, and a layout is
			allocated before its cells arrive: a forged size must not take the machine's memory.
			Far above what the legacy editor could make (1023 × 1023 cells).
		*/
		constexpr std::int64_t MaxLayerCells = std::int64_t(1) << 24;
	}

	TileMap::TileMap(StringView tileSetPath, std::uint16_t specialTileIndex, bool applyPalette, TileSetLoader loader)
		: _spriteLayerIndex(NoSpriteLayer), _spriteLayerWidth(0), _spriteLayerHeight(0), _animatedTilesOffset(0), _belowMap(2),
		  _hasPendingDiffuse(false), _maskChanged(false), _isOutOfMemory(false), _loader(std::move(loader)), _tileSetPath(tileSetPath),
		  _specialTileIndex(specialTileIndex)
	{
		TileSetPart& part = _tileSets.emplace_back();
		part.Data = LoadTileSet(nullptr, tileSetPath, specialTileIndex, applyPalette, nullptr);
		if (part.Data == nullptr) {
			HX_LOG_AT(Assert, "Failed to load main tileset \"{}\"", tileSetPath);
			return;
		}
		part.Offset = 0;
		part.Count = std::uint16_t(part.Data->TileCount);
	}

	TileMap::~TileMap() = default;

	std::unique_ptr<TileSet> TileMap::LoadTileSet(Haxel::IO::Stream* embedded, StringView name, std::uint16_t specialTileIndex, bool applyPalette,
		const std::uint8_t* paletteRemapping)
	{
		return (_loader ? _loader(embedded, name, specialTileIndex, applyPalette, paletteRemapping) : nullptr);
	}

	void TileMap::AddTileSet(StringView name, std::uint16_t offset, std::uint16_t count, const std::uint8_t* paletteRemapping)
	{
		TileSetPart& part = _tileSets.emplace_back();
		part.Offset = offset;
		part.Count = count;
		part.Data = LoadTileSet(nullptr, name, 0, false, paletteRemapping);
		if (part.Data == nullptr) {
			LOGE("Cannot load extra tileset \"{}\"", name);
		}
	}

	void TileMap::AddTileSet(Haxel::IO::Stream& stream, StringView name, std::uint16_t offset, std::uint16_t count, const std::uint8_t* paletteRemapping)
	{
		TileSetPart& part = _tileSets.emplace_back();
		part.Offset = offset;
		part.Count = count;
		part.Data = LoadTileSet(&stream, name, 0, false, paletteRemapping);
		if (part.Data == nullptr) {
			LOGE("Cannot load tileset \"{}\" of the level", name);
		}
	}

	void TileMap::LoadDeferredDiffuse()
	{
		if (!_hasPendingDiffuse) {
			return;
		}
		_hasPendingDiffuse = false;
		std::unique_ptr<TileSet> tileSet = LoadTileSet(nullptr, _tileSetPath, _specialTileIndex, false, nullptr);
		if (tileSet == nullptr) {
			LOGE("Cannot load tileset \"{}\", the level has no tiles to draw", _tileSetPath);
			return;
		}
		if (!_tileSets.empty() && _tileSets[0].Data != nullptr) {
			_tileSets[0].Data->Textures = std::move(tileSet->Textures);
			_tileSets[0].Data->TileFlags = std::move(tileSet->TileFlags);
			_tileSets[0].Data->TilesPerRow = tileSet->TilesPerRow;
			_tileSets[0].Data->TilesPerTexture = tileSet->TilesPerTexture;
			_tileSets[0].Data->HasTextures = tileSet->HasTextures;
		}
	}

	TileSetPart* TileMap::ResolveTile(std::uint32_t tileIndex, std::int32_t& tileInSet) noexcept
	{
		std::uint32_t rest = tileIndex;
		for (TileSetPart& part : _tileSets) {
			if (rest < part.Count) {
				tileInSet = std::int32_t(part.Offset) + std::int32_t(rest);
				return &part;
			}
			rest -= part.Count;
		}
		tileInSet = -1;
		return nullptr;
	}

	void TileMap::LoadLayer(Formats::LevelReader& reader)
	{
		TileMapLayer& layer = _layers.emplace_back();
		reader.ReadLayerDescription(layer.Description);
		const std::int32_t width = layer.Description.Width;
		const std::int32_t height = layer.Description.Height;
		const std::int64_t cells = std::int64_t(width) * height;
		if (cells > 0) {
			if (cells <= MaxLayerCells) {
				// Value-initialised: cells the file does not deliver stay empty.
				layer.Layout.reset(new (std::nothrow) LayerTile[std::size_t(cells)]());
			}
			if (layer.Layout == nullptr) {
				LOGE("Cannot allocate the layout of a {}x{} layer", width, height);
				_isOutOfMemory = true;
				reader.ReadLayerTiles(width, height, {});
				return;
			}
		}
		if (layer.Description.Type == Formats::SpriteLayerType && _spriteLayerIndex == NoSpriteLayer) {
			_spriteLayerIndex = std::int32_t(_layers.size() - 1);
			_spriteLayerWidth = width;
			_spriteLayerHeight = height;
		}
		LayerTile* layout = layer.Layout.get();
		reader.ReadLayerTiles(width, height, [layout](std::int64_t firstCell, const std::uint8_t* chunk, std::int32_t count) {
			for (std::int32_t i = 0; i < count; i++) {
				const std::uint8_t* cell = chunk + i * Formats::TileCellSize;
				LayerTile& tile = layout[firstCell + i];
				tile.Flags = cell[0];
				tile.TileIndex = std::uint16_t(cell[1] | cell[2] << 8);
			}
		});
	}
}
