/*
 * Writes small legacy levels, converts them with `ZT2Level` and checks the new file by reading it
 * back. `convert` carries a level through the usual path: save, open, convert, then `readBack`,
 * which takes the sections in their stored order and reports bytes left over at the end. Tests
 * start from `minimalLevel` or a `Simple` level, change a few fields and compare the returned
 * `ReadBack`. An `MlleStream` written as the level's trailer adds data such as off-grid events,
 * layer settings, extra tile sets and a palette. The last two tests call `Convert` directly,
 * because they check refusals and the files left on disk.
 */
#include "Fixtures/BlockWriter.h"
#include "Fixtures/LegacyLevelWriter.h"
#include "Fixtures/MlleWriter.h"

#include <Support/TestSupport.h>

#include <Shared/IO/FileStream.h>
#include <Shared/IO/FileSystem.h>
#include <Zelk2/Compatibility/EventConverter.h>
#include <Zelk2/Compatibility/ZT2Level.h>
#include <Zelk2/Formats/LevelReader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

using Fixtures::LegacyAnimatedTile;
using Fixtures::LegacyLayer;
using Fixtures::LegacyLevel;
using Fixtures::LegacyLevelWriter;
using Fixtures::MlleStream;
using Fixtures::MlleWriter;
using Haxel::TraceLevel;
using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Testing::LogCapture;
using Testing::str;
using Testing::TempDir;
using Testing::view;
using Zelk2::EventType;
using Zelk2::Compatibility::EventConverter;
using Zelk2::Compatibility::ZT2Level;
using namespace Zelk2::Formats;

namespace
{
	// Packs an event into 32 bits: the number in bits 0 to 7, the difficulty in 8 and 9, the
	// illuminate flag in 10 and the parameters from bit 12 up. For example, event 208 with
	// difficulty 1 and parameters 0x10A gives 0x10A1D0. Nothing is masked, so a difficulty above 3
	// would spill into the illuminate flag, and parameters have 20 bits before they fall off the
	// top.
	std::uint32_t eventWord(std::uint8_t event, std::uint32_t difficulty, bool illuminate, std::uint32_t params)
	{
		return event | (difficulty << 8) | (illuminate ? 1u << 10 : 0) | (params << 12);
	}

	// One converted tile. In `Flags`, 1 and 2 are the horizontal and vertical flip, 0x10 marks a
	// translucent tile and 0x20 an invisible one; `Id` is the tile number without any of these.
	struct Cell
	{
		std::uint8_t Flags;
		std::uint16_t Id;

		bool operator==(const Cell&) const = default;
	};

	/** Everything the game's level reader finds in a converted file. */
	struct ReadBack
	{
		bool headerAccepted = false;
		LevelFileHeader header;
		LevelProperties properties;
		bool hasPalette = false;
		std::uint32_t palette[256] = {};
		SmallVector<TileSetRecord, 0> tileSets;
		SmallVector<TileOverride, 0> images;
		SmallVector<TileOverride, 0> masks;
		SmallVector<String, 0> texts;
		std::uint16_t animatedOffset = 0;
		SmallVector<AnimatedTileDefinition, 0> animated;
		std::vector<LayerDescription> layers;
		std::vector<std::vector<Cell>> cells;
		std::vector<EventRecord> events;
		SmallVector<OffGridEvent, 0> offGrid;
		// Starts as true, so that a result returned early, before the file was read to its end,
		// never passes for a good one.
		bool failed = true;
		std::int32_t spriteWidth = 0;

		const EventRecord& EventAt(std::int32_t x, std::int32_t y) const
		{
			return events.at(std::size_t(y * spriteWidth + x));
		}
	};

	ReadBack readBack(const std::string& path)
	{
		ReadBack level;
		std::unique_ptr<Haxel::IO::FileStream> stream = Haxel::IO::FileSystem::OpenRead(view(path), 4096);
		if (stream == nullptr || !stream->IsValid()) {
			ADD_FAILURE() << "cannot open " << path;
			return level;
		}
		// The calls from here on must keep the order of the sections in the file. The stream is
		// read forwards, so leaving one out or swapping two would make the later ones read foreign
		// bytes.
		level.headerAccepted = LevelReader::ReadHeader(*stream, level.header);
		if (!level.headerAccepted) {
			return level;
		}
		LevelReader reader(*stream, level.header);
		reader.ReadLevelProperties(level.properties);
		level.hasPalette = reader.ReadPalette(level.palette);
		reader.ReadTileSetList(level.tileSets);
		// Image and mask overrides are two lists of the same form, told apart by nothing but their
		// order.
		reader.ReadTileOverrides(&level.images);
		reader.ReadTileOverrides(&level.masks);
		reader.ReadTextEntries(level.texts);
		reader.ReadAnimatedTiles(level.animatedOffset, level.animated);
		const std::int32_t layerCount = reader.ReadUInt8();
		std::int64_t eventCount = 0;
		for (std::int32_t i = 0; i < layerCount; i++) {
			LayerDescription& layer = level.layers.emplace_back();
			reader.ReadLayerDescription(layer);
			// This reference and `layer` point into vectors that grow in the next round and may
			// then move their elements. The callback that captures it must therefore not be kept
			// beyond this round.
			std::vector<Cell>& cells = level.cells.emplace_back();
			LevelReader::TileCallback callback = [&cells](std::int64_t, const std::uint8_t* data, std::int32_t count) {
				for (std::int32_t c = 0; c < count; c++) {
					// A cell is three bytes: the flags, then the tile number with its low byte
					// first. The bytes 0, 0xFF, 0x0F are tile 4095 without flags.
					cells.push_back({data[c * 3], std::uint16_t(data[c * 3 + 1] | (data[c * 3 + 2] << 8))});
				}
			};
			reader.ReadLayerTiles(layer.Width, layer.Height, callback);
			// The number of events is not taken from a count of their own: there is one for each
			// cell of the sprite layer. Without such a layer the count stays 0 and the off-grid
			// events follow directly after the layers.
			if (layer.Type == SpriteLayerType) {
				eventCount = std::int64_t(layer.Width) * layer.Height;
				level.spriteWidth = layer.Width;
			}
		}
		for (std::int64_t i = 0; i < eventCount; i++) {
			reader.ReadEvent(level.events.emplace_back());
		}
		reader.ReadOffGridEvents(level.offGrid);
		// Has to be stored before the extra read below, which is meant to fail and would otherwise
		// make a sound file look broken.
		level.failed = reader.IsFailed();
		// Nothing may follow the last section.
		reader.ReadUInt8();
		// The failure is the wanted outcome here: if one more byte can be read, the file is longer
		// than its sections.
		EXPECT_TRUE(reader.IsFailed()) << "bytes after the off-grid events";
		return level;
	}

