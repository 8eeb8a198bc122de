/*
 * Writes small legacy level files with the fixture writers, opens them with ZT2Level and compares
 * the fields it fills and the messages it logs. The tests share one path: build a LegacyLevel in
 * memory, change what the case is about, write it into a TempDir, start a LogCapture where
 * messages matter, then call Open. Fields are compared with the in-memory level, so expected
 * values follow the input instead of being typed twice. Failures that must stop Open are table
 * driven, while damage that Open repairs has a test of its own. The last two tests walk the links
 * between levels and produce seeds for the fuzzer.
 */
#include "Fixtures/BlockWriter.h"
#include "Fixtures/FuzzSeeds.h"
#include "Fixtures/LegacyLevelWriter.h"
#include "Fixtures/MlleWriter.h"

#include <Support/TestSupport.h>

#include <Zelk2/Compatibility/ZT2Level.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using Fixtures::BlockWriter;
using Fixtures::LegacyAnimatedTile;
using Fixtures::LegacyLayer;
using Fixtures::LegacyLevel;
using Fixtures::LegacyLevelWriter;
using Haxel::TraceLevel;
using Testing::LogCapture;
using Testing::str;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::ZT2Level;

namespace
{
	// Returns the full path because Open takes a path, while the checks on names and messages use
	// the lower-cased file name without its extension, such as "synth01" for "Synth01.QZL".
	std::string writeLevel(const TempDir& dir, const std::string& fileName, const LegacyLevel& level)
	{
		const std::string path = dir.file(fileName);
		LegacyLevelWriter::WriteFile(path, level);
		return path;
	}

	// Packs the per-tile event word: event in bits 0-7, the low four parameter bits in 8-11,
	// illumination in 13, difficulty in 14-15 and the other sixteen parameter bits in 16-31.
	// Nothing is masked, so params4 must stay below 16 and difficulty below 4 or they spill into
	// their neighbours. For example, (9, 0x5, 0xABCD, true, 2) gives 0xABCDA509, which the reader
	// joins into Params 0xABCD5.
	std::uint32_t tileWord(std::uint8_t event, std::uint32_t params4, std::uint32_t params16, bool illuminate, std::uint32_t difficulty)
	{
		return event | (params4 << 8) | (illuminate ? 1u << 13 : 0) | (difficulty << 14) | (params16 << 16);
	}

	// Packs a word of the event map, laid out differently from tileWord: event in bits 0-7,
	// difficulty in 8-9, illumination in 10 and twenty parameter bits from 12 up. For example,
	// (244, 1, true, 0x12345) gives 0x123455F4. Parameter bits above the twentieth are shifted
	// out, and a difficulty above 3 would reach the illumination bit.
	std::uint32_t eventWord(std::uint8_t event, std::uint32_t difficulty, bool illuminate, std::uint32_t params)
	{
		return event | (difficulty << 8) | (illuminate ? 1u << 10 : 0) | (params << 12);
	}

	/** The level of the round trip: version 515, packed blocks, two used layers, three animated tiles, events. */
	LegacyLevel syntheticLevel()
	{
		LegacyLevel level;
		level.hidden = 1;
		level.name = "Synthetic Level";
		level.version = 515;
		level.minimumLight = 12;
		level.startLight = 40;
		level.verticalSplitscreen = 1;
		level.multiplayer = 0;
		level.tileset = "Castle1.qzt";
		level.thirdLevel = "Third.qzl";
		level.nextLevel = "Castle2";
		level.secretLevel = "Secret.qzl";
		level.music = "castle.qzm";
		level.helpTexts[0] = "First text";
		level.helpTexts[3] = "Press the button";
		level.helpTexts[15] = std::string(511, 'h');

		// Each layer gets different values, so a field read from the wrong layer or offset shows
		// up. Only layer 7 has the 0x18 flags, automatic speeds and a texture mode, which gives
		// those fields both a zero and a nonzero case.
		for (std::int32_t i = 0; i < 8; i++) {
			LegacyLayer& layer = level.layers[i];
			layer.flags = std::uint32_t(i) | (i == 7 ? 0x18u : 0u);
			layer.type = std::uint8_t(10 + i);
			layer.depth = (i - 3) * 100 + 7;
			layer.detailLevel = std::uint8_t(i);
			layer.offsetX = i * 1.5;
			layer.offsetY = -i * 0.25;
			// Fractions such as 1/3 have no exact binary form, which is why this speed is later
			// compared with a tolerance, unlike the offsets, which are multiples of 0.25.
			layer.speedX = 1.0 / (i + 1);
			layer.speedY = -2.5;
			layer.autoSpeedX = i == 7 ? 0.5 : 0;
			layer.autoSpeedY = i == 7 ? -0.125 : 0;
			layer.textureMode = std::uint8_t(i == 7 ? 3 : 0);
			layer.textureParams = {std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i)};
		}
		// The sprite layer: 12 x 5, stride 12.
		LegacyLayer& sprite = level.layers[3];
		sprite.used = true;
		sprite.width = sprite.stride = 12;
		sprite.height = 5;
		for (std::int32_t t = 0; t < 60; t++) {
			// Leaves an empty tile at every seventh index (0, 7, 14 and so on), so zeros and real
			// tiles mix within the same groups of four.
			sprite.tiles.push_back(std::uint16_t(t % 7 == 0 ? 0 : 100 + t));
		}
		// With 4096 tiles the tile number fills bits 0-11, so bit 12 flips horizontally and bit 13
		// vertically: the two words are 0x1011 and 0x2FFF. The test expects them back unchanged,
		// flip bits included.
		sprite.tiles[5] = std::uint16_t(4096 + 17);		// flipped horizontally
		sprite.tiles[6] = std::uint16_t(0x2000 + 4095);	// flipped vertically, an animated tile
		// A background layer 7 x 3 with stride 8: column 7 holds data that is not part of the layer.
		LegacyLayer& background = level.layers[5];
		background.used = true;
		background.width = 7;
		background.stride = 8;
		background.height = 3;
		for (std::int32_t t = 0; t < 24; t++) {
			// The 24 entries are stride 8 times 3 rows. Indexes 7, 15 and 23 are the padding
			// column and get 999, which must come back as 0.
			background.tiles.push_back(std::uint16_t(t % 8 == 7 ? 999 : 200 + t));
		}

