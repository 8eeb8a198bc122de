/*
 * Checks the level reader by writing levels with known contents and reading them back. A LevelFile
 * is turned into bytes by LevelFileWriter, OpenedLevel wraps them in a stream and reads the
 * header, and a LevelReader then unpacks the body. The reader does not know which section it
 * stands at, so the calls must follow the file: properties, palette, tile sets, image and mask
 * overrides, texts, animated tiles, the layer count, the layers with their cells, the sprite
 * layer's events and the off-grid events. Reads past the data give zeros and set a failure that
 * the tests query with IsFailed.
 */
#include "Fixtures/LevelFileWriter.h"

#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelReader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Fixtures::BlockWriter;
using Fixtures::LevelFile;
using Fixtures::LevelFileCell;
using Fixtures::LevelFileEvent;
using Fixtures::LevelFileLayer;
using Fixtures::LevelFileWriter;
using Haxel::TraceLevel;
using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::IO::MemoryStream;
using Testing::LogCapture;
using Testing::str;
using Zelk2::EventType;
using namespace Zelk2::Formats;

namespace
{
	/** A level of every section, with a sprite layer large enough to need many buffer refills. */
	LevelFile fullLevel()
	{
		LevelFile level;
		// Bit 0x04 stores the palette block, and the bit in the high byte shows that the flags are
		// read as 16 bits.
		level.levelFlags = 0x0107;
		level.displayName = "Full Level";
		level.secondaryText = "unused";
		level.nextLevel = "episode/next";
		level.secretLevel = "secret";
		level.bonusLevel = "episode/bonus";
		level.tileSetName = "castle1";
		level.musicPath = "castle.mod";
		// Four different bytes, so a wrong byte order would show.
		level.ambientColor = 0x80112233;
		level.weatherType = 0x82;
		level.weatherIntensity = 5;
		level.waterLevel = 320;
		level.specialTileIndex = 77;
		for (std::uint32_t i = 0; i < 256; i++) {
			// The factor is odd, so the low 24 bits differ for all 256 entries and a shifted
			// palette cannot compare equal. Entry 2 is 0xFF020406.
			level.palette[i] = 0xFF000000u | i * 0x010203u;
		}
		std::array<std::uint32_t, 256> named{};
		named.fill(0x12345678);
		// These lie between the palette and the tile sets. Their fill value differs from the
		// palette's entries, so reading the wrong block would be noticed.
		level.namedPalettes = {{"dark", named}, {"light", named}};

		Fixtures::LevelFileTileSet remapped;
		remapped.flags = 1;
		remapped.name = "extra1";
		remapped.offset = 10;
		remapped.count = 20;
		for (std::size_t i = 0; i < 256; i++) {
			// A reversed table, with 0 mapped to 255 and 10 to 245, so an offset of one byte in
			// the table shows.
			remapped.remapping[i] = std::uint8_t(255 - i);
		}
		Fixtures::LevelFileTileSet single;
		// Bit 0x01 is set again, so this record has a table too; the one after it has 0x02 alone
		// and stores none.
		single.flags = 3;
		single.name = "extra2";
		single.remapping[0] = 42;
		Fixtures::LevelFileTileSet plain;
		plain.flags = 2;
		plain.name = "extra3";
		Fixtures::LevelFileTileSet embedded;
		embedded.flags = 4;
		embedded.name = "inline";
		// At 70003 bytes this is longer than the 65536 that ForgedCountsAllocateOnlyWhatArrives
		// allows for a forged length, so the reader has to grow its buffer as data comes in. The
		// different tail shows that the last bytes arrive in place.
		embedded.embedded = std::string(70000, 'E') + "end";
		level.tileSets = {remapped, single, plain, embedded};

		Fixtures::LevelFileTileOverride image;
		image.tile = 3;
		image.data.fill(9);
		Fixtures::LevelFileTileOverride mask;
		mask.tile = 4;
		// Only the last of the 1024 bytes is set, so data shifted by a single byte would fail.
		mask.data[1023] = 1;
		// The same tile stands twice: the list must keep duplicates and not merge them.
		level.imageOverrides = {image, image};
		level.maskOverrides = {mask};

		// The empty text in the middle must keep its place, or the third would move up.
		level.texts = {"first", "", std::string(1000, 't')};

		level.animatedTilesOffset = 4090;
		Fixtures::LevelFileAnimatedTile animated;
		animated.frameDuration = 160;
		animated.delay = 1;
		animated.delayJitter = 2;
		animated.pingPong = 1;
		animated.reverseDelay = 3;
		animated.frames = {{0x01, 5}, {0x12, 6}};
		level.animatedTiles = {animated, Fixtures::LevelFileAnimatedTile{}};

		LevelFileLayer background;
		background.type = 0;
		background.flags = 0x0B;
		background.width = 3;
		background.height = 2;
		background.speedModels = 0x21;
		background.values = {1.5f, -2.5f, 0.25f, 0.5f, 3.0f, -4.0f};
		background.depth = 200;
		background.mode = 11;
		background.color = {1, 2, 3, 4};
		// Six cells for 3 by 2. 4095 is the highest tile number used here, next to flags that must
		// stay separate from it.
		background.cells = {{0x01, 1}, {0x02, 2}, {0x10, 3}, {0x20, 4}, {0x03, 4095}, {0, 0}};
		LevelFileLayer sprite = LevelFileWriter::SpriteLayer(70, 50);
		for (std::int32_t i = 0; i < 70 * 50; i++) {
			// 7 and 4096 share no factor, so the 3500 cells have 3500 different tiles and a lost
			// or repeated cell cannot go unseen. Cell 600 gets flags 0 and tile 4200 - 4096 = 104.
			sprite.cells.push_back({std::uint8_t(i % 4), std::uint16_t(i * 7 % 4096)});
		}
		// Keeps the background's optional fields under another type, which shows that these are
		// stored for more than one layer type.
		LevelFileLayer sky = background;
		sky.type = 1;
		sky.width = 1;
		sky.height = 1;
		sky.cells = {{0, 99}};
		level.layers = {background, sprite, sky};

		// One event for each sprite cell, in three kinds by turns: the default one, one with
		// parameters and one with generator bytes. Their sizes differ, so one misread event puts
		// the rest out of step.
		for (std::int32_t i = 0; i < 70 * 50; i++) {
			LevelFileEvent event;
			if (i % 3 == 1) {
				event.type = std::uint16_t(EventType::AmmoCollectible);
				// Bit 0x01 is clear, so the 16 parameter bytes are stored; 0xEE in the last one
				// marks their end.
				event.flags = 0x70;
				event.params[0] = std::uint8_t(i);
				event.params[15] = 0xEE;
			} else if (i % 3 == 2) {
				event.type = std::uint16_t(EventType::GemCollectible);
				// 0x02 stores the generator bytes and 0x01 leaves the parameters out. The delay is
				// one byte and wraps: event 257 gets 1.
				event.flags = 0x03 | 0x80;
				event.generatorFlags = 1;
				event.generatorDelay = std::uint8_t(i);
			}
			level.events.push_back(event);
		}
		LevelFileEvent offGrid;
		offGrid.type = std::uint16_t(EventType::Spring);
		offGrid.flags = 0x06;
		offGrid.generatorFlags = 7;
		offGrid.generatorDelay = 8;
		offGrid.params = {1, 2, 3};
		// 200000 does not fit 16 bits, so the coordinates must be read wider than that.
		level.offGridEvents = {{65535, 200000, offGrid}, {0, 0, LevelFileEvent{}}};
		return level;
	}