	ZT2Level::LevelToken episodeToken(Haxel::Containers::BasicStringView<const char> name)
	{
		// Puts names into the episode `ep`, so a level name that went through the token function
		// is recognised by its prefix, as in `ep/level02`.
		return {"ep", String(name)};
	}

	/** Opens the legacy level written to `dir`, converts it and reads the result back. */
	ReadBack convert(const TempDir& dir, const LegacyLevel& legacy, ZT2Level::LevelTokenConversion tokens = episodeToken, const char* fileName = "Level.qzl")
	{
		const std::string source = dir.file(fileName);
		LegacyLevelWriter::WriteFile(source, legacy);
		Testing::KeepFuzzSeed("ZT2LevelConvertFuzzer", std::string(1, '\0') + LegacyLevelWriter::Write(legacy));
		ZT2Level level;
		if (!level.Open(view(source), false)) {
			ADD_FAILURE() << "legacy level not opened";
			return ReadBack();
		}
		EventConverter converter;
		const std::string output = dir.file("converted.qzl");
		EXPECT_TRUE(level.Convert(view(output), converter, std::move(tokens)));
		// Output is built under the name with `.part` added; after a successful conversion nothing
		// of that name may remain.
		EXPECT_FALSE(Testing::PathExists(output + ".part"));
		ReadBack result = readBack(output);
		EXPECT_TRUE(result.headerAccepted);
		EXPECT_FALSE(result.failed);
		return result;
	}

	/** A 1 x 1 sprite layer with no events; the bottom-right event decides the pit. */
	LegacyLevel minimalLevel()
	{
		LegacyLevel level = LegacyLevelWriter::Simple(1, 1);
		// Event 1 in the corner keeps the pit flag clear. A test that replaces it with another
		// number, such as 31 or 216, gets flag 0x001 in addition to what it is after.
		level.events = {eventWord(1, 0, false, 0)};
		return level;
	}
}

