// Debris: which particles the tile map admits (not those starting inside opaque scenery, also
// behind it, with every look at a smaller layer or a tile set kept inside what exists), the four
// quarters of a destroyed tile, and the particles' flight, bounce, fade and end.

#include "TileMapTestSupport.h"

#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <gtest/gtest.h>

#include <cmath>

using Zelk2::EventType;
using Zelk2::Tiles::DestructibleDebris;
using Zelk2::Tiles::TileMap;

namespace
{
	class TileMapDebrisTest : public LevelTesting::OwnedTileMapTest
	{
	protected:
		void TearDown() override
		{
			Zelk2::PreferencesCache::ParticleQuality = _quality;
		}

		/** A particle at (x, y) drawn at `depth`, stopping on tiles when `stops`. */
		static DestructibleDebris particle(float x, float y, std::uint16_t depth, bool stops)
		{
			DestructibleDebris debris;
			debris.PosX = x;
			debris.PosY = y;
			debris.Depth = depth;
			debris.Alpha = 1.0f;
			debris.CollisionAction = (stops ? DestructibleDebris::StopOnTiles : 0);
			return debris;
		}

		std::uint8_t _quality = Zelk2::PreferencesCache::ParticleQuality;
	};

	TEST_F(TileMapDebrisTest, AParticleThatStopsOnTilesIsNotAdmittedInsideOpaqueScenery)
	{
		// A sprite layer of 4 x 2, and behind it a layer of 3 x 1 that moves with it, holding a tile id
		// past the tile set, nothing, and the thin post.
		Fixtures::LevelFile level = LevelTesting::textLevel({".#..", "...."});
		Fixtures::LevelFileLayer behind;
		behind.width = 3;
		behind.height = 1;
		behind.flags = 0x08;
		behind.values = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
		behind.cells = {{0, 700}, {0, LevelTesting::Tiles::Empty}, {0, LevelTesting::Tiles::ThinPost}};
		level.layers.push_back(behind);
		TileMap& map = load(level);
		ASSERT_EQ(map.GetLayers().size(), 2u);
		ASSERT_EQ(map.GetLayers()[1].TileCount, 3u);
		// Which tiles of the tile set are opaque is the test's to say: the solid tile and the thin post.
		Zelk2::Tiles::TileSet& tileSet = *map.GetTileSets()[0].Data;
		for (std::uint16_t k = 0; k < LevelTesting::Tiles::Count; k++) {
			tileSet.IsTileOpaque.set(k, k == LevelTesting::Tiles::Solid || k == LevelTesting::Tiles::ThinPost);
		}

		struct Case
		{
			const char* name;
			DestructibleDebris debris;
			bool admitted;
		};
		const Case cases[] = {
			{"left of the map", particle(-40.0f, 0.0f, 100, true), false},
			{"left of the map, not stopping on tiles", particle(-40.0f, 0.0f, 100, false), true},
			{"just inside the left border", particle(-20.0f, 40.0f, 100, true), true},
			{"below the map", particle(10.0f, 64.0f, 100, true), false},
			{"in the solid tile", particle(40.0f, 10.0f, 100, true), false},
			{"in front of the sprite layer", particle(40.0f, 10.0f, 460, true), true},
			{"behind it the opaque thin post", particle(72.0f, 10.0f, 100, true), false},
			{"there, not stopping on tiles", particle(72.0f, 10.0f, 100, false), true},
			{"behind it a tile id past the tile set", particle(10.0f, 10.0f, 100, true), true},
			{"past the smaller layer behind", particle(100.0f, 40.0f, 100, true), true},
			{"nowhere", particle(std::nanf(""), 10.0f, 100, true), false},
		};
		for (const Case& c : cases) {
			const std::size_t before = map.GetDebrisList().size();
			map.AddDebris(c.debris);
			EXPECT_EQ(map.GetDebrisList().size(), before + (c.admitted ? 1u : 0u)) << c.name;
		}
	}

