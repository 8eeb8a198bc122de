/*
 * Checks how ZT2Level reads the MLLE stream that trails a legacy level file. A test describes the
 * stream as an MlleStream, MlleWriter turns it into bytes, and the result is either written to a
 * temporary level and opened with Open, or handed unpacked to LoadMlleData through loadStream. The
 * assertions then look at the level's public fields and at the captured log. fullStream is the
 * shared baseline: its fields are read in sequence, so one wrong step shows up in the sections
 * that follow. Layers above the first eight come from companion data files, which the tests place
 * beside the level before opening it.
 */
#include "Fixtures/BlockWriter.h"
#include "Fixtures/FuzzSeeds.h"
#include "Fixtures/LegacyLevelWriter.h"
#include "Fixtures/MlleWriter.h"

#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Compatibility/ZT2Block.h>
#include <Zelk2/Compatibility/ZT2Level.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Fixtures::BlockWriter;
using Fixtures::LegacyLevel;
using Fixtures::LegacyLevelWriter;
using Fixtures::MlleLayer;
using Fixtures::MlleStream;
using Fixtures::MlleWriter;
using Haxel::TraceLevel;
using Testing::LogCapture;
using Testing::str;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::ZT2Block;
using Zelk2::Compatibility::ZT2Level;

namespace
{
	/** All eight legacy layers used, 4 x 3 each, with the legacy depths -300 to 400. */
	LegacyLevel baseLevel()
	{
		return LegacyLevelWriter::Simple(4, 3, 8);
	}

	// The level is taken by value, so setting the trailer changes only this call's copy. Whatever
	// trailer the caller's level had is replaced.
	std::string writeWithStream(const TempDir& dir, const std::string& fileName, const MlleStream& stream, LegacyLevel level = baseLevel())
	{
		level.trailer = MlleWriter::Trailer(stream);
		const std::string path = dir.file(fileName);
		LegacyLevelWriter::WriteFile(path, level);
		return path;
	}

	// The result is indexed by layer number, not by the place of the layer in the stream's list. A
	// reordered list therefore shows up as changed values, never as a changed order of the vector.
	std::vector<std::int32_t> depthsOf(const ZT2Level& level)
	{
		std::vector<std::int32_t> depths;
		for (const ZT2Level::LayerSection& layer : level._layers) {
			depths.push_back(layer.Depth);
		}
		return depths;
	}

	// Layer i lies at (i - 3) * 100 when no layer list has been applied. A list in the very same
	// order would give -225 and 305 at the two ends instead, so a match with these values proves
	// that the list was not used.
	const std::vector<std::int32_t> LegacyDepths = {-300, -200, -100, 0, 100, 200, 300, 400};

	// Packs an event as the stream stores it: event in bits 0 to 7, difficulty in bits 8 and 9,
	// illuminate in bit 10, parameters from bit 12 up. For example (118, 1, false, 3) gives 118 +
	// 256 + 12288 = 12662. Arguments are not masked, so a difficulty above 3 would spill into the
	// illuminate bit.
	std::uint32_t eventWord(std::uint8_t event, std::uint32_t difficulty, bool illuminate, std::uint32_t params)
	{
		return event | (difficulty << 8) | (illuminate ? 1u << 10 : 0) | (params << 12);
	}

	/** A stream with every feature, so that a field read at the wrong version shifts everything after it. */
	MlleStream fullStream(std::uint32_t version)
	{
		MlleStream s;
		s.version = version;
		s.weatherOn = 1;
		s.weatherOutdoorsOnly = 1;
		s.weatherIntensity = 5;
		s.weatherKind = 2;
		s.darknessColor = 0x00112233;
		s.waterLevel = 100.9f;
		s.hasPalette = true;
		for (std::size_t i = 0; i < s.palette.size(); i++) {
			// The cast keeps the low byte, so the values wrap: the last one is 767 * 7 = 5369,
			// stored as 249. A palette read one byte off would not match at its ends.
			s.palette[i] = std::uint8_t(i * 7);
		}
		Fixtures::MllePalette extra;
		extra.name = "Sunset";
		extra.colors.fill(0x42);
		s.extraPalettes.push_back(extra);
		s.skippedEntriesWithData = 0x80405;	// entries 0, 2, 10 and 19 (19 only exists from 261)
		// The two trailing spaces are part of the test: the reader is expected to trim them and
		// return "Extra1.qzt".
		Fixtures::MlleTileset remapped{"Extra1.qzt  ", 10, 20, 1, {}};
		remapped.remap.fill(9);
		s.tilesets.push_back(remapped);
		// Only the first remap byte is given; aggregate initialisation sets the rest to zero,
		// which is why Remap[1] is expected to be 0.
		s.tilesets.push_back({"Extra2", 30, 40, 3, {77}});
		s.tilesets.push_back({"Extra3", 70, 5, 2, {}});
		// Entry e describes layer 7 - e. The settings below go to entries, so hidden on entry 1
		// must arrive at layer 6, and the sprite and speed settings of entry 2 at layer 5.
		s.layers = MlleWriter::LegacyOrder({7, 6, 5, 4, 3, 2, 1, 0});
		s.layers[1].hidden = 1;
		s.layers[2].spriteMode = 4;
		s.layers[2].spriteParam = 128;
		s.layers[2].speedModelX = 2;
		s.layers[2].speedModelY = 3;
		s.layers[4].bigExtra = true;
		s.imageOverrides.push_back({12, {}});
		s.imageOverrides.back().data.fill(1);
		s.maskOverrides.push_back({13, {}});
		s.maskOverrides.push_back({14, {}});
		// Marks the last of the 1024 bytes, so a record read too short or from a shifted start is
		// noticed.
		s.maskOverrides.back().data[1023] = 3;
		// Weapons sit before the off-grid events, and the tests look at no weapon field. What they
		// check is that the reader steps over these entries by their exact size; the 300-byte text
		// needs a length that does not fit in one byte.
		s.weapons.resize(9);
		s.weapons[2] = {true, "Boomerang", std::nullopt, "payload"};
		s.weapons[7] = {true, "Laser", std::nullopt, std::string(300, 'L')};
		s.offGridEvents.push_back({100, 200, eventWord(118, 1, false, 3)});
		// Each field at its largest value: event 255, difficulty 3, illuminate set and twenty
		// parameter bits, which packs to 0xFFFFF7FF. Bit 11 is the only one left clear.
		s.offGridEvents.push_back({65535, 1, eventWord(255, 3, true, 0xFFFFF)});
		return s;
	}