		// Version 515 has a range of 4096 tiles, so the per-tile tables need that many entries.
		// Setting index 4095 checks the far end of the table.
		level.tileWords.assign(4096, 0);
		level.tileWords[1] = tileWord(9, 0x5, 0xABCD, true, 2);
		level.tileWords[4095] = tileWord(255, 0xF, 0xFFFF, false, 3);
		level.tileTypes.assign(4096, 0);
		level.tileTypes[2] = 1;
		level.tileTypes[3] = 3;
		level.tileTypes[4094] = 4;

		for (std::int32_t i = 0; i < 3; i++) {
			LegacyAnimatedTile tile;
			tile.delay = std::uint16_t(10 + i);
			tile.delayJitter = std::uint16_t(20 + i);
			tile.pingPongDelay = std::uint16_t(30 + i);
			tile.pingPong = std::uint8_t(i == 1);
			tile.speed = std::uint8_t(5 + i);
			// Gives counts of 3, 4 and 64, the last being the most the format stores.
			tile.frameCount = std::uint8_t(i == 2 ? 64 : 3 + i);
			// Fills the slots past frameCount too, because the comparison covers the whole frame
			// array and not just the frames in use.
			for (std::size_t f = 0; f < tile.frames.size(); f++) {
				tile.frames[f] = std::uint16_t(1000 * i + f);
			}
			level.animatedTiles.push_back(tile);
		}

		// One word per cell of the 12 x 5 sprite layer. Index 59 is the bottom right cell, whose
		// event 255 decides the pit; 13 and 20 trigger the flags for events 244 and 230. Index 30
		// has all twenty parameter bits set.
		level.events.assign(60, 0);
		level.events[0] = eventWord(1, 0, false, 0);
		level.events[13] = eventWord(244, 1, true, 0x12345);
		// Parameter bit 16 is what raises _hasEvent230Flag; another test sets every parameter bit
		// but this one and expects the flag to stay false.
		level.events[20] = eventWord(230, 2, false, 1u << 16);
		level.events[30] = eventWord(118, 3, true, 0xFFFFF);
		level.events[59] = eventWord(255, 0, false, 0);
		return level;
	}
}

