// The tile map as loading builds it: the tile sets it asks the loader it is handed for (the main one
// with the level's tile index and palette choice, the extra ones by name or from the level's own
// bytes, the main one again for a deferred atlas), the sprite layer, pages, the cells' flag bytes,
// layer settings, animated tiles, the compact form, the budgets, and a saved destruction state
// read back.

#include "../LevelHandler/LevelTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Rendering/PaletteTable.h>
#include <Zelk2/Rendering/PrecompiledShaders.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Fixtures::LevelFile;
using Fixtures::LevelFileLayer;
using Fixtures::LevelFileWriter;
using Haxel::TraceLevel;
using LevelTesting::LevelContent;
using Zelk2::EventType;
using Zelk2::Tiles::LayerTile;
using Zelk2::Tiles::TileMap;
using Zelk2::Tiles::TileMapLayer;
using Zelk2::Tiles::TileSet;

namespace
{
	/** A level of the fixture tile set with the given layers. */
	LevelFile levelWithLayers(std::vector<LevelFileLayer> layers)
	{
		// The text level supplies everything else a level file needs, so only its layers are
		// swapped for the given ones.
		LevelFile level = LevelTesting::textLevel({});
		level.layers = std::move(layers);
		return level;
	}

	class TileMapTest : public LevelTesting::LoadedLevelTest
	{
	protected:
		TileMap& load(const LevelFile& level)
		{
			return *loadLevel(level).TileMap;
		}
	};

	TEST_F(TileMapTest, ALevelWithoutASpriteLayerHasNoSizeAndNoCollisions)
	{
		// The map takes its size from the sprite layer alone: the 4 x 4 cells of this plain layer
		// count for nothing, and both size and bounds stay 0 x 0.
		TileMap& map = load(levelWithLayers({LevelFileWriter::TileLayer(4, 4)}));
		EXPECT_EQ(map.GetSpriteLayerIndex(), TileMap::NoSpriteLayer);
		EXPECT_EQ(map.GetSize(), Vorn::Vector2i(0, 0));
		EXPECT_EQ(map.GetLevelBounds(), Vorn::Vector2i(0, 0));
		Zelk2::Tiles::TileCollisionParams params;
		// The box straddles the origin, so it covers negative coordinates as well as tile (0, 0).
		// With no sprite layer to collide with, neither part may be reported as blocked.
		EXPECT_TRUE(map.IsBoxFree(Vorn::AABBf(-10.0f, -10.0f, 10.0f, 10.0f), params));
		EXPECT_TRUE(map.IsTileClear(0, 0));
	}

	TEST_F(TileMapTest, ALaterSpriteLayerReplacesAnEarlierOne)
	{
		// Both sprite layers differ in both sides, so the size tells which one was taken: 3 x 1
		// tiles of 32 pixels give bounds of 96 x 32, where the first would give 64 x 64.
		TileMap& map = load(levelWithLayers({LevelFileWriter::SpriteLayer(2, 2), LevelFileWriter::TileLayer(1, 1), LevelFileWriter::SpriteLayer(3, 1)}));
		EXPECT_EQ(map.GetSpriteLayerIndex(), 2);
		EXPECT_EQ(map.GetSize(), Vorn::Vector2i(3, 1));
		EXPECT_EQ(map.GetLevelBounds(), Vorn::Vector2i(96, 32));
	}

	TEST_F(TileMapTest, TilesLiveInPagesOf4096WhoseLastHoldsTheRest)
	{
		struct Case
		{
			std::int32_t width;
			std::uint32_t pages;
		};
		// The widths sit on both sides of a page's end: 4096 tiles fill exactly one page, 4097
		// need a second one for a single tile, and 8192 fill two without an empty third.
		for (const Case& c : {Case{4096, 1}, Case{4097, 2}, Case{1, 1}, Case{8192, 2}}) {
			SCOPED_TRACE(c.width);
			std::vector<Fixtures::LevelFileCell> cells(std::size_t(c.width));
			// Only the last cell gets a tile id, so reading 2 back below proves that the lookup
			// reached the final slot.
			cells.back().tile = 2;
			TileMap& map = load(levelWithLayers({LevelFileWriter::SpriteLayer(c.width, 1, cells)}));
			const TileMapLayer& layer = map.GetLayers()[0];
			EXPECT_EQ(layer.PageCount, c.pages);
			EXPECT_EQ(layer.TileCount, std::uint64_t(c.width));
			for (std::uint32_t page = 0; page < layer.PageCount; page++) {
				EXPECT_NE(layer.TilePages[page], nullptr);
			}
			// The last tile is a tile of its page, not a copy.
			LayerTile* last = map.GetTile(0, std::uint64_t(c.width - 1));
			// The pointers are compared, not the contents. For width 4097 the last index is 4096,
			// which is slot 0 of page 1; for width 4096 it is 4095, slot 4095 of page 0.
			EXPECT_EQ(last, &layer.TilePages[c.pages - 1][std::size_t(c.width - 1) % 4096]);
			EXPECT_EQ(last->TileId, 2);
		}
	}

