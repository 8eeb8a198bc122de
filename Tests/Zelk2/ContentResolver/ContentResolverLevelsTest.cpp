// Level files made into a level descriptor with its tile map and event map: every section, the
// difficulty and multiplayer filters, the overrides, headless loading, and refused files.

#include "Zelk2/ContentWindowTest.h"
#include "Vorn/Graphics/RenderTestSupport.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Tiles/Fixtures/TileSetWriter.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/LevelDescriptor.h>
#include <Zelk2/UI/Font.h>

#include <gtest/gtest.h>

#include <atomic>

using ContentTesting::ContentFolder;
using Fixtures::LevelFile;
using Fixtures::LevelFileCell;
using Fixtures::LevelFileEvent;
using Fixtures::LevelFileLayer;
using Fixtures::LevelFileWriter;
using Fixtures::TileSetFile;
using Fixtures::TileSetWriter;
using Haxel::TraceLevel;
using Zelk2::ContentResolver;
using Zelk2::EventType;
using Zelk2::LevelDescriptor;
using Zelk2::LevelLoadOptions;
using Zelk2::Tiles::TileSet;

namespace
{
	/** A tile set of `count` plain tiles of index 5 with full masks. */
	std::string tileSetFile(std::uint16_t count)
	{
		TileSetFile file;
		file.tileCount = count;
		file.tiles.assign(count, std::vector<std::uint8_t>(32 * 32, 5));
		// A mask holds one bit per pixel, so a 32 × 32 tile needs 1024 / 8 = 128 bytes, and 0xFF
		// in each makes the whole tile solid.
		std::array<std::uint8_t, 128> full;
		full.fill(0xFF);
		file.masks.assign(count, full);
		const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
		std::copy(palette.begin(), palette.end(), file.palette.begin());
		return TileSetWriter::Write(file);
	}

	// Builds one event record; parameters after the first keep their defaults. The high bits of
	// `flags` restrict when the event exists, as the filter test shows: 0x10 goes with difficulty
	// 1, 0x40 with difficulty 3 and 0x80 with multiplayer. An event with none of them is not
	// filtered.
	LevelFileEvent event(EventType type, std::uint8_t flags, std::uint8_t firstParam = 0)
	{
		LevelFileEvent record;
		record.type = std::uint16_t(type);
		record.flags = flags;
		record.params[0] = firstParam;
		return record;
	}

