/*
 * Finds level files and loads them into a level descriptor, or reads just enough of one to learn
 * the next level. Loading is one forward pass over a single reader: properties, palette, tile
 * sets, tile overrides, texts, animated tiles, layers and then events, so the order of the calls
 * has to follow the order of the records. Later steps also build on earlier ones, since overrides
 * need the tile sets and the event map needs the size of the loaded layers. The reader gathers
 * stops and failures, which are checked between the stages and at the end. A load that returns
 * false can leave the descriptor partly filled.
 */
#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Formats/LevelReader.h"
#include "Zelk2/LevelDescriptor.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/Events/EventMap.h"

#include <atomic>
#include <cstring>

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;
using Zelk2::Tiles::TileSet;
using Zelk2::Tiles::TileSetPart;

namespace Zelk2
{
	namespace
	{
		/** Replaces the termination request as the level load's stop request when set (tests). */
		std::atomic<bool (*)() noexcept> levelStopRequest{nullptr};

		bool isLevelLoadStopped() noexcept
		{
			// Relaxed order is enough because only the pointer itself is exchanged; no other data
			// is published along with it. A null pointer selects the application's termination
			// request.
			bool (*stop)() noexcept = levelStopRequest.load(std::memory_order_relaxed);
			return (stop != nullptr ? stop() : Vorn::Application::IsTerminationRequested());
		}

		/** Draws a replaced tile image over its slot of the atlas, border included, and derives its opacity again. */
		void overrideTileImage(TileSet& tileSet, std::int32_t tile, const std::uint8_t* indices, const std::uint32_t* palette)
		{
			if (tileSet.Textures.empty() || tileSet.TilesPerRow <= 0 || tileSet.TilesPerTexture <= 0) {
				return;
			}
			// Tiles fill a texture row by row before the next texture starts. With 10 tiles per
			// row and 100 per texture, tile 234 is in texture 2 at slot 34, which is column 4 of
			// row 3.
			const std::size_t textureIndex = std::size_t(tile / tileSet.TilesPerTexture);
			if (textureIndex >= tileSet.Textures.size()) {
				return;
			}
			Vorn::Texture& texture = *tileSet.Textures[textureIndex];
			const std::int32_t slot = tile % tileSet.TilesPerTexture;
			const std::int32_t x = (slot % tileSet.TilesPerRow) * TileSet::SlotSize;
			const std::int32_t y = (slot / tileSet.TilesPerRow) * TileSet::SlotSize;

			std::int32_t texelSize;
			switch (texture.GetFormat()) {
				case Vorn::PixelFormat::R8: texelSize = 1; break;
				case Vorn::PixelFormat::RG8: texelSize = 2; break;
				default: texelSize = 4; break;
			}
			constexpr std::int32_t Slot = TileSet::SlotSize;
			// Sized for the widest texel, four bytes. Narrower formats fill only the front of it,
			// packed without gaps, as the row stride is Slot * texelSize.
			std::uint8_t block[Slot * Slot * 4];
			auto texelAt = [&](std::int32_t sx, std::int32_t sy) {
				// The border repeats the tile's edge pixels.
				const std::int32_t tx = std::min(std::max(sx - 1, 0), TileSet::TileSize - 1);
				const std::int32_t ty = std::min(std::max(sy - 1, 0), TileSet::TileSize - 1);
				return indices[ty * TileSet::TileSize + tx];
			};
			for (std::int32_t sy = 0; sy < Slot; sy++) {
				for (std::int32_t sx = 0; sx < Slot; sx++) {
					const std::uint8_t index = texelAt(sx, sy);
					std::uint8_t* texel = block + (sy * Slot + sx) * texelSize;
					if (texelSize == 4) {
						std::memcpy(texel, &palette[index], 4);
					} else {
						texel[0] = index;
						if (texelSize == 2) {
							texel[1] = 255;
						}
					}
				}
			}
			// If the upload fails, the atlas still shows the old image, so the old opacity is kept
			// with it.
			if (!texture.UploadSubImage(block, x, y, Slot, Slot)) {
				return;
			}
			// An index atlas holds the override's indices (a two-channel one with 255 beside each): they are
			// scanned as they came, one byte a pixel. A colour atlas is scanned as drawn.
			if (texelSize == 4) {
				// The start offset skips one border row and one border texel, so the scan begins
				// at the tile's own first pixel, while the stride still spans the whole slot.
				tileSet.UpdateTileOpacity(tile, block + (Slot + 1) * texelSize, Slot * texelSize, false, palette);
			} else {
				tileSet.UpdateTileOpacity(tile, indices, TileSet::TileSize, true, palette);
			}
		}