TEST(ZT2LevelConvertTest, EveryCellKeepsItsTileAndEveryEventItsParameters)
{
	// The tile range has 4096 tiles, the last two animated.
	struct Reference
	{
		const char* name;
		std::uint16_t legacy;
		Cell expected;
	};
	// With a range of 4096 tiles, 4096 marks a horizontal and 0x2000 a vertical flip. A higher bit
	// such as 0x4000 counts as a horizontal flip too, so 0x4000 + 9 becomes flag 1 with tile 9.
	// Tile types 1 and 3 add 0x10 and 0x20: 4096 + 2 names translucent tile 2 and gives 0x11.
	const Reference references[] = {
		{"empty", 0, {0, 0}},
		{"plain", 17, {0, 17}},
		{"flipped horizontally", 4096 + 17, {1, 17}},
		{"flipped vertically", 0x2000 + 17, {2, 17}},
		{"flipped both ways", 0x2000 + 4096 + 5, {3, 5}},
		{"bits above the range", 0x4000 + 9, {1, 9}},
		{"translucent tile", 2, {0x10, 2}},
		{"invisible tile", 3, {0x20, 3}},
		{"translucent and flipped", 4096 + 2, {0x11, 2}},
		{"animated", 4094, {0, 4094}},
		{"animated flipped", 0x2000 + 4095, {2, 4095}},
	};
	const std::int32_t referenceCount = std::int32_t(sizeof(references) / sizeof(references[0]));

	LegacyLevel legacy = LegacyLevelWriter::Simple(12, 5, 1);
	legacy.tileTypes.assign(4096, 0);
	legacy.tileTypes[2] = 1;
	legacy.tileTypes[3] = 3;
	// The animated tiles' own types play no part in the cells.
	legacy.tileTypes[4094] = 1;
	legacy.animatedTiles.resize(2);
	for (LegacyAnimatedTile& tile : legacy.animatedTiles) {
		tile.frameCount = 1;
		tile.frames[0] = 1;
	}
	LegacyLayer& sprite = legacy.layers[3];
	sprite.stride = 14;
	// Rows are stored 14 cells wide while the layer has 12. Tile 999 fills the two spare columns
	// and must not turn up in the result.
	sprite.tiles.assign(14 * 5, 999);
	for (std::int32_t y = 0; y < 5; y++) {
		for (std::int32_t x = 0; x < 12; x++) {
			// Eleven references on a width of twelve move on by one column in each row: cell 12,
			// the first of the second row, gets reference 1. Mixing up width and stride would
			// therefore show as a wrong reference.
			sprite.tiles[std::size_t(y * 14 + x)] = references[(y * 12 + x) % referenceCount].legacy;
		}
	}
	LegacyLayer& background = legacy.layers[5];
	background.used = true;
	background.width = 3;
	background.stride = 4;
	background.height = 2;
	// Two rows of three cells in a stride of four, so the fourth and the last value are padding
	// again.
	background.tiles = {4096 + 2, 3, 0x2000 + 1, 999, 0, 4095, 7, 999};

	// Events: one of each row kind, with every difficulty and the illuminate flag; the rest empty.
	legacy.events.assign(60, 0);
	// In the expected `flags`, the upper half depends on the difficulty: 0, 1, 2 and 3 give 7, 1,
	// 4 and 0xD. In the lower half, 4 stands for the illuminate flag and 2 for an event made by a
	// generator. Event 29 with difficulty 1 and illumination thus has 0x14.
	struct PlacedEvent
	{
		std::int32_t index;
		std::uint32_t word;
		EventType type;
		std::uint8_t flags;
		std::vector<std::uint8_t> params;
	};
	// Some parameters change their form. For event 130 the four-bit value 0xF is signed and
	// becomes 0xFF. For event 11 the value 200 is -56 as a signed byte and is split into a 0 and
	// the size 56. Event 27 comes out as `Empty` and loses its parameter. Event 216 is a
	// generator: 36 is the event it makes, 5 its delay and 1 its flag, so the record carries the
	// type and parameter of event 36.
	const PlacedEvent placed[] = {
		{0, eventWord(34, 0, false, 0), EventType::AmmoCollectible, 0x70, {1}},
		{1, eventWord(29, 1, true, 0), EventType::PlayerStart, 0x14, {1}},
		{2, eventWord(130, 2, false, 5 | (0xF << 8)), EventType::RollingRock, 0x40, {5, 0xFF}},
		{3, eventWord(11, 3, false, 200), EventType::Push, 0xD0, {0, 56}},
		{4, eventWord(1, 0, false, 0), EventType::OneWay, 0x71, {}},
		{5, eventWord(27, 0, false, 9), EventType::Empty, 0x71, {}},
		{6, eventWord(216, 0, false, 36 | (5 << 8) | (1 << 16)), EventType::AmmoCollectible, 0x72, {4}},
		{59, eventWord(9, 0, false, 0), EventType::Ricochet, 0x71, {}},
	};
	for (const PlacedEvent& event : placed) {
		legacy.events[std::size_t(event.index)] = event.word;
	}

	MlleStream mlle;
	mlle.waterLevel = 32767;
	mlle.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	// 65535 is the largest position that fits in 16 bits and would come back negative if read as
	// signed. The second event is a generator, which shows that off-grid events go through the
	// same conversion as those in the grid.
	mlle.offGridEvents = {{100, 200, eventWord(29, 0, false, 0)}, {65535, 7, eventWord(216, 1, false, 34 | (9 << 8))}};
	legacy.trailer = MlleWriter::Trailer(mlle);

	TempDir dir;
	const ReadBack level = convert(dir, legacy);
	ASSERT_EQ(2u, level.layers.size());
	EXPECT_EQ(SpriteLayerType, level.layers[0].Type);
	EXPECT_EQ(12, level.layers[0].Width);
	EXPECT_EQ(5, level.layers[0].Height);
	ASSERT_EQ(60u, level.cells[0].size());
	for (std::int32_t i = 0; i < 60; i++) {
		const Reference& reference = references[i % referenceCount];
		EXPECT_EQ(reference.expected, level.cells[0][std::size_t(i)]) << "cell " << i << ": " << reference.name;
	}
	EXPECT_EQ(0, level.layers[1].Type);
	EXPECT_EQ((std::vector<Cell>{{0x11, 2}, {0x20, 3}, {2, 1}, {0, 0}, {0, 4095}, {0, 7}}), level.cells[1]);

	ASSERT_EQ(60u, level.events.size());
	std::map<std::int32_t, const PlacedEvent*> byIndex;
	for (const PlacedEvent& event : placed) {
		byIndex[event.index] = &event;
	}
	for (std::int32_t i = 0; i < 60; i++) {
		const EventRecord& event = level.events[std::size_t(i)];
		const auto found = byIndex.find(i);
		if (found == byIndex.end()) {
			EXPECT_EQ(EventType::Empty, event.Type) << "event " << i;
			EXPECT_EQ(0x71, event.Flags) << "event " << i;
			continue;
		}
		std::vector<std::uint8_t> params = found->second->params;
		// Padding to 16 compares the whole parameter block, so a value left over in an unused
		// place is found as well.
		params.resize(16, 0);
		EXPECT_EQ(found->second->type, event.Type) << "event " << i;
		EXPECT_EQ(found->second->flags, event.Flags) << "event " << i;
		EXPECT_EQ(params, std::vector<std::uint8_t>(event.Params, event.Params + 16)) << "event " << i;
	}
	// The generator keeps its delay and flags.
	EXPECT_EQ(1, level.events[6].GeneratorFlags);
	EXPECT_EQ(5, level.events[6].GeneratorDelay);

	ASSERT_EQ(2u, level.offGrid.size());
	EXPECT_EQ(100u, level.offGrid[0].X);
	EXPECT_EQ(200u, level.offGrid[0].Y);
	EXPECT_EQ(EventType::PlayerStart, level.offGrid[0].Event.Type);
	EXPECT_EQ(65535u, level.offGrid[1].X);
	EXPECT_EQ(7u, level.offGrid[1].Y);
	EXPECT_EQ(EventType::AmmoCollectible, level.offGrid[1].Event.Type);
	EXPECT_EQ(0x12, level.offGrid[1].Event.Flags);
	EXPECT_EQ(9, level.offGrid[1].Event.GeneratorDelay);
	EXPECT_EQ(1, level.offGrid[1].Event.Params[0]);
}