	/** Every section: two more tile sets (one embedded), overrides, texts, animated tiles, a tile layer, a sprite layer and events. */
	LevelFile fullLevel()
	{
		LevelFile level;
		// Bits 0 and 1 carry the pit setting. Bit 2 stays clear, so the palette of the main tile
		// set applies; tests that want a level palette set 0x04 themselves.
		level.levelFlags = 0x0003;
		level.displayName = "Castle Tower";
		level.nextLevel = "Episode/Next";
		level.secretLevel = "Secret";
		level.bonusLevel = "Episode/Bonus";
		level.tileSetName = "Castle";
		level.musicPath = "castle.ogg";
		// Red is the lowest byte and alpha the highest: red 0x33, green 0x00, blue 0xFF, alpha
		// 0x80. The four values differ so that a swapped channel shows.
		level.ambientColor = 0x80FF0033;
		level.weatherType = 2;
		level.weatherIntensity = 7;
		level.waterLevel = 320;

		Fixtures::LevelFileTileSet extra;
		extra.flags = 1;
		extra.name = "Extra";
		// The level numbers its tiles through all sets in turn: 0 to 3 are the main set, 4 to 6
		// are tiles 2 to 4 of this one, and 7 and 8 are the embedded set.
		extra.offset = 2;
		extra.count = 3;
		Fixtures::LevelFileTileSet embedded;
		// This set has no file in the content folder. Its bytes travel inside the level, and the
		// name only labels it.
		embedded.flags = 4;
		embedded.name = "Inside";
		embedded.count = 2;
		embedded.embedded = tileSetFile(2);
		level.tileSets = {extra, embedded};

		// Level tile 11 is tile 3 of "Extra" (4 main tiles, then from offset 2); tile 99 lies beyond everything.
		Fixtures::LevelFileTileOverride image;
		// Level tile 5 is the second tile taken from "Extra", so the override must reach tile 2 +
		// (5 - 4) = 3 of that set.
		image.tile = 5;
		image.data.fill(7);
		Fixtures::LevelFileTileOverride mask;
		// The mask data is left at its default, which has to arrive as an empty mask on tile 1,
		// replacing the full one from tileSetFile().
		mask.tile = 1;
		Fixtures::LevelFileTileOverride beyond;
		beyond.tile = 99;
		// Each list also holds an override for tile 99, past the last level tile 8. Such an entry
		// must be passed over without failing the load or touching another tile.
		level.imageOverrides = {image, beyond};
		level.maskOverrides = {mask, beyond};

		level.texts = {"First text", "Second text"};
		level.animatedTilesOffset = 200;
		Fixtures::LevelFileAnimatedTile animated;
		// Stored in sixteenths: 40 / 16 gives the 2.5 expected of FrameDuration.
		animated.frameDuration = 40;
		animated.delay = 3;
		animated.delayJitter = 4;
		animated.pingPong = 1;
		animated.reverseDelay = 5;
		animated.frames = {{0x10, 1}, {0x00, 2}};
		// The second animated tile is left without frames on purpose, to reach the fallback to a
		// single frame.
		level.animatedTiles = {animated, Fixtures::LevelFileAnimatedTile{}};

		LevelFileLayer tiles;
		tiles.type = 0;
		tiles.width = 3;
		tiles.height = 2;
		tiles.depth = 100;
		// Each cell is a flag byte and a tile number, row after row, so index 4 is column 1 of row
		// 1. Its tile 9 is one past the last level tile, 8, and is still expected back unchanged.
		tiles.cells = {{0x01, 1}, {0, 0}, {0x20, 4}, {0, 0}, {0, 9}, {0, 0}};
		LevelFileLayer sprite;
		sprite.type = 2;
		sprite.width = 4;
		sprite.height = 2;
		// Only the first of the eight cells is given. Tests that resize this layer replace or
		// clear the list as well.
		sprite.cells = {{0, 2}};
		level.layers = {tiles, sprite};

		// One event for each cell of the 4 × 2 sprite layer, row after row: index 5 is column 1 of
		// row 1. A test that changes the size of that layer and wants a readable file must resize
		// this list too.
		level.events.resize(8);
		level.events[0] = event(EventType::PlayerStart, 0x00, 1);
		level.events[1] = event(EventType::Checkpoint, 0x41);
		level.events[2] = event(EventType::Vine, 0x11);
		level.events[3] = event(EventType::MultiplayerStart, 0x81);
		level.events[5] = event(EventType::Hook, 0x03);
		level.events[5].generatorFlags = 1;
		level.events[5].generatorDelay = 30;
		// Each record has its own pixel position besides the event. The second one is limited to
		// difficulty 3 by 0x40, which lets the filter test tell whether its slot is filled.
		level.offGridEvents = {{100, 200, event(EventType::OneWay, 0x01)}, {5, 6, event(EventType::Hurt, 0x41)}};
		return level;
	}

	class ContentResolverLevelsTest : public ContentTesting::ContentWindowTest
	{
	protected:
		void SetUp() override
		{
			// The base goes first, because the content folder it provides is written to right
			// after. "Extra" gets 6 tiles although the level uses 3 of them, so an offset or count
			// that is ignored shows up.
			ContentWindowTest::SetUp();
			_content->Write("Tilesets/Castle.qzt", tileSetFile(4));
			_content->Write("Tilesets/Extra.qzt", tileSetFile(6));
		}

		// Writes the level to bytes, keeps them as a seed for the fuzzer and loads them from
		// memory. The path is only a name for the descriptor and the messages. The stream reads
		// out of `bytes`, which must therefore outlive it. After a false result the descriptor may
		// still be partly filled.
		static bool load(const LevelFile& level, LevelDescriptor& descriptor, LevelLoadOptions options = {})
		{
			const std::string bytes = LevelFileWriter::Write(level);
			Testing::KeepFuzzSeed("LevelLoadingFuzzer", bytes);
			Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
			return resolver().TryLoadLevel(stream, "Episode/Fixture.qzl", options, descriptor);
		}
	};