	// One stream version and the groups of fields the reader must take from it. A false flag means
	// the matching level fields must keep their defaults, although fullStream fills in the same
	// data for each version.
	struct VersionCase
	{
		std::uint32_t version;
		bool palettes;
		bool layers;
		bool speedModels;
		bool overrides;
		bool offGridEvents;
	};

	class ZT2LevelMlleVersionTest : public testing::TestWithParam<VersionCase>
	{
	};
}

// Opens fullStream written at one version and checks both sides of each gate: fields that the
// version has must arrive intact, and the others must stay at their defaults. Since later sections
// follow the gated ones, reading a field too many or too few also breaks the checks further down.
TEST_P(ZT2LevelMlleVersionTest, ReadsTheFieldsOfItsVersion)
{
	const VersionCase& c = GetParam();
	TempDir dir;
	const std::string path = writeWithStream(dir, "gate.qzl", fullStream(c.version));

	// Capturing begins only after the level is written and before Open, so the count covers what
	// the reader logs.
	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), true));
	EXPECT_EQ(log.count(TraceLevel::Warning), 0u);

	// Present in every version.
	EXPECT_EQ(level._weatherType, 0x83);
	EXPECT_EQ(level._weatherIntensity, 5);
	// Red and blue change places: 0x00112233 in the stream becomes 0x00332211 in the level.
	EXPECT_EQ(level._darknessColor, 0x00332211u);
	EXPECT_EQ(level._waterLevel, 100);
	ASSERT_TRUE(level._hasPalette);
	EXPECT_EQ(level._levelPalette[0], 0);
	EXPECT_EQ(level._levelPalette[767], std::uint8_t(767 * 7));
	ASSERT_EQ(level._extraTilesets.size(), 3u);
	EXPECT_EQ(str(level._extraTilesets[0].Name), "Extra1.qzt");
	EXPECT_EQ(level._extraTilesets[0].FirstTile, 10);
	EXPECT_EQ(level._extraTilesets[0].TileCount, 20);
	EXPECT_EQ(level._extraTilesets[0].RemapKind, 1);
	EXPECT_EQ(level._extraTilesets[0].Remap[255], 9);
	EXPECT_EQ(str(level._extraTilesets[1].Name), "Extra2");
	EXPECT_EQ(level._extraTilesets[1].RemapKind, 3);
	EXPECT_EQ(level._extraTilesets[1].Remap[0], 77);
	EXPECT_EQ(level._extraTilesets[1].Remap[1], 0);
	EXPECT_EQ(str(level._extraTilesets[2].Name), "Extra3");
	EXPECT_EQ(level._extraTilesets[2].FirstTile, 70);
	EXPECT_EQ(level._extraTilesets[2].TileCount, 5);
	EXPECT_EQ(level._extraTilesets[2].RemapKind, 2);

	if (c.palettes) {
		ASSERT_EQ(level._extraPalettes.size(), 1u);
		EXPECT_EQ(str(level._extraPalettes[0].Name), "Sunset");
		EXPECT_EQ(level._extraPalettes[0].Data[767], 0x42);
	} else {
		EXPECT_TRUE(level._extraPalettes.empty());
	}

	ASSERT_EQ(level._layers.size(), 8u);
	if (c.layers) {
		// Layer 3 is entry 4 of the reversed list and becomes depth 0; the others are (place - 4)
		// * 100. Raw values below -200 are squeezed to (raw + 200) / 20 - 220, so layer 6 at -300
		// gives -225 and layer 7 at -400 gives -230.
		EXPECT_EQ(depthsOf(level), (std::vector<std::int32_t>{300, 200, 100, 0, -100, -200, -225, -230}));
		EXPECT_FALSE(level._layers[6].Visible);
		EXPECT_TRUE(level._layers[5].Visible);
		EXPECT_EQ(level._layers[5].SpriteMode, 4);
		EXPECT_EQ(level._layers[5].SpriteParam, 128);
		// Speed models arrive later than the layer list itself. Versions 258 to 261 have the list,
		// but these two fields must stay 0 there.
		EXPECT_EQ(level._layers[5].SpeedModelX, c.speedModels ? 2 : 0);
		EXPECT_EQ(level._layers[5].SpeedModelY, c.speedModels ? 3 : 0);
	} else {
		EXPECT_EQ(depthsOf(level), LegacyDepths);
		EXPECT_TRUE(level._layers[6].Visible);
		EXPECT_EQ(level._layers[5].SpriteMode, 0);
	}

	if (c.overrides) {
		ASSERT_EQ(level._tileImageOverrides.size(), 1u);
		EXPECT_EQ(level._tileImageOverrides[0].TileIndex, 12);
		EXPECT_EQ(level._tileImageOverrides[0].Data[1023], 1);
		ASSERT_EQ(level._tileMaskOverrides.size(), 2u);
		EXPECT_EQ(level._tileMaskOverrides[1].TileIndex, 14);
		EXPECT_EQ(level._tileMaskOverrides[1].Data[1023], 3);
	} else {
		EXPECT_TRUE(level._tileImageOverrides.empty());
		EXPECT_TRUE(level._tileMaskOverrides.empty());
	}

	if (c.offGridEvents) {
		ASSERT_EQ(level._offGridEvents.size(), 2u);
		const ZT2Level::OffGridEventSection& first = level._offGridEvents[0];
		// The position packs the column into the low 16 bits and the row into the high 16 bits:
		// 100 + 200 * 65536 = 13107300. The second event uses 65535 to show that a full low half
		// does not disturb the high one.
		EXPECT_EQ(first.Position, 100u | (200u << 16));
		EXPECT_EQ(first.EventId, 118);
		EXPECT_EQ(first.Difficulty, 1);
		EXPECT_EQ(first.Illuminate, 0);
		EXPECT_EQ(first.Params, 3u);
		const ZT2Level::OffGridEventSection& second = level._offGridEvents[1];
		EXPECT_EQ(second.Position, 65535u | (1u << 16));
		EXPECT_EQ(second.EventId, 255);
		EXPECT_EQ(second.Difficulty, 3);
		EXPECT_EQ(second.Illuminate, 1);
		EXPECT_EQ(second.Params, 0xFFFFFu);
		EXPECT_EQ(second.ConvertedType, Zelk2::EventType::Empty);
	} else {
		EXPECT_TRUE(level._offGridEvents.empty());
	}
}