TEST(ZT2LevelConvertTest, LevelFlagsFollowTheLegacyLevel)
{
	struct Case
	{
		const char* name;
		void (*change)(LegacyLevel&);
		std::uint16_t flags;
	};
	// The last five cases replace the corner event and so carry the pit flag 0x001 as well: 0x101
	// is 0x100 for the multiplayer start plus that 1, and 0x031 is 0x010 + 0x020 + 0x001. The lap
	// warp adds its flag in a multiplayer level but not in a single-player one, and a multiplayer
	// start that a generator would make does not count.
	const Case cases[] = {
		{"nothing", [](LegacyLevel&) {}, 0x000},
		{"pit", [](LegacyLevel& l) { l.events[0] = 0; }, 0x001},
		{"pit of the second kind", [](LegacyLevel& l) { l.events[0] = 255; }, 0x003},
		{"hidden", [](LegacyLevel& l) { l.hidden = 1; }, 0x008},
		{"multiplayer", [](LegacyLevel& l) { l.multiplayer = 1; }, 0x010},
		{"vertical split", [](LegacyLevel& l) { l.verticalSplitscreen = 1; }, 0x080},
		{"multiplayer start", [](LegacyLevel& l) { l.events = {eventWord(31, 0, false, 1)}; }, 0x101},
		{"multiplayer start as a generator's target", [](LegacyLevel& l) { l.events = {eventWord(216, 0, false, 31)}; }, 0x001},
		{"lap warp, single player", [](LegacyLevel& l) { l.events = {eventWord(230, 0, false, 1u << 16)}; }, 0x001},
		{"lap warp, multiplayer", [](LegacyLevel& l) {
			 l.multiplayer = 1;
			 l.events = {eventWord(230, 0, false, 1u << 16)};
		 }, 0x031},
		{"capture-the-flag base, multiplayer", [](LegacyLevel& l) {
			 l.multiplayer = 1;
			 l.events = {eventWord(244, 0, false, 0)};
		 }, 0x051},
	};
	for (const Case& c : cases) {
		LegacyLevel legacy = minimalLevel();
		c.change(legacy);
		TempDir dir;
		const ReadBack level = convert(dir, legacy);
		EXPECT_EQ(c.flags, level.header.LevelFlags) << c.name;
	}

	// A level palette sets its flag and is stored opaque, with a transparent first colour.
	LegacyLevel legacy = minimalLevel();
	MlleStream mlle;
	mlle.waterLevel = 32767;
	mlle.hasPalette = true;
	for (std::size_t i = 0; i < mlle.palette.size(); i++) {
		// Byte i holds i modulo 256, so colour 1 is made of 3, 4 and 5 and reads as 0xFF050403.
		// Colour 255 uses bytes 765 to 767, which are 0xFD, 0xFE and 0xFF. Colour 0 would be
		// 0xFF020100 but is expected as 0.
		mlle.palette[i] = std::uint8_t(i);
	}
	mlle.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	legacy.trailer = MlleWriter::Trailer(mlle);
	TempDir dir;
	const ReadBack level = convert(dir, legacy);
	EXPECT_EQ(0x004, level.header.LevelFlags);
	ASSERT_TRUE(level.hasPalette);
	EXPECT_EQ(0u, level.palette[0]);
	EXPECT_EQ(0xFF050403u, level.palette[1]);
	EXPECT_EQ(0xFFFFFEFDu, level.palette[255]);
}

TEST(ZT2LevelConvertTest, WaterAndLightComeFromTheStartPositionsNeighbours)
{
	// A start at (2, 1) of a 5 x 3 sprite layer with three water events below it.
	auto levelWith = [](std::uint32_t left, std::uint32_t middle, std::uint32_t right) {
		LegacyLevel legacy = LegacyLevelWriter::Simple(5, 3);
		legacy.startLight = 20;
		legacy.events.assign(15, 0);
		// Index 7 is the start at column 2 of row 1; the three events below it are 11, 12 and 13.
		legacy.events[1 * 5 + 2] = eventWord(29, 0, false, 0);
		legacy.events[2 * 5 + 1] = left;
		legacy.events[2 * 5 + 2] = middle;
		legacy.events[2 * 5 + 3] = right;
		return legacy;
	};
	// The low eight parameter bits are the height in tiles, bit 8 makes the water instant and bit
	// 9 makes it lit. Height 10 is expected as 10 * 32 = 320 pixels.
	const std::uint32_t water10 = eventWord(208, 0, false, 10 | (1 << 8));
	const std::uint32_t water11 = eventWord(208, 0, false, 11 | (1 << 8));
	const std::uint32_t slowWater = eventWord(208, 0, false, 10);
	const std::uint32_t hardWater = eventWord(208, 1, false, 10 | (1 << 8));
	const std::uint32_t lightWater = eventWord(208, 0, false, 10 | (1 << 8) | (1 << 9));
	struct Case
	{
		const char* name;
		std::uint32_t left, middle, right;
		std::uint16_t water;
		std::uint8_t alpha;
	};
	// The water level is taken over only if the three neighbours agree; otherwise 32767 is
	// expected and the level keeps its start light, 20 * 255 / 64 = 79. Instant water raises the
	// light to 255, unless it is lit, and one lit event of the three is enough for that.
	const Case cases[] = {
		{"instant water of one height", water10, water10, water10, 320, 255},
		{"one of another height", water10, water11, water10, 32767, 79},
		{"one not instant", water10, slowWater, water10, 32767, 79},
		{"one of another difficulty", hardWater, water10, water10, 32767, 79},
		{"one missing", water10, 0, water10, 32767, 79},
		{"lit water", water10, lightWater, water10, 320, 79},
	};
	for (const Case& c : cases) {
		TempDir dir;
		const ReadBack level = convert(dir, levelWith(c.left, c.middle, c.right));
		EXPECT_EQ(c.water, level.properties.WaterLevel) << c.name;
		EXPECT_EQ(c.alpha, level.properties.AmbientColor >> 24) << c.name;
	}

	// On the last row the start's own row is examined beside it.
	LegacyLevel bottom = LegacyLevelWriter::Simple(3, 1);
	// A layer of one row has nothing below the start. The start itself lies between the two water
	// events and does not spoil the match.
	bottom.events = {water10, eventWord(29, 0, false, 0), water10};
	TempDir dir;
	EXPECT_EQ(320, convert(dir, bottom).properties.WaterLevel);
}