TEST(ZT2LevelTest, SyntheticLevelReadsBackFieldForField)
{
	TempDir dir;
	const LegacyLevel written = syntheticLevel();
	const std::string path = writeLevel(dir, "Synth01.QZL", written);

	// The capture must exist before Open runs, since the counts below prove that a well-formed
	// file opens without a warning even in strict mode.
	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), true));
	EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
	EXPECT_EQ(log.count(TraceLevel::Error), 0u);

	EXPECT_EQ(str(level._levelFileName), "synth01");
	EXPECT_EQ(str(level._displayName), "Synthetic Level");
	// The reader keeps a small version number of its own, not the stored 515.
	EXPECT_EQ(level._version, 2);
	EXPECT_EQ(level.GetMaxSupportedTiles(), 4096);
	EXPECT_TRUE(level._isHidden);
	EXPECT_EQ(level._lightingStart, 40);
	EXPECT_TRUE(level._verticalSplitscreen);
	EXPECT_FALSE(level._isMultiplayerLevel);
	EXPECT_EQ(str(level._tilesetName), "Castle1.qzt");
	EXPECT_EQ(str(level._thirdLevel), "Third.qzl");
	EXPECT_EQ(str(level._nextLevel), "Castle2");
	EXPECT_EQ(str(level._secretLevel), "Secret.qzl");
	EXPECT_EQ(str(level._musicName), "castle.qzm");
	for (std::size_t i = 0; i < 16; i++) {
		EXPECT_EQ(str(level._helpStrings[i]), written.helpTexts[i]) << i;
	}

	// Nothing of the extension stream.
	EXPECT_EQ(level._darknessColor, 0u);
	EXPECT_EQ(level._weatherType, 0);
	EXPECT_EQ(level._weatherIntensity, 0);
	EXPECT_EQ(level._waterLevel, 32767);
	EXPECT_FALSE(level._hasPalette);
	EXPECT_TRUE(level._extraPalettes.empty());
	EXPECT_TRUE(level._extraTilesets.empty());
	EXPECT_TRUE(level._offGridEvents.empty());
	EXPECT_TRUE(level._tileImageOverrides.empty());
	EXPECT_TRUE(level._tileMaskOverrides.empty());

	ASSERT_EQ(level._layers.size(), 8u);
	for (std::size_t i = 0; i < 8; i++) {
		SCOPED_TRACE(i);
		const LegacyLayer& expected = written.layers[i];
		const ZT2Level::LayerSection& layer = level._layers[i];
		EXPECT_EQ(layer.Flags, expected.flags);
		EXPECT_EQ(layer.Type, expected.type);
		EXPECT_EQ(layer.Used, expected.used);
		EXPECT_TRUE(layer.Visible);
		EXPECT_EQ(layer.DetailLevel, expected.detailLevel);
		EXPECT_EQ(layer.Width, expected.width);
		EXPECT_EQ(layer.Stride, expected.stride);
		EXPECT_EQ(layer.Height, expected.height);
		EXPECT_EQ(layer.Depth, expected.depth);
		EXPECT_FLOAT_EQ(layer.OffsetX, float(expected.offsetX));
		EXPECT_FLOAT_EQ(layer.OffsetY, float(expected.offsetY));
		// The allowance of 1/65536 covers the rounding of speeds such as 1/3. The other fractional
		// values here are exact in binary, so the tighter float comparison holds for them.
		EXPECT_NEAR(layer.SpeedX, float(expected.speedX), 1.0 / 65536);
		EXPECT_FLOAT_EQ(layer.SpeedY, float(expected.speedY));
		EXPECT_FLOAT_EQ(layer.AutoSpeedX, float(expected.autoSpeedX));
		EXPECT_FLOAT_EQ(layer.AutoSpeedY, float(expected.autoSpeedY));
		EXPECT_EQ(layer.SpeedModelX, 0);
		EXPECT_EQ(layer.SpeedModelY, 0);
		EXPECT_EQ(layer.TextureMode, expected.textureMode);
		EXPECT_EQ(std::memcmp(layer.TextureParams, expected.textureParams.data(), 3), 0);
		EXPECT_EQ(layer.SpriteMode, 0);
		EXPECT_EQ(layer.SpriteParam, 0);
		// An unused layer keeps its size and settings but has no tile array, so the tile loop must
		// be skipped for it.
		if (!expected.used) {
			EXPECT_EQ(layer.Tiles, nullptr);
			continue;
		}
		ASSERT_NE(layer.Tiles, nullptr);
		for (std::int32_t y = 0; y < expected.height; y++) {
			// Runs over the stride and not the width, so the padding column is checked as well. In
			// layer 5, x = 7 is past the width of 7 and must read 0, not the 999 in the file.
			for (std::int32_t x = 0; x < expected.stride; x++) {
				const std::size_t at = std::size_t(y * expected.stride + x);
				const std::uint16_t tile = (x < expected.width ? expected.tiles[at] : 0);
				EXPECT_EQ(layer.Tiles[at], tile) << "tile " << x << "," << y;
			}
		}
	}

	ASSERT_NE(level._tiles, nullptr);
	EXPECT_EQ(level._tiles[0].EventId, 0);
	EXPECT_EQ(level._tiles[1].EventId, 9);
	EXPECT_EQ(level._tiles[1].Params, 0x5u | (0xABCDu << 4));
	EXPECT_EQ(level._tiles[1].Illuminate, 1);
	EXPECT_EQ(level._tiles[1].Difficulty, 2);
	EXPECT_EQ(level._tiles[4095].EventId, 255);
	EXPECT_EQ(level._tiles[4095].Params, 0xFFFFFu);
	EXPECT_EQ(level._tiles[4095].Illuminate, 0);
	EXPECT_EQ(level._tiles[4095].Difficulty, 3);
	for (std::size_t i = 0; i < 4096; i++) {
		EXPECT_EQ(level._tiles[i].TileType, written.tileTypes[i]) << i;
	}

	ASSERT_EQ(level._animatedTileCount, 3);
	for (std::size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		const LegacyAnimatedTile& expected = written.animatedTiles[i];
		const ZT2Level::AnimatedTileSection& tile = level._animatedTiles[i];
		EXPECT_EQ(tile.Delay, expected.delay);
		EXPECT_EQ(tile.DelayJitter, expected.delayJitter);
		EXPECT_EQ(tile.PingPongDelay, expected.pingPongDelay);
		EXPECT_EQ(tile.PingPong, expected.pingPong != 0);
		EXPECT_EQ(tile.Speed, expected.speed);
		EXPECT_EQ(tile.FrameCount, expected.frameCount);
		EXPECT_EQ(std::memcmp(tile.Frames, expected.frames.data(), sizeof(tile.Frames)), 0);
	}

	ASSERT_NE(level._events, nullptr);
	for (std::size_t i = 0; i < 60; i++) {
		SCOPED_TRACE(i);
		// Takes the source word apart by the layout of eventWord, so each cell is checked against
		// what was written. Word 0x123455F4 gives event 244, difficulty 1, illumination 1 and
		// parameters 0x12345.
		const std::uint32_t word = written.events[i];
		const ZT2Level::TileEventSection& event = level._events[i];
		EXPECT_EQ(event.EventId, word & 0xFF);
		EXPECT_EQ(event.Difficulty, (word >> 8) & 3);
		EXPECT_EQ(event.Illuminate, (word >> 10) & 1);
		EXPECT_EQ(event.Params, word >> 12);
		// Open only splits the word into fields: the generator values stay zero and the converted
		// type stays Empty, even for cells with an event.
		EXPECT_EQ(event.GeneratorFlags, 0);
		EXPECT_EQ(event.GeneratorDelay, 0);
		EXPECT_EQ(event.ConvertedType, Zelk2::EventType::Empty);
	}
	EXPECT_EQ(level._events[30].Params, 0xFFFFFu);
	EXPECT_TRUE(level._hasPit);
	EXPECT_TRUE(level._isPitType1);
	EXPECT_TRUE(level._hasEvent244);
	EXPECT_TRUE(level._hasEvent230Flag);
}