// The rows mark where each group begins: layers at 258, overrides at 259, and palettes, speed
// models and off-grid events at 262. Versions 260 and 261 expect the same results but differ in
// the skipped entries. Test names are decimal, so 0x107 runs as V263, because a test name may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, ZT2LevelMlleVersionTest,
	testing::Values(VersionCase{0x100, false, false, false, false, false}, VersionCase{258, false, true, false, false, false},
		VersionCase{259, false, true, false, true, false}, VersionCase{260, false, true, false, true, false},
		VersionCase{261, false, true, false, true, false}, VersionCase{262, true, true, true, true, true},
		VersionCase{0x107, true, true, true, true, true}),
	[](const testing::TestParamInfo<VersionCase>& info) { return "V" + std::to_string(info.param.version); });

// A version above 0x107 is refused as a whole: Open still succeeds, one can see a warning, and
// none of the stream reaches the level. The warning shows the level name in lower case.
TEST(ZT2LevelMlleTest, LaterVersionIsIgnoredWithAWarning)
{
	TempDir dir;
	const std::string path = writeWithStream(dir, "Future.qzl", fullStream(0x108));
	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), true));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "MLLE stream version 0x108 in level \"future\" is not supported"));
	EXPECT_EQ(level._weatherType, 0);
	EXPECT_EQ(level._weatherIntensity, 0);
	EXPECT_EQ(level._darknessColor, 0u);
	// This is the default of a level without a usable stream. It differs from the 0 that a
	// truncated stream yields, so the two cases can be told apart.
	EXPECT_EQ(level._waterLevel, 32767);
	EXPECT_FALSE(level._hasPalette);
	EXPECT_TRUE(level._extraTilesets.empty());
	ASSERT_EQ(level._layers.size(), 8u);
	EXPECT_EQ(depthsOf(level), LegacyDepths);
}

