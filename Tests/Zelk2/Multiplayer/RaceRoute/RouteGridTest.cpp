// The grids race route generation builds from a level's tile map and event map: sub-cell codes,
// stand positions, what the route events mark, springs settling onto the ground, flight reach, warp
// links and the search for a passable cell nearby. Levels are drawn as rows of text.

#include "../../LevelHandler/LevelTestSupport.h"

#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Multiplayer/RaceRoute/RouteGrid.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using LevelTesting::event;
using LevelTesting::Symbol;
using Zelk2::EventType;
using Zelk2::Multiplayer::RouteGrid;

namespace
{
	/**
		The tiles of the tile set "Route": 0 to 2 as in the level tests' fixture set (empty, solid, lower
		half, which the standard symbols use), then tiles of its own.
	*/
	namespace RouteTiles
	{
		inline constexpr std::uint16_t Solid = 1;
		/**
			In its top row of sub-cells: the first with 3 solid sample pixels (of 16, at pixel offsets 1, 3,
			5 and 7), the second with 4, the rest empty.
		*/
		inline constexpr std::uint16_t Samples = 3;
		/** Solid from column 20: a body fits only left of the tile's centre. */
		inline constexpr std::uint16_t RightWall = 4;
		inline constexpr std::uint16_t Count = 5;
	}

	std::string routeTileSetFile()
	{
		Fixtures::TileSetFile file;
		file.tileCount = RouteTiles::Count;
		file.tiles.assign(RouteTiles::Count, std::vector<std::uint8_t>(32 * 32, 5));
		file.masks = {
			Fixtures::tileMask([](int, int) { return false; }),
			Fixtures::tileMask([](int, int) { return true; }),
			Fixtures::tileMask([](int, int y) { return y >= 16; }),
			Fixtures::tileMask([](int x, int y) { return y == 1 && ((x >= 1 && x <= 5 && x % 2 == 1) || (x >= 9 && x <= 15 && x % 2 == 1)); }),
			Fixtures::tileMask([](int x, int) { return x >= 20; }),
		};
		const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
		std::copy(palette.begin(), palette.end(), file.palette.begin());
		return Fixtures::TileSetWriter::Write(file);
	}

	/** A solid tile the event `type` makes special (one-way, destructible). */
	Symbol solidWith(EventType type, std::initializer_list<std::uint8_t> params = {})
	{
		Symbol symbol = event(type, params);
		symbol.Tile = RouteTiles::Solid;
		return symbol;
	}

	/**
		Beside the standard symbols ('.', '#', '_'): 'o' one-way solid, 'T' a trigger tile, 's' the sampled
		tile, 'z' it one-way, 'r' a wall in the right part of its tile, 'j' a spring, 'b' a bridge of width 6, 'P' a moving platform, 'f' a flight
		pick-up, 'x' a cell that ends flight, 'w' warp origin 1, '1' and '2' targets of warps 1 and 2.
	*/
	std::map<char, Symbol> routeSymbols()
	{
		Symbol samples = LevelTesting::tile(RouteTiles::Samples);
		Symbol oneWaySamples = solidWith(EventType::OneWay);
		oneWaySamples.Tile = RouteTiles::Samples;
		return {
			{'r', LevelTesting::tile(RouteTiles::RightWall)},
			{'o', solidWith(EventType::OneWay)},
			{'T', solidWith(EventType::DestructibleByTrigger, {7})},
			{'s', samples},
			{'z', oneWaySamples},
			{'j', event(EventType::Spring)},
			{'b', event(EventType::Bridge, {6, 0})},
			{'P', event(EventType::MovingPlatform)},
			{'f', event(EventType::Airboard)},
			{'x', event(EventType::RemoveFlight)},
			{'w', event(EventType::WarpOrigin, {1})},
			{'1', event(EventType::WarpTarget, {1})},
			{'2', event(EventType::WarpTarget, {2})},
		};
	}

	class RouteGridTest : public LevelTesting::LoadedLevelTest
	{
	protected:
		RouteGridTest()
		{
			_content.folder().Write("Tilesets/Route.qzt", routeTileSetFile());
		}