		/** Rewrites the collision mask of a tile from one byte per pixel (non-zero: solid). */
		void overrideTileMask(TileSet& tileSet, std::int32_t tile, const std::uint8_t* pixels)
		{
			// A tile without mask bytes of its own has nowhere to keep the new mask.
			if (!tileSet.HasMaskBytes(tile)) {
				return;
			}
			std::uint8_t* mask = tileSet.Mask.get() + std::size_t(tile) * TileSet::MaskBytesPerTile;
			// The loop below only sets bits, so bits of the old mask would survive without this.
			std::memset(mask, 0, TileSet::MaskBytesPerTile);
			bool empty = true;
			bool filled = true;
			for (std::int32_t i = 0; i < Formats::TileOverrideSize; i++) {
				if (pixels[i] != 0) {
					// Eight pixels share a byte, lowest bit first: pixel 10 is bit 2 of byte 1.
					mask[i >> 3] |= std::uint8_t(1u << (i & 7));
					empty = false;
				} else {
					filled = false;
				}
			}
			// A mask with both solid and clear pixels ends up with neither flag. Both have to be
			// rewritten, because the old values describe the replaced mask.
			tileSet.IsMaskEmpty.set(std::uint64_t(tile), empty);
			tileSet.IsMaskFilled.set(std::uint64_t(tile), filled);
			// The spans describe the old mask: collisions must read the new mask bytes.
			tileSet.IsMaskContiguous.set(std::uint64_t(tile), false);
		}
	}

	// Returns an empty path when the level is not found. The override callback, if set, is asked
	// first, and an empty answer from it falls through to the normal lookup.
	String ContentResolver::FindLevelFile(StringView name)
	{
		const String fileName = ConcatPathSuffix(name, ".qzl");
		String path;
		if (_contentPathOverride) {
			path = _contentPathOverride(fileName);
		}
		if (path.empty()) {
			// Levels are loose files: mounted paks are not searched.
			path = ResolveContentPath(FileSystem::CombinePath("Episodes", fileName));
		}
		return path;
	}

	bool ContentResolver::LoadLevel(StringView levelName, const LevelLoadOptions& options, LevelDescriptor& descriptor)
	{
		const String path = FindLevelFile(levelName);
		if (path.empty()) {
			return false;
		}
		Haxel::IO::FileStream stream(path, Haxel::IO::FileAccess::Read | Haxel::IO::FileAccess::RegularOnly, 16384);
		if (!stream.IsValid()) {
			return false;
		}
		return TryLoadLevel(stream, path, options, descriptor);
	}

	// Stops after the level properties, so no tile set, layer or event is loaded. The output is
	// assigned only on success and otherwise keeps its value.
	bool ContentResolver::TryReadLevelInfo(StringView levelName, String& nextLevel)
	{
		const String path = FindLevelFile(levelName);
		if (path.empty()) {
			return false;
		}
		Haxel::IO::FileStream stream(path, Haxel::IO::FileAccess::Read | Haxel::IO::FileAccess::RegularOnly, 8192);
		if (!stream.IsValid()) {
			return false;
		}
		Formats::LevelFileHeader header;
		if (!Formats::LevelReader::ReadHeader(stream, header)) {
			return false;
		}
		Formats::LevelReader reader(stream, header, path);
		Formats::LevelProperties properties;
		reader.ReadLevelProperties(properties);
		if (reader.IsFailed()) {
			return false;
		}
		nextLevel = std::move(properties.NextLevel);
		return true;
	}

	bool ContentResolver::LevelExists(StringView levelName)
	{
		return !ResolveContentPath(FileSystem::CombinePath("Episodes", ConcatPathSuffix(levelName, ".qzl"))).empty();
	}

	// Passing null restores the application's termination request. The function is called from
	// within level loads, so it has to stay callable for as long as it is set.
	void ContentResolver::SetLevelStopRequest(bool (*stop)() noexcept)
	{
		levelStopRequest.store(stop, std::memory_order_relaxed);
	}