TEST(ZT2LevelMlleTest, WeatherDarknessAndWater)
{
	struct Case
	{
		std::uint8_t on;
		std::uint8_t outdoors;
		std::uint8_t kind;
		// With weather on, the type is kind + 1 in a byte, plus 0x80 for outdoors only: kind 2
		// gives 3, or 0x83 outdoors. Kind 255 wraps to 0, and then the outdoors bit is left out
		// too. With weather off, both type and intensity are 0.
		std::uint8_t expectedType;
		std::uint8_t expectedIntensity;
		std::uint32_t darkness;
		// The top byte is dropped as red and blue are swapped, so 0xFF112233 and 0x00112233 both
		// give 0x00332211.
		std::uint32_t expectedDarkness;
		float water;
		// The fraction is cut towards zero, so 100.9 gives 100, -100.9 gives -100 and -0.5 gives
		// 0. Values outside the 16-bit range stop at its ends: 1e9 gives 32767 and minus infinity
		// gives -32768. NaN is expected as 32767, the same value as the default.
		std::int16_t expectedWater;
	};
	const Case cases[] = {
		{1, 0, 255, 0, 6, 0x00112233, 0x00332211, 100.9f, 100},
		{1, 1, 255, 0, 6, 0xFF112233, 0x00332211, -0.5f, 0},
		{1, 1, 2, 0x83, 6, 0x00FF0000, 0x000000FF, -100.9f, -100},
		{1, 0, 2, 3, 6, 0x000000FF, 0x00FF0000, 32767.9f, 32767},
		{0, 1, 2, 0, 0, 0, 0, 1e9f, 32767},
		{1, 1, 0, 0x81, 6, 0x0000FF00, 0x0000FF00, -1e9f, -32768},
		{1, 0, 254, 255, 6, 0, 0, std::numeric_limits<float>::quiet_NaN(), 32767},
		{1, 0, 1, 2, 6, 0, 0, -std::numeric_limits<float>::infinity(), -32768},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.water);
		TempDir dir;
		MlleStream s;
		s.version = 0x100;
		s.weatherOn = c.on;
		s.weatherOutdoorsOnly = c.outdoors;
		s.weatherIntensity = 6;
		s.weatherKind = c.kind;
		s.darknessColor = c.darkness;
		s.waterLevel = c.water;
		const std::string path = writeWithStream(dir, "weather.qzl", s);
		ZT2Level level;
		ASSERT_TRUE(level.Open(view(path), false));
		EXPECT_EQ(level._weatherType, c.expectedType);
		EXPECT_EQ(level._weatherIntensity, c.expectedIntensity);
		EXPECT_EQ(level._darknessColor, c.expectedDarkness);
		EXPECT_EQ(level._waterLevel, c.expectedWater);
	}
}

// Depth follows from the place in the list relative to layer 3, whose depth is 0, at 100 per
// place. Raw values up to 300 and down to -200 stay; above, the excess is divided by 20, so 400
// gives 305 and 700 gives 320; below, -300 gives -225. In the third case layer 3 is at place 0, so
// layer 7, which is never named, shares depth 0 with it.
TEST(ZT2LevelMlleTest, LayerOrderGivesTheDepths)
{
	struct Case
	{
		std::vector<MlleLayer> layers;
		std::vector<std::int32_t> depths;
	};
	const Case cases[] = {
		{MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7}), {-225, -200, -100, 0, 100, 200, 300, 305}},
		{MlleWriter::LegacyOrder({7, 6, 5, 4, 3, 2, 1, 0}), {300, 200, 100, 0, -100, -200, -225, -230}},
		// A layer named twice keeps its last place; one never named counts as place 0.
		{MlleWriter::LegacyOrder({3, 0, 1, 2, 4, 5, 6, 6}), {100, 200, 300, 0, 305, 310, 320, 0}},
	};
	for (const Case& c : cases) {
		TempDir dir;
		MlleStream s;
		s.version = 258;
		s.layers = c.layers;
		const std::string path = writeWithStream(dir, "depth.qzl", s);
		LogCapture log;
		ZT2Level level;
		ASSERT_TRUE(level.Open(view(path), false));
		EXPECT_EQ(depthsOf(level), c.depths);
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
		// No data file is looked for with eight layers.
		EXPECT_EQ(log.count(TraceLevel::Error), 0u);
	}
}

namespace
{
	/** A data file whose layer i is (10 + i) x 2 with every tile (base + i). */
	LegacyLevel dataFileLevel(std::uint16_t base)
	{
		LegacyLevel level;
		for (std::int32_t i = 0; i < 8; i++) {
			Fixtures::LegacyLayer& layer = level.layers[i];
			layer.used = true;
			layer.width = layer.stride = 10 + i;
			layer.height = 2;
			layer.flags = std::uint32_t(base + i);
			layer.tiles.assign(std::size_t(layer.width * layer.height), std::uint16_t(base + i));
		}
		// One event per tile of layer 3, which is 13 x 2 = 26. Changing the layer sizes above
		// means changing this count as well.
		level.events.assign(26, 0);
		return level;
	}