	/**
		Hands a level to the reader's fuzz target in both of its forms: the whole file (mode 0), and
		the level flags with the unpacked body (mode 1).
	*/
	void keepSeeds(const LevelFile& level)
	{
		// The mode byte is built by count because the literal "\0" would convert to an empty
		// string and add nothing.
		Testing::KeepFuzzSeed("LevelReaderFuzzer", std::string(1, '\0') + LevelFileWriter::Write(level));
		BlockWriter structured;
		// The flags lie in the prefix, not in the body, but they decide whether a palette block is
		// read, so this form has to carry them along.
		structured.U8(1).U16(level.levelFlags).Append(LevelFileWriter::Body(level));
		Testing::KeepFuzzSeed("LevelReaderFuzzer", structured.Data());
	}

	/** The reader's view of a file: the stream must outlive the reader. */
	struct OpenedLevel
	{
		// Reads the header at once, which leaves the stream where a LevelReader has to start.
		// Tests that expect a refusal look at headerAccepted.
		explicit OpenedLevel(const std::string& bytes)
			: data(bytes), stream(data.data(), std::int64_t(data.size()))
		{
			headerAccepted = LevelReader::ReadHeader(stream, header);
		}

		// A copy, so a temporary string may be passed in. It must stay declared before stream,
		// since members are built in that order and stream takes its buffer.
		std::string data;
		MemoryStream stream;
		LevelFileHeader header;
		bool headerAccepted = false;
	};

	// What the tile callback delivered: the first cell index and the count of each call, and the
	// decoded cells in order.
	struct Tiles
	{
		std::vector<std::pair<std::int64_t, std::int32_t>> chunks;
		std::vector<LevelFileCell> cells;
	};

	// Reads one layer's cells and collects them. It must follow the layer's own description, whose
	// size tells the reader how many cells to take.
	Tiles readTiles(LevelReader& reader, const LayerDescription& layer)
	{
		Tiles tiles;
		LevelReader::TileCallback callback = [&tiles](std::int64_t first, const std::uint8_t* cells, std::int32_t count) {
			// Each chunk has to start where the last one ended, without a gap or an overlap.
			EXPECT_EQ(std::int64_t(tiles.cells.size()), first);
			tiles.chunks.emplace_back(first, count);
			for (std::int32_t i = 0; i < count; i++) {
				// A cell is three bytes: the flags, then the tile with its low byte first. The
				// bytes 02 01 02 give flags 2 and tile 0x0201 = 513.
				tiles.cells.push_back({cells[i * 3], std::uint16_t(cells[i * 3 + 1] | (cells[i * 3 + 2] << 8))});
			}
		};
		reader.ReadLayerTiles(layer.Width, layer.Height, callback);
		return tiles;
	}