	TEST_F(TileMapTest, ACellsFlagByteGivesItsFlagsAndItsAlpha)
	{
		struct Case
		{
			std::uint8_t stored;
			std::uint8_t flags;
			std::uint8_t alpha;
		};
		// The low four bits are the flags and the high four choose the alpha: 0x13 gives flags 3
		// and step 1, which is 192, and 0x2F gives flags 15 and step 2, which is 0. Steps 0, 3 and
		// 15 all come out as 255.
		const Case cases[] = {{0x13, 0x03, 192}, {0x2F, 0x0F, 0}, {0x30, 0x00, 255}, {0x00, 0x00, 255}, {0xF4, 0x04, 255}};
		std::vector<Fixtures::LevelFileCell> cells;
		for (const Case& c : cases) {
			cells.push_back({c.stored, 7});
		}
		TileMap& map = load(levelWithLayers({LevelFileWriter::SpriteLayer(std::int32_t(cells.size()), 1, cells)}));
		for (std::size_t i = 0; i < std::size(cases); i++) {
			SCOPED_TRACE(int(cases[i].stored));
			const LayerTile& tile = *map.GetTile(0, i);
			EXPECT_EQ(tile.TileId, 7);
			EXPECT_EQ(tile.Flags, cases[i].flags);
			EXPECT_EQ(tile.Alpha, cases[i].alpha);
			EXPECT_EQ(tile.TileParams, 0);
			EXPECT_EQ(tile.DestructAnimation, -1);
			EXPECT_EQ(tile.DestructFrameIndex, 0);
			EXPECT_EQ(tile.HangType, 0);
			EXPECT_EQ(tile.DestructType, Zelk2::Tiles::TileDestructType::None);
		}
	}