TEST(ZT2LevelConvertTest, PropertiesNamesAndTokens)
{
	LegacyLevel legacy = minimalLevel();
	legacy.name = "#Big~ ~Level@One";
	legacy.nextLevel = "Level02.QZL";
	legacy.secretLevel = "Secret.Lev";
	legacy.thirdLevel = "Bonus";
	legacy.tileset = "Castle1.QZT";
	legacy.music = "Castle.MOD";
	legacy.startLight = 32;
	legacy.tileTypes.assign(4096, 0);
	// Two tiles have type 4, and the lower one, 300, is expected as the special tile.
	legacy.tileTypes[300] = 4;
	legacy.tileTypes[400] = 4;
	MlleStream mlle;
	// The fraction is cut off, not rounded: 250.7 becomes 250.
	mlle.waterLevel = 250.7f;
	// Red and blue trade places and the alpha comes from the start light: 32 * 255 / 64 is 127, or
	// 0x7F, which gives 0x7F332211.
	mlle.darknessColor = 0x00112233;
	mlle.weatherOn = 1;
	mlle.weatherKind = 2;
	mlle.weatherIntensity = 6;
	mlle.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	legacy.trailer = MlleWriter::Trailer(mlle);

	TempDir dir;
	std::vector<std::string> asked;
	// Records the names as the token function receives them, in lower case and without suffix. For
	// `bonus` the returned episode is empty, and the level name then stands alone with no slash
	// before it.
	const ReadBack level = convert(dir, legacy, [&asked](Haxel::Containers::BasicStringView<const char> name) {
		asked.push_back(str(name));
		return ZT2Level::LevelToken{name == "bonus" ? String() : String("ep"), String(name)};
	});
	EXPECT_EQ((std::vector<std::string>{"level02", "secret", "bonus"}), asked);
	EXPECT_EQ("Big Level One", str(level.properties.DisplayName));
	EXPECT_EQ("", str(level.properties.SecondaryText));
	EXPECT_EQ("ep/level02", str(level.properties.NextLevel));
	EXPECT_EQ("ep/secret", str(level.properties.SecretLevel));
	EXPECT_EQ("bonus", str(level.properties.BonusLevel));
	EXPECT_EQ("castle1", str(level.properties.TileSetName));
	EXPECT_EQ("castle.mod", str(level.properties.MusicPath));
	EXPECT_EQ(0x7F332211u, level.properties.AmbientColor);
	EXPECT_EQ(3, level.properties.WeatherType);
	EXPECT_EQ(6, level.properties.WeatherIntensity);
	EXPECT_EQ(250, level.properties.WaterLevel);
	EXPECT_EQ(300, level.properties.SpecialTileIndex);

	// Without a token function the names stay as they are, without their suffix.
	struct MusicCase
	{
		const char* music;
		const char* expected;
	};
	// A music name without a suffix gets `.qzb`, while one that has a suffix keeps it, in lower
	// case.
	for (const MusicCase& c : {MusicCase{"boss1", "boss1.qzb"}, MusicCase{"", ".qzb"}, MusicCase{"Song.Ogg", "song.ogg"}}) {
		LegacyLevel other = minimalLevel();
		other.music = c.music;
		other.nextLevel = "Next.lev";
		// 100 is past the full light of 64, so the alpha is held at 255 instead of wrapping round.
		other.startLight = 100;
		TempDir otherDir;
		const ReadBack converted = convert(otherDir, other, nullptr);
		EXPECT_EQ(c.expected, str(converted.properties.MusicPath));
		EXPECT_EQ("next", str(converted.properties.NextLevel));
		EXPECT_EQ(255u, converted.properties.AmbientColor >> 24);
	}

	LegacyLevel haunted = minimalLevel();
	haunted.tileset = "HauntedH.qzt";
	TempDir hauntedDir;
	// The level is saved as `ARace2.qzl` for this check, and its tile set comes out with a 1 added
	// to the name.
	EXPECT_EQ("hauntedh1", str(convert(hauntedDir, haunted, nullptr, "ARace2.qzl").properties.TileSetName));
}

TEST(ZT2LevelConvertTest, NamesThatAreNotPlainFileNamesAreLeftEmpty)
{
	LegacyLevel legacy = minimalLevel();
	legacy.nextLevel = "../outside";
	legacy.secretLevel = "..";
	legacy.thirdLevel = "sub\\dir";
	legacy.tileset = "/etc/tiles.qzt";
	legacy.music = "../../music.mod";
	legacy.helpTexts[2] = "good|../bad|";
	// The parameter 2 << 2 names text 2. Because an event 17 refers to it, this text is treated as
	// a list of level names separated by '|' and not as text to show.
	legacy.events = {eventWord(17, 0, false, 2 << 2)};
	TempDir dir;
	LogCapture log;
	bool asked = false;
	const ReadBack level = convert(dir, legacy, [&asked](Haxel::Containers::BasicStringView<const char> name) {
		// Stays true once a name with a path in it has been seen, so a later good name cannot hide
		// it. Bad names must be dropped before the token function is asked.
		asked = asked || name.contains('/') || name.contains('\\') || name == "..";
		return ZT2Level::LevelToken{String("ep"), String(name)};
	});
	EXPECT_FALSE(asked);
	EXPECT_EQ("", str(level.properties.NextLevel));
	EXPECT_EQ("", str(level.properties.SecretLevel));
	EXPECT_EQ("", str(level.properties.BonusLevel));
	EXPECT_EQ("", str(level.properties.TileSetName));
	EXPECT_EQ("", str(level.properties.MusicPath));
	ASSERT_EQ(16u, level.texts.size());
	// The bad name leaves an empty place between the bars, so the names after it keep their
	// positions. The empty last part does pass through the token function and becomes `ep/`.
	EXPECT_EQ("ep/good||ep/", str(level.texts[2]));
	// One warning for each bad name: three levels, the tile set, the music and the entry in the
	// text.
	EXPECT_EQ(6u, log.count(TraceLevel::Warning));
	EXPECT_TRUE(log.contains("names the level \"../outside\", which is not a plain file name"));
}