	/** Reads the sections in file order up to the layer count. */
	void readUpToLayers(LevelReader& reader)
	{
		// The results are thrown away, but no call may be left out, since each one moves the
		// reader past its section. A null target means that the data is stepped over.
		LevelProperties properties;
		reader.ReadLevelProperties(properties);
		// Needed even for levels without a palette block, because it also passes the named
		// palettes.
		reader.ReadPalette(nullptr);
		SmallVector<TileSetRecord, 0> tileSets;
		reader.ReadTileSetList(tileSets);
		// Called twice, as the image overrides and the mask overrides are two lists, each with its
		// own count.
		reader.ReadTileOverrides(nullptr);
		reader.ReadTileOverrides(nullptr);
		SmallVector<String, 0> texts;
		reader.ReadTextEntries(texts);
		std::uint16_t offset;
		SmallVector<AnimatedTileDefinition, 0> animated;
		reader.ReadAnimatedTiles(offset, animated);
	}
}

TEST(LevelReaderTest, ReadsEverySectionOfAFullLevel)
{
	const LevelFile level = fullLevel();
	const std::string file = LevelFileWriter::Write(level);
	keepSeeds(level);
	OpenedLevel opened(file);
	ASSERT_TRUE(opened.headerAccepted);
	EXPECT_EQ(0x0107, opened.header.LevelFlags);
	EXPECT_EQ(1, opened.header.Version);
	// The header read must stop exactly at the end of the prefix, where the packed body begins.
	EXPECT_EQ(std::int64_t(LevelFilePrefixSize), opened.stream.GetPosition());

	LevelReader reader(opened.stream, opened.header);
	EXPECT_EQ(0x0107, reader.GetLevelFlags());

	LevelProperties properties;
	reader.ReadLevelProperties(properties);
	EXPECT_EQ("Full Level", str(properties.DisplayName));
	EXPECT_EQ("unused", str(properties.SecondaryText));
	EXPECT_EQ("episode/next", str(properties.NextLevel));
	EXPECT_EQ("secret", str(properties.SecretLevel));
	EXPECT_EQ("episode/bonus", str(properties.BonusLevel));
	EXPECT_EQ("castle1", str(properties.TileSetName));
	EXPECT_EQ("castle.mod", str(properties.MusicPath));
	EXPECT_EQ(0x80112233u, properties.AmbientColor);
	EXPECT_EQ(0x82, properties.WeatherType);
	EXPECT_EQ(5, properties.WeatherIntensity);
	EXPECT_EQ(320, properties.WaterLevel);
	EXPECT_EQ(77, properties.SpecialTileIndex);

	std::uint32_t palette[256] = {};
	EXPECT_TRUE(reader.ReadPalette(palette));
	EXPECT_EQ(0, std::memcmp(palette, level.palette.data(), sizeof(palette)));

	SmallVector<TileSetRecord, 0> tileSets;
	reader.ReadTileSetList(tileSets);
	ASSERT_EQ(4u, tileSets.size());
	EXPECT_EQ("extra1", str(tileSets[0].Name));
	EXPECT_EQ(1, tileSets[0].Flags);
	EXPECT_EQ(10, tileSets[0].Offset);
	EXPECT_EQ(20, tileSets[0].Count);
	EXPECT_EQ(0, std::memcmp(tileSets[0].Remapping, level.tileSets[0].remapping.data(), 256));
	EXPECT_EQ(42, tileSets[1].Remapping[0]);
	// The rest of the table is zero in the fixture, so nothing of the first record's table may
	// show through here.
	EXPECT_EQ(0, tileSets[1].Remapping[1]);
	EXPECT_EQ("extra3", str(tileSets[2].Name));
	EXPECT_TRUE(tileSets[2].Embedded.empty());
	ASSERT_EQ(70003u, tileSets[3].Embedded.size());
	EXPECT_EQ(level.tileSets[3].embedded, std::string(reinterpret_cast<const char*>(tileSets[3].Embedded.data()), tileSets[3].Embedded.size()));

	SmallVector<TileOverride, 0> images;
	reader.ReadTileOverrides(&images);
	ASSERT_EQ(2u, images.size());
	EXPECT_EQ(3, images[1].TileIndex);
	EXPECT_EQ(9, images[1].Data[1023]);
	SmallVector<TileOverride, 0> masks;
	reader.ReadTileOverrides(&masks);
	ASSERT_EQ(1u, masks.size());
	EXPECT_EQ(4, masks[0].TileIndex);
	EXPECT_EQ(1, masks[0].Data[1023]);
	EXPECT_EQ(0, masks[0].Data[0]);

	SmallVector<String, 0> texts;
	reader.ReadTextEntries(texts);
	ASSERT_EQ(3u, texts.size());
	EXPECT_EQ("first", str(texts[0]));
	EXPECT_EQ("", str(texts[1]));
	EXPECT_EQ(level.texts[2], str(texts[2]));

	std::uint16_t animatedOffset = 0;
	SmallVector<AnimatedTileDefinition, 0> animated;
	reader.ReadAnimatedTiles(animatedOffset, animated);
	EXPECT_EQ(4090, animatedOffset);
	ASSERT_EQ(2u, animated.size());
	EXPECT_EQ(160, animated[0].FrameDuration);
	EXPECT_EQ(1, animated[0].Delay);
	EXPECT_EQ(2, animated[0].DelayJitter);
	EXPECT_EQ(1, animated[0].PingPong);
	EXPECT_EQ(3, animated[0].ReverseDelay);
	ASSERT_EQ(2u, animated[0].Frames.size());
	EXPECT_EQ(0x12, animated[0].Frames[1].Flags);
	EXPECT_EQ(6, animated[0].Frames[1].TileIndex);
	EXPECT_TRUE(animated[1].Frames.empty());

	// The layer count is a plain byte that the caller reads. A wrong value means the reader is
	// already out of step, so the test stops.
	ASSERT_EQ(3, reader.ReadUInt8());
	std::int32_t spriteWidth = 0;
	std::int32_t spriteHeight = 0;
	for (const LevelFileLayer& expected : level.layers) {
		LayerDescription layer;
		reader.ReadLayerDescription(layer);
		EXPECT_EQ(expected.type, layer.Type);
		EXPECT_EQ(expected.flags, layer.Flags);
		EXPECT_EQ(expected.width, layer.Width);
		EXPECT_EQ(expected.height, layer.Height);
		if (expected.type == SpriteLayerType) {
			// A sprite layer stores none of the optional fields; they read as the defaults.
			EXPECT_EQ(0, layer.SpeedModels);
			EXPECT_EQ((std::vector<float>{0, 0, 1, 1, 0, 0}), std::vector<float>(layer.Values, layer.Values + 6));
			EXPECT_EQ(50, layer.Depth);
			EXPECT_EQ(0, layer.Mode);
			EXPECT_EQ((std::vector<std::uint8_t>{255, 255, 255, 255}), std::vector<std::uint8_t>(layer.Color, layer.Color + 4));
			spriteWidth = layer.Width;
			spriteHeight = layer.Height;
		} else {
			EXPECT_EQ(expected.speedModels, layer.SpeedModels);
			EXPECT_EQ(std::vector<float>(expected.values.begin(), expected.values.end()), std::vector<float>(layer.Values, layer.Values + 6));
			EXPECT_EQ(expected.depth, layer.Depth);
			EXPECT_EQ(expected.mode, layer.Mode);
			EXPECT_EQ(std::vector<std::uint8_t>(expected.color.begin(), expected.color.end()), std::vector<std::uint8_t>(layer.Color, layer.Color + 4));
		}
		// The cells follow their description directly and must be consumed before the next one can
		// be read.
		const Tiles tiles = readTiles(reader, layer);
		// Equal sizes are needed before the loop, which indexes both lists with one counter.
		ASSERT_EQ(expected.cells.size(), tiles.cells.size());
		for (std::size_t i = 0; i < tiles.cells.size(); i++) {
			ASSERT_EQ(expected.cells[i].flags, tiles.cells[i].flags) << "cell " << i;
			ASSERT_EQ(expected.cells[i].tile, tiles.cells[i].tile) << "cell " << i;
		}
		for (const auto& [first, count] : tiles.chunks) {
			EXPECT_LE(count, TileCellChunk);
		}
	}

	// The events follow after the last layer, not after the sprite layer's cells, and carry no
	// count of their own here: 70 * 50 = 3500 reads.
	for (std::int32_t i = 0; i < spriteWidth * spriteHeight; i++) {
		const LevelFileEvent& expected = level.events[i];
		EventRecord event;
		reader.ReadEvent(event);
		ASSERT_EQ(expected.type, std::uint16_t(event.Type)) << "event " << i;
		ASSERT_EQ(expected.flags, event.Flags);
		ASSERT_EQ((expected.flags & 2) != 0 ? expected.generatorDelay : 0, event.GeneratorDelay);
		// With bit 0x01 the parameters are not in the file and must read as 16 zeros. The
		// temporary array lives until memcmp has returned.
		ASSERT_EQ(0, std::memcmp((expected.flags & 1) != 0 ? std::array<std::uint8_t, 16>{}.data() : expected.params.data(), event.Params, 16));
	}

	SmallVector<OffGridEvent, 0> offGrid;
	reader.ReadOffGridEvents(offGrid);
	ASSERT_EQ(2u, offGrid.size());
	EXPECT_EQ(65535u, offGrid[0].X);
	EXPECT_EQ(200000u, offGrid[0].Y);
	EXPECT_EQ(EventType::Spring, offGrid[0].Event.Type);
	EXPECT_EQ(0x06, offGrid[0].Event.Flags);
	EXPECT_EQ(7, offGrid[0].Event.GeneratorFlags);
	EXPECT_EQ(8, offGrid[0].Event.GeneratorDelay);
	EXPECT_EQ(3, offGrid[0].Event.Params[2]);
	EXPECT_EQ(EventType::Empty, offGrid[1].Event.Type);
	// Having read the last section is no failure yet; a read that finds too few bytes sets it.
	EXPECT_FALSE(reader.IsFailed());

	// Past the end everything is zero and the failure shows.
	EXPECT_EQ(0u, reader.ReadUInt32());
	EXPECT_TRUE(reader.IsFailed());
}

