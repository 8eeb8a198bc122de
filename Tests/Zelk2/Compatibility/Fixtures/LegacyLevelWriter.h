#pragma once

// Writes legacy level files (".qzl") from a plain description, following the format's byte
// tables: a 180-byte text header, the 82-byte header block, then the metadata, event, dictionary
// and layout blocks, each zlib-packed, then whatever trailer the test wants (an extension stream
// from MlleWriter, or stray bytes). Every field can be given, and every length can be forged, so
// that tests reach each repair and failure of the reader. A level can also be drawn as rows of
// symbols (`Drawn`) over the tile set of LegacyTilesetWriter::WithSolidTile. Written independently
// of the reader.

#include "BlockWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	struct LegacyLayer
	{
		std::uint32_t flags = 0;
		std::uint8_t type = 0;
		bool used = false;
		std::int32_t width = 0;
		std::int32_t stride = 0;
		std::int32_t height = 0;
		std::int32_t depth = 0;
		std::uint8_t detailLevel = 0;
		double offsetX = 0, offsetY = 0, speedX = 0, speedY = 0, autoSpeedX = 0, autoSpeedY = 0;
		std::uint8_t textureMode = 0;
		std::array<std::uint8_t, 3> textureParams{};
		/** stride x height tile references, row by row; empty means all zero. */
		std::vector<std::uint16_t> tiles;
	};

	struct LegacyAnimatedTile
	{
		std::uint16_t delay = 0;
		std::uint16_t delayJitter = 0;
		std::uint16_t pingPongDelay = 0;
		std::uint8_t pingPong = 0;
		std::uint8_t speed = 0;
		std::uint8_t frameCount = 0;
		std::array<std::uint16_t, 64> frames{};
	};

	/** Lengths written into the header instead of the real ones. */
	struct BlockLengthOverride
	{
		std::optional<std::int32_t> packed;
		std::optional<std::int32_t> unpacked;
	};

	struct LegacyLevel
	{
		// Header block.
		std::uint32_t magic = 0x4C56454C;	// "LEVL"
		std::uint8_t hidden = 0;
		std::string name = "Synthetic Level";
		std::uint16_t version = 515;
		/** Stored file size; the real size when not given. */
		std::optional<std::uint32_t> fileSize;

		// Metadata block.
		std::uint8_t minimumLight = 0;
		std::uint8_t startLight = 64;
		/** Written instead of animatedTiles.size(). */
		std::optional<std::uint16_t> animatedTileCount;
		std::uint8_t verticalSplitscreen = 0;
		std::uint8_t multiplayer = 0;
		std::string tileset = "Tileset.qzt";
		std::string thirdLevel;
		std::string nextLevel;
		std::string secretLevel;
		std::string music;
		std::array<std::string, 16> helpTexts;
		std::array<LegacyLayer, 8> layers;
		/** One word per tile of the tile range (1024 or 4096); missing words are zero. */
		std::vector<std::uint32_t> tileWords;
		std::vector<std::uint8_t> tileTypes;
		std::vector<LegacyAnimatedTile> animatedTiles;

		/** One word per sprite-layer tile (layer 3's width x height), row by row; missing words are zero. */
		std::vector<std::uint32_t> events;

		/** Tile written into the columns of a layout group that lie beyond the stride. */
		std::uint16_t groupPadTile = 0;
		/** Unpacked contents used instead of the generated ones, per block (0 metadata ... 3 layout). */
		std::array<std::optional<std::string>, 4> blockContents;
		std::array<BlockLengthOverride, 4> lengthOverrides;
		/** Bytes after block 4: an extension stream, or anything else. */
		std::string trailer;
	};

	/** The parts of a level file before they are packed. */
	struct LegacyLevelParts
	{
		/** The 82-byte header block with the real block lengths. */
		std::string header;
		std::array<std::string, 4> blocks;
	};

	class LegacyLevelWriter
	{
	public:
		static constexpr std::size_t TextHeaderSize = 180;
		static constexpr std::size_t HeaderBlockSize = 82;

		static std::int32_t TileRange(const LegacyLevel& level)
		{
			return level.version < 515 ? 1024 : 4096;
		}

		static std::string Metadata(const LegacyLevel& level)
		{
			const std::int32_t tileRange = TileRange(level);
			BlockWriter w;
			w.Fill(9, 0xA5);
			w.U8(level.minimumLight);
			w.U8(level.startLight);
			w.U16(level.animatedTileCount.value_or(std::uint16_t(level.animatedTiles.size())));
			w.U8(level.verticalSplitscreen);
			w.U8(level.multiplayer);
			w.Fill(4, 0xA5);
			Expect(w, 19);
			w.Field(level.name, 32);
			w.Field(level.tileset, 32);
			w.Field(level.thirdLevel, 32);
			w.Field(level.nextLevel, 32);
			w.Field(level.secretLevel, 32);
			w.Field(level.music, 32);
			Expect(w, 211);
			for (const std::string& text : level.helpTexts) {
				w.Field(text, 512);
			}
			Expect(w, 8403);
			for (const LegacyLayer& layer : level.layers) {
				w.U32(layer.flags);
			}
			for (const LegacyLayer& layer : level.layers) {
				w.U8(layer.type);
			}
			for (const LegacyLayer& layer : level.layers) {
				w.U8(layer.used ? 1 : 0);
			}
			Expect(w, 8451);
			for (const LegacyLayer& layer : level.layers) {
				w.I32(layer.width);
			}
			for (const LegacyLayer& layer : level.layers) {
				w.I32(layer.stride);
			}
			for (const LegacyLayer& layer : level.layers) {
				w.I32(layer.height);
			}
			for (const LegacyLayer& layer : level.layers) {
				w.I32(layer.depth);
			}
			for (const LegacyLayer& layer : level.layers) {
				w.U8(layer.detailLevel);
			}
			Expect(w, 8587);
			for (double LegacyLayer::* field : {&LegacyLayer::offsetX, &LegacyLayer::offsetY, &LegacyLayer::speedX,
					 &LegacyLayer::speedY, &LegacyLayer::autoSpeedX, &LegacyLayer::autoSpeedY}) {
				for (const LegacyLayer& layer : level.layers) {
					w.Fixed16(layer.*field);
				}
			}
			Expect(w, 8779);
			for (const LegacyLayer& layer : level.layers) {
				w.U8(layer.textureMode);
			}
			for (const LegacyLayer& layer : level.layers) {
				for (std::uint8_t b : layer.textureParams) {
					w.U8(b);
				}
			}
			w.Fill(2, 0xA5);
			Expect(w, 8813);
			for (std::int32_t i = 0; i < tileRange; i++) {
				w.U32(std::size_t(i) < level.tileWords.size() ? level.tileWords[i] : 0);
			}
			w.Fill(tileRange, 0x5A);	// read and not used
			for (std::int32_t i = 0; i < tileRange; i++) {
				w.U8(std::size_t(i) < level.tileTypes.size() ? level.tileTypes[i] : 0);
			}
			w.Fill(tileRange, 0x5A);	// skipped
			for (const LegacyAnimatedTile& tile : level.animatedTiles) {
				w.U16(tile.delay).U16(tile.delayJitter).U16(tile.pingPongDelay);
				w.U8(tile.pingPong).U8(tile.speed).U8(tile.frameCount);
				for (std::uint16_t frame : tile.frames) {
					w.U16(frame);
				}
			}
			return w.Data();
		}

		static std::string Events(const LegacyLevel& level)
		{
			const LegacyLayer& sprite = level.layers[3];
			const std::int64_t count = std::int64_t(std::max(sprite.width, 0)) * std::max(sprite.height, 0);
			BlockWriter w;
			for (std::int64_t i = 0; i < count; i++) {
				w.U32(std::size_t(i) < level.events.size() ? level.events[i] : 0);
			}
			return w.Data();
		}

		/** The dictionary (block 3) and layout (block 4) of the used layers: each group of four columns becomes one dictionary word, equal words shared. */
		static std::array<std::string, 2> DictionaryAndLayout(const LegacyLevel& level)
		{
			std::map<std::array<std::uint16_t, 4>, std::uint16_t> words;
			BlockWriter dictionary;
			BlockWriter layout;
			for (const LegacyLayer& layer : level.layers) {
				if (!layer.used) {
					continue;
				}
				for (std::int32_t y = 0; y < layer.height; y++) {
					for (std::int32_t x = 0; x < layer.stride; x += 4) {
						std::array<std::uint16_t, 4> word;
						for (std::int32_t k = 0; k < 4; k++) {
							const std::int32_t column = x + k;
							const std::size_t at = std::size_t(y) * std::size_t(layer.stride) + std::size_t(column);
							word[k] = (column >= layer.stride ? level.groupPadTile : (at < layer.tiles.size() ? layer.tiles[at] : 0));
						}
						auto found = words.find(word);
						if (found == words.end()) {
							if (words.size() > 0xFFFF) {
								Fail("more dictionary words than 16-bit indexes");
							}
							found = words.emplace(word, std::uint16_t(words.size())).first;
							for (std::uint16_t tile : word) {
								dictionary.U16(tile);
							}
						}
						layout.U16(found->second);
					}
				}
			}
			return {dictionary.Data(), layout.Data()};
		}

		static LegacyLevelParts Parts(const LegacyLevel& level)
		{
			// Only the blocks the test did not give are generated: a forged size may be far too large to write.
			LegacyLevelParts parts;
			parts.blocks[0] = level.blockContents[0] ? *level.blockContents[0] : Metadata(level);
			parts.blocks[1] = level.blockContents[1] ? *level.blockContents[1] : Events(level);
			if (!level.blockContents[2] || !level.blockContents[3]) {
				const auto [dictionary, layout] = DictionaryAndLayout(level);
				parts.blocks[2] = dictionary;
				parts.blocks[3] = layout;
			}
			for (std::size_t i = 2; i < 4; i++) {
				if (level.blockContents[i]) {
					parts.blocks[i] = *level.blockContents[i];
				}
			}
			parts.header = Header(level, 0, {}, {});
			return parts;
		}

		/** The whole file. */
		static std::string Write(const LegacyLevel& level)
		{
			const LegacyLevelParts parts = Parts(level);
			std::array<std::string, 4> packed;
			std::array<std::int32_t, 4> packedLengths;
			std::array<std::int32_t, 4> unpackedLengths;
			std::size_t total = TextHeaderSize + HeaderBlockSize + level.trailer.size();
			for (std::size_t i = 0; i < 4; i++) {
				packed[i] = BlockWriter::Pack(parts.blocks[i]);
				packedLengths[i] = level.lengthOverrides[i].packed.value_or(std::int32_t(packed[i].size()));
				unpackedLengths[i] = level.lengthOverrides[i].unpacked.value_or(std::int32_t(parts.blocks[i].size()));
				total += packed[i].size();
			}
			std::string file = TextHeader();
			file += Header(level, std::uint32_t(total), packedLengths, unpackedLengths);
			for (const std::string& block : packed) {
				file += block;
			}
			return file + level.trailer;
		}

		static void WriteFile(const std::string& path, const LegacyLevel& level)
		{
			WriteBytes(path, Write(level));
		}

		static void WriteBytes(const std::string& path, const std::string& bytes)
		{
			std::ofstream out(path, std::ios::binary | std::ios::trunc);
			out.write(bytes.data(), std::streamsize(bytes.size()));
			if (!out) {
				Fail("cannot write " + path);
			}
		}

		/** The text header the reader skips: anything but zeros, so that a reader that does not skip it fails. */
		static std::string TextHeader()
		{
			std::string text = "                      Legacy Level File\r\n";
			text.resize(TextHeaderSize, '*');
			return text;
		}

		static std::string Header(const LegacyLevel& level, std::uint32_t realSize, const std::array<std::int32_t, 4>& packedLengths,
			const std::array<std::int32_t, 4>& unpackedLengths)
		{
			BlockWriter w;
			w.U32(level.magic);
			w.Fill(3, 0xC3);
			w.U8(level.hidden);
			w.Field(level.name, 32);
			Expect(w, 40);
			w.U16(level.version);
			w.U32(level.fileSize.value_or(realSize));
			w.U32(0xDEADBEEF);
			Expect(w, 50);
			for (std::size_t i = 0; i < 4; i++) {
				w.I32(packedLengths[i]).I32(unpackedLengths[i]);
			}
			Expect(w, HeaderBlockSize);
			return w.Data();
		}

		/**
			A level whose sprite layer (3) and the first `usedLayers` - 1 other layers are used, each
			width x height (stride = width) with tiles numbered from 1; the event map is empty.
		*/
		static LegacyLevel Simple(std::int32_t width, std::int32_t height, std::int32_t usedLayers = 1)
		{
			LegacyLevel level;
			std::int32_t others = usedLayers - 1;
			for (std::int32_t i = 0; i < 8; i++) {
				LegacyLayer& layer = level.layers[i];
				layer.depth = (i - 3) * 100;
				layer.used = (i == 3 || (others > 0 && others-- > 0));
				if (!layer.used) {
					continue;
				}
				layer.width = layer.stride = width;
				layer.height = height;
				layer.tiles.resize(std::size_t(width) * std::size_t(height));
				for (std::size_t t = 0; t < layer.tiles.size(); t++) {
					layer.tiles[t] = std::uint16_t(1 + (t + std::size_t(i) * 7) % 900);
				}
			}
			return level;
		}

		/**
			A level drawn as rows of symbols, one a tile: '#' the solid tile 1 of the sprite layer, every
			other symbol an empty tile carrying the event word `events` gives it (none when it gives none).
		*/
		static LegacyLevel Drawn(const std::vector<std::string>& rows, const std::map<char, std::uint32_t>& events)
		{
			const std::int32_t width = std::int32_t(rows[0].size());
			const std::int32_t height = std::int32_t(rows.size());
			LegacyLevel level = Simple(width, height);
			LegacyLayer& sprite = level.layers[3];
			level.events.assign(std::size_t(width * height), 0);
			for (std::int32_t y = 0; y < height; y++) {
				for (std::int32_t x = 0; x < width; x++) {
					const char symbol = rows[std::size_t(y)][std::size_t(x)];
					const std::size_t at = std::size_t(y * width + x);
					sprite.tiles[at] = (symbol == '#' ? 1 : 0);
					const auto found = events.find(symbol);
					level.events[at] = (found != events.end() ? found->second : 0);
				}
			}
			return level;
		}

	private:
		static void Expect(const BlockWriter& w, std::size_t offset)
		{
			if (w.Size() != offset) {
				Fail("legacy level layout: at offset " + std::to_string(w.Size()) + ", expected " + std::to_string(offset));
			}
		}
	};
}
