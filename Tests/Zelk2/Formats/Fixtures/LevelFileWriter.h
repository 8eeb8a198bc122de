#pragma once

// Writes the game's level files (".qzl") from a plain description, following the format's byte
// tables field by field: the 17-byte raw prefix (content header, level flags, body length) and
// the raw-deflate body with its ten sections, and the chunk list after the events (`PreviewChunk`
// makes the preview picture's chunk). Every field can be given and the prefix and body can
// be forged or cut, so that tests reach each check of the reader. Written independently of the
// game's level writer and reader; the level loading tests reuse it. Link zlib.

#include "../../Compatibility/Fixtures/BlockWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Fixtures
{
	struct LevelFileTileSet
	{
		/** Bit 0 a remapping follows, bit 1 it is one byte, bit 2 an embedded tile set follows. */
		std::uint8_t flags = 0;
		std::string name;
		std::uint16_t offset = 0;
		std::uint16_t count = 0;
		/** 256 bytes, or the single byte at [0]; only written with flag bit 0. */
		std::array<std::uint8_t, 256> remapping{};
		/** Written with flag bit 2. */
		std::string embedded;
		/** Written instead of embedded.size() (the bytes are still written). */
		std::optional<std::uint32_t> embeddedLength;
	};

	struct LevelFileTileOverride
	{
		std::uint16_t tile = 0;
		std::array<std::uint8_t, 1024> data{};
	};

	struct LevelFileAnimatedTile
	{
		std::uint16_t frameDuration = 0;
		std::uint16_t delay = 0;
		std::uint16_t delayJitter = 0;
		std::uint8_t pingPong = 0;
		std::uint16_t reverseDelay = 0;
		/** (frame flags, tile index). */
		std::vector<std::pair<std::uint8_t, std::uint16_t>> frames;
	};

	struct LevelFileCell
	{
		std::uint8_t flags = 0;
		std::uint16_t tile = 0;
	};

	struct LevelFileLayer
	{
		std::uint8_t type = 0;
		std::uint16_t flags = 0;
		std::int32_t width = 0;
		std::int32_t height = 0;
		// Written only when type is not 2.
		std::uint8_t speedModels = 0;
		std::array<float, 6> values{};
		std::uint16_t depth = 0;
		std::uint8_t mode = 0;
		std::array<std::uint8_t, 4> color{};
		/** width x height cells, row by row; missing cells are written as zeros. */
		std::vector<LevelFileCell> cells;
	};

	struct LevelFileEvent
	{
		std::uint16_t type = 0;
		/** Bit 0: no parameters written; bit 1: the two generator bytes are written. */
		std::uint8_t flags = 0x01;
		std::uint8_t generatorFlags = 0;
		std::uint8_t generatorDelay = 0;
		std::array<std::uint8_t, 16> params{};
	};

	struct LevelFileOffGridEvent
	{
		std::uint32_t x = 0;
		std::uint32_t y = 0;
		LevelFileEvent event;
	};

	/** One chunk of the list after the events. */
	struct LevelFileChunk
	{
		std::array<char, 4> tag{};
		std::string data;
		/** Written instead of data.size() (the bytes are still written). */
		std::optional<std::uint32_t> length;
	};

	struct LevelFile
	{
		// Raw prefix.
		std::uint64_t magic = 0x2095A59FF0BFBBEF;
		std::uint8_t contentType = 1;
		std::uint16_t version = 1;
		std::uint16_t levelFlags = 0;
		/** Written instead of the body's length. */
		std::optional<std::int32_t> compressedSize;

		// Level properties.
		std::string displayName = "Fixture Level";
		std::string secondaryText;
		std::string nextLevel;
		std::string secretLevel;
		std::string bonusLevel;
		std::string tileSetName = "tileset";
		std::string musicPath;
		std::uint32_t ambientColor = 0xFF000000;
		std::uint8_t weatherType = 0;
		std::uint8_t weatherIntensity = 0;
		std::uint16_t waterLevel = 32767;
		std::uint16_t specialTileIndex = 0;

		/** Written when level flag bit 2 is set. */
		std::array<std::uint32_t, 256> palette{};
		std::vector<std::pair<std::string, std::array<std::uint32_t, 256>>> namedPalettes;
		std::vector<LevelFileTileSet> tileSets;
		std::vector<LevelFileTileOverride> imageOverrides;
		std::vector<LevelFileTileOverride> maskOverrides;
		std::vector<std::string> texts;
		std::uint16_t animatedTilesOffset = 0;
		std::vector<LevelFileAnimatedTile> animatedTiles;
		std::vector<LevelFileLayer> layers;
		/** One per cell of the sprite layer (the first layer of type 2); missing ones are written empty. */
		std::vector<LevelFileEvent> events;
		std::vector<LevelFileOffGridEvent> offGridEvents;
		/** The chunk list after the events, written when not empty (or when chunkCount is set). */
		std::vector<LevelFileChunk> chunks;
		/** Written instead of chunks.size(). */
		std::optional<std::uint32_t> chunkCount;

		/** Bytes appended to the uncompressed body. */
		std::string bodyTrailer;
		/** Keeps only this many bytes of the uncompressed body. */
		std::optional<std::size_t> cutBodyAt;
	};

	class LevelFileWriter
	{
	public:
		/** A var-int: 7-bit groups, lowest first, bit 7 on every byte but the last. */
		static void VarInt(BlockWriter& w, std::uint32_t value)
		{
			while (value > 0x7F) {
				w.U8(std::uint8_t(value | 0x80));
				value >>= 7;
			}
			w.U8(std::uint8_t(value));
		}

		static void ShortString(BlockWriter& w, const std::string& text)
		{
			if (text.size() > 255) {
				Fail("short string longer than 255 bytes");
			}
			w.U8(std::uint8_t(text.size()));
			w.Append(text);
		}

		static void Event(BlockWriter& w, const LevelFileEvent& event)
		{
			w.U16(event.type).U8(event.flags);
			if ((event.flags & 0x02) != 0) {
				w.U8(event.generatorFlags).U8(event.generatorDelay);
			}
			if ((event.flags & 0x01) == 0) {
				w.Raw(event.params.data(), event.params.size());
			}
		}

		/** The uncompressed body. */
		static std::string Body(const LevelFile& level)
		{
			BlockWriter w;
			for (const std::string* text : {&level.displayName, &level.secondaryText, &level.nextLevel, &level.secretLevel, &level.bonusLevel,
					 &level.tileSetName, &level.musicPath}) {
				ShortString(w, *text);
			}
			w.U32(level.ambientColor).U8(level.weatherType).U8(level.weatherIntensity).U16(level.waterLevel).U16(level.specialTileIndex);

			if ((level.levelFlags & 0x04) != 0) {
				w.Raw(level.palette.data(), 1024);
			}
			w.U8(std::uint8_t(level.namedPalettes.size()));
			for (const auto& [name, colors] : level.namedPalettes) {
				ShortString(w, name);
				w.Raw(colors.data(), 1024);
			}

			w.U8(std::uint8_t(level.tileSets.size()));
			for (const LevelFileTileSet& tileSet : level.tileSets) {
				w.U8(tileSet.flags);
				ShortString(w, tileSet.name);
				w.U16(tileSet.offset).U16(tileSet.count);
				if ((tileSet.flags & 0x01) != 0) {
					w.Raw(tileSet.remapping.data(), (tileSet.flags & 0x02) != 0 ? 1 : 256);
				}
				if ((tileSet.flags & 0x04) != 0) {
					VarInt(w, tileSet.embeddedLength.value_or(std::uint32_t(tileSet.embedded.size())));
					w.Append(tileSet.embedded);
				}
			}

			for (const std::vector<LevelFileTileOverride>* overrides : {&level.imageOverrides, &level.maskOverrides}) {
				VarInt(w, std::uint32_t(overrides->size()));
				for (const LevelFileTileOverride& tile : *overrides) {
					w.U16(tile.tile);
					w.Raw(tile.data.data(), tile.data.size());
				}
			}

			w.U8(std::uint8_t(level.texts.size()));
			for (const std::string& text : level.texts) {
				w.U16(std::uint16_t(text.size()));
				w.Append(text);
			}

			w.U16(level.animatedTilesOffset).U16(std::uint16_t(level.animatedTiles.size()));
			for (const LevelFileAnimatedTile& tile : level.animatedTiles) {
				w.U8(std::uint8_t(tile.frames.size()));
				w.U16(tile.frameDuration).U16(tile.delay).U16(tile.delayJitter).U8(tile.pingPong).U16(tile.reverseDelay);
				for (const auto& [flags, index] : tile.frames) {
					w.U8(flags).U16(index);
				}
			}

			w.U8(std::uint8_t(level.layers.size()));
			const LevelFileLayer* sprite = nullptr;
			for (const LevelFileLayer& layer : level.layers) {
				w.U8(layer.type).U16(layer.flags).I32(layer.width).I32(layer.height);
				if (layer.type != 2) {
					w.U8(layer.speedModels);
					for (float value : layer.values) {
						w.F32(value);
					}
					w.U16(layer.depth).U8(layer.mode);
					w.Raw(layer.color.data(), 4);
				} else if (sprite == nullptr) {
					sprite = &layer;
				}
				const std::int64_t count = std::int64_t(std::max(layer.width, 0)) * std::max(layer.height, 0);
				for (std::int64_t i = 0; i < count; i++) {
					const LevelFileCell cell = (std::size_t(i) < layer.cells.size() ? layer.cells[i] : LevelFileCell{});
					w.U8(cell.flags).U16(cell.tile);
				}
			}

			if (sprite != nullptr) {
				const std::int64_t count = std::int64_t(std::max(sprite->width, 0)) * std::max(sprite->height, 0);
				for (std::int64_t i = 0; i < count; i++) {
					Event(w, std::size_t(i) < level.events.size() ? level.events[i] : LevelFileEvent{});
				}
			}

			VarInt(w, std::uint32_t(level.offGridEvents.size()));
			for (const LevelFileOffGridEvent& event : level.offGridEvents) {
				VarInt(w, event.x);
				VarInt(w, event.y);
				Event(w, event.event);
			}

			if (!level.chunks.empty() || level.chunkCount) {
				VarInt(w, level.chunkCount.value_or(std::uint32_t(level.chunks.size())));
				for (const LevelFileChunk& chunk : level.chunks) {
					w.Raw(chunk.tag.data(), 4);
					VarInt(w, chunk.length.value_or(std::uint32_t(chunk.data.size())));
					w.Append(chunk.data);
				}
			}

			std::string body = w.Data() + level.bodyTrailer;
			if (level.cutBodyAt && *level.cutBodyAt < body.size()) {
				body.resize(*level.cutBodyAt);
			}
			return body;
		}

		/** The 17-byte raw prefix for a body of `compressedSize` bytes. */
		static std::string Prefix(const LevelFile& level, std::int32_t compressedSize)
		{
			BlockWriter w;
			w.Raw(&level.magic, 8).U8(level.contentType).U16(level.version).U16(level.levelFlags);
			w.I32(level.compressedSize.value_or(compressedSize));
			return w.Data();
		}

		/** The whole file. */
		static std::string Write(const LevelFile& level)
		{
			const std::string packed = BlockWriter::Deflate(Body(level));
			return Prefix(level, std::int32_t(packed.size())) + packed;
		}

		/**
			A tile layer of `width` x `height` empty cells at `depth`, drawn in render mode `mode`: shown,
			moving with the sprite layer, white.
		*/
		static LevelFileLayer TileLayer(std::int32_t width, std::int32_t height, std::uint16_t depth = 0, std::uint8_t mode = 0)
		{
			LevelFileLayer layer;
			layer.type = 1;
			layer.flags = 0x08;
			layer.width = width;
			layer.height = height;
			layer.depth = depth;
			layer.mode = mode;
			layer.values = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
			layer.color = {255, 255, 255, 255};
			layer.cells.resize(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)));
			return layer;
		}

		/**
			A "PRVW" chunk: u16 width, u16 height, then the pixels' RGB bytes row by row (`rgb` holds
			width x height colours 0xRRGGBB; missing ones are written black).
		*/
		static LevelFileChunk PreviewChunk(std::uint16_t width, std::uint16_t height, const std::vector<std::uint32_t>& rgb)
		{
			BlockWriter w;
			w.U16(width).U16(height);
			const std::size_t count = std::size_t(width) * height;
			for (std::size_t i = 0; i < count; i++) {
				const std::uint32_t colour = (i < rgb.size() ? rgb[i] : 0);
				w.U8(std::uint8_t(colour >> 16)).U8(std::uint8_t(colour >> 8)).U8(std::uint8_t(colour));
			}
			return LevelFileChunk{{'P', 'R', 'V', 'W'}, w.Data(), std::nullopt};
		}

		/** A sprite layer of `width` x `height` with the given cells. */
		static LevelFileLayer SpriteLayer(std::int32_t width, std::int32_t height, std::vector<LevelFileCell> cells = {})
		{
			LevelFileLayer layer;
			layer.type = 2;
			layer.flags = 0x08;
			layer.width = width;
			layer.height = height;
			layer.cells = std::move(cells);
			return layer;
		}
	};
}