	TEST_F(ContentResolverLevelsTest, ALevelWithEverySectionFillsTheDescriptorTheTileMapAndTheEventMap)
	{
		LevelDescriptor descriptor;
		ASSERT_TRUE(load(fullLevel(), descriptor));

		EXPECT_EQ(descriptor.FullPath, "Episode/Fixture.qzl");
		EXPECT_EQ(descriptor.DisplayName, "Castle Tower");
		EXPECT_EQ(descriptor.NextLevel, "Episode/Next");
		EXPECT_EQ(descriptor.SecretLevel, "Secret");
		EXPECT_EQ(descriptor.BonusLevel, "Episode/Bonus");
		EXPECT_EQ(descriptor.MusicPath, "castle.ogg");
		EXPECT_FLOAT_EQ(descriptor.AmbientColor[0], 0x33 / 255.0f);
		EXPECT_FLOAT_EQ(descriptor.AmbientColor[1], 0.0f);
		EXPECT_FLOAT_EQ(descriptor.AmbientColor[2], 1.0f);
		EXPECT_FLOAT_EQ(descriptor.AmbientColor[3], 0x80 / 255.0f);
		EXPECT_EQ(descriptor.WeatherType, 2);
		EXPECT_EQ(descriptor.WeatherIntensity, 7);
		EXPECT_EQ(descriptor.WaterLevel, 320);
		ASSERT_EQ(descriptor.LevelTexts.size(), 2u);
		EXPECT_EQ(descriptor.LevelTexts[1], "Second text");

		ASSERT_NE(descriptor.TileMap, nullptr);
		Zelk2::Tiles::TileMap& tileMap = *descriptor.TileMap;
		// Flag bit 0 set: the pit type is bit 1.
		EXPECT_EQ(tileMap.GetPitType(), 1);
		const auto& parts = tileMap.GetTileSets();
		// The main set comes first, then the additional ones in the order of the file. The indices
		// below rely on that order.
		ASSERT_EQ(parts.size(), 3u);
		EXPECT_EQ(parts[0].Offset, 0);
		EXPECT_EQ(parts[0].Count, 4);
		EXPECT_EQ(parts[1].Offset, 2);
		EXPECT_EQ(parts[1].Count, 3);
		EXPECT_EQ(parts[1].Data->Path, "Extra");
		EXPECT_EQ(parts[2].Count, 2);
		ASSERT_NE(parts[2].Data, nullptr);
		EXPECT_EQ(parts[2].Data->Path, "Inside");
		EXPECT_EQ(parts[2].Data->TileCount, 2);

		// The image override gave tile 3 of "Extra" index 7 (7, 14, 21): its flags follow.
		EXPECT_EQ(parts[1].Data->TileFlags[3], 0xC0);
		EXPECT_TRUE(parts[1].Data->IsTileOpaque.test(3));
		// The mask override emptied tile 1 of the main tile set.
		EXPECT_TRUE(tileMap._maskChanged);
		// Emptying a mask has to update the three mask bit sets together; tile 0, which has no
		// override, shows that its neighbour is left alone.
		EXPECT_TRUE(parts[0].Data->IsMaskEmpty.test(1));
		EXPECT_FALSE(parts[0].Data->IsMaskFilled.test(1));
		EXPECT_FALSE(parts[0].Data->IsMaskContiguous.test(1));
		EXPECT_TRUE(parts[0].Data->IsMaskFilled.test(0));

		EXPECT_EQ(tileMap.GetAnimatedTilesOffset(), 200u);
		const auto& animated = tileMap.GetAnimatedTiles();
		ASSERT_EQ(animated.size(), 2u);
		EXPECT_FLOAT_EQ(animated[0].FrameDuration, 2.5f);
		EXPECT_EQ(animated[0].Delay, 3);
		EXPECT_EQ(animated[0].DelayJitter, 4);
		EXPECT_EQ(animated[0].PingPongDelay, 5);
		EXPECT_TRUE(animated[0].IsPingPong);
		EXPECT_EQ(std::vector<std::uint16_t>(animated[0].Frames.begin(), animated[0].Frames.end()), (std::vector<std::uint16_t>{1, 2}));
		// Without frames: one frame of tile 0.
		EXPECT_EQ(std::vector<std::uint16_t>(animated[1].Frames.begin(), animated[1].Frames.end()), (std::vector<std::uint16_t>{0}));

		auto& layers = tileMap.GetLayers();
		ASSERT_EQ(layers.size(), 2u);
		EXPECT_EQ(layers[0].Depth, 400);
		EXPECT_EQ(tileMap.GetTile(0, 0)->TileId, 1);
		EXPECT_EQ(tileMap.GetTile(0, 0)->Flags, 0x01);
		// The flag byte 0x20: no flags, invisible.
		EXPECT_EQ(tileMap.GetTile(0, 2)->Flags, 0x00);
		EXPECT_EQ(tileMap.GetTile(0, 2)->Alpha, 0);
		EXPECT_EQ(tileMap.GetTile(0, 4)->TileId, 9);
		EXPECT_EQ(tileMap.GetSpriteLayerIndex(), 1);
		// The map takes its size from the sprite layer, 4 × 2, and not from the 3 × 2 tile layer
		// before it.
		EXPECT_EQ(tileMap.GetSize(), Vorn::Vector2i(4, 2));
		EXPECT_EQ(tileMap.GetTile(1, 0)->TileId, 2);
		EXPECT_EQ(layers[1].Depth, 450);

		ASSERT_NE(descriptor.EventMap, nullptr);
		Zelk2::Events::EventMap& events = *descriptor.EventMap;
		EXPECT_EQ(events.GetWidth(), 4);
		EXPECT_EQ(events.GetHeight(), 2);
		EXPECT_EQ(events.GetBottomMode(), Zelk2::Events::BottomMode::Pit);
		// Normal difficulty, no multiplayer events: the start and the generator are there; a start is no tile.
		for (int x = 0; x < 4; x++) {
			// The four cells are empty for different reasons: column 0 holds the start, column 1
			// an event for difficulty 3, column 2 one for difficulty 1 and column 3 one for
			// multiplayer.
			EXPECT_EQ(events.GetEventByTile(x, 0, nullptr), EventType::Empty) << x;
		}
		ASSERT_EQ(events.GetPlayerStarts().size(), 1u);
		// The mask is the first parameter of the start event, the 1 passed in fullLevel().
		EXPECT_EQ(events.GetPlayerStarts()[0].PlayerTypeMask, 1);
		EXPECT_EQ(events.GetPlayerStarts()[0].Pos, Vorn::Vector2f(0.0f, -8.0f));
		ASSERT_EQ(events.GetGenerators().size(), 1u);
		// Position 5 in a map 4 wide is column 1 of row 1, the cell that answers with the
		// generator marker below instead of the Hook event itself.
		EXPECT_EQ(events.GetGenerators()[0].EventPos, 5u);
		EXPECT_EQ(events.GetGenerators()[0].Type, EventType::Hook);
		EXPECT_EQ(events.GetGenerators()[0].Delay, 30);
		EXPECT_EQ(events.GetEventByTile(1, 1, nullptr), Zelk2::GeneratorEventMarker);
		// Both off-grid records lie near the map and keep their slots; the one-way event finds no map tile under it.
		ASSERT_EQ(events.GetOffGridCount(), 2u);
		EXPECT_EQ(events.GetOffGridPosition(0), Vorn::Vector2i(100, 200));
		// Two rows of the map and one more below them for the off-grid slots: slot 0 is cell (0,
		// 2) and slot 1 is cell (1, 2). GetHeight() still answers 2.
		EXPECT_EQ(events.GetRows(), 3);
	}