TEST(LevelReaderTest, HeaderAcceptsOnlyLevelsOfVersionOneWithABody)
{
	struct Case
	{
		const char* name;
		void (*change)(LevelFile&);
		bool accepted;
	};
	// Each entry changes at most one field of a valid level, so a refusal can be put down to that
	// field. For the body size the border lies between 0, which is accepted, and -1.
	const Case cases[] = {
		{"valid", [](LevelFile&) {}, true},
		{"empty body", [](LevelFile& l) { l.compressedSize = 0; }, true},
		{"negative size", [](LevelFile& l) { l.compressedSize = -1; }, false},
		{"episode type", [](LevelFile& l) { l.contentType = 2; }, false},
		{"version 2", [](LevelFile& l) { l.version = 2; }, false},
		{"version 0", [](LevelFile& l) { l.version = 0; }, false},
		{"wrong magic", [](LevelFile& l) { l.magic ^= 1; }, false},
	};
	for (const Case& c : cases) {
		LevelFile level;
		c.change(level);
		OpenedLevel opened(LevelFileWriter::Write(level));
		EXPECT_EQ(c.accepted, opened.headerAccepted) << c.name;
		// The position is the same for refused files: the whole prefix is consumed before or
		// despite the refusal.
		EXPECT_EQ(std::int64_t(LevelFilePrefixSize), opened.stream.GetPosition()) << c.name;
	}
	// All three sizes end inside the prefix, so no header can be complete.
	for (std::size_t size : {0, 10, 16}) {
		OpenedLevel opened(LevelFileWriter::Write(LevelFile{}).substr(0, size));
		EXPECT_FALSE(opened.headerAccepted) << size << " bytes";
	}
}