	// The first eight entries are the legacy layers in their own order, and each entry after them
	// is an extra layer with index -1. Entry 9 is hidden, so tests can check that visibility comes
	// from the list; count should be at least 8, since a smaller one still returns eight entries.
	std::vector<MlleLayer> layerList(std::int32_t count)
	{
		std::vector<MlleLayer> layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
		for (std::int32_t i = 8; i < count; i++) {
			MlleLayer extra;
			extra.index = -1;
			extra.name = "Extra " + std::to_string(i);
			extra.hidden = std::uint8_t(i == 9);
			layers.push_back(extra);
		}
		return layers;
	}
}

// Each data file supplies up to eight layers, in order, so layers 8 to 15 come from file 1 and
// layers 16 to 23 from file 2. The counts lie on both sides of that border: 16 must not need the
// second file, and 17 takes one layer from it.
TEST(ZT2LevelMlleTest, ExtraLayersComeFromDataFiles)
{
	struct Case
	{
		std::int32_t layerCount;
		/** Layers taken from data files 1 and 2. */
		std::int32_t fromFirst;
		std::int32_t fromSecond;
	};
	for (const Case& c : {Case{12, 4, 0}, Case{16, 8, 0}, Case{17, 8, 1}, Case{24, 8, 8}}) {
		SCOPED_TRACE(c.layerCount);
		TempDir dir;
		// The data files' names differ in letter case from the name built from the level's path.
		LegacyLevelWriter::WriteFile(dir.file("big-mlle-data-1.QZL"), dataFileLevel(100));
		LegacyLevelWriter::WriteFile(dir.file("BIG-MLLE-DATA-2.qzl"), dataFileLevel(200));
		// A third file that must never be opened: it would log its failure.
		LegacyLevelWriter::WriteBytes(dir.file("Big-MLLE-Data-3.qzl"), "not a level");

		MlleStream s;
		s.layers = layerList(c.layerCount);
		const std::string path = writeWithStream(dir, "Big.qzl", s);

		LogCapture log;
		ZT2Level level;
		ASSERT_TRUE(level.Open(view(path), true));
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
		EXPECT_FALSE(log.contains("Invalid magic string"));
		ASSERT_EQ(level._layers.size(), std::size_t(c.layerCount));
		for (std::int32_t i = 8; i < c.layerCount; i++) {
			SCOPED_TRACE(i);
			// Works out the expected file and the layer inside it. With 17 layers, layer 15 is
			// layer 7 of file 1 (width 17, flags 107), and layer 16 is layer 0 of file 2 (width
			// 10, flags 200).
			const std::int32_t k = (i < 8 + c.fromFirst ? 1 : 2);
			const std::int32_t source = (k == 1 ? i - 8 : i - 8 - c.fromFirst);
			const ZT2Level::LayerSection& layer = level._layers[i];
			EXPECT_TRUE(layer.Used);
			EXPECT_EQ(layer.Width, 10 + source);
			EXPECT_EQ(layer.Flags, std::uint32_t(100 * k + source));
			ASSERT_NE(layer.Tiles, nullptr);
			// This is the last tile, as the layers are two rows high, so the whole tile array must
			// have been read.
			EXPECT_EQ(layer.Tiles[std::size_t(layer.Width * 2 - 1)], 100 * k + source);
			EXPECT_EQ(layer.Visible, i != 9);
			// The list keeps the legacy order, so layer 3 is at place 3 and layer i at raw depth
			// (i - 3) * 100. Layer 8 goes from 500 to 310, and layer 23 from 2000 to 385.
			EXPECT_EQ(layer.Depth, (i - 3) * 100 > 300 ? ((i - 3) * 100 - 300) / 20 + 300 : (i - 3) * 100);
		}
	}
}

// A data file that cannot be opened is logged as an error but does not fail the level. The extra
// layers still exist, unused and without tiles, so the layer count agrees with the stream.
TEST(ZT2LevelMlleTest, MissingDataFileGivesEmptyLayers)
{
	TempDir dir;
	MlleStream s;
	s.layers = layerList(11);
	const std::string path = writeWithStream(dir, "lonely.level.qzl", s);

	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	// Only the file name's extension is replaced, not the part after the first dot.
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open file \"" + dir.file("lonely.level-MLLE-Data-1.qzl") + "\" for reading"));
	ASSERT_EQ(level._layers.size(), 11u);
	for (std::size_t i = 8; i < 11; i++) {
		const ZT2Level::LayerSection& layer = level._layers[i];
		EXPECT_FALSE(layer.Used);
		EXPECT_EQ(layer.Width, 0);
		EXPECT_EQ(layer.Height, 0);
		EXPECT_EQ(layer.Tiles, nullptr);
	}
	// Visibility is read from the stream's list, not from the data file, so it holds even for
	// these empty layers.
	EXPECT_FALSE(level._layers[9].Visible);
	EXPECT_TRUE(level._layers[10].Visible);
}