	TEST_F(ContentResolverLevelsTest, EventsAreFilteredByDifficultyAndMultiplayer)
	{
		struct Case
		{
			std::uint8_t difficulty;
			bool multiplayer;
			// The events expected in columns 0 to 3 of row 0. Column 0 is Empty in every case,
			// since a player start is not kept as a tile.
			EventType expected[4];
			// 1 when the off-grid event limited to difficulty 3 is expected in cell (1, 2),
			// otherwise 0. It is not the value of GetOffGridCount().
			std::size_t offGrid;
		};
		const Case cases[] = {
			{0, false, {EventType::Empty, EventType::Empty, EventType::Empty, EventType::Empty}, 0},
			{1, false, {EventType::Empty, EventType::Empty, EventType::Vine, EventType::Empty}, 0},
			{2, false, {EventType::Empty, EventType::Empty, EventType::Empty, EventType::Empty}, 0},
			{3, false, {EventType::Empty, EventType::Checkpoint, EventType::Empty, EventType::Empty}, 1},
			{3, true, {EventType::Empty, EventType::Checkpoint, EventType::Empty, EventType::MultiplayerStart}, 1},
		};
		for (const Case& c : cases) {
			// Puts both settings in one number: difficulty 3 with multiplayer is traced as 31.
			SCOPED_TRACE(int(c.difficulty) * 10 + int(c.multiplayer));
			LevelDescriptor descriptor;
			LevelLoadOptions options;
			options.Difficulty = c.difficulty;
			options.MultiplayerEvents = c.multiplayer;
			ASSERT_TRUE(load(fullLevel(), descriptor, options));
			for (int x = 0; x < 4; x++) {
				EXPECT_EQ(descriptor.EventMap->GetEventByTile(x, 0, nullptr), c.expected[x]);
			}
			// The hard-only event of the second off-grid slot lands in its slot's cell.
			EXPECT_EQ(descriptor.EventMap->GetEventTile(1, 2) != nullptr, c.offGrid == 1);
		}
	}

	TEST_F(ContentResolverLevelsTest, AHeadlessResolverSkipsTheImageOverridesButAppliesTheMaskOverrides)
	{
		resolver().SetHeadless(true);
		LevelDescriptor descriptor;
		Testing::LogCapture log;
		// The result is kept and headless mode switched off before the assertion, because a
		// failing ASSERT leaves the test at once and the shared resolver would stay headless for
		// the tests after it.
		const bool loaded = load(fullLevel(), descriptor);
		resolver().SetHeadless(false);
		ASSERT_TRUE(loaded);
		for (const auto& part : descriptor.TileMap->GetTileSets()) {
			// Without graphics neither the atlas nor the per-tile flags exist, so the image
			// override has nothing to change. Masks are needed for collisions all the same, which
			// is why their override is checked below.
			EXPECT_TRUE(part.Data->Textures.empty());
			EXPECT_EQ(part.Data->TileFlags, nullptr);
		}
		EXPECT_TRUE(descriptor.TileMap->GetTileSets()[0].Data->IsMaskEmpty.test(1));
		// Leaving out the images is normal in this mode and must not be reported as an error, not
		// even for the override of tile 99.
		EXPECT_EQ(log.count(TraceLevel::Error), 0u);
	}

