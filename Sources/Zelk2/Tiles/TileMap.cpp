/*
 * Builds the tile world of a level and answers lookups into it. Tile sets and animated tiles are
 * added first, then layers one by one, because loading a layer may append shortened copies to the
 * animated tiles. Cells flow from the level reader in chunks through LoadLayerTiles() into pages,
 * and later reads go through GetTile(), which hides whether a layer is full, compact or partly
 * unallocated. A tile id is turned into its current frame by ResolveAnimatedTile() and into a tile
 * set by ResolveTile(). InitializeFromStream() finally lays a saved destruction state over the
 * sprite layer.
 */
#include "Zelk2/Tiles/TileMap.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/Formats/LevelReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

using namespace Haxel::Containers;

namespace Zelk2::Tiles
{
	namespace
	{
		/** Render modes a layer may have; any other stored value draws as mode 0. */
		bool isKnownRenderMode(std::uint8_t mode) noexcept
		{
			return mode <= 4 || mode == 10 || mode == 11;
		}

		/** Render modes drawn as a textured background. */
		bool isTexturedBackgroundMode(std::uint32_t mode) noexcept
		{
			return mode == 10 || mode == 11;
		}

		/** The render mode whose animated tiles show every frame but the last. */
		constexpr std::uint32_t RenderModeWithoutLastFrame = 3;

		/** A float of the level file, 0 when it is no number: offsets and speeds feed every frame's scrolling. */
		float finiteOrZero(float value) noexcept
		{
			return (std::isfinite(value) ? value : 0.0f);
		}

		/** A stored 16-bit delay as a count that is never negative: a negative delay never ends. */
		std::int16_t clampedDelay(std::uint16_t value) noexcept
		{
			// A plain cast would turn a stored 32768 into -32768; here it becomes 32767.
			return std::int16_t(std::min<std::uint16_t>(value, 32767));
		}

		/** The alpha a cell's flag byte gives, by its high nibble: 1 translucent, 2 invisible, any other opaque. */
		constexpr std::uint8_t AlphaOfHighNibble[16] = {255, 192, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

		std::uint8_t alphaOf(std::uint8_t flags) noexcept
		{
			// The shift leaves 0 to 15, so the index stays inside the table. A flag byte of 0x13
			// gives nibble 1 and alpha 192.
			return AlphaOfHighNibble[flags >> 4];
		}

		/**
			Turns `count` cells of the level file into tiles. The cells and the page never overlap:
			told so, the compiler keeps each cell's bytes in registers across the tile's stores.
		*/
		void storeCells(const std::uint8_t* __restrict cells, LayerTile* __restrict out, std::int32_t count) noexcept
		{
			for (std::int32_t i = 0; i < count; i++, cells += Formats::TileCellSize) {
				// Built whole and stored once: the page is written a tile at a time.
				LayerTile tile = EmptyLayerTile;
				// The id is stored low byte first: bytes 0x34, 0x12 give 0x1234.
				tile.TileId = std::uint16_t(cells[1] | cells[2] << 8);
				// The high nibble has gone into Alpha and must not remain here: the same bits mean
				// one-way (0x10) and collapsing (0x80) at run time, so a translucent cell would
				// otherwise load as one-way.
				tile.Flags = std::uint8_t(cells[0] & 0x0F);
				tile.Alpha = alphaOf(cells[0]);
				out[i] = tile;
			}
		}

		/** The budgets LoadLayer() holds layers to; tests lower them. */
		std::int64_t layerTileBudget = TileMap::MaxLayerTiles;
		// Both budgets are shared by all maps of the process, so a lowered value stays in force
		// for later maps until SetTileBudgets() is called with 0.
		std::int64_t mapTileBudget = TileMap::MaxMapTiles;

		/** Reads one zig-zag variable-length integer; false when the stream ended inside it. */
		bool readVariableInt32(Haxel::IO::Stream& src, std::int32_t& value)
		{
			bool complete = true;
			// The callback's return value cannot tell the caller why reading stopped, so the flag
			// records a stream that ran out. The value is still assigned then and must be ignored
			// when the result is false.
			const std::uint32_t raw = Haxel::IO::Implementation::readVariable<std::uint32_t>([&](std::uint8_t& byte) {
				if (src.Read(&byte, 1) != 1) {
					complete = false;
					return false;
				}
				return true;
			});
			// The lowest bit carries the sign: raw 0, 1, 2, 3 become 0, -1, 1, -2. Subtracting
			// from an unsigned zero gives a mask of all ones or none without signed overflow.
			value = std::int32_t((raw >> 1) ^ (0u - (raw & 1)));
			return complete;
		}
	}