		/** The level drawn by `rows`, loaded; `levelFlags` 1 lets the bottom row continue below the map. */
		Zelk2::LevelDescriptor& load(const std::vector<std::string>& rows, std::uint16_t levelFlags = 0)
		{
			Fixtures::LevelFile level = LevelTesting::textLevel(rows, routeSymbols());
			level.tileSetName = "Route";
			level.levelFlags = levelFlags;
			return loadLevel(level);
		}

		/** The grids of the level drawn by `rows`. */
		RouteGrid& build(const std::vector<std::string>& rows, std::uint16_t levelFlags = 0)
		{
			Zelk2::LevelDescriptor& level = load(rows, levelFlags);
			EXPECT_TRUE(_grid.Build(*level.TileMap, *level.EventMap, 1.0e6f));
			return _grid;
		}

		RouteGrid _grid;
	};

	/** The tile cells of `grid` whose byte in `cells` is set, as rows of '1' and '.'. */
	template<class Grid>
	std::vector<std::string> marked(const RouteGrid& grid, const Grid& cells)
	{
		std::vector<std::string> rows;
		for (std::int32_t y = 0; y < grid.h; y++) {
			std::string row;
			for (std::int32_t x = 0; x < grid.w; x++) {
				row += (cells[std::size_t(x + y * grid.w)] != 0 ? '1' : '.');
			}
			rows.push_back(row);
		}
		return rows;
	}

	TEST_F(RouteGridTest, ALevelWithoutTilesHasNoGrids)
	{
		Fixtures::LevelFile withoutLayer = LevelTesting::textLevel({});
		withoutLayer.layers.clear();
		Fixtures::LevelFile withoutRows = LevelTesting::textLevel({"....."});
		withoutRows.layers[0].height = 0;
		withoutRows.layers[0].cells.clear();
		withoutRows.events.clear();
		for (const Fixtures::LevelFile* level : {&withoutLayer, &withoutRows}) {
			Zelk2::LevelDescriptor& loaded = loadLevel(*level);
			Testing::LogCapture log;
			RouteGrid grid;
			EXPECT_FALSE(grid.Build(*loaded.TileMap, *loaded.EventMap, 0.0f));
			EXPECT_TRUE(log.records().empty());
			EXPECT_EQ(grid.w, 0);
			EXPECT_TRUE(grid.footY.empty());
			EXPECT_FALSE(grid.IsCellPassable(0, 0));
		}
	}

	TEST_F(RouteGridTest, SubCellsAreCodedFromTheTileMasksAndKinds)
	{
		const RouteGrid& grid = build({"#_oTsz."});
		struct Case
		{
			const char* name;
			std::int32_t x;
			std::uint32_t word;
		};
		const Case cases[] = {
			{"solid", 0, 0xFFFFFFFFu},
			{"lower half solid: its two lower rows", 1, 0xFFFF0000u},
			{"one-way solid", 2, 0xAAAAAAAAu},
			{"a trigger tile is one-way on its top row", 3, 0xAAu},
			// 3 blocked samples make a one-way sub-cell, 4 a solid one, which a one-way tile keeps one-way.
			{"sampled", 4, 0b1110u},
			{"sampled one-way", 5, 0b1010u},
			{"empty", 6, 0u},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			EXPECT_EQ(std::uint32_t(grid.subCells[std::size_t(c.x)]), c.word);
		}
	}

	TEST_F(RouteGridTest, SubCellsBeyondTheMapFollowItsEdges)
	{
		for (const bool closed : {true, false}) {
			SCOPED_TRACE(closed);
			// The bottom row has a gap: below it lies the floor, or the row continues.
			const RouteGrid& grid = build({"..", "#."}, closed ? 0 : 1);
			EXPECT_EQ(grid.bottomClosed, closed);
			EXPECT_TRUE(grid.SubCellBlocks(-1, 0));
			EXPECT_TRUE(grid.SubCellSupports(8, 0));
			EXPECT_EQ(grid.SubCellBlocks(6, 8), closed);
			EXPECT_EQ(grid.SubCellSupports(6, 8), closed);
			EXPECT_FALSE(grid.SubCellBlocks(0, -3));
			EXPECT_TRUE(grid.SubCellBlocks(0, 4));
		}
		// Without a clear bottom tile the space below counts as closed.
		EXPECT_TRUE(build({"..", "##"}, 1).bottomClosed);
	}