	TEST_F(ContentResolverLevelsTest, AnImageOverrideGivesItsTileTheFlagsOfItsOwnPixelsInEitherIndexAtlas)
	{
		// Colour 0 transparent gives a one-channel atlas, opaque a two-channel one (index, 255).
		for (const std::uint32_t colorZero : {0x00000000u, 0xFF000000u}) {
			SCOPED_TRACE(colorZero);
			// Built anew for each colour, because the palette and the image override are changed
			// below.
			LevelFile level = fullLevel();
			level.levelFlags |= 0x04;
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			std::copy(palette.begin(), palette.end(), level.palette.begin());
			level.palette[0] = colorZero;
			// The top 16 rows of tile 3 of "Extra" transparent, the rest index 7.
			for (std::size_t i = 0; i < level.imageOverrides[0].data.size(); i++) {
				// `i / 32` is the pixel row: indices 0 to 511 are rows 0 to 15 and get index 0,
				// the other 512 get index 7.
				level.imageOverrides[0].data[i] = (i / 32 < 16 ? 0 : 7);
			}
			LevelDescriptor descriptor;
			ASSERT_TRUE(load(level, descriptor));
			const TileSet& extra = *descriptor.TileMap->GetTileSets()[1].Data;
			ASSERT_FALSE(extra.Textures.empty());
			EXPECT_EQ(extra.Textures[0]->GetFormat(), colorZero == 0 ? Vorn::PixelFormat::R8 : Vorn::PixelFormat::RG8);
			// A tile filled with index 7 has the flags 0xC0; the 16 empty rows at the top add 16,
			// giving 0xD0. The result is the same for both palettes, so an empty pixel is known by
			// its index 0 and not by the alpha of colour 0.
			EXPECT_EQ(extra.TileFlags[3], 16 | 0xC0);
			EXPECT_FALSE(extra.IsTileOpaque.test(3));
		}
	}

	TEST_F(ContentResolverLevelsTest, ALevelPaletteBecomesTheBasePaletteAndTheTileSetsPaletteIsNotApplied)
	{
		LevelFile level = fullLevel();
		level.levelFlags |= 0x04;
		for (std::uint32_t i = 0; i < 256; i++) {
			// Runs opposite to the index so that it cannot be mistaken for the tile set's palette:
			// entry 1 is 255 - 1 = 254, which gives 0xFF0000FE.
			level.palette[i] = 0xFF000000u | (255 - i);
		}
		LevelDescriptor descriptor;
		ASSERT_TRUE(load(level, descriptor));
		EXPECT_EQ(resolver().GetPalettes()[1], 0xFF0000FEu);
		// Without a level palette, the main tile set's takes its place.
		level.levelFlags &= ~0x04;
		// The same descriptor is filled a second time, so the load also has to cope with one that
		// holds a level already.
		ASSERT_TRUE(load(level, descriptor));
		EXPECT_EQ(resolver().GetPalettes()[1], ContentTesting::testPalette()[1]);
	}