	TileMap::TileMap(StringView tileSetPath, std::uint16_t tileSetTileParam, bool applyPalette, TileSetLoader loader, Rendering::PaletteTable& palettes,
		const Rendering::PrecompiledShaders& shaders)
		: _maskChanged(false), _owner(nullptr), _spriteLayerIndex(NoSpriteLayer), _hasLoadFailed(false), _pitType(PitTypeFloor),
		  _hasCheckpoint(false), _collapseTimer(0.0f), _animatedTilesOffset(0), _tileSetPath(tileSetPath), _tileSetTileParam(tileSetTileParam), _isDiffuseDeferred(false),
		  _triggerState(TriggerCount), _checkpointTriggerState(TriggerCount), _texturedBackgroundLayer(-1), _texturedBackground(this), _drawFrame(0), _poolRenderFrame(0), _meshRebuilds(0),
		  _usedMeshBuffers(0), _layerMeshBuffers(0), _usedSpriteCommands(0), _usedMeshCommands(0), _usedEffectCommands(0), _loadedTileCount(0),
		  _loader(std::move(loader)), _palettes(palettes), _shaders(shaders)
	{
		// The main tile set is part 0, and the part exists even when loading fails.
		// LoadDeferredDiffuse() relies on that index, and the count left at 0 makes ResolveTile()
		// pass over the part.
		TileSetPart& part = _tileSets.emplace_back();
		part.Data = LoadTileSet(nullptr, tileSetPath, tileSetTileParam, applyPalette, nullptr);
		if (part.Data == nullptr) {
			HX_LOG_AT(Assert, "Failed to load main tileset \"{}\"", tileSetPath);
			return;
		}
		part.Offset = 0;
		part.Count = part.Data->TileCount;
	}

	TileMap::~TileMap()
	{
		// The caches and commands go first, then the background with its viewport, then the layers.
		_meshCaches.clear();
		_spriteCommands.clear();
		_meshCommands.clear();
		_effectCommands.clear();
		for (TileMapLayer& layer : _layers) {
			ReleasePages(layer);
		}
	}

	std::unique_ptr<TileSet> TileMap::LoadTileSet(Haxel::IO::Stream* embedded, StringView name, std::uint16_t tileSetTileParam, bool applyPalette,
		const std::uint8_t* paletteRemapping)
	{
		return (_loader ? _loader(embedded, name, tileSetTileParam, applyPalette, paletteRemapping) : nullptr);
	}

	// The part is appended with its count before loading and stays when loading fails, so the ids
	// of later parts do not shift. With parts of 100, 20 and 30 tiles, id 120 is the first of the
	// third part even if the second has no data. Users of a part must therefore check Data for
	// null.
	void TileMap::AddTileSet(StringView name, std::int32_t offset, std::int32_t count, const std::uint8_t* paletteRemapping)
	{
		TileSetPart& part = _tileSets.emplace_back();
		part.Offset = offset;
		part.Count = count;
		part.Data = LoadTileSet(nullptr, name, 0, false, paletteRemapping);
		if (part.Data == nullptr) {
			LOGE("Cannot load extra tileset \"{}\"", name);
		}
	}