// The level has no extension, and the only dot of interest is in its folder's name. Cutting the
// path at that dot would look for "pack-MLLE-Data-1.qzl" beside the folder and leave layer 8
// unused.
TEST(ZT2LevelMlleTest, DirectoryDotsDoNotCountAsExtension)
{
	TempDir dir;
	const std::string folder = dir.file("pack.v2");
	ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
	LegacyLevelWriter::WriteFile(folder + "/noext-MLLE-Data-1.qzl", dataFileLevel(100));
	MlleStream s;
	s.layers = layerList(9);
	LegacyLevel level = baseLevel();
	level.trailer = MlleWriter::Trailer(s);
	const std::string path = folder + "/noext";
	LegacyLevelWriter::WriteFile(path, level);

	ZT2Level reader;
	ASSERT_TRUE(reader.Open(view(path), false));
	ASSERT_EQ(reader._layers.size(), 9u);
	EXPECT_TRUE(reader._layers[8].Used);
	EXPECT_EQ(reader._layers[8].Flags, 100u);
}

// The value of a negative index does not matter, only its turn: the first one found is layer 8,
// the next is layer 9. Using -128 and -1 shows that the number is not taken from the value itself.
TEST(ZT2LevelMlleTest, NegativeIndexesNameTheExtraLayersInTurn)
{
	TempDir dir;
	LegacyLevelWriter::WriteFile(dir.file("turns-MLLE-Data-1.qzl"), dataFileLevel(100));
	MlleStream s;
	s.version = 258;
	s.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	MlleLayer eight;
	eight.index = std::int8_t(0x80);
	eight.spriteMode = 8;
	MlleLayer nine;
	nine.index = -1;
	nine.spriteMode = 9;
	// Layers 8 and 9 come before layer 0 in the list.
	s.layers.insert(s.layers.begin(), {eight, nine});
	const std::string path = writeWithStream(dir, "turns.qzl", s);

	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	ASSERT_EQ(level._layers.size(), 10u);
	EXPECT_EQ(level._layers[8].SpriteMode, 8);
	EXPECT_EQ(level._layers[9].SpriteMode, 9);
	// Places: 8 -> 0, 9 -> 1, layer i -> i + 2; the sprite layer at 5.
	EXPECT_EQ(level._layers[8].Depth, -235);
	EXPECT_EQ(level._layers[9].Depth, -230);
	EXPECT_EQ(level._layers[0].Depth, -225);
	EXPECT_EQ(level._layers[3].Depth, 0);
}

// A bad layer count or index ends the reading of the stream with a warning, while Open still
// succeeds. In the index cases, valid entries come before the bad one, yet none of them may change
// a depth, so the list has to be checked in full before it is applied.
TEST(ZT2LevelMlleTest, BadLayerListsStopTheStream)
{
	struct Case
	{
		const char* name;
		// When set, this count is written in place of the real size of the list. That lets the
		// stream declare 1025 or 4294967295 layers without holding any entries.
		std::optional<std::uint32_t> layerCount;
		std::vector<MlleLayer> layers;
		std::string message;
	};
	std::vector<MlleLayer> outOfRange = MlleWriter::LegacyOrder({0, 1, 2, 9, 4, 5, 6, 7});
	// A negative index asks for the next extra layer, which would be layer 8, but a list of eight
	// entries has only layers 0 to 7. The message therefore names layer 8 and not -1.
	std::vector<MlleLayer> negative = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, -1});
	const Case cases[] = {
		{"TooFew", 7u, MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6}), "Level \"stop\" declares 7 layers in its MLLE stream, ignoring the rest of the stream"},
		{"TooMany", 1025u, {}, "Level \"stop\" declares 1025 layers in its MLLE stream, ignoring the rest of the stream"},
		{"Huge", 0xFFFFFFFFu, {}, "Level \"stop\" declares 4294967295 layers in its MLLE stream, ignoring the rest of the stream"},
		{"IndexOutOfRange", std::nullopt, outOfRange, "Level \"stop\" references layer 9 of 8 in its MLLE stream, ignoring the rest of the stream"},
		{"NoExtraLayer", std::nullopt, negative, "Level \"stop\" references layer 8 of 8 in its MLLE stream, ignoring the rest of the stream"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		MlleStream s = fullStream(0x107);
		s.layerCount = c.layerCount;
		s.layers = c.layers;
		const std::string path = writeWithStream(dir, "Stop.qzl", s);
		LogCapture log;
		ZT2Level level;
		ASSERT_TRUE(level.Open(view(path), false));
		EXPECT_TRUE(log.contains(TraceLevel::Warning, c.message)) << c.message;
		// What came before stays; nothing after is read, and the depths stay the legacy ones.
		EXPECT_EQ(level._weatherType, 0x83);
		EXPECT_EQ(level._extraTilesets.size(), 3u);
		EXPECT_TRUE(level._tileImageOverrides.empty());
		EXPECT_TRUE(level._offGridEvents.empty());
		EXPECT_EQ(depthsOf(level), LegacyDepths);
		EXPECT_EQ(level._layers.size(), 8u);
	}
}