	TEST_F(ContentResolverLevelsTest, InsideALoadingScopeOnlyADifferentLevelPaletteDropsTheFonts)
	{
		LevelFile level = fullLevel();
		level.levelFlags |= 0x04;
		const std::vector<std::uint32_t> base = ContentTesting::testPalette();
		// These are the very colours tileSetFile() gives the main tile set, so the first load
		// brings a level palette that changes nothing.
		std::copy(base.begin(), base.end(), level.palette.begin());
		resolver().SetLoading(true);
		const Zelk2::UI::Font* font = resolver().RequestFont(0);
		LevelDescriptor descriptor;
		// EXPECT and not ASSERT from here on: the test must reach its last two lines, which end
		// the loading state and drop the cached font of the shared resolver.
		EXPECT_TRUE(load(level, descriptor));
		// The same colours: nothing is rebuilt, the font stays.
		EXPECT_EQ(resolver().RequestFont(0), font);

		// One changed colour is enough to count as a different palette.
		level.palette[1] = 0xFF123456u;
		// Capturing starts only now, so the message about the missing font file cannot be the one
		// from the first request.
		Testing::LogCapture log;
		EXPECT_TRUE(load(level, descriptor));
		EXPECT_EQ(resolver().GetPalettes()[1], 0xFF123456u);
		// The font was dropped: the next request builds it again, and reports the missing file again.
		resolver().RequestFont(0);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "cannot be opened"));
		resolver().SetLoading(false);
		resolver().DisposeTransientCaches();
	}

	TEST_F(ContentResolverLevelsTest, ALevelWithoutASpriteLayerHasAnEmptyEventMapWithoutOffGridEvents)
	{
		LevelFile level = fullLevel();
		// Takes off the sprite layer, which is last in the list. Grid and off-grid events stay in
		// the fixture but have no layer to belong to, so the map must come out empty and the load
		// still succeed.
		level.layers.pop_back();
		LevelDescriptor descriptor;
		ASSERT_TRUE(load(level, descriptor));
		EXPECT_EQ(descriptor.TileMap->GetSpriteLayerIndex(), Zelk2::Tiles::TileMap::NoSpriteLayer);
		EXPECT_EQ(descriptor.EventMap->GetWidth(), 0);
		EXPECT_EQ(descriptor.EventMap->GetHeight(), 0);
		EXPECT_EQ(descriptor.EventMap->GetEventTileCount(), 0u);
		EXPECT_EQ(descriptor.EventMap->GetOffGridCount(), 0u);
		EXPECT_EQ(descriptor.EventMap->GetEventByPosition(100.0f, 200.0f, nullptr), EventType::Empty);
		// Without the bits of the pit setting it is 2.
		level.levelFlags = 0;
		ASSERT_TRUE(load(level, descriptor));
		EXPECT_EQ(descriptor.TileMap->GetPitType(), 2);
	}

	TEST_F(ContentResolverLevelsTest, BrokenLevelsAreRefusedWithTheirMessage)
	{
		struct Case
		{
			const char* name;
			// Damages a complete level in one place. A plain function pointer is enough, as the
			// lambdas capture nothing.
			void (*forge)(LevelFile&);
			// The expected trace level differs by case: a main tile set that cannot be loaded is
			// reported as Assert, the other failures as Error.
			TraceLevel level;
			const char* message;
		};
		// The cuts are measured back from the end of the intact body: 40 bytes before it is still
		// inside a layer, 20 bytes before it is in the events. Adding data to the end of
		// fullLevel() moves both. The climbing tile set name is expected in the message as an
		// empty name.
		const Case cases[] = {
			{"negative body length", [](LevelFile& l) { l.compressedSize = -1; }, TraceLevel::Error,
				"Level \"Episode/Fixture.qzl\" has invalid signature or unsupported version"},
			{"version", [](LevelFile& l) { l.version = 2; }, TraceLevel::Error, "Level \"Episode/Fixture.qzl\" has invalid signature or unsupported version"},
			{"cut in a layer", [](LevelFile& l) { l.cutBodyAt = LevelFileWriter::Body(l).size() - 40; }, TraceLevel::Error,
				"Level \"Episode/Fixture.qzl\" cannot be read, the file is corrupted"},
			{"cut in the events", [](LevelFile& l) { l.cutBodyAt = LevelFileWriter::Body(l).size() - 20; }, TraceLevel::Error,
				"Level \"Episode/Fixture.qzl\" cannot be read, the file is corrupted"},
			{"negative layer", [](LevelFile& l) { l.layers[0].width = -3; }, TraceLevel::Error,
				"Level \"Episode/Fixture.qzl\" cannot be read, the file is corrupted"},
			{"missing main tile set", [](LevelFile& l) { l.tileSetName = "Nowhere"; }, TraceLevel::Assert, "Failed to load main tileset \"Nowhere\""},
			{"climbing tile set name", [](LevelFile& l) { l.tileSetName = "../Castle"; }, TraceLevel::Assert, "Failed to load main tileset \"\""},
			{"missing extra tile set", [](LevelFile& l) { l.tileSets[0].name = "Gone"; }, TraceLevel::Error, "Cannot load extra tileset \"Gone\""},
			{"broken embedded tile set", [](LevelFile& l) { l.tileSets[1].embedded.resize(10); }, TraceLevel::Error,
				"Cannot load tileset \"Inside\" of the level"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			// A fresh level for each case, so that the damage of one does not reach the next.
			LevelFile level = fullLevel();
			c.forge(level);
			LevelDescriptor descriptor;
			Testing::LogCapture log;
			EXPECT_FALSE(load(level, descriptor));
			EXPECT_TRUE(log.contains(c.level, c.message));
		}
	}

	TEST_F(ContentResolverLevelsTest, ALayerTooLargeToHoldIsRefusedBeforeItsCellsArrive)
	{
		// The body up to the layer count, then one layer claiming 100000 × 100000 cells and no more data.
		LevelFile level = fullLevel();
		level.layers.clear();
		level.offGridEvents.clear();
		std::string body = LevelFileWriter::Body(level);
		// Drops the last two bytes so that the 1 written first below stands where the layer count
		// was.
		body.resize(body.size() - 2);
		Fixtures::BlockWriter layer;
		// One layer of type 0. Its 100000 × 100000 = 10,000,000,000 cells do not even fit a 32-bit
		// count, so the product must not be computed in 32 bits.
		layer.U8(1).U8(0).U16(0).I32(100000).I32(100000).U8(0);
		for (int i = 0; i < 6; i++) {
			layer.F32(0.0f);
		}
		layer.U16(0).U8(0).U32(0xFFFFFFFF);
		// Thirty zero bytes are far fewer than the cells need. A loader that read on would report
		// a corrupted file, so the messages below show that the size was refused first.
		body += layer.Data() + std::string(30, '\0');
		const std::string packed = Fixtures::BlockWriter::Deflate(body);
		// The prefix states the length of the compressed body, so it can be written only after
		// packing. load() cannot be used here, because this body is put together by hand.
		const std::string bytes = LevelFileWriter::Prefix(level, std::int32_t(packed.size())) + packed;
		Testing::KeepFuzzSeed("LevelLoadingFuzzer", bytes);

		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		LevelDescriptor descriptor;
		Testing::LogCapture log;
		EXPECT_FALSE(resolver().TryLoadLevel(stream, "Huge.qzl", {}, descriptor));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot allocate the layout of a 100000x100000 layer"));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load level \"Huge.qzl\": Out of memory for its layers"));
	}

	TEST_F(ContentResolverLevelsTest, ALayerCutShortIsACorruptedFileAndTakesNoMemoryAheadOfItsData)
	{
		// A 4096 x 64 sprite layer whose data ends after its first cell: one page comes into being, not 64.
		LevelFile level = fullLevel();
		level.layers[1].width = 4096;
		level.layers[1].height = 64;
		level.layers[1].cells = {{0, 3}};
		// The length of the normal body: enough for everything before the sprite layer's cells and
		// for the first few of them, but far short of 4096 × 64.
		level.cutBodyAt = LevelFileWriter::Body(fullLevel()).size();
		LevelDescriptor descriptor;
		Testing::LogCapture log;
		EXPECT_FALSE(load(level, descriptor));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Level \"Episode/Fixture.qzl\" cannot be read, the file is corrupted"));
		// The refused load leaves its tile map in the descriptor, which allows the pages to be
		// counted.
		ASSERT_NE(descriptor.TileMap, nullptr);
		Zelk2::Tiles::TileMap& tileMap = *descriptor.TileMap;
		const Zelk2::Tiles::TileMapLayer& sprite = tileMap.GetLayers()[1];
		std::uint32_t allocatedPages = 0;
		for (std::uint32_t page = 0; page < sprite.PageCount; page++) {
			allocatedPages += (sprite.TilePages[page] != nullptr ? 1 : 0);
		}
		// 4096 × 64 = 262144 cells in 64 pages make 4096 tiles to a page.
		EXPECT_EQ(sprite.PageCount, 64u);
		EXPECT_EQ(allocatedPages, 1u);
		EXPECT_FALSE(sprite.Visible);
		EXPECT_EQ(tileMap.GetTile(1, 0)->TileId, 3);
		// The rest of the page the data ended in, and the pages never reached, read as empty tiles.
		for (const std::uint64_t index : {std::uint64_t(4095), std::uint64_t(4096 * 64 - 1)}) {
			// Index 4095 is the last tile of page 0, which exists; 262143 is the last of page 63,
			// which was never allocated. Both must be readable and give the defaults of an empty
			// tile.
			const Zelk2::Tiles::LayerTile& tile = *tileMap.GetTile(1, index);
			EXPECT_EQ(tile.TileId, 0);
			EXPECT_EQ(tile.DestructAnimation, -1);
			EXPECT_EQ(tile.Alpha, 255);
		}
		EXPECT_EQ(descriptor.EventMap->GetEventTileCount(), 0u);
	}

	/** The stop request of the level loads in the next test: asked this many times so far, true from the third ask on. */
	std::atomic<int> stopAsks{0};

	// Counts before comparing: the first two asks answer false, the third and later ones true.
	bool stopAtTheThirdAsk() noexcept
	{
		return ++stopAsks >= 3;
	}

	// Lets the load run to its end and only counts, to show that the request is consulted at all.
	bool neverStop() noexcept
	{
		++stopAsks;
		return false;
	}

	TEST_F(ContentResolverLevelsTest, AFloodedLevelLoadsWithOneLineForItsDroppedEventsAndStopsWhenTheProgramEnds)
	{
		// 512 x 512 events, four times what the map can number: a line each was written and flushed
		// before the next event was read, for minutes, and a terminating program waited for the end.
		LevelFile level = fullLevel();
		level.layers[1].width = 512;
		level.layers[1].height = 512;
		level.layers[1].cells.clear();
		// 512 × 512 = 262144 events to match the resized layer. Their flags carry no difficulty or
		// multiplayer bit, so the filter removes none of them.
		level.events.assign(512 * 512, event(EventType::Crab, 0x01));
		struct Restore
		{
			// The stop request is static and outlives the test. Clearing it in a destructor also
			// covers a failed ASSERT, after which later tests would otherwise run into it.
			~Restore()
			{
				ContentResolver::SetLevelStopRequest(nullptr);
			}
		} restore;

		ContentResolver::SetLevelStopRequest(&neverStop);
		{
			LevelDescriptor descriptor;
			Testing::LogCapture log;
			ASSERT_TRUE(load(level, descriptor));
			EXPECT_EQ(descriptor.EventMap->GetEventTileCount(), Zelk2::Events::EventMap::MaxEventTiles);
			std::size_t lines = 0;
			for (const Testing::LogRecord& record : log.records()) {
				lines += (record.message.find("Too many event tiles") != std::string::npos ? 1 : 0);
			}
			EXPECT_EQ(lines, 1u);
			// The map keeps 65535 events, and 262144 - 65535 = 196609 are dropped. The first
			// dropped one has index 65535 = 127 × 512 + 511, which is column 511 of row 127.
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "Too many event tiles: 196609 events were dropped, the first at [511, 127]"));
			// Asked at each 64 KiB of the body: the check costs nothing next to the reading.
			EXPECT_GT(stopAsks.load(), 3);
		}

		// Asked to stop, the load leaves at once, says why, and blames nothing on the file.
		stopAsks = 0;
		ContentResolver::SetLevelStopRequest(&stopAtTheThirdAsk);
		LevelDescriptor descriptor;
		Testing::LogCapture log;
		EXPECT_FALSE(load(level, descriptor));
		// The count was set back to zero after the complete load. Exactly 3 means that nothing was
		// asked again once the answer was yes.
		EXPECT_EQ(stopAsks.load(), 3) << "no piece of the file is read after the answer";
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Loading level \"Episode/Fixture.qzl\" stopped: the program is ending"));
		EXPECT_EQ(log.count(TraceLevel::Error), 0u);
		EXPECT_FALSE(log.contains("Too many event tiles"));
	}

	TEST_F(ContentResolverLevelsTest, LevelsAreFoundUnderEpisodesOrThroughTheOverride)
	{
		LevelFile level = fullLevel();
		// A level is asked for without the "Episodes" folder and without the extension; the
		// resolver adds both.
		_content->Write("Episodes/Episode/Tower.qzl", LevelFileWriter::Write(level));
		EXPECT_TRUE(resolver().LevelExists("Episode/Tower"));
		EXPECT_FALSE(resolver().LevelExists("Episode/Missing"));

		LevelDescriptor descriptor;
		ASSERT_TRUE(resolver().LoadLevel("Episode/Tower", {}, descriptor));
		EXPECT_NE(Testing::str(descriptor.FullPath).find("Episodes/Episode/Tower.qzl"), std::string::npos);
		EXPECT_FALSE(resolver().LoadLevel("Episode/Missing", {}, descriptor));

		Haxel::Containers::String next;
		ASSERT_TRUE(resolver().TryReadLevelInfo("Episode/Tower", next));
		EXPECT_EQ(next, "Episode/Next");
		EXPECT_FALSE(resolver().TryReadLevelInfo("Episode/Missing", next));

		// An override answering nothing leaves the usual place; one answering a path is followed.
		Testing::TempDir folder;
		// A different next level marks the second file, so the answer tells which of the two was
		// read.
		level.nextLevel = "Elsewhere";
		Testing::WriteFile(folder.file("Other.qzl"), LevelFileWriter::Write(level));
		// The override is asked with the extension already added. The lambda refers to `folder`,
		// so it must be removed from the shared resolver before the test ends and the folder goes.
		resolver().SetContentPathOverride([&](Haxel::Containers::StringView name) -> Haxel::Containers::String {
			return name == "Episode/Other.qzl" ? Haxel::Containers::String(Testing::view(folder.file("Other.qzl"))) : Haxel::Containers::String();
		});
		EXPECT_TRUE(resolver().TryReadLevelInfo("Episode/Tower", next));
		EXPECT_EQ(next, "Episode/Next");
		EXPECT_TRUE(resolver().TryReadLevelInfo("Episode/Other", next));
		EXPECT_EQ(next, "Elsewhere");
		// LevelExists does not ask the override.
		EXPECT_FALSE(resolver().LevelExists("Episode/Other"));
		resolver().SetContentPathOverride({});
	}
}