namespace
{
	// One way to break a valid level and the message Open must log when it refuses the result.
	struct FailureCase
	{
		// Becomes the suffix of the test name, so it must be unique in the table and made of
		// letters, digits or underscores.
		const char* name;
		// Changes the level before it is written. The string is an output that carries only a
		// length: if it is left empty the whole file is used, otherwise the file is cut to that
		// many bytes.
		std::function<void(LegacyLevel&, std::string& file)> forge;
		bool strict;
		TraceLevel level;
		std::string message;
	};

	// Returns the layout block with bytes missing at its end. An entry takes two bytes, so
	// dropping 4 removes two entries: 45 become 43. droppedBytes must not exceed the block size,
	// because the unsigned subtraction would wrap.
	std::string layoutWithout(const LegacyLevel& level, std::size_t droppedBytes)
	{
		std::string layout = LegacyLevelWriter::DictionaryAndLayout(level)[1];
		layout.resize(layout.size() - droppedBytes);
		return layout;
	}

	std::vector<FailureCase> failureCases()
	{
		// The base level is 12 x 5, so its event map needs 60 words or 240 bytes, and a block of
		// 100 is too small. Its three used layers need 12 / 4 = 3 groups in each of 5 rows, so 15
		// entries each and 45 in all.
		return {
			{"BadMagic", [](LegacyLevel& l, std::string&) { l.magic = 0x4C56454D; }, false, TraceLevel::Assert, "Invalid magic string"},
			{"FileShorterThanItsHeader", [](LegacyLevel&, std::string& file) { file.resize(120); }, false, TraceLevel::Assert, "Invalid magic string"},
			{"WrongSizeWhenStrict", [](LegacyLevel& l, std::string&) { l.fileSize = 1234; }, true, TraceLevel::Assert, "Unexpected file size"},
			{"EventMapLargerThanItsBlock", [](LegacyLevel& l, std::string&) { l.blockContents[1] = std::string(100, '\0'); }, false,
				TraceLevel::Error, "Event map of level \"broken\" (12x5) does not fit its block of 100 bytes"},
			// 65536 x 65536 wraps to 0 in 32 bits, which would pass for any block.
			{"EventMapSizeInSixtyFourBits", [](LegacyLevel& l, std::string&) {
				 // 240 bytes is the right size for the original 12 x 5 map, so only the forged
				 // layer size can cause the failure.
				 l.blockContents[1] = std::string(240, '\0');
				 l.layers[3].width = l.layers[3].stride = l.layers[3].height = 65536;
				 // The event map takes its size from layer 3 even when the layer is unused.
				 // Clearing the flag keeps the huge size out of the layout, so the event map is
				 // what fails.
				 l.layers[3].used = false;
			 }, false, TraceLevel::Error, "Event map of level \"broken\" (65536x65536) does not fit its block of 240 bytes"},
			{"LayoutLargerThanItsBlock", [](LegacyLevel& l, std::string&) { l.blockContents[3] = layoutWithout(l, 4); }, false,
				TraceLevel::Error, "Layers of level \"broken\" need 45 layout entries, but its block holds only 43"},
			// stride + 3 overflows in 32 bits.
			{"LayoutSizeInSixtyFourBits", [](LegacyLevel& l, std::string&) {
				 // Both blocks are built before layer 0 is forged, so the file keeps its ordinary
				 // 45 entries and the writer does not have to lay out a row of INT32_MAX tiles.
				 const auto dictionaryAndLayout = LegacyLevelWriter::DictionaryAndLayout(l);
				 l.blockContents[2] = dictionaryAndLayout[0];
				 l.blockContents[3] = dictionaryAndLayout[1];
				 l.layers[0].used = true;
				 l.layers[0].width = 1;
				 // (2147483647 + 3) / 4 rounds down to 536870912 groups for the one row. With 15
				 // entries for each of the two untouched layers the total is the 536870942 in the
				 // message.
				 l.layers[0].stride = INT32_MAX;
				 l.layers[0].height = 1;
			 }, false, TraceLevel::Error, "Layers of level \"broken\" need 536870942 layout entries, but its block holds only 45"},
		};
	}

	// Empty because TEST_P only needs a class that fixes the parameter type.
	class ZT2LevelFailureTest : public testing::TestWithParam<FailureCase>
	{
	};
}

TEST_P(ZT2LevelFailureTest, OpenFailsWithItsMessage)
{
	const FailureCase& c = GetParam();
	TempDir dir;
	LegacyLevel level = LegacyLevelWriter::Simple(12, 5, 3);
	level.events.assign(60, 0);
	std::string file;
	// Must come before the level is written, since most cases work by changing fields the writer
	// then stores.
	c.forge(level, file);
	if (file.empty()) {
		file = LegacyLevelWriter::Write(level);
	} else {
		// Only the length of the forged string matters. Its bytes are replaced by the start of the
		// real file, so the short file has genuine contents and fails for its length alone.
		const std::string whole = LegacyLevelWriter::Write(level);
		file = whole.substr(0, file.size());
	}
	const std::string path = dir.file("Broken.qzl");
	LegacyLevelWriter::WriteBytes(path, file);

	LogCapture log;
	ZT2Level reader;
	EXPECT_FALSE(reader.Open(view(path), c.strict));
	EXPECT_TRUE(log.contains(c.level, c.message)) << c.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, ZT2LevelFailureTest, testing::ValuesIn(failureCases()),
	[](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The path is never written to. The message quotes it in full as it was passed, not as the short
// level name other messages use.
TEST(ZT2LevelTest, UnreadableFileFails)
{
	TempDir dir;
	const std::string path = dir.file("missing.qzl");
	LogCapture log;
	ZT2Level level;
	EXPECT_FALSE(level.Open(view(path), false));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open file \"" + path + "\" for reading"));
}