// A name with a path separator, a NUL, or just "." or ".." is replaced by an empty one. The entry
// itself stays, so the positions of the later tile sets and palettes do not move. Dots inside a
// longer name are fine, as "..Dots..qzt" shows.
TEST(ZT2LevelMlleTest, NamesMustBePlainFileNames)
{
	TempDir dir;
	MlleStream s;
	s.version = 262;
	s.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	for (const char* name : {"Good.qzt", "../../etc/passwd", "sub/dir.qzt", "back\\slash.qzt", "..", ".", "/absolute.qzt", "..Dots..qzt"}) {
		s.tilesets.push_back({name, 0, 0, 0, {}});
	}
	s.extraPalettes.push_back({"Fine", {}});
	s.extraPalettes.push_back({"../Evil", {}});
	// The length is given explicitly because a string built from the literal alone would end at
	// the NUL and become the acceptable name "nul".
	s.extraPalettes.push_back({std::string("nul\0byte", 8), {}});
	const std::string path = writeWithStream(dir, "names.qzl", s);

	LogCapture log;
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	ASSERT_EQ(level._extraTilesets.size(), 8u);
	const char* expected[] = {"Good.qzt", "", "", "", "", "", "", "..Dots..qzt"};
	for (std::size_t i = 0; i < 8; i++) {
		EXPECT_EQ(str(level._extraTilesets[i].Name), expected[i]) << i;
	}
	ASSERT_EQ(level._extraPalettes.size(), 3u);
	EXPECT_EQ(str(level._extraPalettes[0].Name), "Fine");
	EXPECT_EQ(str(level._extraPalettes[1].Name), "");
	EXPECT_EQ(str(level._extraPalettes[2].Name), "");
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Level \"names\" names the tile set \"../../etc/passwd\" in its MLLE stream, which is not a plain file name; the name is left empty"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Level \"names\" names the palette \"../Evil\" in its MLLE stream"));
	// One warning for each refused name: six tile sets and two palettes.
	EXPECT_EQ(log.count(TraceLevel::Warning), 8u);
}

namespace
{
	/** Runs the stream reader directly over `bytes` on a fresh level (eight unused layers). */
	void loadStream(ZT2Level& level, const std::string& bytes, std::uint32_t version)
	{
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(static_cast<const void*>(bytes.data()), std::int64_t(bytes.size()));
		ZT2Block block(stream, std::int32_t(bytes.size()), 0);
		level.LoadMlleData(block, version, "/nonexistent/stream.qzl", false);
	}
}

TEST(ZT2LevelMlleTest, ShortStreamReadsZeros)
{
	// Cut inside the off-grid events: the list is read to its count, the missing values as zeros.
	MlleStream s = fullStream(0x107);
	const std::string whole = MlleWriter::Stream(s);
	ZT2Level level;
	// An off-grid event takes 8 bytes, so the cut removes exactly the second one. Its entry must
	// still be there, with zeros.
	loadStream(level, whole.substr(0, whole.size() - 8), 0x107);
	ASSERT_EQ(level._offGridEvents.size(), 2u);
	EXPECT_EQ(level._offGridEvents[0].EventId, 118);
	EXPECT_EQ(level._offGridEvents[1].Position, 0u);
	EXPECT_EQ(level._offGridEvents[1].EventId, 0);

	// A stream that stops after the weather: zeros everywhere after.
	ZT2Level shortLevel;
	// The weather takes the first four bytes, one for each field. The water level then reads as
	// 0.0 and becomes 0, not the default 32767, since the field was read and not skipped.
	loadStream(shortLevel, whole.substr(0, 4), 0x107);
	EXPECT_EQ(shortLevel._weatherType, 0x83);
	EXPECT_EQ(shortLevel._darknessColor, 0u);
	EXPECT_EQ(shortLevel._waterLevel, 0);
	EXPECT_FALSE(shortLevel._hasPalette);
	EXPECT_TRUE(shortLevel._extraTilesets.empty());
}