	TEST_F(TileMapTest, LayersTakeTheirSettingsAndTheSpriteLayerItsOwn)
	{
		LevelFileLayer sprite = LevelFileWriter::SpriteLayer(2, 2);
		// These bits are set on the sprite layer to show that it ignores them: it must neither
		// repeat nor use the inherent offset.
		sprite.flags = 0x0F;
		LevelFileLayer back = LevelFileWriter::TileLayer(2, 2);
		// Of the four low bits two are set, and they come out as RepeatX and UseInherentOffset.
		// The two clear ones leave RepeatY and Visible false.
		back.flags = 0x05;
		back.depth = 100;
		// One byte holds both speed models, X in the low four bits and Y in the high four, so 0x31
		// is read as 1 for X and 3 for Y.
		back.speedModels = 0x31;
		// The order is offset, speed, automatic speed, each as X then Y. All six differ so that a
		// swapped pair would show.
		back.values = {3.0f, 4.0f, 0.5f, 0.25f, 1.5f, -2.0f};
		// Each colour byte is divided by 255: 51 becomes 0.2 and 102 becomes 0.4.
		back.color = {255, 0, 51, 102};
		TileMap& map = load(levelWithLayers({back, sprite}));
		const TileMapLayer& b = map.GetLayers()[0];
		EXPECT_EQ(b.Depth, 400);
		EXPECT_EQ(b.OffsetX, 3.0f);
		EXPECT_EQ(b.OffsetY, 4.0f);
		EXPECT_EQ(b.SpeedX, 0.5f);
		EXPECT_EQ(b.SpeedY, 0.25f);
		EXPECT_EQ(b.AutoSpeedX, 1.5f);
		EXPECT_EQ(b.AutoSpeedY, -2.0f);
		EXPECT_TRUE(b.RepeatX);
		EXPECT_FALSE(b.RepeatY);
		EXPECT_TRUE(b.UseInherentOffset);
		EXPECT_FALSE(b.Visible);
		EXPECT_EQ(b.SpeedModelX, 1u);
		EXPECT_EQ(b.SpeedModelY, 3u);
		EXPECT_EQ(b.Color, Vorn::Vector4f(1.0f, 0.0f, 0.2f, 0.4f));

		const TileMapLayer& s = map.GetLayers()[1];
		// The sprite layer has fixed settings: full speed on both axes, no automatic movement,
		// mode 0, opaque white and visible.
		EXPECT_EQ(s.Depth, 450);
		EXPECT_EQ(s.SpeedX, 1.0f);
		EXPECT_EQ(s.SpeedY, 1.0f);
		EXPECT_EQ(s.AutoSpeedX, 0.0f);
		EXPECT_FALSE(s.RepeatX);
		EXPECT_FALSE(s.UseInherentOffset);
		EXPECT_EQ(s.RenderMode, 0u);
		EXPECT_TRUE(s.Visible);
		EXPECT_EQ(s.Color, Vorn::Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
	}

	TEST_F(TileMapTest, FloatsThatAreNoNumbersReadAsZero)
	{
		LevelFileLayer back = LevelFileWriter::TileLayer(1, 1);
		const float nan = std::numeric_limits<float>::quiet_NaN();
		const float infinity = std::numeric_limits<float>::infinity();
		// Only the last value is a usable number. It must still arrive as 2, which shows that the
		// bad values are replaced one by one and do not make the layer lose the rest of its
		// settings.
		back.values = {nan, infinity, -infinity, nan, infinity, 2.0f};
		TileMap& map = load(levelWithLayers({back}));
		const TileMapLayer& b = map.GetLayers()[0];
		for (float value : {b.OffsetX, b.OffsetY, b.SpeedX, b.SpeedY, b.AutoSpeedX}) {
			EXPECT_EQ(value, 0.0f);
		}
		EXPECT_EQ(b.AutoSpeedY, 2.0f);
	}

	TEST_F(TileMapTest, UnknownRenderModesDrawAsModeZeroAndTheLastTexturedBackgroundWins)
	{
		struct Case
		{
			std::uint8_t stored;
			std::uint32_t mode;
		};
		// Modes 3, 4, 10 and 11 pass through unchanged, while 5, 7, 12 and 255 become 0. The list
		// is out of order so that a layer's position cannot be mistaken for its mode.
		const Case cases[] = {{7, 0}, {12, 0}, {10, 10}, {3, 3}, {11, 11}, {5, 0}, {4, 4}, {255, 0}};
		std::vector<LevelFileLayer> layers;
		for (const Case& c : cases) {
			layers.push_back(LevelFileWriter::TileLayer(1, 1));
			layers.back().mode = c.stored;
		}
		TileMap& map = load(levelWithLayers(layers));
		for (std::size_t i = 0; i < std::size(cases); i++) {
			EXPECT_EQ(map.GetLayers()[i].RenderMode, cases[i].mode) << int(cases[i].stored);
		}
		// Layer 2 has mode 10 and layer 4 has mode 11, and the later of them is reported. Layer 6,
		// of mode 4, comes after both but does not count as a textured background.
		EXPECT_EQ(map.GetTexturedBackgroundLayer(), 4);
	}

	TEST_F(TileMapTest, AnimatedTilesTakeTheirListWithDelaysThatAreNeverNegative)
	{
		LevelFile level = levelWithLayers({LevelFileWriter::SpriteLayer(1, 1)});
		level.animatedTilesOffset = 300;
		Fixtures::LevelFileAnimatedTile first;
		// The duration is stored in sixteenths: 40 / 16 = 2.5.
		first.frameDuration = 40;
		// As signed 16-bit numbers 40000 and the jitter of 65535 would turn negative, so both are
		// held at 32767. The reverse delay is not limited this way and keeps its 65535.
		first.delay = 40000;
		first.delayJitter = 65535;
		first.reverseDelay = 65535;
		// Ping-pong is on for this 2 as well, not just for a stored 1.
		first.pingPong = 2;
		// The first frame carries a flag byte, but the frame list keeps just the tile ids, 1 and
		// 2.
		first.frames = {{0x10, 1}, {0x00, 2}};
		Fixtures::LevelFileAnimatedTile empty;
		// This is the largest delay that needs no limiting, so it must come through unchanged.
		empty.delay = 32767;
		level.animatedTiles = {first, empty};
		TileMap& map = load(level);
		EXPECT_EQ(map.GetAnimatedTilesOffset(), 300u);
		const auto& tiles = map.GetAnimatedTiles();
		ASSERT_EQ(tiles.size(), 2u);
		EXPECT_FLOAT_EQ(tiles[0].FrameDuration, 2.5f);
		EXPECT_EQ(tiles[0].Delay, 32767);
		EXPECT_EQ(tiles[0].DelayJitter, 32767);
		EXPECT_EQ(tiles[0].PingPongDelay, 65535);
		EXPECT_TRUE(tiles[0].IsPingPong);
		EXPECT_EQ(tiles[0].CurrentFrame, 0);
		EXPECT_FALSE(tiles[0].Forwards);
		EXPECT_EQ(std::vector<std::uint16_t>(tiles[0].Frames.begin(), tiles[0].Frames.end()), (std::vector<std::uint16_t>{1, 2}));
		// Without frames: one frame showing tile 0.
		EXPECT_EQ(std::vector<std::uint16_t>(tiles[1].Frames.begin(), tiles[1].Frames.end()), (std::vector<std::uint16_t>{0}));
		EXPECT_EQ(tiles[1].Delay, 32767);
		EXPECT_FALSE(tiles[1].IsPingPong);
		// An id past the list resolves to nothing, one of it to its current frame.
		EXPECT_EQ(map.ResolveAnimatedTile(300), 1);
		// Two entries from offset 300 cover ids 300 and 301, so 302 is index 2 and gives tile 0.
		// Id 299 lies below the offset, is therefore an ordinary tile, and comes back as it is.
		EXPECT_EQ(map.ResolveAnimatedTile(302), 0);
		EXPECT_EQ(map.ResolveAnimatedTile(299), 299);
	}

	TEST_F(TileMapTest, ALayerDrawnWithoutLastFramesGetsACopyOfEachAnimatedTileOfMoreThanTwoFrames)
	{
		LevelFileLayer back = LevelFileWriter::TileLayer(3, 1);
		back.mode = 3;
		// Id 500 is used twice, so that a copy made per cell instead of per animated tile would
		// show as a fourth entry. Id 501 has just two frames and gets no copy.
		back.cells = {{0, 500}, {0, 501}, {0, 500}};
		LevelFile level = levelWithLayers({back});
		level.animatedTilesOffset = 500;
		Fixtures::LevelFileAnimatedTile three;
		three.frameDuration = 16;
		three.frames = {{0, 1}, {0, 2}, {0, 3}};
		Fixtures::LevelFileAnimatedTile two;
		two.frames = {{0, 1}, {0, 2}};
		level.animatedTiles = {three, two};
		TileMap& map = load(level);
		const auto& tiles = map.GetAnimatedTiles();
		// The copy is appended behind the two loaded entries, which keeps their indices, and with
		// them the ids in the cells, valid. It holds frames 1 and 2 of the first tile, without the
		// last one, at the same duration of 16 / 16 = 1.
		ASSERT_EQ(tiles.size(), 3u);
		EXPECT_EQ(std::vector<std::uint16_t>(tiles[2].Frames.begin(), tiles[2].Frames.end()), (std::vector<std::uint16_t>{1, 2}));
		EXPECT_EQ(tiles[2].FrameDuration, 1.0f);
	}

	TEST_F(TileMapTest, ACompactLayerHandsOutEightCopiesInTurn)
	{
		std::vector<Fixtures::LevelFileCell> cells;
		for (std::uint16_t i = 0; i < 10; i++) {
			// Each id is its index plus one, so a tile read back tells which cell it came from.
			// Cell 3 also has flag 1 and alpha step 1, to show that both survive compaction.
			cells.push_back({std::uint8_t(i == 3 ? 0x11 : 0x00), std::uint16_t(i + 1)});
		}
		TileMap& map = load(levelWithLayers({LevelFileWriter::SpriteLayer(10, 1, cells)}));
		ASSERT_TRUE(map.CompactLayer(0));
		EXPECT_TRUE(map.GetLayers()[0].IsCompact);
		// Each copy is checked as soon as it is handed out, because a later request may overwrite
		// it.
		LayerTile* handedOut[9];
		for (std::size_t i = 0; i < 9; i++) {
			handedOut[i] = map.GetTile(0, i);
			EXPECT_EQ(handedOut[i]->TileId, i + 1);
			EXPECT_EQ(handedOut[i]->DestructAnimation, -1);
		}
		for (std::size_t i = 1; i < 8; i++) {
			EXPECT_NE(handedOut[i], handedOut[0]);
		}
		// The ninth request reuses the first copy.
		EXPECT_EQ(handedOut[8], handedOut[0]);
		// The pointer obtained for tile 0 now shows cell 8, whose id is 9. On a compact layer a
		// caller must therefore not hold on to a tile while it asks for eight more.
		EXPECT_EQ(handedOut[0]->TileId, 9);
		const LayerTile* flagged = map.GetTile(0, 3);
		EXPECT_EQ(flagged->Flags, 0x01);
		EXPECT_EQ(flagged->Alpha, 192);
		// Writing through a copy changes nothing.
		map.GetTile(0, 5)->TileId = 99;
		// The second request is filled from the stored tile again, hence 6 and not 99. Code that
		// has to change tiles needs a full layer.
		EXPECT_EQ(map.GetTile(0, 5)->TileId, 6);
	}

	TEST_F(TileMapTest, CollisionQueriesReadACompactLayerAsTheFullOne)
	{
		std::vector<Fixtures::LevelFileCell> cells;
		for (std::uint16_t i = 0; i < 10; i++) {
			// The row mixes the cases a compact form could get wrong: cell 3 has a flag and alpha
			// step 1, cell 7 the alpha step alone, and cell 6 is the empty tile 0.
			cells.push_back({std::uint8_t(i == 3 ? 0x11 : (i == 7 ? 0x10 : 0x00)), std::uint16_t(i == 6 ? 0 : i + 1)});
		}
		TileMap& map = load(levelWithLayers({LevelFileWriter::SpriteLayer(10, 1, cells)}));
		auto queries = [&map] {
			std::vector<int> answers;
			for (std::int32_t x = 0; x < 10; x++) {
				// The three answers are packed as 4, 2 and 1, so each combination gives its own
				// number: clear in both ways but not one-way is 4 + 0 + 1 = 5. The pixel is 3 to
				// the right of the tile's left edge, inside tile x.
				answers.push_back(int(map.IsTileClearAtPixel(x * 32 + 3, 5)) * 4 + int(map.IsTileOneWay(x, 0)) * 2 + int(map.IsTileClear(x, 0)));
			}
			return answers;
		};
		// The answers of the full layer have to be taken first, since compacting changes the same
		// map in place.
		const std::vector<int> full = queries();
		ASSERT_TRUE(map.CompactLayer(0));
		EXPECT_EQ(queries(), full);
	}

	TEST_F(TileMapTest, ALayerWithDestructionStaysFull)
	{
		// Destruction writes to the tile itself, and the copies of a compact layer would lose such
		// a change. One destructible tile is enough for the request to be refused, and the layer
		// is left as it was.
		LevelFile level = LevelTesting::textLevel({"d."}, {{'d', LevelTesting::event(EventType::DestructibleByWeapon, {0xFF})}});
		TileMap& map = load(level);
		EXPECT_FALSE(map.CompactLayer(0));
		EXPECT_FALSE(map.GetLayers()[0].IsCompact);
	}

	TEST_F(TileMapTest, LayersBeyondTheBudgetsFailTheLoadWithoutTakingTheirMemory)
	{
		// The first number limits a single layer, the second all layers of the map together.
		TileMap::SetTileBudgets(100, 150);
		struct Case
		{
			const char* name;
			std::vector<LevelFileLayer> layers;
			std::int32_t failedLayer;
		};
		// Reaching a limit is allowed: 100 and 50 tiles add up to exactly 150. With 100 and 60 the
		// first layer still fits and the second takes the map to 160, so the failure is reported
		// for layer 1.
		const Case cases[] = {
			{"within", {LevelFileWriter::TileLayer(10, 10), LevelFileWriter::TileLayer(5, 10)}, -1},
			{"one layer too large", {LevelFileWriter::TileLayer(101, 1)}, 0},
			{"the map too large", {LevelFileWriter::TileLayer(10, 10), LevelFileWriter::TileLayer(6, 10)}, 1},
			// No cells, yet a level 32 times as wide in pixels: too wide for the level's pixel bounds.
			{"a sprite layer of no rows but a side too long", {LevelFileWriter::SpriteLayer(101, 0)}, 0},
			{"a layer of no columns but a side too long", {LevelFileWriter::TileLayer(0, 101)}, 0},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			// The descriptor belongs to the test, so the map can still be examined after a load
			// that failed.
			Zelk2::LevelDescriptor descriptor;
			Testing::LogCapture log;
			const bool loaded = LevelContent::load(levelWithLayers(c.layers), descriptor);
			EXPECT_EQ(loaded, c.failedLayer < 0);
			if (c.failedLayer >= 0) {
				const LevelFileLayer& failed = c.layers[std::size_t(c.failedLayer)];
				EXPECT_TRUE(log.contains(TraceLevel::Error,
					"Cannot allocate the layout of a " + std::to_string(failed.width) + "x" + std::to_string(failed.height) + " layer"));
				EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load level \"Fixture.qzl\": Out of memory for its layers"));
				// The failed layer keeps its place in the list, but with no tiles and hidden, so
				// the layer indices still match the file.
				const TileMapLayer& layer = descriptor.TileMap->GetLayers()[std::size_t(c.failedLayer)];
				EXPECT_EQ(layer.TileCount, 0u);
				EXPECT_FALSE(layer.Visible);
				EXPECT_TRUE(descriptor.TileMap->HasLoadFailed());
			}
		}
		// The budgets are static and would outlast this test: with 100 tiles per layer, the tests
		// with layers of 4096 tiles and more could not load.
		TileMap::SetTileBudgets(0, 0);
	}

	/** A sprite layer "s a b" of a static and two animated destructible tiles, the animated tile of four frames. */
	LevelFile destructibleLevel()
	{
		LevelFile level = LevelTesting::textLevel({"sab."}, {{'s', LevelTesting::event(EventType::DestructibleByWeapon, {0xFF})},
																{'a', LevelTesting::event(EventType::DestructibleByWeapon, {0xFF})},
																{'b', LevelTesting::event(EventType::DestructibleByWeapon, {0xFF})}});
		// The text gives the first three positions their events; only the tile ids are replaced.
		// 1024 is the first animated tile, while 1030 would be index 6 of a list with one entry.
		level.layers[0].cells = {{0, 1}, {0, 1024}, {0, 1030}, {0, 0}};
		Fixtures::LevelFileAnimatedTile animated;
		animated.frames = {{0, 10}, {0, 11}, {0, 12}, {0, 13}};
		level.animatedTiles = {animated};
		return level;
	}

	/** The saved state of `frames` (one per tile) and the trigger bytes. */
	std::string savedState(std::int32_t count, const std::vector<std::int32_t>& frames, const std::vector<std::uint8_t>& triggers = {0, 0, 0, 0})
	{
		Haxel::IO::MemoryStream stream(64);
		// The record is the tile count, one frame per tile, then the trigger bits, and the reader
		// expects this order. The count is passed separately from the frames so that a test can
		// write one that does not match.
		stream.WriteVariableInt32(count);
		for (std::int32_t frame : frames) {
			stream.WriteVariableInt32(frame);
		}
		stream.Write(triggers.data(), std::int64_t(triggers.size()));
		const std::string bytes(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
		// Each record built here is also kept as a seed for the fuzzer of this format.
		Testing::KeepFuzzSeed("TileMapStateFuzzer", bytes);
		return bytes;
	}

	TEST_F(TileMapTest, ASavedDestructionStateIsAppliedToTheSpriteLayer)
	{
		TileMap& map = load(destructibleLevel());
		// Loading has already replaced the animated id by its first frame, 10, and kept 1024 in
		// DestructAnimation. Applying a saved frame relies on that id to find the picture of the
		// damage stage.
		ASSERT_EQ(map.GetTile(0, 1)->DestructAnimation, 1024);
		ASSERT_EQ(map.GetTile(0, 1)->TileId, 10);
		// Triggers are stored lowest bit first: 0x05 sets bits 0 and 2, and 0x80 in the fourth
		// byte is bit 3 * 8 + 7 = 31.
		const std::string bytes = savedState(4, {1, 5, 1, 0}, {0x05, 0, 0, 0x80});
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		Testing::LogCapture log;
		EXPECT_TRUE(map.InitializeFromStream(stream));
		// A static tile is destroyed.
		EXPECT_EQ(map.GetTile(0, 0)->TileId, 0);
		EXPECT_EQ(map.GetTile(0, 0)->DestructFrameIndex, 1);
		// Frame 5 of an animated tile of 4 frames is clamped to 2, the last damage stage.
		EXPECT_EQ(map.GetTile(0, 1)->DestructFrameIndex, 2);
		// Of the frames 10, 11, 12 and 13, index 2 is tile 12.
		EXPECT_EQ(map.GetTile(0, 1)->TileId, 12);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Serialized tile 1 with animation frame 5 is out of range"));
		// An animated id past the list is left as it was.
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Invalid animated tile ID 1030"));
		EXPECT_EQ(map.GetTile(0, 2)->TileId, 1030);
		EXPECT_TRUE(map.GetTrigger(0));
		EXPECT_FALSE(map.GetTrigger(1));
		EXPECT_TRUE(map.GetTrigger(2));
		EXPECT_TRUE(map.GetTrigger(31));
		// Neither the clamped frame nor the unknown id may stop the reading, or data following the
		// record would be read from the wrong place.
		EXPECT_EQ(stream.GetPosition(), stream.GetSize());

		// A negative frame is clamped to 0.
		const std::string negative = savedState(4, {0, -3, 0, 0});
		// The same map is used again: its tile 1 goes from stage 2 back to stage 0 and tile 10, so
		// a record sets the stage and does not add to it.
		Haxel::IO::MemoryStream second(negative.data(), std::int64_t(negative.size()));
		EXPECT_TRUE(map.InitializeFromStream(second));
		EXPECT_EQ(map.GetTile(0, 1)->DestructFrameIndex, 0);
		EXPECT_EQ(map.GetTile(0, 1)->TileId, 10);
	}

	TEST_F(TileMapTest, ASavedStateThatDoesNotFitChangesNothing)
	{
		struct Case
		{
			const char* name;
			std::string bytes;
			TraceLevel level;
			const char* message;
			/** Bytes read before the record was given up. */
			std::int64_t read;
		};
		// Small numbers take one byte each, so the record has 1 + 4 + 4 = 9 bytes. It asks for a
		// change of every tile and trigger, which makes a partly applied record visible. Cut to 3
		// bytes it ends after two frames, cut to 8 it lacks just the last trigger byte.
		const std::string full = savedState(4, {1, 1, 1, 1}, {0xFF, 0xFF, 0xFF, 0xFF});
		const Case cases[] = {
			{"no sprite layer saved", savedState(-1, {}), TraceLevel::Info, "", 1},
			{"another size", savedState(6, {1, 1, 1, 1, 1, 1}), TraceLevel::Assert, "Layout size mismatch", 1},
			{"cut in the tiles", full.substr(0, 3), TraceLevel::Warning, "Saved tile map state is cut short", 3},
			{"cut in the triggers", full.substr(0, full.size() - 1), TraceLevel::Warning, "Saved tile map state is cut short", std::int64_t(full.size() - 1)},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			// Each case starts from a newly loaded map, so a change left by one cannot hide in the
			// next.
			TileMap& map = load(destructibleLevel());
			Haxel::IO::MemoryStream stream(c.bytes.data(), std::int64_t(c.bytes.size()));
			Testing::LogCapture log;
			EXPECT_FALSE(map.InitializeFromStream(stream));
			if (*c.message != '\0') {
				EXPECT_TRUE(log.contains(c.level, c.message));
			}
			EXPECT_EQ(stream.GetPosition(), c.read);
			// Tiles and triggers are checked even when the cut lies in the last byte: nothing may
			// be applied before the whole record has been read.
			EXPECT_EQ(map.GetTile(0, 0)->TileId, 1);
			EXPECT_EQ(map.GetTile(0, 0)->DestructFrameIndex, 0);
			EXPECT_EQ(map.GetTile(0, 1)->TileId, 10);
			EXPECT_FALSE(map.GetTrigger(0));
		}

		// Here the record itself is complete, and it is the map that has no sprite layer to apply
		// it to.
		Zelk2::LevelDescriptor withoutSprite;
		ASSERT_TRUE(LevelContent::load(levelWithLayers({LevelFileWriter::TileLayer(2, 2)}), withoutSprite));
		const std::string bytes = savedState(4, {0, 0, 0, 0});
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		Testing::LogCapture log;
		EXPECT_FALSE(withoutSprite.TileMap->InitializeFromStream(stream));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Sprite layer not defined"));
	}

	TEST_F(TileMapTest, TheSavedStateRoundTrips)
	{
		TileMap& source = load(destructibleLevel());
		// Every frame is within its range, 2 being the last stage of the animated tile, and the
		// tile with the unknown id has 0. Nothing is clamped, so the written bytes can be expected
		// to match exactly.
		const std::string bytes = savedState(4, {1, 2, 0, 0}, {0x0A, 0, 0, 0});
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		ASSERT_TRUE(source.InitializeFromStream(in));
		Haxel::IO::MemoryStream out(64);
		source.SerializeResumableToStream(out, false);
		const std::string written(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
		EXPECT_EQ(written, bytes);
	}
}

namespace
{
	/** One request the loader received. */
	struct Request
	{
		bool embedded;
		std::string name;
		std::uint16_t specialTile;
		bool applyPalette;
		// Kept as a pointer to check that the caller's own table is passed on; its contents are
		// not looked at.
		const std::uint8_t* remapping;
	};

	/** What the maps of these tests are handed to draw with; none of them draws. */
	Zelk2::Rendering::PaletteTable palettes;
	Zelk2::Rendering::PrecompiledShaders shaders;

	/** A loader that writes down each request and answers a tile set of `tileCount` tiles, or nothing when 0. */
	Zelk2::Tiles::TileSetLoader recordingLoader(std::vector<Request>& requests, std::int32_t tileCount)
	{
		// The list is captured by reference and must outlive the map, which calls the loader again
		// for a deferred atlas.
		return [&requests, tileCount](Haxel::IO::Stream* embedded, Haxel::Containers::StringView name, std::uint16_t specialTile,
				   bool applyPalette, const std::uint8_t* remapping) -> std::unique_ptr<TileSet> {
			// The request is noted before the answer is chosen, so refused ones are recorded too.
			// The name is copied because the view does not own its text.
			requests.push_back({embedded != nullptr, std::string(name.data(), name.size()), specialTile, applyPalette, remapping});
			if (tileCount == 0) {
				return nullptr;
			}
			auto tileSet = std::make_unique<TileSet>();
			tileSet->TileCount = tileCount;
			// The number of requests so far serves as a stamp: the first answer has 1 tile per
			// row, the second 2, which tells a test whose answer the map holds.
			tileSet->TilesPerRow = std::int32_t(requests.size());
			return tileSet;
		};
	}
}

TEST(TileMapLoaderTest, EveryTileSetComesFromTheLoaderItIsHanded)
{
	std::vector<Request> requests;
	const std::uint8_t remapping[256] = {};
	// The constructor itself asks for the main tile set, so that request comes before those of the
	// two calls below.
	TileMap map("castle", 7, true, recordingLoader(requests, 40), palettes, shaders);
	map.AddTileSet("forest", 10, 20, remapping);
	const std::uint8_t bytes[4] = {};
	Haxel::IO::MemoryStream stream(bytes, 4);
	map.AddTileSet(stream, "inside", 0, 5, nullptr);

	ASSERT_EQ(requests.size(), 3u);
	EXPECT_FALSE(requests[0].embedded);
	EXPECT_EQ(requests[0].name, "castle");
	EXPECT_EQ(requests[0].specialTile, 7);
	EXPECT_TRUE(requests[0].applyPalette);
	EXPECT_EQ(requests[1].name, "forest");
	EXPECT_EQ(requests[1].specialTile, 0);
	EXPECT_FALSE(requests[1].applyPalette);
	EXPECT_EQ(requests[1].remapping, remapping);
	EXPECT_TRUE(requests[2].embedded);
	EXPECT_EQ(requests[2].name, "inside");

	const auto& parts = map.GetTileSets();
	ASSERT_EQ(parts.size(), 3u);
	// The main part starts at 0 and takes its count from the loaded tile set. The extra parts keep
	// the offset and count the level gave, so the second has 20 although its tile set holds 40.
	EXPECT_EQ(parts[0].Offset, 0);
	EXPECT_EQ(parts[0].Count, 40);
	EXPECT_EQ(parts[1].Offset, 10);
	EXPECT_EQ(parts[1].Count, 20);
	EXPECT_EQ(parts[2].Count, 5);
}

TEST(TileMapLoaderTest, TheDeferredAtlasIsAskedForAgainWithoutThePalette)
{
	std::vector<Request> requests;
	TileMap map("castle", 7, true, recordingLoader(requests, 40), palettes, shaders);
	// Nothing has been deferred yet, so this call must not reach the loader: the one request is
	// the constructor's.
	map.LoadDeferredDiffuse();
	EXPECT_EQ(requests.size(), 1u);

	// Once marked as deferred, the main tile set is requested again with the same name and special
	// tile, but without the palette, although the constructor was given true.
	map.SetDiffuseDeferred(true);
	map.LoadDeferredDiffuse();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[1].name, "castle");
	EXPECT_EQ(requests[1].specialTile, 7);
	EXPECT_FALSE(requests[1].applyPalette);
	// The second answer's atlas layout took the first one's place.
	EXPECT_EQ(map.GetTileSets()[0].Data->TilesPerRow, 2);
	// The mark is cleared, so another call would not ask the loader a third time.
	EXPECT_FALSE(map.IsDiffuseDeferred());
}