	TEST_F(RouteGridTest, ABodyStandsOnTheFirstSupportedPlaceOrFloatsInTheLowestFree)
	{
		// The bottom row continues below the map.
		const RouteGrid& grid = build({
			"...#..r",
			"._.#.T#",
			"#.##...",
		}, 1);
		struct Case
		{
			const char* name;
			std::int32_t x, y;
			std::int32_t footY;
			std::int32_t footDx;
			bool supported;
		};
		const Case cases[] = {
			{"on the floor", 0, 1, 64, 0, true},
			{"on a lower half tile", 1, 1, 48, 0, true},
			{"on a trigger tile", 5, 0, 32, 0, true},
			{"in the air", 0, 0, 40, 0, false},
			{"in a trigger tile, which never blocks", 5, 1, 72, 0, false},
			{"inside solid", 3, 0, -1, 0, false},
			{"over the open bottom", 4, 2, 104, 0, false},
			{"left of a wall inside the tile", 6, 0, 32, -8, true},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			const std::size_t index = std::size_t(c.x + c.y * grid.w);
			EXPECT_EQ(grid.footY[index], c.footY);
			EXPECT_EQ(grid.footDx[index], c.footDx);
			EXPECT_EQ(grid.supported[index] != 0, c.supported);
			EXPECT_EQ(grid.IsCellPassable(c.x, c.y), c.footY >= 0);
		}
		EXPECT_FALSE(grid.IsBodyBlocked(5 * 32 + 16, 1 * 32 + 24));
		EXPECT_TRUE(grid.IsBodyBlocked(3 * 32 + 16, 32));
		EXPECT_FALSE(grid.IsCellPassable(-1, 0));
		EXPECT_FALSE(grid.IsCellPassable(7, 0));
	}

	TEST_F(RouteGridTest, ABridgeIsGroundOverItsColumnsWhereTheyAreClear)
	{
		// Width 6 from column 3: columns 2 to 7, but not the solid one.
		const RouteGrid& grid = build({
			"..........",
			"...b.#....",
		});
		EXPECT_EQ(marked(grid, grid.surface), (std::vector<std::string>{"..........", "..111.11.."}));
		EXPECT_TRUE(grid.HasSupport(2, 0));
		EXPECT_FALSE(grid.HasSupport(1, 0));
	}

	TEST_F(RouteGridTest, AMovingPlatformWithoutARadiusMarksTheDiscOfOneTile)
	{
		const RouteGrid& grid = build({
			".....",
			".....",
			"..P#.",
			".....",
			".....",
		});
		const std::vector<std::string> expected = {".....", "..1..", ".11..", "..1..", "....."};
		EXPECT_EQ(marked(grid, grid.hang), expected);
		EXPECT_EQ(marked(grid, grid.surface), expected);
	}

	TEST_F(RouteGridTest, AFloatingSpringSettlesOnTheGroundRightBelowIt)
	{
		// The left spring floats one tile above the floor, the right one four.
		const RouteGrid& grid = build({
			"j.j",
			"...",
			"#..",
			"...",
			"...",
			"###",
		});
		EXPECT_EQ(marked(grid, grid.springs), (std::vector<std::string>{"..1", "1..", "...", "...", "...", "..."}));
		EXPECT_EQ(grid.springStrength[3], 10);
		EXPECT_EQ(grid.springStrength[0], 0);
		EXPECT_EQ(grid.springStrength[2], 10);
		// A spring carries whoever is at it or just above it.
		EXPECT_TRUE(grid.HasSupport(2, 0));
		EXPECT_TRUE(grid.HasSupport(0, 0));
		EXPECT_FALSE(grid.HasSupport(1, 0));
	}