// Counterpart of WrongSizeWhenStrict: a wrong size in the header stops Open only when strict is
// set.
TEST(ZT2LevelTest, WrongStoredSizeIsAcceptedWhenNotStrict)
{
	TempDir dir;
	LegacyLevel written = LegacyLevelWriter::Simple(4, 4);
	written.fileSize = 99;
	const std::string path = writeLevel(dir, "size.qzl", written);
	ZT2Level level;
	EXPECT_TRUE(level.Open(view(path), false));
}

TEST(ZT2LevelTest, TileRangeFollowsTheVersion)
{
	struct Case
	{
		std::uint16_t version;
		std::uint16_t declaredAnimatedTiles;
		std::int32_t tileRange;
		std::int32_t animatedTiles;
	};
	// Version 514 gives 1024 tiles and 515 gives 4096; 0 and 0xFFFF show that versions beyond
	// those two fall on the same sides. The declared animated tile count is limited to the range,
	// so 1500 becomes 1024 under 514 but stays 1500 under 515.
	const Case cases[] = {
		{514, 3, 1024, 3},
		{514, 1500, 1024, 1024},
		{515, 1500, 4096, 1500},
		{515, 5000, 4096, 4096},
		{0, 2, 1024, 2},
		{0xFFFF, 2, 4096, 2},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.version << " " << c.declaredAnimatedTiles);
		TempDir dir;
		LegacyLevel written = LegacyLevelWriter::Simple(4, 2);
		written.version = c.version;
		// Sets the declared count apart from the single tile actually stored, so the header can
		// claim up to 5000 tiles and the file still opens.
		written.animatedTileCount = c.declaredAnimatedTiles;
		LegacyAnimatedTile tile;
		tile.frameCount = 2;
		tile.frames[1] = 77;
		written.animatedTiles.push_back(tile);
		written.tileWords.assign(std::size_t(c.tileRange), 0);
		// Marks the last tile of the range, index 1023 or 4095, to prove that the table is read to
		// its end.
		written.tileWords.back() = 0x12;
		const std::string path = writeLevel(dir, "range.qzl", written);

		LogCapture log;
		ZT2Level level;
		ASSERT_TRUE(level.Open(view(path), false));
		EXPECT_EQ(level.GetMaxSupportedTiles(), c.tileRange);
		EXPECT_EQ(level._tiles[c.tileRange - 1].EventId, 0x12);
		EXPECT_EQ(level._animatedTileCount, c.animatedTiles);
		EXPECT_EQ(level._animatedTiles[0].Frames[1], 77);
		// The message is compared with this flag in both directions: it must appear when the count
		// is cut and must be absent otherwise.
		const bool clamped = c.declaredAnimatedTiles > c.tileRange;
		EXPECT_EQ(log.contains(TraceLevel::Warning, "Level \"range\" declares " + std::to_string(c.declaredAnimatedTiles) + " animated tiles, more than the "
			+ std::to_string(c.tileRange) + " tiles it can have"), clamped);
	}
}

TEST(ZT2LevelTest, AnimatedTileFrameCountIsCappedAt64)
{
	TempDir dir;
	LegacyLevel written = LegacyLevelWriter::Simple(4, 2);
	// 64 is the largest valid count, 65 the first one past it, and 200 is far beyond. The count is
	// also put into the last frame slot to show that slot is kept.
	for (std::uint8_t count : {64, 65, 200}) {
		LegacyAnimatedTile tile;
		tile.frameCount = count;
		tile.frames[63] = count;
		written.animatedTiles.push_back(tile);
	}
	// A marker behind the oversized tiles: its delay of 321 is found only if they were read at
	// their fixed size and not at their declared one.
	written.animatedTiles.push_back(LegacyAnimatedTile{});
	written.animatedTiles.back().delay = 321;
	const std::string path = writeLevel(dir, "frames.qzl", written);

	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	ASSERT_EQ(level._animatedTileCount, 4);
	EXPECT_EQ(level._animatedTiles[0].FrameCount, 64);
	EXPECT_EQ(level._animatedTiles[1].FrameCount, 64);
	EXPECT_EQ(level._animatedTiles[2].FrameCount, 64);
	EXPECT_EQ(level._animatedTiles[2].Frames[63], 200);
	// All 64 frames are read in any case, so the next tile starts where it should.
	EXPECT_EQ(level._animatedTiles[3].Delay, 321);
	EXPECT_FALSE(log.contains("Animated tile 0 of"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Animated tile 1 of level \"frames\" declares 65 frames, more than the 64 the format stores"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Animated tile 2 of level \"frames\" declares 200 frames, more than the 64 the format stores"));
}