TEST(TileMapLoaderTest, DeferredPicturesOfAnotherTileCountAreNotTaken)
{
	// The file changed between the two requests: its per-tile flags are sized for 10 tiles, the level's part for 40.
	std::int32_t answers = 0;
	TileMap map("castle", 0, true, [&answers](Haxel::IO::Stream*, Haxel::Containers::StringView, std::uint16_t, bool, const std::uint8_t*) {
		auto tileSet = std::make_unique<TileSet>();
		// The counter is raised after the comparison: the first request gets 40 tiles, any later
		// one 10.
		tileSet->TileCount = (answers++ == 0 ? 40 : 10);
		tileSet->TileFlags = std::make_unique<std::uint8_t[]>(std::size_t(tileSet->TileCount));
		tileSet->TilesPerRow = 5;
		return tileSet;
	}, palettes, shaders);
	map.SetDiffuseDeferred(true);
	Testing::LogCapture log;
	map.LoadDeferredDiffuse();
	EXPECT_EQ(answers, 2);
	// The first tile set has to stay. The part promises 40 tiles, and with the flags of the
	// second, an array of 10, a lookup for tile 10 or above would run past its end.
	const TileSet& kept = *map.GetTileSets()[0].Data;
	EXPECT_EQ(kept.TileCount, 40);
	EXPECT_EQ(kept.TilesPerRow, 5);
	EXPECT_EQ(map.GetTileSets()[0].Count, 40);
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load tileset \"castle\": It has 10 tiles now and had 40"));
	// Every tile of the part still has its flag byte.
	for (std::int32_t tile = 0; tile < kept.TileCount; tile++) {
		EXPECT_EQ(kept.TileFlags[std::size_t(tile)], 0) << tile;
	}
}