TEST(LevelReaderTest, EmptyBodyReadsZerosAndFails)
{
	LevelFile level;
	level.compressedSize = 0;
	OpenedLevel opened(LevelFileWriter::Write(level));
	ASSERT_TRUE(opened.headerAccepted);
	LevelReader reader(opened.stream, opened.header);
	LevelProperties properties;
	// An old value shows that a failed read clears the text instead of leaving it as it was.
	properties.DisplayName = "stale";
	reader.ReadLevelProperties(properties);
	EXPECT_TRUE(properties.DisplayName.empty());
	EXPECT_EQ(0u, properties.AmbientColor);
	EXPECT_TRUE(reader.IsFailed());
}

TEST(LevelReaderTest, BodyCutInsideALayerDeliversTheCellsThatArrived)
{
	LevelFile level;
	level.layers = {LevelFileWriter::SpriteLayer(600, 4)};
	for (std::int32_t i = 0; i < 2400; i++) {
		// Tiles count from 1, so the last whole cell, at index 999, holds 1000 and no real cell
		// looks like a zero read past the end.
		level.layers[0].cells.push_back({1, std::uint16_t(i + 1)});
	}
	// Finds where the layer count starts by measuring the same level without layers. Such a body
	// still ends with one byte for the layer count and one for the off-grid count, which are taken
	// off. The trailer is cleared because it would be measured too.
	const std::size_t bodyBeforeLayers = LevelFileWriter::Body([&] {
		LevelFile copy = level;
		copy.layers.clear();
		copy.bodyTrailer.clear();
		return copy;
	}()).size() - 1 /* layer count */ - 1 /* off-grid count */;
	// The layer count, the 11-byte sprite description and 1000 whole cells plus two bytes of the next.
	level.cutBodyAt = bodyBeforeLayers + 1 + 11 + 1000 * 3 + 2;
	const std::string file = LevelFileWriter::Write(level);
	keepSeeds(level);
	OpenedLevel opened(file);
	ASSERT_TRUE(opened.headerAccepted);
	LevelReader reader(opened.stream, opened.header);
	readUpToLayers(reader);
	ASSERT_EQ(1, reader.ReadUInt8());
	LayerDescription layer;
	reader.ReadLayerDescription(layer);
	ASSERT_EQ(600, layer.Width);
	// The cut lies in the cells, so the description is still whole and the failure may appear only
	// in the next step.
	EXPECT_FALSE(reader.IsFailed());

	const Tiles tiles = readTiles(reader, layer);
	// 1000 is no multiple of 512, so a chunk cut short must be delivered too. The two bytes of the
	// cell after it are dropped, not padded to a cell.
	ASSERT_EQ(1000u, tiles.cells.size());
	EXPECT_EQ(1000, tiles.cells.back().tile);
	EXPECT_TRUE(reader.IsFailed());
}

