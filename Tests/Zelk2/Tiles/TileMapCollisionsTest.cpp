// The tile map's answers to actors: the box test against the sprite layer, the marks events put on
// tiles, triggers, checkpoints and the tile map's part of a saved state.

#include "../LevelHandler/LevelTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <string>

using LevelTesting::LevelContent;
using LevelTesting::event;
using Zelk2::EventType;
using Zelk2::Tiles::LayerTile;
using Zelk2::Tiles::TileCollisionParams;
using Zelk2::Tiles::TileDestructType;
using Zelk2::Tiles::TileMap;

namespace
{
	class TileMapCollisionsTest : public LevelTesting::LoadedLevelTest
	{
	protected:
		TileMap& load(const Fixtures::LevelFile& level)
		{
			return *loadLevel(level).TileMap;
		}
	};

	TEST_F(TileMapCollisionsTest, ABoxIsFreeWhereNoSolidPixelOfTheSpriteLayerLies)
	{
		// Columns 0-5; a solid block, one-way, vine and hook tiles, posts and a flipped half tile.
		Fixtures::LevelFile level = LevelTesting::textLevel(
			{
				"......",
				".#o...",
				".v|h..",
				".f....",
				"##..##",
			},
			{{'o', LevelTesting::tile(LevelTesting::Tiles::Solid)}, {'v', LevelTesting::tile(LevelTesting::Tiles::Solid)},
				{'h', LevelTesting::tile(LevelTesting::Tiles::Solid)}, {'f', LevelTesting::tile(LevelTesting::Tiles::LowerHalf)}});
		level.events[1 * 6 + 2] = {std::uint16_t(EventType::OneWay), 0x01};
		level.events[2 * 6 + 1] = {std::uint16_t(EventType::Vine), 0x01};
		level.events[2 * 6 + 3] = {std::uint16_t(EventType::Hook), 0x01};
		// The half tile flipped upside down: solid in its upper half.
		level.layers[0].cells[3 * 6 + 1].flags = 0x02;
		level.levelFlags = 0x01;
		TileMap& map = load(level);
		ASSERT_EQ(map.GetPitType(), 0);

		struct Case
		{
			const char* name;
			Vorn::AABBf box;
			bool downwards;
			bool free;
		};
		const Case cases[] = {
			{"open air", {2.0f, 2.0f, 30.0f, 30.0f}, false, true},
			{"left edge past the map", {-0.5f, 2.0f, 10.0f, 10.0f}, false, false},
			{"right edge past the map", {180.0f, 2.0f, 192.0f, 10.0f}, false, false},
			{"touching the solid block", {20.0f, 40.0f, 32.0f, 50.0f}, false, false},
			{"just left of the solid block", {20.0f, 40.0f, 31.0f, 50.0f}, false, true},
			{"one-way moving up", {70.0f, 40.0f, 90.0f, 50.0f}, false, true},
			{"one-way moving down", {70.0f, 40.0f, 90.0f, 50.0f}, true, false},
			{"vine", {40.0f, 70.0f, 60.0f, 90.0f}, true, true},
			{"hook", {100.0f, 70.0f, 120.0f, 90.0f}, true, true},
			{"left of the thin post", {64.0f, 70.0f, 78.0f, 90.0f}, false, true},
			{"into the thin post", {64.0f, 70.0f, 79.0f, 90.0f}, false, false},
			{"lower half of the flipped tile", {34.0f, 113.0f, 60.0f, 127.0f}, false, true},
			{"upper half of the flipped tile", {34.0f, 100.0f, 60.0f, 110.0f}, false, false},
			// Below the map the bottom row continues: over its gap it is free, under the floor not.
			{"below the gap", {70.0f, 150.0f, 120.0f, 170.0f}, false, true},
			{"below the floor", {10.0f, 150.0f, 20.0f, 170.0f}, false, false},
			{"a box that is no number", {std::nanf(""), 2.0f, 10.0f, 10.0f}, false, false},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			TileCollisionParams params;
			params.Downwards = c.downwards;
			EXPECT_EQ(map.IsBoxFree(c.box, params), c.free);
		}

		// Requests that only destroy find nothing solid.
		TileCollisionParams ignoring;
		ignoring.DestructType = TileDestructType::IgnoreSolidTiles;
		EXPECT_TRUE(map.IsBoxFree(Vorn::AABBf(20.0f, 40.0f, 60.0f, 50.0f), ignoring));
	}