	void TileMap::AddTileSet(Haxel::IO::Stream& stream, StringView name, std::int32_t offset, std::int32_t count, const std::uint8_t* paletteRemapping)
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
		if (!_isDiffuseDeferred) {
			return;
		}
		// Cleared before the attempt, so a failed load is not tried again on the next call.
		_isDiffuseDeferred = false;
		std::unique_ptr<TileSet> tileSet = LoadTileSet(nullptr, _tileSetPath, _tileSetTileParam, false, nullptr);
		TileSetPart& part = _tileSets[0];
		if (tileSet == nullptr) {
			LOGE("Cannot load tileset \"{}\", the level has no tiles to draw", _tileSetPath);
			part.Count = 0;
			return;
		}
		// Only the pictures were missing: the masks, with the level's overrides, stay. Per-tile arrays are
		// sized by the tile count, so pictures of a file that changed its count in between are not taken.
		if (part.Data != nullptr && tileSet->TileCount != part.Data->TileCount) {
			LOGE("Cannot load tileset \"{}\": It has {} tiles now and had {}", _tileSetPath, tileSet->TileCount, part.Data->TileCount);
			// The old data stays as it was, masks included, and goes on without the new pictures.
			return;
		}
		if (part.Data != nullptr) {
			part.Data->Textures = std::move(tileSet->Textures);
			part.Data->TileFlags = std::move(tileSet->TileFlags);
			part.Data->TilesPerRow = tileSet->TilesPerRow;
			part.Data->TilesPerTexture = tileSet->TilesPerTexture;
			part.Data->HasTextures = tileSet->HasTextures;
		} else {
			// No earlier masks exist here to be kept, so the whole tile set is taken.
			part.Data = std::move(tileSet);
		}
		part.Count = part.Data->TileCount;
	}

	// Replaces the whole list, including copies CreateDerivedAnimatedTiles() appended, while the
	// table pointing at those copies is left alone. Call it before the first LoadLayer().
	void TileMap::SetAnimatedTiles(std::uint32_t offset, ArrayView<const Formats::AnimatedTileDefinition> definitions)
	{
		_animatedTilesOffset = offset;
		_animatedTiles.clear();
		_animatedTiles.reserve(definitions.size());
		for (const Formats::AnimatedTileDefinition& definition : definitions) {
			AnimatedTile& tile = _animatedTiles.emplace_back();
			// The stored duration counts sixteenths: 24 becomes 1.5.
			tile.FrameDuration = float(definition.FrameDuration) / 16.0f;
			tile.Delay = clampedDelay(definition.Delay);
			tile.DelayJitter = clampedDelay(definition.DelayJitter);
			tile.PingPongDelay = definition.ReverseDelay;
			tile.IsPingPong = (definition.PingPong != 0);
			for (const Formats::AnimatedTileFrame& frame : definition.Frames) {
				tile.Frames.push_back(frame.TileIndex);
			}
			if (tile.Frames.empty()) {
				// ResolveAnimatedTile() clamps the frame to 0..size - 1, which needs at least one
				// frame. Tile 0 is the empty tile.
				tile.Frames.push_back(0);
			}
		}
	}