TEST(TileMapLoaderTest, ATileSetTheLoaderCannotGiveLeavesItsPartEmpty)
{
	// A tile count of 0 makes the loader answer each request with null.
	std::vector<Request> requests;
	Testing::LogCapture log;
	TileMap map("castle", 0, false, recordingLoader(requests, 0), palettes, shaders);
	map.AddTileSet("forest", 0, 1, nullptr);
	const std::uint8_t bytes[4] = {};
	Haxel::IO::MemoryStream stream(bytes, 4);
	map.AddTileSet(stream, "inside", 0, 1, nullptr);
	// The deferred load is tried as well: with no main tile set to complete, it has to report an
	// error and not touch the missing data.
	map.SetDiffuseDeferred(true);
	map.LoadDeferredDiffuse();

	// The parts stay in the list without data, so whoever goes through them has to check Data for
	// null first.
	for (const auto& part : map.GetTileSets()) {
		EXPECT_EQ(part.Data, nullptr);
	}
	// A missing main tile set is logged as an assertion, the missing extra ones as errors, and
	// each message names the tile set it is about.
	EXPECT_TRUE(log.contains(TraceLevel::Assert, "Failed to load main tileset \"castle\""));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load extra tileset \"forest\""));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load tileset \"inside\" of the level"));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load tileset \"castle\", the level has no tiles to draw"));
}