	TEST_F(RouteGridTest, FlightReachStopsAtCellsThatEndFlight)
	{
		const RouteGrid& grid = build({
			"......",
			".xxx..",
			".xfx..",
			".xxx..",
			"......",
		});
		EXPECT_EQ(marked(grid, grid.flightReach), (std::vector<std::string>{"......", ".111..", ".111..", ".111..", "......"}));
	}

	TEST_F(RouteGridTest, AWarpLeadsToAPassableTileAtItsTarget)
	{
		Zelk2::LevelDescriptor& level = load({
			"w...##",
			"....#1",
			"..2...",
		});
		RouteGrid grid;
		ASSERT_TRUE(grid.Build(*level.TileMap, *level.EventMap, 1.0e6f));
		ASSERT_EQ(grid.warpLinks.size(), 1u);
		EXPECT_EQ(grid.warpLinks[Vorn::Vector2i(0, 0)], Vorn::Vector2i(5, 1));

		// A second warp of the same tile replaces the link; a warp without a target links nothing.
		grid.warps.push_back({0, 0, 2});
		grid.warps.push_back({1, 0, 9});
		grid.LinkWarps(*level.EventMap);
		ASSERT_EQ(grid.warpLinks.size(), 1u);
		EXPECT_EQ(grid.warpLinks[Vorn::Vector2i(0, 0)], Vorn::Vector2i(2, 2));
	}