TEST(ZT2LevelConvertTest, LevelTextsBecomeRichTextOrTokens)
{
	LegacyLevel legacy = minimalLevel();
	legacy.helpTexts[0] = "#abc";
	legacy.helpTexts[1] = "a|b";
	// The literal is split after \xA7 because a hexadecimal escape takes in as many hex digits as
	// follow, and the 2 would become part of it. The digit sets the width: 2 gives 80 and 5, in
	// text 6, gives 50. A '/' in its place ends the width, and '@' starts a new line.
	legacy.helpTexts[2] = "x\xA7" "2y\xA7/z@w";
	legacy.helpTexts[3] = "Castle1|Castle2|";
	legacy.helpTexts[4] = "#a b~c~d";
	legacy.helpTexts[5] = "\xE8";
	// In Windows-1250 this byte is a c with a caron, which is C4 8D in UTF-8.
	legacy.helpTexts[6] = "#ab\xA7" "5c";
	// Event 18 marks text 3 as a list of level names, again through the parameter shifted by two.
	// Text 1 also contains a '|', but no event refers to it, so there the bar is simply dropped.
	legacy.events = {eventWord(18, 0, false, 3 << 2)};
	TempDir dir;
	const ReadBack level = convert(dir, legacy);
	ASSERT_EQ(16u, level.texts.size());
	EXPECT_EQ("\x0C[/c]a\x0C[c:#00707485]b\x0C[c:#00409062]c", str(level.texts[0]));
	EXPECT_EQ("ab", str(level.texts[1]));
	EXPECT_EQ("x\x0C[w:80]y\x0C[/w]z\nw", str(level.texts[2]));
	EXPECT_EQ("ep/castle1|ep/castle2|ep/", str(level.texts[3]));
	// A space and the letter before '~' take no colour of their own; the second '~' ends the run.
	EXPECT_EQ("\x0C[/c]a\x0C[c:#00707485] bc\x0C[/c]d", str(level.texts[4]));
	EXPECT_EQ("\xC4\x8D", str(level.texts[5]));
	// A width tag inside a run moves the colour on.
	EXPECT_EQ("\x0C[/c]a\x0C[c:#00707485]b\x0C[w:50]\x0C[c:#00629040]c", str(level.texts[6]));
	EXPECT_EQ("", str(level.texts[15]));
}

TEST(ZT2LevelConvertTest, AnimatedTilesAndTheirFrames)
{
	LegacyLevel legacy = minimalLevel();
	legacy.version = 514;	// a range of 1024 tiles
	legacy.tileTypes.assign(1024, 0);
	legacy.tileTypes[5] = 1;
	legacy.tileTypes[6] = 3;
	legacy.animatedTiles.resize(2);
	LegacyAnimatedTile& first = legacy.animatedTiles[0];
	first.speed = 10;
	first.delay = 1;
	first.delayJitter = 2;
	first.pingPong = 1;
	first.pingPongDelay = 3;
	first.frameCount = 5;
	// With 1024 tiles and two animated ones, 1022 and 1023 are the animated tiles themselves. A
	// frame that names such a tile is replaced by that tile's first frame; 1022 is this very tile,
	// so its last frame shows tile 5 again. Frame 1024 + 6 is tile 6 flipped horizontally and, by
	// its type, invisible, hence 0x21.
	first.frames = {5, 1024 + 6, 0x2000 + 7, 1023, 1022};
	LegacyAnimatedTile& second = legacy.animatedTiles[1];
	// A speed of 0 is allowed and must give a duration of 0.
	second.speed = 0;
	second.frameCount = 1;
	second.frames[0] = 0x2000 + 1024 + 4;
	LogCapture log;
	TempDir dir;
	const ReadBack level = convert(dir, legacy);
	EXPECT_EQ(1022, level.animatedOffset);
	ASSERT_EQ(2u, level.animated.size());
	const AnimatedTileDefinition& a = level.animated[0];
	EXPECT_EQ(80, a.FrameDuration);
	EXPECT_EQ(1, a.Delay);
	EXPECT_EQ(2, a.DelayJitter);
	EXPECT_EQ(1, a.PingPong);
	EXPECT_EQ(3, a.ReverseDelay);
	ASSERT_EQ(5u, a.Frames.size());
	const std::pair<std::uint8_t, std::uint16_t> expected[] = {{0x10, 5}, {0x21, 6}, {0x02, 7}, {0, 0x2000 + 1024 + 4}, {0x10, 5}};
	for (std::size_t f = 0; f < 5; f++) {
		EXPECT_EQ(expected[f].first, a.Frames[f].Flags) << "frame " << f;
		EXPECT_EQ(expected[f].second, a.Frames[f].TileIndex) << "frame " << f;
	}
	EXPECT_EQ(0, level.animated[1].FrameDuration);
	ASSERT_EQ(1u, level.animated[1].Frames.size());
	EXPECT_EQ(3, level.animated[1].Frames[0].Flags);
	EXPECT_EQ(4, level.animated[1].Frames[0].TileIndex);
	// The same log is used for the broken level below, so this check has to come before that
	// conversion.
	EXPECT_FALSE(log.contains("references undefined tile"));

	// A frame naming an animated tile beyond the list becomes tile 0.
	LegacyLevel broken = minimalLevel();
	broken.animatedTiles.resize(1);
	broken.animatedTiles[0].frameCount = 1;
	// 0x4000 + 5 is 16389. Unlike in a layer cell, the high bit is not taken as a flip here, and
	// the number lies past the range of 4096.
	broken.animatedTiles[0].frames[0] = 0x4000 + 5;
	TempDir brokenDir;
	const ReadBack undefined = convert(brokenDir, broken);
	ASSERT_EQ(1u, undefined.animated.size());
	EXPECT_EQ(0, undefined.animated[0].Frames[0].TileIndex);
	EXPECT_TRUE(log.contains(TraceLevel::Error,
		"Animated tile references undefined tile 16389 in level \"level\" (max. tile count is 4096, anim. count is 1)"));
}