TEST(ZT2LevelTest, InconsistentLayerSizesAreRepaired)
{
	TempDir dir;
	LegacyLevel written = LegacyLevelWriter::Simple(4, 2);
	LegacyLayer& wide = written.layers[2];
	// A width of 12 with a stride of 10 would reach into the next row, so the width is lowered to
	// the stride. The file holds 10 x 2 = 20 tiles, and index 19, the last cell of row 1, reads
	// 20.
	wide.used = true;
	wide.width = 12;
	wide.stride = 10;
	wide.height = 2;
	for (std::int32_t t = 0; t < 20; t++) {
		wide.tiles.push_back(std::uint16_t(t + 1));
	}
	LegacyLayer& negative = written.layers[6];
	negative.used = true;
	negative.width = 5;
	// A negative stride becomes 0 and pulls the width down with it, while the height of 3 stays.
	// The layer is marked used but has no cells, so it gets no tile array.
	negative.stride = -1;
	negative.height = 3;
	LegacyLayer& negativeHeight = written.layers[7];
	negativeHeight.width = 3;
	negativeHeight.stride = 3;
	// This layer is not marked used, yet its size is checked and repaired too: only the height
	// changes to 0, the width stays 3.
	negativeHeight.height = -4;
	const std::string path = writeLevel(dir, "sizes.qzl", written);

	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Layer 2 of level \"sizes\" has inconsistent size 12x2 (stride 10)"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Layer 6 of level \"sizes\" has inconsistent size 5x3 (stride -1)"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Layer 7 of level \"sizes\" has inconsistent size 3x-4 (stride 3)"));
	EXPECT_EQ(level._layers[2].Width, 10);
	EXPECT_EQ(level._layers[2].Stride, 10);
	ASSERT_NE(level._layers[2].Tiles, nullptr);
	EXPECT_EQ(level._layers[2].Tiles[19], 20);
	EXPECT_EQ(level._layers[6].Stride, 0);
	EXPECT_EQ(level._layers[6].Width, 0);
	EXPECT_EQ(level._layers[6].Height, 3);
	EXPECT_EQ(level._layers[6].Tiles, nullptr);
	EXPECT_EQ(level._layers[7].Height, 0);
	EXPECT_EQ(level._layers[7].Width, 3);
}

TEST(ZT2LevelTest, LayoutGroupsCoverFourColumns)
{
	// Width 5, stride 5: two layout indexes per row; the second covers columns 4 to 7, of which 5 to
	// 7 lie outside the layer and are discarded (the tile array holds only 5 x 2 tiles).
	TempDir dir;
	LegacyLevel written = LegacyLevelWriter::Simple(4, 2);
	// Fills columns 5 to 7 of the second group with a value that would be noticed. If they were
	// stored, column 5 of row 0 would land on index 5, which is the first cell of row 1 and must
	// hold 6.
	written.groupPadTile = 999;
	LegacyLayer& layer = written.layers[1];
	layer.used = true;
	layer.width = layer.stride = 5;
	layer.height = 2;
	layer.tiles = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	const std::string path = writeLevel(dir, "groups.qzl", written);
	// Layer 1 takes 4 entries and the 4 x 2 sprite layer takes one group in each of 2 rows, so the
	// layout has 6 entries of two bytes, or 12 bytes.
	const auto dictionaryAndLayout = LegacyLevelWriter::DictionaryAndLayout(written);
	// Layer 1 comes first in layer order: 2 rows x 2 groups.
	ASSERT_EQ(dictionaryAndLayout[1].size(), 2u * (4 + 2));

	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	ASSERT_NE(level._layers[1].Tiles, nullptr);
	for (std::size_t i = 0; i < 10; i++) {
		EXPECT_EQ(level._layers[1].Tiles[i], layer.tiles[i]) << i;
	}
}

TEST(ZT2LevelTest, MissingDictionaryEntriesLeaveTilesEmpty)
{
	TempDir dir;
	LegacyLevel written = LegacyLevelWriter::Simple(8, 2);
	auto [dictionary, layout] = LegacyLevelWriter::DictionaryAndLayout(written);
	// A dictionary entry is four 16-bit tiles, 8 bytes, so this is the number of entries and also
	// the first index that is out of range.
	const std::size_t words = dictionary.size() / 8;
	// Indexes 0 and 3 of the layout (row 0 columns 0-3, row 1 columns 4-7) point past the dictionary.
	layout[0] = layout[1] = char(0xFF);
	// Stores the entry count itself, low byte first, to test the exact boundary, while the first
	// entry is set to 0xFFFF, far past the end.
	layout[6] = char(words & 0xFF);
	layout[7] = char(words >> 8);
	written.blockContents[3] = layout;
	const std::string path = writeLevel(dir, "holes.qzl", written);

	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Level \"holes\" references 2 dictionary entries past the " + std::to_string(words)
		+ " it has, these tiles were left empty"));
	const ZT2Level::LayerSection& sprite = level._layers[3];
	for (std::size_t i = 0; i < 16; i++) {
		// Entry 0 covers tiles 0 to 3 and entry 3 covers 12 to 15, so those stay empty and tiles 4
		// to 11 must be untouched.
		const bool hole = (i < 4 || i >= 12);
		EXPECT_EQ(sprite.Tiles[i], hole ? 0 : written.layers[3].tiles[i]) << i;
	}
}