	TEST_F(RouteGridTest, APassableCellIsSoughtSixTilesAround)
	{
		const RouteGrid& grid = build({
			"########",
			"########",
			"########",
			"########",
			"########",
			"########",
			"########",
			"#.#####.",
		});
		struct Case
		{
			std::int32_t x, y;
			Vorn::Vector2i found;
		};
		const Case cases[] = {
			{7, 7, {7, 7}},
			// Both open cells lie six tiles away: the left one comes first in its row.
			{4, 1, {1, 7}},
			{7, 4, {7, 7}},
			// A tie goes to the upper row, then to the left.
			{7, 1, {1, 7}},
			{0, 0, {-1, -1}},
			{-20, 0, {-1, -1}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
			EXPECT_EQ(grid.FindPassableCellNear(c.x, c.y), c.found);
		}
	}

	/** What cell (1, 1) of `grid` and its lists hold, as text. */
	std::string describe(const RouteGrid& grid)
	{
		const std::size_t i = std::size_t(1 + grid.w);
		std::string text;
		auto add = [&text](const std::string& part) {
			text += (text.empty() ? "" : " ") + part;
		};
		if (grid.hang[i] != 0) {
			add("hang " + std::to_string(grid.hang[i]));
		}
		if (grid.hPoles[i] != 0) {
			add("horizontal pole");
		}
		if (grid.tubeDir[i] != 0) {
			add("tube " + std::to_string(grid.tubeDir[i]) + " " + std::to_string(grid.tubeSpeedX[i]) + " " + std::to_string(grid.tubeSpeedY[i]));
		}
		if (grid.springs[i] != 0) {
			add("spring " + std::to_string(grid.springs[i]) + " " + std::to_string(grid.springStrength[i]));
		}
		if (grid.flight[i] != 0) {
			add("flight " + std::to_string(grid.flight[i]));
		}
		for (const auto& warp : grid.warps) {
			add("warp " + std::to_string(warp.X) + "," + std::to_string(warp.Y) + " " + std::to_string(warp.Id));
		}
		for (const auto& exit : grid.exits) {
			add("exit " + std::to_string(exit.X) + "," + std::to_string(exit.Y));
		}
		for (const auto& boss : grid.bosses) {
			add("boss " + std::to_string(boss.X) + "," + std::to_string(boss.Y));
		}
		if (grid.waterLevel != 1000.0f) {
			add("water " + std::to_string(std::int32_t(grid.waterLevel)));
		}
		return text;
	}

	TEST_F(RouteGridTest, EachRouteEventMarksItsCell)
	{
		Zelk2::LevelDescriptor& level = load({"....", "....", "####"});
		struct Case
		{
			std::uint16_t type;
			std::vector<std::uint8_t> params;
			const char* effect;
		};
		const Case cases[] = {
			{7, {}, ""},
			{8, {}, "hang 1"},
			{10, {}, "hang 1"},
			{22, {}, "hang 1"},
			{67, {}, "hang 1"},
			{12, {}, "hang 2"},
			{52, {}, "hang 2"},
			{11, {}, "horizontal pole"},
			{14, {0xFE, 3}, "tube 7 -2 3"},
			{14, {0, 0xFF}, "tube 2 0 -1"},
			{18, {0x40, 0x01}, "water 320"},
			{18, {0xE8, 0x07}, ""},
			{25, {}, "exit 1,1"},
			{25, {4}, ""},
			{53, {1}, "exit 1,1"},
			{53, {4}, ""},
			{28, {}, "flight 2"},
			{40, {3, 0, 0}, "warp 1,1 3"},
			{40, {3, 0, 1}, ""},
			{47, {0, 0}, "spring 1 10"},
			{47, {1, 0}, "spring 1 16"},
			{47, {2, 0}, "spring 1 20"},
			{47, {3, 0}, "spring 1 16"},
			{47, {0, 4}, "spring 2 0"},
			{47, {0, 5}, "spring 2 0"},
			{47, {0, 1}, ""},
			{57, {}, "spring 1 12"},
			{58, {}, "spring 1 12"},
			{63, {}, "flight 1"},
			{64, {}, "flight 1"},
			{113, {}, "flight 1"},
			{95, {}, ""},
			{96, {}, "boss 1,1"},
			{105, {}, "boss 1,1"},
			{106, {}, ""},
			{120, {47, 0, 0, 2, 0}, "spring 1 20"},
			{120, {47, 0, 0, 0, 5}, "spring 2 0"},
			{121, {47, 0, 0, 0, 0}, "spring 1 10"},
			{121, {52, 0}, ""},
			{126, {2}, "flight 1"},
			{126, {1}, ""},
			{127, {}, ""},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(testing::Message() << c.type << " " << c.effect);
			RouteGrid grid;
			ASSERT_TRUE(grid.Build(*level.TileMap, *level.EventMap, 1000.0f));
			Zelk2::Events::EventMap::EventTile tile;
			tile.Type = EventType(c.type);
			std::copy(c.params.begin(), c.params.end(), tile.Params);
			EXPECT_TRUE(grid.CollectEvent(tile, 1, 1));
			EXPECT_EQ(describe(grid), c.effect);
		}
	}

	TEST_F(RouteGridTest, TheWaterRowFollowsTheLowestWaterLine)
	{
		Zelk2::LevelDescriptor& level = load({"....", "....", "####"});
		struct Case
		{
			float waterLevel;
			std::int32_t row;
		};
		const Case cases[] = {{70.0f, 2}, {-40.0f, 0}, {95.9f, 2}, {96.0f, RouteGrid::NoWaterRow}};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.waterLevel);
			RouteGrid grid;
			ASSERT_TRUE(grid.Build(*level.TileMap, *level.EventMap, c.waterLevel));
			EXPECT_EQ(grid.waterRow, c.row);
		}
	}

	TEST(RouteGridBitTest, ABitIsReadInsideItsGridOnly)
	{
		const std::uint8_t grid[] = {0, 1, 1, 0, 0, 1};
		EXPECT_TRUE(RouteGrid::TestBit(grid, 3, 2, 1, 0));
		EXPECT_FALSE(RouteGrid::TestBit(grid, 3, 2, 0, 1));
		EXPECT_TRUE(RouteGrid::TestBit(grid, 3, 2, 2, 1));
		EXPECT_FALSE(RouteGrid::TestBit(grid, 3, 2, 3, 0));
		EXPECT_FALSE(RouteGrid::TestBit(grid, 3, 2, 0, 2));
	}
}