TEST(ZT2LevelConvertTest, LayersKeepSpeedsDepthAndRenderMode)
{
	LegacyLevel legacy = minimalLevel();
	for (std::int32_t i : {0, 1, 2, 7}) {
		LegacyLayer& layer = legacy.layers[std::size_t(i)];
		layer.used = true;
		layer.width = layer.stride = 1;
		layer.height = 1;
		layer.tiles = {std::uint16_t(i + 1)};
		layer.flags = 0x07;
		layer.offsetX = 10;
		layer.offsetY = 20;
		layer.speedX = 0.5;
		layer.speedY = 0.25;
		layer.autoSpeedX = 0;
		layer.autoSpeedY = 2;
	}
	// Layer 7 textured with mode 1 and its colour opaque.
	legacy.layers[7].flags = 0x18 | 0x01;
	legacy.layers[7].textureMode = 1;
	legacy.layers[7].textureParams = {11, 22, 33};
	// An empty layer is not written.
	legacy.layers[4].used = true;
	legacy.layers[4].width = legacy.layers[4].stride = 0;
	legacy.layers[4].height = 3;

	MlleStream mlle;
	mlle.waterLevel = 32767;
	mlle.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	// The speed models share one byte, the horizontal in the lower half and the vertical in the
	// upper. Model 4 becomes 2, and layer 2 with 5 and 1 becomes 0x13.
	mlle.layers[0].speedModelX = 4;	// layer 0: horizontal speeds cleared
	mlle.layers[1].spriteMode = 2;	// layer 1: drawn with its sprite parameter
	mlle.layers[1].spriteParam = 77;
	mlle.layers[1].hidden = 1;
	mlle.layers[2].speedModelX = 5;
	mlle.layers[2].speedModelY = 1;
	legacy.trailer = MlleWriter::Trailer(mlle);

	TempDir dir;
	const ReadBack level = convert(dir, legacy);
	ASSERT_EQ(5u, level.layers.size());
	struct Expected
	{
		std::uint8_t type;
		std::uint16_t flags;
		std::uint8_t models;
		float values[6];
		std::uint16_t depth;
		std::uint8_t mode;
		std::uint8_t color[4];
	};
	// Layer 4 is missing, so the rows are layers 0, 1, 2, 3 and 7. The flag 0x08 means visible,
	// which hidden layer 1 lacks. Layers 0 to 2, with legacy flags 0x07, lose their vertical speed
	// of 0.25, while layer 7 keeps it. Negative depths are stored in 16 bits as two's complement,
	// so -225 is 65311. Texture mode 1 is written as 11.
	const Expected expected[] = {
		{0, 0x0F, 0x02, {10, 20, 0, 0, 0, 2}, std::uint16_t(-225), 0, {255, 255, 255, 255}},
		{0, 0x07, 0x00, {10, 20, 0.5f, 0, 0, 2}, std::uint16_t(-200), 2, {77, 0, 0, 255}},
		{0, 0x0F, 0x13, {10, 20, 0.5f, 0, 0, 2}, std::uint16_t(-100), 0, {255, 255, 255, 255}},
		{2, 0x08, 0, {0, 0, 1, 1, 0, 0}, 50, 0, {255, 255, 255, 255}},
		{1, 0x09, 0x00, {10, 20, 0.5f, 0.25f, 0, 2}, 305, 11, {11, 22, 33, 255}},
	};
	for (std::size_t i = 0; i < 5; i++) {
		const LayerDescription& layer = level.layers[i];
		EXPECT_EQ(expected[i].type, layer.Type) << "layer " << i;
		EXPECT_EQ(expected[i].flags, layer.Flags) << "layer " << i;
		if (layer.Type == SpriteLayerType) {
			// The fields below belong to the other layer types; for the sprite layer the expected
			// table holds just placeholders.
			continue;
		}
		EXPECT_EQ(expected[i].models, layer.SpeedModels) << "layer " << i;
		EXPECT_EQ(std::vector<float>(expected[i].values, expected[i].values + 6), std::vector<float>(layer.Values, layer.Values + 6)) << "layer " << i;
		EXPECT_EQ(expected[i].depth, layer.Depth) << "layer " << i;
		EXPECT_EQ(expected[i].mode, layer.Mode) << "layer " << i;
		EXPECT_EQ(std::vector<std::uint8_t>(expected[i].color, expected[i].color + 4), std::vector<std::uint8_t>(layer.Color, layer.Color + 4)) << "layer " << i;
	}

	// The sky layer, not textured and with still speed models, gets the fixed offsets; without an
	// opaque flag its textured colour is transparent.
	LegacyLevel sky = minimalLevel();
	// A reference, so the changes made after the first conversion reach the level that is
	// converted the second time.
	LegacyLayer& layer = sky.layers[7];
	layer.used = true;
	layer.width = layer.stride = layer.height = 1;
	layer.tiles = {1};
	layer.offsetX = 5;
	layer.offsetY = 6;
	TempDir skyDir;
	const ReadBack plainSky = convert(skyDir, sky);
	ASSERT_EQ(2u, plainSky.layers.size());
	EXPECT_EQ(180.0f, plainSky.layers[1].Values[0]);
	EXPECT_EQ(-300.0f, plainSky.layers[1].Values[1]);
	// Once the layer is textured, its own offset of 5 is kept instead of the fixed 180.
	layer.flags = 0x08;
	layer.textureMode = 2;
	TempDir texturedDir;
	const ReadBack textured = convert(texturedDir, sky);
	EXPECT_EQ(5.0f, textured.layers[1].Values[0]);
	EXPECT_EQ(12, textured.layers[1].Mode);
	EXPECT_EQ(0, textured.layers[1].Color[3]);
}