TEST(LevelReaderTest, CellsArriveInChunksOfAtMost512)
{
	LevelFile level;
	level.layers = {LevelFileWriter::SpriteLayer(513, 1)};
	level.layers[0].cells.resize(513, {0, 1});
	// The cell behind the chunk border gets values of its own; 513 is 0x0201 and needs both tile
	// bytes.
	level.layers[0].cells[512] = {2, 513};
	keepSeeds(level);
	OpenedLevel opened(LevelFileWriter::Write(level));
	LevelReader reader(opened.stream, opened.header);
	readUpToLayers(reader);
	ASSERT_EQ(1, reader.ReadUInt8());
	LayerDescription layer;
	reader.ReadLayerDescription(layer);
	const Tiles tiles = readTiles(reader, layer);
	// 513 cells are the smallest number that needs a second call, which then brings a single cell
	// from index 512.
	ASSERT_EQ((std::vector<std::pair<std::int64_t, std::int32_t>>{{0, 512}, {512, 1}}), tiles.chunks);
	EXPECT_EQ(513, tiles.cells[512].tile);
	EXPECT_EQ(2, tiles.cells[512].flags);

	// Without a callback the cells are stepped over: the events follow.
	OpenedLevel again(LevelFileWriter::Write(level));
	LevelReader skipping(again.stream, again.header);
	readUpToLayers(skipping);
	skipping.ReadUInt8();
	skipping.ReadLayerDescription(layer);
	// The size must still be passed, as it tells how many bytes to step over: 513 * 3 = 1539.
	skipping.ReadLayerTiles(layer.Width, layer.Height, LevelReader::TileCallback());
	EventRecord event;
	for (std::int32_t i = 0; i < 513; i++) {
		skipping.ReadEvent(event);
	}
	SmallVector<OffGridEvent, 0> offGrid;
	skipping.ReadOffGridEvents(offGrid);
	// An empty list without a failure means the reader reached the off-grid count in step;
	// leftover cell bytes would have been read as events.
	EXPECT_TRUE(offGrid.empty());
	EXPECT_FALSE(skipping.IsFailed());
}

TEST(LevelReaderTest, SpriteLayerDescriptionIsElevenBytes)
{
	LevelFile level;
	// A sprite layer comes first and one with the optional fields second. If those fields were
	// also read for the sprite layer, its cell and everything behind it would come from the wrong
	// bytes.
	level.layers = {LevelFileWriter::SpriteLayer(1, 1, {{0, 7}}), LevelFileLayer{}};
	level.layers[1].type = 0;
	level.layers[1].width = 1;
	level.layers[1].height = 1;
	level.layers[1].depth = 123;
	level.layers[1].cells = {{0, 8}};
	OpenedLevel opened(LevelFileWriter::Write(level));
	LevelReader reader(opened.stream, opened.header);
	readUpToLayers(reader);
	ASSERT_EQ(2, reader.ReadUInt8());
	LayerDescription layer;
	reader.ReadLayerDescription(layer);
	// at() throws when no cell arrived, where an index would read outside the vector.
	EXPECT_EQ(7, readTiles(reader, layer).cells.at(0).tile);
	reader.ReadLayerDescription(layer);
	EXPECT_EQ(0, layer.Type);
	EXPECT_EQ(123, layer.Depth);
	EXPECT_EQ(8, readTiles(reader, layer).cells.at(0).tile);
	EXPECT_FALSE(reader.IsFailed());
}

TEST(LevelReaderTest, NegativeLayerSizeReadsAsEmptyAndFails)
{
	LevelFile level;
	// Only the width is negative, yet both sides are expected to read as 0, so no caller can
	// compute a cell count or a buffer size from half of a bad pair.
	LevelFileLayer layer = LevelFileWriter::SpriteLayer(-5, 3);
	level.layers = {layer};
	OpenedLevel opened(LevelFileWriter::Write(level));
	LevelReader reader(opened.stream, opened.header);
	readUpToLayers(reader);
	reader.ReadUInt8();
	LayerDescription description;
	reader.ReadLayerDescription(description);
	EXPECT_EQ(0, description.Width);
	EXPECT_EQ(0, description.Height);
	EXPECT_TRUE(reader.IsFailed());
	// With 0 by 0 there are no cells to deliver, even though the reader has already failed.
	EXPECT_TRUE(readTiles(reader, description).cells.empty());
}