	TEST_F(TileMapCollisionsTest, BelowAMapWithAFloorNothingIsFree)
	{
		TileMap& map = load(LevelTesting::textLevel({"....", "...."}));
		ASSERT_EQ(map.GetPitType(), TileMap::PitTypeFloor);
		TileCollisionParams params;
		EXPECT_TRUE(map.IsBoxFree(Vorn::AABBf(10.0f, 40.0f, 20.0f, 63.0f), params));
		EXPECT_FALSE(map.IsBoxFree(Vorn::AABBf(10.0f, 40.0f, 20.0f, 64.0f), params));
		EXPECT_FALSE(map.IsTileClear(0, 2));
		EXPECT_TRUE(map.IsTileClear(0, -5));
		EXPECT_FALSE(map.IsTileClear(-1, 0));
	}

	TEST_F(TileMapCollisionsTest, EventsMarkTheirTiles)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"vhowpsct."},
			{{'v', event(EventType::Vine)}, {'h', event(EventType::Hook)}, {'o', event(EventType::OneWay)},
				{'w', event(EventType::DestructibleByWeapon, {0x34, 0x12})}, {'p', event(EventType::DestructibleByStomp, {3})},
				{'s', event(EventType::DestructibleBySpeed, {12})}, {'c', event(EventType::CollapsingTile, {0x10, 0x01})},
				{'t', event(EventType::DestructibleByTrigger, {7})}});
		for (std::size_t i = 0; i < 8; i++) {
			level.layers[0].cells[i].tile = std::uint16_t(i == 7 ? 1024 : 1);
		}
		Fixtures::LevelFileAnimatedTile animated;
		animated.frames = {{0, 3}, {0, 4}};
		level.animatedTiles = {animated};
		TileMap& map = load(level);

		EXPECT_EQ(map.GetTile(0, 0)->HangType, 1);
		EXPECT_EQ(map.GetTile(0, 1)->HangType, 2);
		EXPECT_EQ(map.GetTile(0, 2)->Flags, 0x10);
		struct Case
		{
			std::size_t index;
			TileDestructType type;
			std::uint16_t params;
		};
		for (const Case& c : {Case{3, TileDestructType::Weapon, 0x1234}, Case{4, TileDestructType::Special, 3}, Case{5, TileDestructType::Speed, 12},
				 Case{6, TileDestructType::Collapse, 0x0110}, Case{7, TileDestructType::Trigger, 7}}) {
			SCOPED_TRACE(c.index);
			const LayerTile& tile = *map.GetTile(0, c.index);
			EXPECT_EQ(tile.DestructType, c.type);
			EXPECT_EQ(tile.TileParams, c.params);
			EXPECT_EQ(tile.DestructFrameIndex, 0);
		}
		EXPECT_EQ(map.GetTile(0, 3)->DestructAnimation, 1);
		// A destructible animated tile stops animating on its first frame.
		EXPECT_EQ(map.GetTile(0, 7)->DestructAnimation, 1024);
		EXPECT_EQ(map.GetTile(0, 7)->TileId, 3);
		EXPECT_EQ(map.GetTile(0, 8)->DestructType, TileDestructType::None);
	}

	TEST_F(TileMapCollisionsTest, ATriggerSwitchesTheTilesItDestroys)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel(
			{"abcd"}, {{'a', event(EventType::DestructibleByTrigger, {5})}, {'b', event(EventType::DestructibleByTrigger, {5})},
						  {'c', event(EventType::DestructibleByTrigger, {40})}, {'d', event(EventType::DestructibleByTrigger, {6})}});
		level.layers[0].cells = {{0, 1}, {0, 1024}, {0, 2}, {0, 1}};
		Fixtures::LevelFileAnimatedTile animated;
		animated.frames = {{0, 3}, {0, 4}, {0, 5}};
		level.animatedTiles = {animated};
		TileMap& map = load(level);

		map.SetTrigger(5, true);
		EXPECT_TRUE(map.GetTrigger(5));
		EXPECT_EQ(map.GetTile(0, 0)->TileId, 0);
		EXPECT_EQ(map.GetTile(0, 0)->DestructFrameIndex, 1);
		EXPECT_EQ(map.GetTile(0, 1)->TileId, 4);
		EXPECT_EQ(map.GetTile(0, 1)->DestructFrameIndex, 1);
		EXPECT_EQ(map.GetTile(0, 3)->TileId, 1);
		map.SetTrigger(5, false);
		EXPECT_EQ(map.GetTile(0, 0)->TileId, 1);
		EXPECT_EQ(map.GetTile(0, 1)->TileId, 3);

		// A trigger past the 32 stored switches its tiles on but is not stored, and switching it off does nothing.
		map.SetTrigger(40, true);
		EXPECT_FALSE(map.GetTrigger(40));
		EXPECT_EQ(map.GetTile(0, 2)->TileId, 0);
		map.SetTrigger(40, false);
		EXPECT_EQ(map.GetTile(0, 2)->TileId, 0);
	}

	TEST_F(TileMapCollisionsTest, ACheckpointKeepsDestructibleTilesAndTriggers)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"a."}, {{'a', event(EventType::DestructibleByTrigger, {2})}});
		level.layers[0].cells = {{0, 1}, {0, 1}};
		TileMap& map = load(level);
		map.SetTrigger(9, true);
		// Returning before any checkpoint restores no tile and clears the triggers.
		map.RestoreCheckpoint();
		EXPECT_FALSE(map.GetTrigger(9));

		map.SaveCheckpoint();
		map.SetTrigger(2, true);
		EXPECT_EQ(map.GetTile(0, 0)->TileId, 0);
		map.RestoreCheckpoint();
		EXPECT_EQ(map.GetTile(0, 0)->TileId, 1);
		EXPECT_FALSE(map.GetTrigger(2));

		// The saved state can be written from the checkpoint instead of from now.
		map.SetTrigger(2, true);
		Haxel::IO::MemoryStream now(64), atCheckpoint(64);
		map.SerializeResumableToStream(now, false);
		map.SerializeResumableToStream(atCheckpoint, true);
		// Zig-zag: frame 1 is written 2.
		EXPECT_EQ(now.GetBuffer()[1], 2);
		EXPECT_EQ(now.GetBuffer()[3], 0x04);
		EXPECT_EQ(atCheckpoint.GetBuffer()[1], 0);
		EXPECT_EQ(atCheckpoint.GetBuffer()[3], 0x00);
	}

	TEST_F(TileMapCollisionsTest, TheSavedStateOfAnIntactMapIsItsSizeZerosAndTriggerBytes)
	{
		TileMap& map = load(LevelTesting::textLevel({"...", "..."}));
		Haxel::IO::MemoryStream stream(64);
		map.SerializeResumableToStream(stream, false);
		const std::string bytes(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
		EXPECT_EQ(bytes, std::string("\x0C", 1) + std::string(6, '\0') + std::string(4, '\0'));
		Testing::KeepFuzzSeed("TileMapStateFuzzer", bytes);

		Zelk2::LevelDescriptor withoutSprite;
		Fixtures::LevelFile level = LevelTesting::textLevel({});
		level.layers.clear();
		ASSERT_TRUE(LevelContent::load(level, withoutSprite));
		Haxel::IO::MemoryStream none(8);
		withoutSprite.TileMap->SerializeResumableToStream(none, false);
		ASSERT_EQ(none.GetSize(), 1);
		EXPECT_EQ(none.GetBuffer()[0], 0x01);
	}
}