// Override counts are not trusted beyond the data: reading stops when the stream is used up,
// unlike the off-grid events, which are read to their count. A negative count means an empty list.
TEST(ZT2LevelMlleTest, OverrideCountsStopAtTheEndOfTheStream)
{
	BlockWriter w;
	w.Append(MlleWriter::Stream([] {
		MlleStream s;
		s.version = 259;
		s.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
		return s;
	}()));
	// The writer ended with two empty override lists; replace them by forged counts.
	std::string bytes = w.Data();
	// Drops the two 16-bit counts at the end. This works only because the override lists close a
	// version 259 stream; in a later version other sections would follow them.
	bytes.resize(bytes.size() - 4);
	BlockWriter forged;
	forged.I16(-5);		// no picture overrides
	forged.I16(30000);	// mask overrides: only two records follow
	// The second record holds 1000 of its 1024 bytes. It is kept, with the last 24 bytes as zeros,
	// and no third record may appear.
	forged.U16(7).Fill(1024, 1).U16(8).Fill(1000, 2);
	bytes += forged.Data();

	ZT2Level level;
	loadStream(level, bytes, 259);
	EXPECT_TRUE(level._tileImageOverrides.empty());
	ASSERT_EQ(level._tileMaskOverrides.size(), 2u);
	EXPECT_EQ(level._tileMaskOverrides[1].TileIndex, 8);
	EXPECT_EQ(level._tileMaskOverrides[1].Data[999], 2);
	EXPECT_EQ(level._tileMaskOverrides[1].Data[1000], 0);
}

TEST(ZT2LevelMlleTest, OverlongLayerNameExhaustsTheStream)
{
	// The name of the third entry runs past the end: its hidden flag reads 0 (visible), and every
	// later entry reads index 0 from the exhausted stream.
	TempDir dir;
	MlleStream s;
	s.version = 258;
	s.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	s.layers[2].hidden = 1;
	// The length is far larger than the stream, and the reader must treat the rest as used up
	// instead of failing. The hidden flags of entries 2 and 3 are set so that reading either from
	// real data would show.
	s.layers[2].nameLength = 1 << 20;
	s.layers[3].hidden = 1;
	const std::string path = writeWithStream(dir, "overlong.qzl", s);
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(path), false));
	EXPECT_TRUE(level._layers[2].Visible);
	EXPECT_TRUE(level._layers[3].Visible);
	// Places: layer 0 -> 7 (the last entry read as index 0), 1 -> 1, 2 -> 2, the rest 0.
	EXPECT_EQ(depthsOf(level), (std::vector<std::int32_t>{320, 100, 200, 0, 0, 0, 0, 0}));
}

// A length of -1 must consume no bytes. The names are cleared as well, so the writer puts no
// characters after the length, and the colours, tile sets and events that follow are where the
// reader expects them.
TEST(ZT2LevelMlleTest, NegativeNameLengthsReadAsEmpty)
{
	MlleStream s = fullStream(262);
	s.extraPalettes[0].name.clear();
	s.extraPalettes[0].nameLength = -1;
	s.weapons[2].name.clear();
	s.weapons[2].nameLength = -1;
	ZT2Level level;
	loadStream(level, MlleWriter::Stream(s), 262);
	ASSERT_EQ(level._extraPalettes.size(), 1u);
	EXPECT_TRUE(level._extraPalettes[0].Name.empty());
	EXPECT_EQ(level._extraPalettes[0].Data[0], 0x42);
	ASSERT_EQ(level._extraTilesets.size(), 3u);
	EXPECT_EQ(str(level._extraTilesets[2].Name), "Extra3");
	// The weapon entries were stepped over exactly: the events after them are intact.
	ASSERT_EQ(level._offGridEvents.size(), 2u);
	EXPECT_EQ(level._offGridEvents[1].Params, 0xFFFFFu);
}

// Input of ZT2LevelMlleFuzzer: uint32 version, uint32 stream size, the unpacked stream, and then
// (when anything is left) the bytes of the data file "-MLLE-Data-1.qzl" beside the level.
TEST(ZT2LevelMlleTest, FuzzSeeds)
{
	std::vector<Fixtures::FuzzSeed> seeds;
	// Builds one seed in the layout described above and also loads its stream, so a seed that the
	// reader does not take in full fails here before it is used. The level has at least eight
	// layers, and more only if the list is longer.
	auto seed = [&](const std::string& name, const MlleStream& s, const std::string& dataFile) {
		BlockWriter w;
		const std::string stream = MlleWriter::Stream(s);
		w.U32(s.version).U32(std::uint32_t(stream.size())).Append(stream).Append(dataFile);
		seeds.emplace_back(name, w.Data());

		ZT2Level level;
		loadStream(level, stream, s.version);
		EXPECT_EQ(level._layers.size(), std::max<std::size_t>(8, s.layers.size())) << name;
	};
	for (std::uint32_t version : {0x100u, 258u, 259u, 261u, 262u, 0x107u}) {
		MlleStream s = fullStream(version);
		s.layers[4].bigExtra = false;
		seed("v" + std::to_string(version) + ".bin", s, "");
	}
	// The only seed with a data file: its ten layers include two extra ones. The check in seed
	// still sees ten layers although loadStream finds no data file, because missing ones become
	// empty layers.
	MlleStream extra = fullStream(0x107);
	extra.layers = layerList(10);
	LegacyLevel data = dataFileLevel(100);
	data.events.resize(26);
	seed("extra-layers.bin", extra, LegacyLevelWriter::Write(data));
	Fixtures::WriteFuzzSeeds("ZT2LevelMlleFuzzer", seeds);
}
