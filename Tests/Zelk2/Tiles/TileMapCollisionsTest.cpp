// The tile map's answers to actors: the box test against the sprite layer with the destruction it
// does on the way, the pixel, one-way and hang queries, the marks events put on tiles, triggers,
// checkpoints and the tile map's part of a saved state.

#include "TileMapTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
	using TileMapCollisionsTest = LevelTesting::OwnedTileMapTest;

	/** A box test request of a shot of `weapon` with `strength`. */
	TileCollisionParams shot(Zelk2::Actors::WeaponType weapon, std::int32_t strength)
	{
		TileCollisionParams params;
		params.DestructType = TileDestructType::Weapon;
		params.UsedWeaponType = weapon;
		params.WeaponStrength = strength;
		return params;
	}

	/** The box of tile (tx, ty) shrunk by one pixel on every side. */
	Vorn::AABBf insideTile(std::int32_t tx, std::int32_t ty)
	{
		return Vorn::AABBf(float(tx * 32 + 1), float(ty * 32 + 1), float(tx * 32 + 30), float(ty * 32 + 30));
	}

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

	TEST_F(TileMapCollisionsTest, AShotDestroysATileItsWeaponIsListedForAndSpendsItsStrength)
	{
		// Blaster (bit 0) destroys 'w'; the freezer (bit 2) only 'f'.
		Fixtures::LevelFile level = LevelTesting::textLevel({"w.w.f.w."}, {{'w', event(EventType::DestructibleByWeapon, {0x01, 0x00})},
																			{'f', event(EventType::DestructibleByWeapon, {0x04, 0x00})}});
		for (std::size_t i : {0u, 2u, 4u, 6u}) {
			level.layers[0].cells[i].tile = LevelTesting::Tiles::Solid;
		}
		TileMap& map = load(level);

		// Strength 1: the tile is destroyed, yet the test is blocked.
		TileCollisionParams one = shot(Zelk2::Actors::WeaponType::Blaster, 1);
		EXPECT_FALSE(map.IsBoxFree(insideTile(0, 0), one));
		EXPECT_EQ(map.GetTile(0, 0)->TileId, 0);
		EXPECT_EQ(map.GetTile(0, 0)->DestructFrameIndex, 1);
		EXPECT_EQ(one.WeaponStrength, 0);
		EXPECT_EQ(one.TilesDestroyed, 1);
		ASSERT_EQ(_owner.sounds.size(), 1u);
		EXPECT_EQ(_owner.sounds[0].name, "SceneryDestruct");
		EXPECT_EQ(_owner.sounds[0].pos, Vorn::Vector3f(16.0f, 16.0f, 0.0f));
		EXPECT_GE(_owner.sounds[0].pitch, 0.9f);
		EXPECT_LT(_owner.sounds[0].pitch, 1.1f);
		EXPECT_EQ(_owner.destructed, (std::vector<std::array<std::int32_t, 3>>{{0, 0, 1}}));
		EXPECT_EQ(map.GetDebrisList().size(), 4u) << "four quarters fly";

		// Strength 2: destroyed and free, one left.
		TileCollisionParams two = shot(Zelk2::Actors::WeaponType::Blaster, 2);
		EXPECT_TRUE(map.IsBoxFree(insideTile(2, 0), two));
		EXPECT_EQ(two.WeaponStrength, 1);
		EXPECT_EQ(two.TilesDestroyed, 1);

		// A destroyed tile is empty to everything.
		TileCollisionParams plain;
		EXPECT_TRUE(map.IsBoxFree(insideTile(0, 0), plain));

		// A weapon not listed is blocked; the freezer reports the tile's centre and is blocked.
		TileCollisionParams seeker = shot(Zelk2::Actors::WeaponType::Seeker, 3);
		EXPECT_FALSE(map.IsBoxFree(insideTile(6, 0), seeker));
		EXPECT_TRUE(_owner.frozen.empty());
		TileCollisionParams freezer = shot(Zelk2::Actors::WeaponType::Freezer, 3);
		EXPECT_FALSE(map.IsBoxFree(insideTile(6, 0), freezer));
		EXPECT_EQ(_owner.frozen, (std::vector<std::array<std::int32_t, 2>>{{6 * 32 + 16, 16}}));
		EXPECT_EQ(map.GetTile(0, 6)->TileId, LevelTesting::Tiles::Solid);
		// A tile that lists the freezer is destroyed by it, not frozen.
		EXPECT_TRUE(map.IsBoxFree(insideTile(4, 0), freezer));
		EXPECT_EQ(_owner.frozen.size(), 1u);
	}

	TEST_F(TileMapCollisionsTest, AnAnimatedDestructibleTileStepsThroughItsDamageFrames)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"a.a."}, {{'a', event(EventType::DestructibleByWeapon, {0x01, 0x00})}});
		level.layers[0].cells[0].tile = 1024;
		level.layers[0].cells[2].tile = 1024;
		// Five frames: intact, two damage stages, the last stage (empty), the debris.
		Fixtures::LevelFileAnimatedTile animated;
		animated.frames = {{0, 1}, {0, 4}, {0, 3}, {0, 0}, {0, 2}};
		level.animatedTiles = {animated};
		TileMap& map = load(level);
		ASSERT_EQ(map.GetTile(0, 0)->TileId, 1);

		const std::uint16_t shown[] = {4, 3, 0};
		for (std::int32_t hit = 0; hit < 3; hit++) {
			TileCollisionParams params = shot(Zelk2::Actors::WeaponType::Blaster, 1);
			EXPECT_FALSE(map.IsBoxFree(insideTile(0, 0), params)) << hit;
			EXPECT_EQ(map.GetTile(0, 0)->DestructFrameIndex, hit + 1);
			EXPECT_EQ(map.GetTile(0, 0)->TileId, shown[hit]);
			EXPECT_EQ(_owner.sounds.size(), hit == 2 ? 1u : 0u) << "the sound comes with the last stage";
		}
		EXPECT_EQ(map.GetDebrisList().size(), 4u) << "the debris of frame 4";
		TileCollisionParams more = shot(Zelk2::Actors::WeaponType::Blaster, 1);
		EXPECT_TRUE(map.IsBoxFree(insideTile(0, 0), more));
		EXPECT_EQ(more.WeaponStrength, 1) << "nothing left to destroy";

		// A strong shot takes every stage at once and goes on.
		TileCollisionParams strong = shot(Zelk2::Actors::WeaponType::Blaster, 5);
		EXPECT_TRUE(map.IsBoxFree(insideTile(2, 0), strong));
		EXPECT_EQ(strong.WeaponStrength, 2);
		EXPECT_EQ(map.GetTile(0, 2)->DestructFrameIndex, 3);
		EXPECT_EQ(_owner.destructed.back(), (std::array<std::int32_t, 3>{2, 0, 3}));
	}

	TEST_F(TileMapCollisionsTest, TheServersReportAdvancesADestructibleTileNoFurtherThanItsLastStage)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"a.w..."}, {{'a', event(EventType::DestructibleByWeapon, {0x01, 0x00})},
																		  {'w', event(EventType::DestructibleByWeapon, {0x01, 0x00})}});
		level.layers[0].cells[0].tile = 1024;
		level.layers[0].cells[2].tile = LevelTesting::Tiles::Solid;
		level.layers[0].cells[4].tile = LevelTesting::Tiles::Solid;
		Fixtures::LevelFileAnimatedTile animated;
		animated.frames = {{0, 1}, {0, 4}, {0, 3}, {0, 0}, {0, 2}};
		level.animatedTiles = {animated};
		TileMap& map = load(level);

		// Ten steps where three are left: the tile stops at its last stage and throws its debris once.
		map.AdvanceTileAnimation(0, 0, 10);
		EXPECT_EQ(map.GetTile(0, 0)->DestructFrameIndex, 3);
		EXPECT_EQ(map.GetTile(0, 0)->TileId, 0);
		EXPECT_EQ(_owner.destructed, (std::vector<std::array<std::int32_t, 3>>{{0, 0, 3}}));
		EXPECT_EQ(map.GetDebrisList().size(), 4u);
		map.AdvanceTileAnimation(0, 0, 1);
		EXPECT_EQ(_owner.destructed.size(), 1u);
		EXPECT_EQ(map.GetDebrisList().size(), 4u);

		// A static destructible tile is destroyed once; no amount, a tile that is not destructible or
		// one outside the layer is left alone.
		map.AdvanceTileAnimation(2, 0, 0);
		EXPECT_EQ(map.GetTile(0, 2)->TileId, LevelTesting::Tiles::Solid);
		map.AdvanceTileAnimation(2, 0, 5);
		EXPECT_EQ(map.GetTile(0, 2)->TileId, 0);
		EXPECT_EQ(_owner.destructed.back(), (std::array<std::int32_t, 3>{2, 0, 1}));
		map.AdvanceTileAnimation(2, 0, 5);
		map.AdvanceTileAnimation(4, 0, 5);
		map.AdvanceTileAnimation(-1, 0, 5);
		map.AdvanceTileAnimation(0, 7, 5);
		EXPECT_EQ(_owner.destructed.size(), 2u);
		EXPECT_EQ(map.GetTile(0, 4)->TileId, LevelTesting::Tiles::Solid);
	}

	TEST_F(TileMapCollisionsTest, SpeedSpecialAndCollapsingTilesAnswerTheirOwnRequests)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"s.p.p.c."}, {{'s', event(EventType::DestructibleBySpeed, {4})},
																			{'p', event(EventType::DestructibleByStomp, {1})},
																			{'c', event(EventType::CollapsingTile, {2, 0})}});
		for (std::size_t i : {0u, 2u, 4u, 6u}) {
			level.layers[0].cells[i].tile = LevelTesting::Tiles::Solid;
		}
		TileMap& map = load(level);

		TileCollisionParams slow;
		slow.DestructType = TileDestructType::Speed;
		slow.Speed = 3.9f;
		EXPECT_FALSE(map.IsBoxFree(insideTile(0, 0), slow));
		TileCollisionParams fast = slow;
		fast.Speed = 4.0f;
		EXPECT_TRUE(map.IsBoxFree(insideTile(0, 0), fast));
		EXPECT_EQ(fast.TilesDestroyed, 1);

		// A stomp that asks for the edges only breaks a tile it reaches at most 8 pixels into.
		TileCollisionParams stomp;
		stomp.DestructType = TileDestructType::Special | TileDestructType::VerticalOnly;
		EXPECT_FALSE(map.IsBoxFree(Vorn::AABBf(66.0f, 2.0f, 90.0f, 20.0f), stomp)) << "from the side";
		EXPECT_TRUE(map.IsBoxFree(Vorn::AABBf(66.0f, -10.0f, 90.0f, 8.0f), stomp)) << "from above";
		stomp.DestructType = TileDestructType::Special;
		EXPECT_TRUE(map.IsBoxFree(Vorn::AABBf(130.0f, 2.0f, 150.0f, 20.0f), stomp));

		// A collapsing tile is marked once and stays solid until its collapse has run.
		TileCollisionParams touch;
		touch.DestructType = TileDestructType::Collapse;
		EXPECT_FALSE(map.IsBoxFree(insideTile(6, 0), touch));
		EXPECT_EQ(touch.TilesDestroyed, 1);
		TileCollisionParams again;
		again.DestructType = TileDestructType::Collapse;
		EXPECT_FALSE(map.IsBoxFree(insideTile(6, 0), again));
		EXPECT_EQ(again.TilesDestroyed, 0);
		EXPECT_EQ(map.GetCollapsingTiles().size(), 1u);
		EXPECT_EQ(map.GetTile(0, 6)->Flags & 0x80, 0x80);

		// Its countdown of 2 runs out, then it breaks with its own sound; five steps later it is done.
		_owner.sounds.clear();
		map.OnUpdate(1.0f);
		map.OnUpdate(1.0f);
		TileCollisionParams plain;
		EXPECT_FALSE(map.IsBoxFree(insideTile(6, 0), plain));
		map.OnUpdate(1.0f);
		EXPECT_TRUE(map.IsBoxFree(insideTile(6, 0), plain));
		ASSERT_EQ(_owner.sounds.size(), 1u);
		EXPECT_EQ(_owner.sounds[0].name, "SceneryCollapse");
		for (int i = 0; i < 6; i++) {
			map.OnUpdate(1.0f);
		}
		EXPECT_TRUE(map.GetCollapsingTiles().empty());
		EXPECT_EQ(map.GetTile(0, 6)->DestructType, TileDestructType::None);
	}

	TEST_F(TileMapCollisionsTest, PixelOneWayAndHangQueriesReadTheSpriteLayer)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"#_o", "vV."}, {{'o', event(EventType::OneWay)},
																			  {'v', event(EventType::Vine)},
																			  {'V', event(EventType::Hook)}});
		level.layers[0].cells[2].tile = LevelTesting::Tiles::Solid;
		level.layers[0].cells[3].tile = LevelTesting::Tiles::ThinPost;
		level.layers[0].cells[4].tile = LevelTesting::Tiles::Empty;
		level.levelFlags = 0x01;
		TileMap& map = load(level);
		ASSERT_EQ(map.GetPitType(), 0);

		struct PixelCase
		{
			std::int32_t x, y;
			bool clear;
		};
		for (const PixelCase& c : {PixelCase{5, 5, false}, PixelCase{40, 10, true}, PixelCase{40, 20, false}, PixelCase{-1, 5, false},
				 PixelCase{96, 5, false}, PixelCase{40, -50, true}, PixelCase{8, 1000, true}, PixelCase{47, 40, true}}) {
			EXPECT_EQ(map.IsTileClearAtPixel(c.x, c.y), c.clear) << c.x << ", " << c.y;
		}

		EXPECT_TRUE(map.IsTileOneWay(2, 0));
		EXPECT_FALSE(map.IsTileOneWay(1, 0));
		EXPECT_FALSE(map.IsTileOneWay(-1, 0));
		EXPECT_FALSE(map.IsTileOneWay(2, 2));

		// A vine on the thin post hangs where the post is; the hook on an empty tile hangs nowhere.
		EXPECT_EQ(map.GetTileHangType(15.0f, 40.0f), 1);
		EXPECT_EQ(map.GetTileHangType(20.0f, 40.0f), 0);
		EXPECT_EQ(map.GetTileHangType(40.0f, 40.0f), 0);
		EXPECT_EQ(map.GetTileHangType(5.0f, 5.0f), 0) << "no hang type";
		EXPECT_EQ(map.GetTileHangType(-40.0f, 40.0f), 0);
		EXPECT_EQ(map.GetTileHangType(std::nanf(""), 40.0f), 0);
		EXPECT_EQ(map.GetTileHangType(1.0e30f, 40.0f), 0);
	}

	TEST_F(TileMapCollisionsTest, FarOffAndNotANumberBoxesGetTheAnswersOfTheMapsEdges)
	{
		TileMap& map = load(LevelTesting::textLevel({"....", "..#.", "...."}));
		ASSERT_EQ(map.GetPitType(), TileMap::PitTypeFloor);
		constexpr float huge = 1.0e30f;
		constexpr float infinity = std::numeric_limits<float>::infinity();
		const float nan = std::nanf("");
		struct Case
		{
			const char* name;
			Vorn::AABBf box;
			bool free;
		};
		const Case cases[] = {
			{"left beyond any integer", {-huge, 5.0f, 10.0f, 10.0f}, false},
			{"right beyond any integer", {5.0f, 5.0f, huge, 10.0f}, false},
			{"top far above", {5.0f, -huge, 10.0f, 10.0f}, true},
			{"bottom far below a floor", {5.0f, 5.0f, 10.0f, huge}, false},
			{"bottom far above the map", {5.0f, -huge, 10.0f, -huge * 0.5f}, true},
			{"left edge far right of the right edge", {huge, 5.0f, 100.0f, 10.0f}, true},
			{"a top far below the map", {5.0f, huge, 10.0f, 90.0f}, true},
			{"infinite", {-infinity, -infinity, infinity, infinity}, false},
			{"not a number: left", {nan, 5.0f, 10.0f, 10.0f}, false},
			{"not a number: bottom", {5.0f, 5.0f, 10.0f, nan}, false},
		};
		for (const Case& c : cases) {
			TileCollisionParams params;
			EXPECT_EQ(map.IsBoxFree(c.box, params), c.free) << c.name;
		}
	}
}