	// The layer is appended before anything can fail and stays in the list afterwards, so layer
	// indices keep matching the file's order.
	void TileMap::LoadLayer(Formats::LevelReader& reader)
	{
		Formats::LayerDescription description;
		reader.ReadLayerDescription(description);
		const bool isSpriteLayer = (description.Type == Formats::SpriteLayerType);
		if (isSpriteLayer) {
			// A later sprite layer replaces an earlier one.
			_spriteLayerIndex = std::int32_t(_layers.size());
		}

		// This reference holds to the end of the method because nothing below appends to the
		// layers; the derived animated tiles go into another list.
		TileMapLayer& layer = _layers.emplace_back();
		const std::int32_t layerIndex = std::int32_t(_layers.size() - 1);
		layer.Width = std::max(description.Width, 0);
		layer.Height = std::max(description.Height, 0);
		layer.Visible = (description.Flags & 0x08) != 0;
		if (isSpriteLayer) {
			layer.Depth = 450;
			layer.SpeedX = layer.SpeedY = 1.0f;
			layer.Color = Vorn::Vector4f(1.0f, 1.0f, 1.0f, 1.0f);
		} else {
			// The file counts depth the other way round; a stored depth above 500 wraps as the legacy game's did.
			layer.Depth = std::uint16_t(500 - description.Depth);
			layer.OffsetX = finiteOrZero(description.Values[0]);
			layer.OffsetY = finiteOrZero(description.Values[1]);
			layer.SpeedX = finiteOrZero(description.Values[2]);
			layer.SpeedY = finiteOrZero(description.Values[3]);
			layer.AutoSpeedX = finiteOrZero(description.Values[4]);
			layer.AutoSpeedY = finiteOrZero(description.Values[5]);
			layer.RepeatX = (description.Flags & 0x01) != 0;
			layer.RepeatY = (description.Flags & 0x02) != 0;
			layer.UseInherentOffset = (description.Flags & 0x04) != 0;
			// One byte holds both models, X in the low nibble: 0x21 gives 1 for X and 2 for Y.
			layer.SpeedModelX = description.SpeedModels & 0x0F;
			layer.SpeedModelY = description.SpeedModels >> 4;
			layer.RenderMode = (isKnownRenderMode(description.Mode) ? description.Mode : 0);
			layer.Color = Vorn::Vector4f(description.Color[0] / 255.0f, description.Color[1] / 255.0f, description.Color[2] / 255.0f,
				description.Color[3] / 255.0f);
			if (isTexturedBackgroundMode(layer.RenderMode)) {
				_texturedBackgroundLayer = layerIndex;
			}
		}

		// A side is held to the layer budget too, even in a layer without cells (a row of none): the
		// level's size in pixels, 32 times a side, must stay an int32.
		const std::uint64_t tileCount = std::uint64_t(layer.Width) * std::uint64_t(layer.Height);
		const bool withinBudget = (layer.Width <= layerTileBudget && layer.Height <= layerTileBudget && tileCount <= std::uint64_t(layerTileBudget) &&
			_loadedTileCount + std::int64_t(tileCount) <= mapTileBudget);
		layer.TileCount = tileCount;
		// Rounded up: 4096 tiles need one page, 4097 need two, and none need none. The value may
		// be cut off for a huge layer, but such a layer is over the budget and has it reset to 0
		// below.
		layer.PageCount = std::uint32_t((tileCount + TileMapLayer::TilesPerPage - 1) / TileMapLayer::TilesPerPage);
		if (withinBudget && layer.PageCount > 0) {
			// Allocates the page pointers alone, all null. The tiles follow in LoadLayerTiles().
			layer.TilePages.reset(new (std::nothrow) std::unique_ptr<LayerTile[]>[layer.PageCount]);
		}
		if (!withinBudget || (layer.PageCount > 0 && layer.TilePages == nullptr)) {
			LOGE("Cannot allocate the layout of a {}x{} layer", layer.Width, layer.Height);
			_hasLoadFailed = true;
			layer.TileCount = 0;
			layer.PageCount = 0;
			layer.Visible = false;
			// The cells are still read past, so that the next layer's data starts at the right
			// place.
			reader.ReadLayerTiles(layer.Width, layer.Height, {});
			return;
		}
		// The claimed size counts in full, even if the data turns out to end early.
		_loadedTileCount += std::int64_t(tileCount);

		if (!LoadLayerTiles(reader, layer)) {
			// The data ended inside the layer: the reader reports the file as corrupted, and the
			// pages never reached stay unallocated (GetTile() hands out empty copies for them).
			layer.Visible = false;
			return;
		}
		// Runs after the cells are in, because it searches them for animated ids.
		if (layer.RenderMode == RenderModeWithoutLastFrame) {
			CreateDerivedAnimatedTiles(layerIndex);
		}
	}