TEST(ZT2LevelTest, BottomRightEventDecidesThePit)
{
	struct Case
	{
		std::uint8_t event;
		bool hasPit;
		bool isPitType1;
	};
	// Event 255 gives a pit of type 1 and event 1 gives no pit. Anything else in that corner, an
	// empty cell included, gives a pit that is not type 1.
	for (const Case& c : {Case{255, true, true}, Case{1, false, false}, Case{0, true, false}, Case{42, true, false}}) {
		SCOPED_TRACE(int(c.event));
		TempDir dir;
		LegacyLevel written = LegacyLevelWriter::Simple(3, 2);
		written.events.assign(6, 0);
		// Index 5 is the bottom right cell of the 3 x 2 layer: row 1 times 3, plus column 2.
		written.events[5] = eventWord(c.event, 0, false, 0);
		written.events[0] = eventWord(230, 0, false, 0xEFFFF);	// 230 without parameter bit 16
		const std::string path = writeLevel(dir, "pit.qzl", written);
		ZT2Level level;
		ASSERT_TRUE(level.Open(view(path), false));
		EXPECT_EQ(level._hasPit, c.hasPit);
		EXPECT_EQ(level._isPitType1, c.isPitType1);
		EXPECT_FALSE(level._hasEvent244);
		EXPECT_FALSE(level._hasEvent230Flag);
	}
}

TEST(ZT2LevelTest, EmptySpriteLayerHasNoEvents)
{
	TempDir dir;
	LegacyLevel written = LegacyLevelWriter::Simple(4, 4, 2);
	written.layers[3].used = false;
	// With width 0 the map has 0 x 9 cells, so there is no corner to look at and both pit flags
	// stay false. That differs from a corner with event 0, which does give a pit.
	written.layers[3].width = 0;
	written.layers[3].height = 9;
	written.blockContents[1] = std::string();
	const std::string path = writeLevel(dir, "nosprites.qzl", written);
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	EXPECT_EQ(level._events, nullptr);
	EXPECT_FALSE(level._hasPit);
	EXPECT_FALSE(level._isPitType1);
}

TEST(ZT2LevelTest, BytesAfterTheBlocksThatAreNoExtensionStreamAreIgnored)
{
	// The last trailer passes its length of 12 because a string built from the literal alone would
	// end at the first zero byte. The other two are four letters that start no stream and a
	// trailer of just two bytes. Strict mode must accept all three.
	for (const std::string& trailer : {std::string("MLLF"), std::string("ML"), std::string("\0\0\0\0anything", 12)}) {
		TempDir dir;
		LegacyLevel written = LegacyLevelWriter::Simple(4, 2);
		written.trailer = trailer;
		const std::string path = writeLevel(dir, "trailer.qzl", written);
		LogCapture log;
		ZT2Level level;
		EXPECT_TRUE(level.Open(view(path), true));
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
		EXPECT_EQ(level._waterLevel, 32767);
	}
}

TEST(ZT2LevelTest, ShortBlocksReadAsZeros)
{
	// A metadata block cut after the names: help texts, layers and tiles read as zeros, and the level
	// still opens (its layers are all unused, so it has no layout and no events).
	TempDir dir;
	LegacyLevel written = LegacyLevelWriter::Simple(4, 2);
	// The first 300 bytes still hold the tileset name, which is checked below to show that data
	// before the cut survives.
	written.blockContents[0] = LegacyLevelWriter::Metadata(written).substr(0, 300);
	written.blockContents[1] = std::string();
	written.blockContents[2] = std::string();
	written.blockContents[3] = std::string();
	const std::string path = writeLevel(dir, "short.qzl", written);

	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	EXPECT_EQ(str(level._tilesetName), "Tileset.qzt");
	EXPECT_TRUE(level._helpStrings[0].empty());
	for (const ZT2Level::LayerSection& layer : level._layers) {
		EXPECT_FALSE(layer.Used);
		EXPECT_EQ(layer.Width, 0);
	}
	EXPECT_EQ(level._tiles[5].TileType, 0);
	EXPECT_EQ(level._events, nullptr);
	EXPECT_EQ(log.count(TraceLevel::Error), 0u);
}

// The first level has tiles in layer 0 and the second does not, so a leftover array from the first
// Open would show as a non-null pointer there.
TEST(ZT2LevelTest, ReopeningReplacesTheArrays)
{
	TempDir dir;
	LegacyLevel first = LegacyLevelWriter::Simple(6, 3, 2);
	const std::string firstPath = writeLevel(dir, "first.qzl", first);
	LegacyLevel second = LegacyLevelWriter::Simple(2, 2);
	const std::string secondPath = writeLevel(dir, "second.qzl", second);

	ZT2Level level;
	ASSERT_TRUE(level.Open(view(firstPath), false));
	ASSERT_NE(level._layers[0].Tiles, nullptr);
	ASSERT_TRUE(level.Open(view(secondPath), false));
	EXPECT_EQ(str(level._levelFileName), "second");
	EXPECT_EQ(level._layers[0].Tiles, nullptr);
	EXPECT_EQ(level._layers[3].Width, 2);
	EXPECT_EQ(level._layers[3].Tiles[3], second.layers[3].tiles[3]);
}