	TEST_F(TileMapDebrisTest, ADestroyedTileFliesApartInFourQuarters)
	{
		TileMap& map = load(LevelTesting::textLevel({"....", "...."}));
		map.CreateTileDebris(LevelTesting::Tiles::Solid, 2, 1);
		const auto& debris = map.GetDebrisList();
		ASSERT_EQ(debris.size(), 4u);
		const float positions[4][2] = {{64.0f, 32.0f}, {80.0f, 32.0f}, {64.0f, 48.0f}, {80.0f, 48.0f}};
		const float sides[4] = {-2.0f, 2.0f, -1.0f, 1.0f};
		for (std::size_t q = 0; q < 4; q++) {
			SCOPED_TRACE(q);
			EXPECT_EQ(debris[q].PosX, positions[q][0]);
			EXPECT_EQ(debris[q].PosY, positions[q][1]);
			EXPECT_EQ(debris[q].Depth, 450 + 80);
			EXPECT_EQ(debris[q].SizeX, 16.0f);
			EXPECT_EQ(debris[q].Time, 120.0f);
			EXPECT_EQ(debris[q].AccelerationY, 0.3f);
			EXPECT_EQ(debris[q].CollisionAction, 0u);
			// Each quarter flies its own way, up, at 0.8 to 1.2 of its side's speed.
			EXPECT_GE(debris[q].SpeedX / sides[q], 0.8f);
			EXPECT_LT(debris[q].SpeedX / sides[q], 1.2f);
			EXPECT_LE(debris[q].SpeedY, -3.2f);
			EXPECT_GT(debris[q].SpeedY, -4.8f);
			EXPECT_LT(debris[q].ScaleSpeed, -0.002f);
		}

		// Nothing for tile 0, and nothing when effects are off.
		map.CreateTileDebris(0, 0, 0);
		Zelk2::PreferencesCache::ParticleQuality = 0;
		map.CreateTileDebris(LevelTesting::Tiles::Solid, 0, 0);
		EXPECT_EQ(debris.size(), 4u);
		// Particle debris needs a picture to cut.
		Zelk2::PreferencesCache::ParticleQuality = 2;
		Zelk2::Resources::GenericGraphicResource noPicture;
		noPicture.FrameSize = {16, 16};
		map.CreateParticleDebris(&noPicture, 0, Vorn::Vector3f(10.0f, 10.0f, 500.0f), Vorn::Vector2f(), 0, false);
		map.CreateParticleDebris(nullptr, 0, Vorn::Vector3f(10.0f, 10.0f, 500.0f), Vorn::Vector2f(), 0, false);
		EXPECT_EQ(debris.size(), 4u);
	}

	TEST_F(TileMapDebrisTest, ParticlesFlyBounceStopFadeAndLeave)
	{
		TileMap& map = load(LevelTesting::textLevel({"....", "....", "####"}));
		DestructibleDebris bouncing = particle(20.0f, 60.0f, 100, false);
		bouncing.CollisionAction = DestructibleDebris::BounceOnTiles;
		bouncing.SpeedY = 5.0f;
		bouncing.Time = 1000.0f;
		bouncing.Elasticity = 0.8f;
		map.AddDebris(bouncing);
		DestructibleDebris stopping = particle(80.0f, 60.0f, 100, false);
		stopping.CollisionAction = DestructibleDebris::StopOnTiles;
		stopping.SpeedY = 5.0f;
		stopping.Time = 1000.0f;
		map.AddDebris(stopping);
		DestructibleDebris fading = particle(100.0f, 10.0f, 100, false);
		fading.Time = 2.0f;
		map.AddDebris(fading);

		map.OnUpdate(1.0f);
		const auto& debris = map.GetDebrisList();
		ASSERT_EQ(debris.size(), 3u);
		// Into the floor at row 64: the bouncing one turns back, the stopping one stops and shrinks.
		EXPECT_EQ(debris[0].SpeedY, -4.0f);
		EXPECT_EQ(debris[1].SpeedY, 0.0f);
		EXPECT_EQ(debris[1].ScaleSpeed, -0.02f);
		EXPECT_EQ(debris[1].AlphaSpeed, -0.006f);

		// Once its time is over a particle fades fast and leaves when invisible.
		for (int i = 0; i < 20 && debris.size() == 3; i++) {
			map.OnUpdate(1.0f);
		}
		EXPECT_EQ(debris.size(), 2u);
	}
}