	bool TileMap::LoadLayerTiles(Formats::LevelReader& reader, TileMapLayer& layer)
	{
		// Pages come into being as their first cell arrives: a layer that claims more than its
		// data holds takes only the memory of the cells actually there.
		bool allocationFailed = false;
		std::uint32_t pagesFilled = 0;
		std::uint64_t nextIndex = 0;
		reader.ReadLayerTiles(layer.Width, layer.Height, [&](std::int64_t firstCell, const std::uint8_t* cells, std::int32_t count) {
			std::uint64_t index = std::uint64_t(firstCell);
			const std::uint8_t* cell = cells;
			// A chunk may cross pages, so each round handles one page. Cell 4000 with 200 cells
			// puts 96 at offset 4000 of page 0 and 104 at the start of page 1. After a failed
			// allocation the loop is skipped, and later chunks are dropped.
			while (count > 0 && !allocationFailed) {
				const std::uint32_t page = std::uint32_t(index / TileMapLayer::TilesPerPage);
				const std::uint32_t offset = std::uint32_t(index % TileMapLayer::TilesPerPage);
				if (page >= layer.PageCount) {
					return;
				}
				std::unique_ptr<LayerTile[]>& tiles = layer.TilePages[page];
				if (tiles == nullptr) {
					const std::uint64_t firstOfPage = std::uint64_t(page) * TileMapLayer::TilesPerPage;
					// The last page is cut to what remains: 5000 tiles make pages of 4096 and 904.
					// The new tiles are uninitialised, so each must be written by a cell or by the
					// fill below before it is read.
					tiles.reset(new (std::nothrow) LayerTile[std::size_t(std::min<std::uint64_t>(TileMapLayer::TilesPerPage, layer.TileCount - firstOfPage))]);
					if (tiles == nullptr) {
						allocationFailed = true;
						return;
					}
					pagesFilled++;
				}
				// The cells of this chunk that fall into this page, in one run.
				const std::int32_t run = std::min<std::int32_t>(count, std::int32_t(TileMapLayer::TilesPerPage - offset));
				storeCells(cell, tiles.get() + offset, run);
				cell += std::size_t(run) * Formats::TileCellSize;
				index += std::uint64_t(run);
				count -= run;
				nextIndex = index;
			}
		});
		if (allocationFailed) {
			LOGE("Cannot allocate the layout of a {}x{} layer", layer.Width, layer.Height);
			_hasLoadFailed = true;
			ReleasePages(layer);
			layer.TileCount = 0;
			return false;
		}
		// Pages are written only as far as the cells arrived: the rest of a page the data ended in is empty.
		if (nextIndex < layer.TileCount && nextIndex % TileMapLayer::TilesPerPage != 0) {
			LayerTile* page = layer.TilePages[nextIndex / TileMapLayer::TilesPerPage].get();
			const std::uint64_t pageEnd = std::min<std::uint64_t>((nextIndex / TileMapLayer::TilesPerPage + 1) * TileMapLayer::TilesPerPage, layer.TileCount);
			// Taking the remainder of pageEnd - 1 and adding 1 yields 4096 for a full page instead
			// of 0. With 10000 tiles and data ending at 9000, page 2 is filled from 808 up to
			// 1808.
			std::fill(page + nextIndex % TileMapLayer::TilesPerPage, page + (pageEnd - 1) % TileMapLayer::TilesPerPage + 1, EmptyLayerTile);
		}
		return pagesFilled == layer.PageCount;
	}