	bool ContentResolver::TryLoadLevel(Haxel::IO::Stream& s, StringView path, const LevelLoadOptions& options, LevelDescriptor& descriptor)
	{
		descriptor.FullPath = path;
		Formats::LevelFileHeader header;
		if (!Formats::LevelReader::ReadHeader(s, header)) {
			LOGE("Level \"{}\" has invalid signature or unsupported version", path);
			return false;
		}
		Formats::LevelReader reader(s, header, path);
		// Every record of the file passes through the reader: stopped, it ends every loop over them.
		reader.SetStopRequest(&isLevelLoadStopped);
		// Reports a stop once at the point where loading gives up. It tells a requested stop apart
		// from damaged content, so it has to be asked before the failure checks that log an error.
		auto stopped = [&reader, path]() {
			if (!reader.IsStopped()) {
				return false;
			}
			LOGI("Loading level \"{}\" stopped: the program is ending", path);
			return true;
		};

		Formats::LevelProperties properties;
		reader.ReadLevelProperties(properties);
		descriptor.DisplayName = std::move(properties.DisplayName);
		descriptor.NextLevel = std::move(properties.NextLevel);
		descriptor.SecretLevel = std::move(properties.SecretLevel);
		descriptor.BonusLevel = std::move(properties.BonusLevel);
		descriptor.MusicPath = std::move(properties.MusicPath);
		for (std::int32_t i = 0; i < 4; i++) {
			// The lowest byte goes to component 0 and the highest to component 3, each scaled to
			// the range 0 to 1: a byte of 51 becomes 0.2.
			descriptor.AmbientColor[i] = float((properties.AmbientColor >> (i * 8)) & 0xFF) / 255.0f;
		}
		descriptor.WeatherType = properties.WeatherType;
		descriptor.WeatherIntensity = properties.WeatherIntensity;
		descriptor.WaterLevel = properties.WaterLevel;
		// One setting of the level's flags: the tile map's pit type and the event map's bottom mode.
		const std::uint16_t levelFlags = reader.GetLevelFlags();
		// The PitType1 flag counts only together with HasPit. HasPit alone gives 0, both give 1,
		// and without HasPit the result is the floor type whatever the other flag says.
		const std::int32_t pitType = ((levelFlags & Formats::LevelFlags::HasPit) != 0 ? ((levelFlags & Formats::LevelFlags::PitType1) != 0 ? 1 : 0)
																					   : Tiles::TileMap::PitTypeFloor);

		std::uint32_t palette[PaletteSize];
		const bool hasPalette = reader.ReadPalette(palette);
		if (hasPalette) {
			// Unchanged colours rebuild nothing and keep the fonts.
			ApplyBasePalette(palette);
		}

		// The level's palette is applied before this point, and the tile map is told whether the
		// level lacked one. The callback captures this resolver, so it must not be called after
		// the resolver is gone.
		descriptor.TileMap = std::make_unique<Tiles::TileMap>(properties.TileSetName, properties.SpecialTileIndex, !hasPalette,
			[this](Haxel::IO::Stream* embedded, StringView name, std::uint16_t tileSetTileParam, bool applyPalette, const std::uint8_t* paletteRemapping) {
				return (embedded != nullptr ? RequestTileSet(*embedded, name, tileSetTileParam, applyPalette, paletteRemapping, nullptr, true)
											: RequestTileSetByName(name, tileSetTileParam, applyPalette, paletteRemapping));
			},
			_paletteTable, _precompiledShaders);
		Tiles::TileMap& tileMap = *descriptor.TileMap;
		tileMap.SetPitType(pitType);

		SmallVector<Formats::TileSetRecord, 0> tileSets;
		reader.ReadTileSetList(tileSets);
		for (const Formats::TileSetRecord& record : tileSets) {
			// A remapping table is passed on only when HasRemapping is set and SingleByteRemapping
			// is clear; any other combination loads the tile set without one.
			const bool remaps = (record.Flags & (Formats::TileSetRecordFlags::HasRemapping | Formats::TileSetRecordFlags::SingleByteRemapping)) ==
								Formats::TileSetRecordFlags::HasRemapping;
			const std::uint8_t* remapping = (remaps ? record.Remapping : nullptr);
			tileMap.LoadDeferredDiffuse();
			if ((record.Flags & Formats::TileSetRecordFlags::Embedded) != 0) {
				Haxel::IO::MemoryStream embedded(static_cast<const void*>(record.Embedded.data()), std::int64_t(record.Embedded.size()));
				tileMap.AddTileSet(embedded, record.Name, record.Offset, record.Count, remapping);
			} else {
				tileMap.AddTileSet(record.Name, record.Offset, record.Count, remapping);
			}
		}
		tileSets.clear();
		if (tileMap.GetTileSets().empty()) {
			return false;
		}
		// One tile set without data fails the whole level, even if the others loaded.
		for (const TileSetPart& part : tileMap.GetTileSets()) {
			if (part.Data == nullptr) {
				return false;
			}
		}

		SmallVector<Formats::TileOverride, 0> overrides;
		// Headless runs keep no image overrides, but the call is still made because the mask
		// overrides come next from the same reader.
		reader.ReadTileOverrides(_isHeadless ? nullptr : &overrides);
		for (const Formats::TileOverride& tile : overrides) {
			// overrideTileImage gives up on a tile set without textures, so deferred ones are
			// requested before it draws.
			tileMap.LoadDeferredDiffuse();
			std::int32_t tileInSet;
			TileSetPart* part = tileMap.ResolveTile(tile.TileIndex, tileInSet);
			// The tile index comes from the file: it may resolve to no tile set, or to a position
			// past the last tile of the set. Such overrides are skipped without failing the level.
			if (part != nullptr && part->Data != nullptr && tileInSet < part->Data->TileCount) {
				overrideTileImage(*part->Data, tileInSet, tile.Data, GetPalettes());
			}
		}
		// Emptied before the list is used again, so image records cannot be taken for masks in the
		// second pass.
		overrides.clear();
		reader.ReadTileOverrides(&overrides);
		for (const Formats::TileOverride& tile : overrides) {
			std::int32_t tileInSet;
			TileSetPart* part = tileMap.ResolveTile(tile.TileIndex, tileInSet);
			if (part != nullptr && part->Data != nullptr && tileInSet < part->Data->TileCount) {
				tileMap._maskChanged = true;
				overrideTileMask(*part->Data, tileInSet, tile.Data);
			}
		}
		overrides.clear();

		reader.ReadTextEntries(descriptor.LevelTexts);

		std::uint16_t animatedTilesOffset;
		SmallVector<Formats::AnimatedTileDefinition, 0> definitions;
		reader.ReadAnimatedTiles(animatedTilesOffset, definitions);
		tileMap.SetAnimatedTiles(animatedTilesOffset, definitions);
		definitions.clear();

		const std::int32_t layerCount = reader.ReadUInt8();
		// The count is a single byte, so at most 255 layers are read. A stop ends the loop early
		// and is reported right after it.
		for (std::int32_t i = 0; i < layerCount && !reader.IsStopped(); i++) {
			tileMap.LoadLayer(reader);
		}
		if (stopped()) {
			return false;
		}
		if (tileMap.HasLoadFailed()) {
			LOGE("Cannot load level \"{}\": Out of memory for its layers", path);
			return false;
		}

		// Taken only now because the layers have been loaded by this point; the event map is
		// created with these dimensions and with the same pit type as the tile map.
		const Vorn::Vector2i layoutSize = tileMap.GetSize();
		descriptor.EventMap = std::make_unique<Events::EventMap>(layoutSize.X, layoutSize.Y, Events::BottomMode(pitType));
		descriptor.EventMap->LoadEvents(reader, tileMap, options);
		if (descriptor.EventMap->HasAllocationFailed()) {
			LOGE("Cannot load level \"{}\": Out of memory for its events", path);
			return false;
		}

		// Comes before the corruption check, so a stop during the events is logged as a stop and
		// not as a damaged file.
		if (stopped()) {
			return false;
		}
		tileMap.LoadDeferredDiffuse();
		// Read failures are collected by the reader and judged here, after the last record, so
		// damage in an earlier section also fails the level.
		if (reader.IsFailed()) {
			LOGE("Level \"{}\" cannot be read, the file is corrupted", path);
			return false;
		}
		return true;
	}
}