TEST(LevelReaderTest, PaletteBlockDependsOnTheLevelFlag)
{
	for (const bool withPalette : {false, true}) {
		LevelFile level;
		level.levelFlags = (withPalette ? 0x04 : 0);
		// Set in both rounds, so the flag alone decides whether the block is in the file.
		level.palette.fill(0xAABBCCDD);
		std::array<std::uint32_t, 256> named{};
		// Present in both rounds: ReadPalette has to pass the named palettes whether or not it
		// finds a palette block.
		level.namedPalettes = {{"one", named}};
		level.tileSets.resize(1);
		level.tileSets[0].name = "after";
		OpenedLevel opened(LevelFileWriter::Write(level));
		LevelReader reader(opened.stream, opened.header);
		LevelProperties properties;
		reader.ReadLevelProperties(properties);
		std::uint32_t palette[256] = {};
		EXPECT_EQ(withPalette, reader.ReadPalette(palette));
		// Without the flag the target keeps its zeros.
		EXPECT_EQ(withPalette ? 0xAABBCCDDu : 0u, palette[255]);
		SmallVector<TileSetRecord, 0> tileSets;
		reader.ReadTileSetList(tileSets);
		ASSERT_EQ(1u, tileSets.size());
		// This name reads correctly only if the palette data before it was passed to the byte.
		EXPECT_EQ("after", str(tileSets[0].Name));
		EXPECT_FALSE(reader.IsFailed());
	}
}

TEST(LevelReaderTest, GeneratorEventWithoutParametersIsFiveBytes)
{
	LevelFile level;
	level.layers = {LevelFileWriter::SpriteLayer(2, 1)};
	LevelFileEvent generator;
	generator.type = std::uint16_t(EventType::Bomb);
	// 0x02 stores the generator bytes and 0x01 omits the parameters: 2 bytes of type, 1 of flags
	// and 2 for the generator make 5. The next event, with flags 0, takes 2 + 1 + 16 = 19.
	generator.flags = 0x03;
	generator.generatorFlags = 1;
	generator.generatorDelay = 30;
	LevelFileEvent next;
	next.type = std::uint16_t(EventType::Vine);
	next.flags = 0x00;
	next.params[0] = 0x55;
	level.events = {generator, next};
	OpenedLevel opened(LevelFileWriter::Write(level));
	LevelReader reader(opened.stream, opened.header);
	readUpToLayers(reader);
	reader.ReadUInt8();
	LayerDescription layer;
	reader.ReadLayerDescription(layer);
	readTiles(reader, layer);
	EventRecord event;
	reader.ReadEvent(event);
	EXPECT_EQ(EventType::Bomb, event.Type);
	EXPECT_EQ(1, event.GeneratorFlags);
	EXPECT_EQ(30, event.GeneratorDelay);
	reader.ReadEvent(event);
	EXPECT_EQ(EventType::Vine, event.Type);
	// The same record is read into twice, so the 30 of the first event must be cleared and not
	// carried over.
	EXPECT_EQ(0, event.GeneratorDelay);
	EXPECT_EQ(0x55, event.Params[0]);
	EXPECT_FALSE(reader.IsFailed());
}

TEST(LevelReaderTest, VariableIntegerOfSixBytesKeepsThirtyTwoBits)
{
	LevelFile level;
	level.compressedSize = std::nullopt;
	// The whole body: six bytes of one var-int and a marker.
	const std::string body("\xFF\xFF\xFF\xFF\xFF\x01\x5A", 7);
	const std::string packed = BlockWriter::Deflate(body);
	// The prefix is joined to the packed bytes by hand, because Write would build a body with all
	// the sections.
	OpenedLevel opened(LevelFileWriter::Prefix(level, std::int32_t(packed.size())) + packed);
	LevelReader reader(opened.stream, opened.header);
	EXPECT_EQ(0xFFFFFFFFu, reader.ReadVariableUint32());
	EXPECT_EQ(0x5A, reader.ReadUInt8());
	EXPECT_FALSE(reader.IsFailed());
}