	void TileMap::CreateDerivedAnimatedTiles(std::int32_t layerIndex)
	{
		TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		for (std::uint64_t i = 0; i < layer.TileCount; i++) {
			const LayerTile& tile = *GetTile(layerIndex, i);
			if (tile.TileId < _animatedTilesOffset) {
				continue;
			}
			const std::uint32_t animated = tile.TileId - _animatedTilesOffset;
			// Sized once, from the list as it stands before the first copy is appended. Copies get
			// indices beyond this table, so they are not shortened again.
			if (_derivedAnimatedTiles.empty()) {
				_derivedAnimatedTiles.resize(_animatedTiles.size(), 0);
			}
			// An entry of 0 means no copy yet. It cannot be mistaken for a copy's index, since
			// copies are appended behind at least one original.
			if (animated >= _derivedAnimatedTiles.size() || _animatedTiles[animated].Frames.size() <= 2 || _derivedAnimatedTiles[animated] != 0) {
				continue;
			}
			const AnimatedTile& source = _animatedTiles[animated];
			AnimatedTile copy;
			// Frames 5, 6, 7 are copied as 5, 6. More than two source frames leave the copy at
			// least two.
			for (std::size_t i = 0; i + 1 < source.Frames.size(); i++) {
				copy.Frames.push_back(source.Frames[i]);
			}
			copy.Delay = source.Delay;
			copy.DelayJitter = source.DelayJitter;
			copy.PingPongDelay = source.PingPongDelay;
			copy.FrameDuration = source.FrameDuration;
			copy.IsPingPong = source.IsPingPong;
			_derivedAnimatedTiles[animated] = std::int32_t(_animatedTiles.size());
			// Must come last: appending may move the list and leave `source` dangling.
			_animatedTiles.push_back(std::move(copy));
		}
	}

	void TileMap::SetTileBudgets(std::int64_t layerTiles, std::int64_t mapTiles)
	{
		layerTileBudget = (layerTiles > 0 ? layerTiles : MaxLayerTiles);
		mapTileBudget = (mapTiles > 0 ? mapTiles : MaxMapTiles);
	}

	// The index is not checked and must be below the layer's TileCount. A pointer into a full page
	// changes the layer when written through; for a compact layer or an unallocated page the
	// caller gets a copy, and writes to it are lost.
	LayerTile* TileMap::GetTile(std::int32_t layerIndex, std::uint64_t index)
	{
		TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		const std::uint64_t page = index / TileMapLayer::TilesPerPage;
		if (!layer.IsCompact && layer.TilePages[page] != nullptr) {
			return &layer.TilePages[page][index % TileMapLayer::TilesPerPage];
		}
		// The slots rotate, so the ninth copy overwrites the first. Eight divides the counter's
		// range, so the rotation continues evenly when the counter wraps.
		LayerTile& temporary = layer.Temporaries[layer.TemporaryIndex++ % TileMapLayer::TemporaryCount];
		temporary = EmptyLayerTile;
		if (layer.IsCompact) {
			// The word holds the id in bits 0-15, flags in 16-23 and alpha in 24-31, as
			// CompactLayer() packs it: 0xFF010025 is tile 37, flipped horizontally, opaque.
			const std::uint32_t word = layer.CompactPages[page][index % TileMapLayer::TilesPerPage];
			temporary.TileId = std::uint16_t(word);
			temporary.Flags = std::uint8_t(word >> 16);
			temporary.Alpha = std::uint8_t(word >> 24);
		}
		return &temporary;
	}

	void TileMap::ReleasePages(TileMapLayer& layer)
	{
		for (std::uint32_t i = layer.PageCount; i > 0; i--) {
			if (layer.TilePages != nullptr) {
				layer.TilePages[i - 1].reset();
			}
			if (layer.CompactPages != nullptr) {
				layer.CompactPages[i - 1].reset();
			}
		}
		// With the count at 0 a second call does nothing. TileCount is left alone, so a caller
		// that keeps the layer must clear it, or GetTile() would be asked for pages that are gone.
		layer.PageCount = 0;
	}