TEST(ZT2LevelTest, LevelChainWalkFollowsNextSecretAndThirdLevels)
{
	TempDir dir;
	// Writes a 2 x 2 level with the given links and returns its path. The argument order is next,
	// secret, third.
	auto chainLevel = [&](const std::string& file, const std::string& next, const std::string& secret, const std::string& third) {
		LegacyLevel level = LegacyLevelWriter::Simple(2, 2);
		level.nextLevel = next;
		level.secretLevel = secret;
		level.thirdLevel = third;
		return Haxel::Containers::String(view(writeLevel(dir, file, level)));
	};
	ZT2Level::LevelPathMap paths;
	// The links mix upper case, extensions and bare names, while the map keys are lower case
	// without an extension, so names must be normalised before they are looked up.
	paths.tryEmplace("castle1", chainLevel("Castle1.qzl", "CASTLE2.QZL", "Secret", ""));
	// Points back to castle1, so the walk has to remember where it has been or it would not end.
	// ":ending" names no level in the map and must not be reported.
	paths.tryEmplace("castle2", chainLevel("Castle2.qzl", "castle1", "", ":ending"));
	paths.tryEmplace("secret", chainLevel("secret.qzl", "", "", "Broken"));
	// The file is never created. The level still counts as reached because a link leads to it and
	// the map knows it, though it cannot be opened to follow further links.
	paths.tryEmplace("broken", Haxel::Containers::String(view(dir.file("does-not-exist.qzl"))));
	// Links into the chain, but nothing links to it, so it must stay out of the result.
	paths.tryEmplace("elsewhere", chainLevel("Elsewhere.qzl", "castle1", "", ""));

	LogCapture log;
	ZT2Level::LevelNameSet reached;
	// The start path has another folder and an upper-case extension; only its file name picks the
	// entry castle1.
	ZT2Level::WalkLevelChain(paths, "/somewhere/Castle1.QZL", reached);
	EXPECT_EQ(reached.size(), 4u);
	for (const char* name : {"castle1", "castle2", "secret", "broken"}) {
		EXPECT_TRUE(reached.contains(Haxel::Containers::StringView(name))) << name;
	}
	EXPECT_FALSE(reached.contains(Haxel::Containers::StringView("elsewhere")));
	EXPECT_FALSE(reached.contains(Haxel::Containers::StringView(":ending")));
}

// Input of ZT2LevelFuzzer: a flags byte (bit 0 strict, bit 1 structured), then either the whole
// file, or chunks (uint32 size, bytes): the 82-byte header, the four unpacked blocks, optionally
// the extension stream (uint32 version, then the unpacked stream) and a data file "-MLLE-Data-1".
// The fuzzer packs the blocks and writes their lengths into the header.
TEST(ZT2LevelTest, FuzzSeeds)
{
	std::vector<Fixtures::FuzzSeed> seeds;
	auto structured = [](const LegacyLevel& level, const std::string& extension, const std::string& dataFile) {
		const Fixtures::LegacyLevelParts parts = LegacyLevelWriter::Parts(level);
		std::string input(1, '\x02');
		input += Fixtures::FuzzChunk(parts.header);
		for (const std::string& block : parts.blocks) {
			input += Fixtures::FuzzChunk(block);
		}
		// Chunks are told apart by position alone, so a data file needs an extension chunk before
		// it, even an empty one.
		if (!extension.empty() || !dataFile.empty()) {
			input += Fixtures::FuzzChunk(extension);
		}
		if (!dataFile.empty()) {
			input += Fixtures::FuzzChunk(dataFile);
		}
		return input;
	};

	const LegacyLevel synthetic = syntheticLevel();
	LegacyLevel small = LegacyLevelWriter::Simple(6, 4, 3);
	small.version = 514;
	small.events.assign(24, 0);
	// Index 23 is the bottom right cell of the 6 x 4 layer, so this seed reaches the pit handling.
	small.events[23] = eventWord(255, 0, false, 0);
	small.animatedTiles.resize(2);

	Fixtures::MlleStream mlle;
	mlle.weatherOn = 1;
	mlle.weatherKind = 2;
	mlle.hasPalette = true;
	mlle.layers = Fixtures::MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7, -1});
	mlle.tilesets.push_back({"Extra.qzt", 10, 20, 1, {}});
	mlle.offGridEvents.push_back({100, 200, eventWord(118, 1, false, 3)});
	LegacyLevel withMlle = small;
	withMlle.trailer = Fixtures::MlleWriter::Trailer(mlle);
	// The structured input carries the extension stream unpacked behind its version number, unlike
	// the trailer above, which is the form stored in a level file.
	BlockWriter extension;
	extension.U32(mlle.version).Append(Fixtures::MlleWriter::Stream(mlle));

	// The flags byte is built with a count of one because a literal "\x00" would give an empty
	// string and shift the input. The value 1 asks for strict mode, which this seed must pass.
	seeds.emplace_back("synthetic.qzl", std::string(1, '\x01') + LegacyLevelWriter::Write(synthetic));
	seeds.emplace_back("small.qzl", std::string(1, '\x00') + LegacyLevelWriter::Write(small));
	seeds.emplace_back("mlle.qzl", std::string(1, '\x00') + LegacyLevelWriter::Write(withMlle));
	seeds.emplace_back("synthetic-structured.bin", structured(synthetic, "", ""));
	seeds.emplace_back("small-structured.bin", structured(small, "", ""));
	seeds.emplace_back("mlle-structured.bin", structured(small, extension.Data(), LegacyLevelWriter::Write(LegacyLevelWriter::Simple(3, 3, 8))));

	// The whole-file seeds are levels that open.
	TempDir dir;
	for (const auto& [name, bytes] : seeds) {
		// Structured inputs are a list of chunks and not a level file, so they cannot be opened
		// directly.
		if (bytes[0] & 2) {
			continue;
		}
		const std::string path = dir.file(name);
		// Drops the flags byte, which belongs to the fuzzer input and not to the level.
		LegacyLevelWriter::WriteBytes(path, bytes.substr(1));
		ZT2Level level;
		EXPECT_TRUE(level.Open(view(path), (bytes[0] & 1) != 0)) << name;
	}
	// The check above does not end the test when it fails, so the seeds are written even if one of
	// them does not open.
	Fixtures::WriteFuzzSeeds("ZT2LevelFuzzer", seeds);
}