TEST(ZT2LevelConvertTest, ExtraTileSetsAndTileOverrides)
{
	LegacyLevel legacy = minimalLevel();
	MlleStream mlle;
	mlle.waterLevel = 32767;
	mlle.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	Fixtures::MlleTileset remapped{"Extra1.QZT", 10, 20, 1, {}};
	remapped.remap.fill(9);
	// The fourth value runs through the four combinations of two bits, 1, 3, 2 and 0, and is
	// expected unchanged in the file. The remapping is compared for the first two, where bit 0 is
	// set.
	mlle.tilesets = {remapped, {"Extra2", 30, 40, 3, {77}}, {"Extra3", 70, 5, 2, {}}, {"Extra4", 1, 2, 0, {}}};
	mlle.imageOverrides.push_back({12, {}});
	mlle.imageOverrides.back().data.fill(1);
	mlle.maskOverrides.push_back({13, {}});
	mlle.maskOverrides.back().data[1023] = 3;
	legacy.trailer = MlleWriter::Trailer(mlle);
	TempDir dir;
	const ReadBack level = convert(dir, legacy);
	ASSERT_EQ(4u, level.tileSets.size());
	EXPECT_EQ(1, level.tileSets[0].Flags);
	EXPECT_EQ("extra1", str(level.tileSets[0].Name));
	EXPECT_EQ(10, level.tileSets[0].Offset);
	EXPECT_EQ(20, level.tileSets[0].Count);
	EXPECT_EQ(9, level.tileSets[0].Remapping[255]);
	EXPECT_EQ(3, level.tileSets[1].Flags);
	EXPECT_EQ(77, level.tileSets[1].Remapping[0]);
	EXPECT_EQ(2, level.tileSets[2].Flags);
	EXPECT_EQ(0, level.tileSets[3].Flags);
	ASSERT_EQ(1u, level.images.size());
	EXPECT_EQ(12, level.images[0].TileIndex);
	EXPECT_EQ(1, level.images[0].Data[512]);
	ASSERT_EQ(1u, level.masks.size());
	EXPECT_EQ(3, level.masks[0].Data[1023]);
}

TEST(ZT2LevelConvertTest, SpriteLayerThatIsNotWrittenHasNoEvents)
{
	// The sprite layer has events but is not used: the file holds another layer and no event layer.
	LegacyLevel legacy = LegacyLevelWriter::Simple(2, 2, 2);
	legacy.layers[3].used = false;
	// Event 31 would set the multiplayer start flag if it were counted. Since the grid events are
	// not written, the header must not announce it either.
	legacy.events = {eventWord(34, 0, false, 0), 0, 0, eventWord(31, 0, false, 0)};
	MlleStream mlle;
	mlle.waterLevel = 32767;
	mlle.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
	mlle.offGridEvents = {{5, 6, eventWord(34, 0, false, 0)}};
	legacy.trailer = MlleWriter::Trailer(mlle);
	TempDir dir;
	const ReadBack level = convert(dir, legacy);
	ASSERT_EQ(1u, level.layers.size());
	EXPECT_NE(SpriteLayerType, level.layers[0].Type);
	EXPECT_TRUE(level.events.empty());
	EXPECT_EQ(0, level.header.LevelFlags & LevelFlags::HasMultiplayerStart);
	// Off-grid events do not depend on the sprite layer and are still written. Grid events written
	// without that layer would be read as part of this list.
	ASSERT_EQ(1u, level.offGrid.size());
	EXPECT_EQ(EventType::AmmoCollectible, level.offGrid[0].Event.Type);
}

TEST(ZT2LevelConvertTest, LevelsWithMoreLayersThanTheFileCountsAreRefused)
{
	TempDir dir;
	EventConverter converter;
	// The layer count is a single byte in the file, so 256 would be stored as 0. The two sizes are
	// the last that fits and the first that does not.
	for (const std::size_t used : {255u, 256u}) {
		ZT2Level level;
		// Fills the level's members directly instead of opening a legacy file, so the number of
		// layers can be chosen freely. The name is set because the error message quotes it.
		level._levelFileName = "many";
		level._layers.resize(used);
		for (ZT2Level::LayerSection& layer : level._layers) {
			layer.Used = true;
			layer.Visible = true;
			layer.Width = layer.Stride = layer.Height = 1;
			// `Tiles` takes over the array and releases it with the layer. One cell is enough for
			// a layer of 1 x 1.
			layer.Tiles.reset(new std::uint16_t[1]{5});
		}
		const std::string output = dir.file("many" + std::to_string(used) + ".qzl");
		LogCapture log;
		const bool converted = level.Convert(view(output), converter, nullptr);
		EXPECT_EQ(used <= 255, converted);
		EXPECT_EQ(used <= 255, Testing::PathExists(output));
		EXPECT_FALSE(Testing::PathExists(output + ".part"));
		if (used > 255) {
			EXPECT_TRUE(log.contains(TraceLevel::Error, "Level \"many\" has 256 layers, but a level file holds at most 255"));
		} else {
			const ReadBack read = readBack(output);
			EXPECT_EQ(255u, read.layers.size());
			EXPECT_FALSE(read.failed);
		}
	}
}

TEST(ZT2LevelConvertTest, UnwritableOutputLeavesNoFile)
{
	TempDir dir;
	LegacyLevelWriter::WriteFile(dir.file("level.qzl"), minimalLevel());
	ZT2Level level;
	ASSERT_TRUE(level.Open(view(dir.file("level.qzl")), false));
	EventConverter converter;
	// The directory `missing` is never created, so opening the output fails.
	const std::string output = dir.file("missing/converted.qzl");
	LogCapture log;
	EXPECT_FALSE(level.Convert(view(output), converter, nullptr));
	EXPECT_TRUE(log.contains(TraceLevel::Assert, "Cannot open file for writing"));
	EXPECT_FALSE(Testing::PathExists(output));

	// A converted level replaces an older file only as a whole.
	const std::string existing = dir.file("existing.qzl");
	ASSERT_TRUE(Testing::WriteFile(existing, "old"));
	// The same level is converted again after the failure above, so a failed `Convert` must leave
	// the opened level intact. The accepted header proves that the three bytes of the older file
	// are gone.
	EXPECT_TRUE(level.Convert(view(existing), converter, nullptr));
	EXPECT_TRUE(readBack(existing).headerAccepted);
	EXPECT_FALSE(Testing::PathExists(existing + ".part"));
}