	bool TileMap::CompactLayer(std::int32_t layerIndex)
	{
		if (layerIndex < 0 || std::size_t(layerIndex) >= _layers.size()) {
			return false;
		}
		TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		if (layer.IsCompact) {
			return true;
		}
		for (std::uint64_t i = 0; i < layer.TileCount; i++) {
			const LayerTile& tile = *GetTile(layerIndex, i);
			// These are the fields the packed word has no room for. All tiles are checked before
			// anything is built.
			if (tile.TileParams != 0 || tile.DestructAnimation != -1 || tile.DestructFrameIndex != 0 || tile.HangType != 0 ||
				tile.DestructType != TileDestructType::None) {
				return false;
			}
		}
		// The new pages are built aside and both forms exist for a while. An early return frees
		// the partial copy and leaves the layer untouched.
		std::unique_ptr<std::unique_ptr<std::uint32_t[]>[]> pages;
		if (layer.PageCount > 0) {
			pages.reset(new (std::nothrow) std::unique_ptr<std::uint32_t[]>[layer.PageCount]);
			if (pages == nullptr) {
				return false;
			}
		}
		for (std::uint32_t page = 0; page < layer.PageCount; page++) {
			const std::uint64_t firstOfPage = std::uint64_t(page) * TileMapLayer::TilesPerPage;
			const std::size_t pageSize = std::size_t(std::min<std::uint64_t>(TileMapLayer::TilesPerPage, layer.TileCount - firstOfPage));
			pages[page].reset(new (std::nothrow) std::uint32_t[pageSize]);
			if (pages[page] == nullptr) {
				return false;
			}
			for (std::size_t i = 0; i < pageSize; i++) {
				// IsCompact is still false here, so GetTile() reads the full pages, and pages
				// never allocated are packed as empty tiles.
				const LayerTile& tile = *GetTile(layerIndex, firstOfPage + i);
				pages[page][i] = std::uint32_t(tile.TileId) | std::uint32_t(tile.Flags) << 16 | std::uint32_t(tile.Alpha) << 24;
			}
		}
		for (std::uint32_t i = layer.PageCount; i > 0; i--) {
			layer.TilePages[i - 1].reset();
		}
		layer.TilePages.reset();
		layer.CompactPages = std::move(pages);
		layer.TemporaryIndex = 0;
		// From here on GetTile() reads the packed words, so they must already be in place.
		layer.IsCompact = true;
		return true;
	}

	TileSetPart* TileMap::ResolveTile(std::uint32_t tileId, std::int32_t& tileInSet) noexcept
	{
		std::uint32_t rest = tileId;
		for (TileSetPart& part : _tileSets) {
			// A negative count is taken as 0; cast directly it would become huge and swallow every
			// id.
			const std::uint32_t count = std::uint32_t(std::max(part.Count, 0));
			if (rest < count) {
				// With parts of 100 and 50 tiles and an Offset of 10 in the second, id 120 leaves
				// 20 and becomes tile 30 of that set.
				tileInSet = part.Offset + std::int32_t(rest);
				return &part;
			}
			rest -= count;
		}
		tileInSet = -1;
		return nullptr;
	}

	std::uint16_t TileMap::ResolveAnimatedTile(std::uint16_t tileId) const noexcept
	{
		if (tileId < _animatedTilesOffset) {
			return tileId;
		}
		const std::uint32_t animated = tileId - _animatedTilesOffset;
		if (animated >= _animatedTiles.size()) {
			return 0;
		}
		const AnimatedTile& tile = _animatedTiles[animated];
		const std::int32_t frame = std::clamp(tile.CurrentFrame, 0, std::int32_t(tile.Frames.size()) - 1);
		// The frame's id is returned as it is, without being looked up as an animated tile again.
		return tile.Frames[std::size_t(frame)];
	}