TEST(LevelReaderTest, ForgedCountsAllocateOnlyWhatArrives)
{
	// An embedded tile set above the limit stops the list; one below it with little data keeps
	// only what the data holds.
	for (const std::uint32_t length : {0x20000001u, 0x1FFFFFFFu}) {
		LevelFile level;
		level.tileSets.resize(2);
		level.tileSets[0].flags = 4;
		level.tileSets[0].name = "huge";
		level.tileSets[0].embedded = "abc";
		// The record claims half a gigabyte while three bytes of data and one more tile set
		// follow.
		level.tileSets[0].embeddedLength = length;
		level.tileSets[1].name = "never";
		OpenedLevel opened(LevelFileWriter::Write(level));
		LevelReader reader(opened.stream, opened.header);
		LevelProperties properties;
		reader.ReadLevelProperties(properties);
		reader.ReadPalette(nullptr);
		SmallVector<TileSetRecord, 0> tileSets;
		reader.ReadTileSetList(tileSets);
		EXPECT_TRUE(reader.IsFailed()) << length;
		// The broken record itself stays in the list, and the check keeps the index below valid.
		ASSERT_GE(tileSets.size(), 1u);
		EXPECT_LE(tileSets[0].Embedded.size(), 65536u) << length;
	}

	// Override and off-grid counts of four billion end with the data (sections can be read from
	// any body: the reader does not know where it is).
	for (const bool overrides : {true, false}) {
		BlockWriter w;
		// A count of 4294967295 followed by 20000 zero bytes.
		LevelFileWriter::VarInt(w, 0xFFFFFFFF);
		w.Fill(20000, 0);
		const std::string packed = BlockWriter::Deflate(w.Data());
		OpenedLevel opened(LevelFileWriter::Prefix(LevelFile{}, std::int32_t(packed.size())) + packed);
		LevelReader reader(opened.stream, opened.header);
		if (overrides) {
			SmallVector<TileOverride, 0> images;
			reader.ReadTileOverrides(&images);
			// An override takes 2 bytes of tile index and 1024 of data, so 19 whole ones fit in
			// 20000 bytes; the one added allows for the record that was cut.
			EXPECT_LE(images.size(), 20000u / 1026 + 1);
		} else {
			SmallVector<OffGridEvent, 0> events;
			reader.ReadOffGridEvents(events);
			// Counts five bytes for an event, which gives 4001. Zeroed flags also call for 16
			// parameter bytes, so fewer than that really fit.
			EXPECT_LE(events.size(), 20000u / 5 + 1);
		}
		EXPECT_TRUE(reader.IsFailed());
	}
}

TEST(LevelReaderTest, NamesOutsideTheContentFoldersAreRefused)
{
	struct Case
	{
		std::string name;
		bool accepted;
	};
	// Two dots are refused as a whole part of the path but accepted inside a name, as in "a..b". A
	// backslash separates parts like a slash, and a leading separator of either kind is refused.
	const Case cases[] = {
		{"level", true},
		// Cut at the zero byte, the name would open another file than the one it names.
		{std::string("level\0/x", 9), false},
		{"episode/level", true},
		{"a..b", true},
		{"..", false},
		{"../escape", false},
		{"episode/../../escape", false},
		{"episode\\..\\escape", false},
		{"/etc/passwd", false},
		{"\\share\\file", false},
	};
	for (const Case& c : cases) {
		LevelFile level;
		// The same name goes into six places, and each must be checked on its own; this is where
		// the 6 warnings below come from.
		level.nextLevel = c.name;
		level.secretLevel = c.name;
		level.bonusLevel = c.name;
		level.tileSetName = c.name;
		level.musicPath = c.name;
		level.tileSets.resize(1);
		level.tileSets[0].name = c.name;
		OpenedLevel opened(LevelFileWriter::Write(level));
		// Has to exist before the reads, since the warnings are logged while the names are read.
		LogCapture log;
		LevelReader reader(opened.stream, opened.header, "Episodes/unknown/named.qzl");
		LevelProperties properties;
		reader.ReadLevelProperties(properties);
		reader.ReadPalette(nullptr);
		SmallVector<TileSetRecord, 0> tileSets;
		reader.ReadTileSetList(tileSets);
		ASSERT_EQ(1u, tileSets.size());
		// A refused name reads as an empty string and is not shortened to some accepted part of
		// it.
		const std::string expected = (c.accepted ? c.name : std::string());
		for (const String* name : {&properties.NextLevel, &properties.SecretLevel, &properties.BonusLevel, &properties.TileSetName,
				 &properties.MusicPath, &tileSets[0].Name}) {
			EXPECT_EQ(expected, str(*name)) << c.name;
		}
		EXPECT_EQ(c.accepted ? 0u : 6u, log.count(TraceLevel::Warning)) << c.name;
		if (!c.accepted) {
			EXPECT_TRUE(log.contains("Level \"Episodes/unknown/named.qzl\" names the tile set \"" + c.name + "\", which lies outside the content folders"))
				<< c.name;
		}
		// A refused name is no read failure: its bytes were consumed and the sections after it can
		// still be read.
		EXPECT_FALSE(reader.IsFailed()) << c.name;
	}
}

TEST(LevelReaderTest, CorruptDeflateDataEndsTheBody)
{
	LevelFile level;
	std::string file = LevelFileWriter::Write(level);
	// The prefix and the first two packed bytes stay, so the header is still accepted as written
	// and the damage is met while unpacking.
	for (std::size_t i = LevelFilePrefixSize + 2; i < file.size(); i++) {
		file[i] = char(0xFF);
	}
	LogCapture log;
	OpenedLevel opened(file);
	LevelReader reader(opened.stream, opened.header);
	// Must come to an end by itself: whatever counts the damaged data yields, the reads stop when
	// no more bytes can be unpacked.
	readUpToLayers(reader);
	EXPECT_TRUE(reader.IsFailed());
}
