#pragma once

// Reads a whole level file of the game as level loading does and checks what the reader hands out:
// chunks of whole cells within their layer, names that stay inside the content folders, sizes
// within their limits. Used by the fuzz targets of the level file reader and of the level
// conversion; a broken expectation traps.

#include "FuzzSupport.h"

#include <Shared/IO/Stream.h>
#include <Zelk2/Formats/LevelReader.h>

#include <cstdint>

namespace LevelFileChecks
{
	using Fuzzing::Require;

	/** Level loading combines these with a content folder. */
	inline void CheckName(Haxel::Containers::StringView name)
	{
		Require(name.empty() || (name[0] != '/' && name[0] != '\\'));
		std::size_t start = 0;
		for (std::size_t i = 0; i <= name.size(); i++) {
			if (i == name.size() || name[i] == '/' || name[i] == '\\') {
				Require(!(i - start == 2 && name[start] == '.' && name[start + 1] == '.'));
				start = i + 1;
			}
		}
	}

	/** What a whole read found. */
	struct Summary
	{
		bool HeaderAccepted = false;
		bool Failed = true;
		std::int32_t LayerCount = 0;
		std::int64_t EventCount = 0;
		std::uint32_t OffGridCount = 0;
	};

	/** Reads every section of the level file in `stream`. */
	inline Summary ReadLevel(Haxel::IO::Stream& stream, Zelk2::Formats::LevelProperties* propertiesOut)
	{
		using namespace Zelk2::Formats;
		Summary summary;
		LevelFileHeader header;
		if (!LevelReader::ReadHeader(stream, header)) {
			return summary;
		}
		summary.HeaderAccepted = true;
		LevelReader reader(stream, header);

		LevelProperties properties;
		reader.ReadLevelProperties(properties);
		for (const Haxel::Containers::String* name : {&properties.NextLevel, &properties.SecretLevel, &properties.BonusLevel,
				 &properties.TileSetName, &properties.MusicPath}) {
			CheckName(*name);
		}
		std::uint32_t palette[256];
		reader.ReadPalette(palette);
		Haxel::Containers::SmallVector<TileSetRecord, 0> tileSets;
		reader.ReadTileSetList(tileSets);
		for (const TileSetRecord& tileSet : tileSets) {
			CheckName(tileSet.Name);
			Require(tileSet.Embedded.size() <= MaxEmbeddedTileSetSize);
		}
		Haxel::Containers::SmallVector<TileOverride, 0> overrides;
		reader.ReadTileOverrides(&overrides);
		reader.ReadTileOverrides(nullptr);
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> texts;
		reader.ReadTextEntries(texts);
		Require(texts.size() <= 255);
		std::uint16_t offset;
		Haxel::Containers::SmallVector<AnimatedTileDefinition, 0> animated;
		reader.ReadAnimatedTiles(offset, animated);
		for (const AnimatedTileDefinition& definition : animated) {
			Require(definition.Frames.size() <= 255);
		}

		summary.LayerCount = reader.ReadUInt8();
		std::int64_t spriteCells = -1;
		for (std::int32_t i = 0; i < summary.LayerCount; i++) {
			LayerDescription layer;
			reader.ReadLayerDescription(layer);
			Require(layer.Width >= 0 && layer.Height >= 0);
			const std::int64_t cells = std::int64_t(layer.Width) * layer.Height;
			std::int64_t delivered = 0;
			LevelReader::TileCallback callback = [&](std::int64_t first, const std::uint8_t* chunk, std::int32_t count) {
				Require(first == delivered && count > 0 && count <= TileCellChunk && first + count <= cells);
				volatile std::uint8_t sink = chunk[count * TileCellSize - 1];
				static_cast<void>(sink);
				delivered += count;
			};
			reader.ReadLayerTiles(layer.Width, layer.Height, callback);
			Require(delivered == cells || reader.IsFailed());
			if (layer.Type == SpriteLayerType && spriteCells < 0) {
				spriteCells = cells;
			}
		}

		// The event map stops once the data has ended: a forged sprite layer may be enormous.
		for (std::int64_t i = 0; i < spriteCells && !reader.IsFailed(); i++) {
			EventRecord event;
			reader.ReadEvent(event);
			summary.EventCount++;
		}
		Haxel::Containers::SmallVector<OffGridEvent, 0> offGrid;
		reader.ReadOffGridEvents(offGrid);
		summary.OffGridCount = std::uint32_t(offGrid.size());
		summary.Failed = reader.IsFailed();
		if (propertiesOut != nullptr) {
			*propertiesOut = std::move(properties);
		}
		return summary;
	}
}