	Vorn::Vector2i TileMap::GetSize() const noexcept
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			return {};
		}
		const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		return Vorn::Vector2i(layer.Width, layer.Height);
	}

	Vorn::Vector2i TileMap::GetLevelBounds() const noexcept
	{
		const Vorn::Vector2i size = GetSize();
		return Vorn::Vector2i(size.X * 32, size.Y * 32);
	}

	bool TileMap::InitializeFromStream(Haxel::IO::Stream& src)
	{
		std::int32_t count;
		// A count of -1 is turned away without a log entry, unlike a mismatching one.
		if (!readVariableInt32(src, count) || count == -1) {
			return false;
		}
		if (_spriteLayerIndex == NoSpriteLayer) {
			HX_LOG_AT(Assert, "Sprite layer not defined");
			return false;
		}
		TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		// The sign is tested before the cast. Requiring the layer's own tile count also bounds the
		// allocation below, whatever the stream claims.
		if (count < 0 || std::uint64_t(count) != layer.TileCount) {
			HX_LOG_AT(Assert, "Layout size mismatch");
			return false;
		}

		// The record may come from a peer: read all of it before anything changes.
		std::unique_ptr<std::uint16_t[]> frames(new (std::nothrow) std::uint16_t[std::size_t(count)]);
		if (frames == nullptr && count > 0) {
			LOGE("Cannot allocate the saved state of {} tiles", count);
			return false;
		}
		for (std::int32_t i = 0; i < count; i++) {
			std::int32_t value;
			if (!readVariableInt32(src, value)) {
				LOGW("Saved tile map state is cut short");
				return false;
			}
			// Cut to 16 bits here and read back as signed below, so -1 travels as 0xFFFF and
			// returns as -1.
			frames[std::size_t(i)] = std::uint16_t(value);
		}
		// One bit per trigger, rounded up to whole bytes: 32 triggers take 4.
		std::uint8_t triggers[(TriggerCount - 1) / 8 + 1];
		if (src.ReadFully(triggers, sizeof(triggers)) != std::int64_t(sizeof(triggers))) {
			LOGW("Saved tile map state is cut short");
			return false;
		}

		// A compact layer has no room for destruction frames, so just the triggers are applied to
		// it.
		if (!layer.IsCompact) {
			for (std::int32_t v = 0; v < count; v++) {
				std::unique_ptr<LayerTile[]>& page = layer.TilePages[std::size_t(v) / TileMapLayer::TilesPerPage];
				if (page == nullptr) {
					continue;
				}
				LayerTile& tile = page[std::size_t(v) % TileMapLayer::TilesPerPage];
				const std::int16_t frame = std::int16_t(frames[std::size_t(v)]);
				tile.DestructFrameIndex = frame;
				const std::int32_t destructAnimation = tile.DestructAnimation;
				if (destructAnimation < 0) {
					continue;
				}
				if (std::uint32_t(destructAnimation) >= _animatedTilesOffset) {
					const std::uint32_t animated = std::uint32_t(destructAnimation) - _animatedTilesOffset;
					if (animated >= _animatedTiles.size()) {
						LOGW("Invalid animated tile ID {}", destructAnimation);
						continue;
					}
					const AnimatedTile& animatedTile = _animatedTiles[animated];
					// The last frame is not a stage a tile may rest on: with 5 frames the highest
					// is 3.
					const std::int32_t maxFrame = std::int32_t(animatedTile.Frames.size()) - 2;
					std::int32_t clamped = frame;
					if (clamped > maxFrame) {
						LOGW("Serialized tile {} with animation frame {} is out of range", v, frame);
						clamped = maxFrame;
					}
					// Tested after the upper limit on purpose: a single-frame animation has a
					// limit of -1, which this brings back to 0.
					if (clamped < 0) {
						LOGW("Serialized tile {} with animation frame {} is out of range", v, frame);
						clamped = 0;
					}
					tile.DestructFrameIndex = std::int16_t(clamped);
					tile.TileId = animatedTile.Frames[std::size_t(clamped)];
				} else if (frame >= 1) {
					tile.TileId = 0;
					tile.DestructFrameIndex = 1;
				}
			}
		}
		for (std::int32_t i = 0; i < TriggerCount; i++) {
			// The lowest bit comes first: trigger 10 is bit 2 of byte 1.
			_triggerState.set(std::uint64_t(i), (triggers[i / 8] >> (i % 8) & 1) != 0);
		}
		return true;
	}
}
