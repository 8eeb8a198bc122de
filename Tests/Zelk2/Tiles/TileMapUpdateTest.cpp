// The tile map's frame: animated tiles keep their frames for their durations and delays (forwards
// and ping-pong, a loop that always ends), layers scroll by themselves and wrap when they repeat,
// collapsing tiles count down and break, and particles bounce off floors and ceilings.

#include "TileMapTestSupport.h"

#include <Vorn/Base/Random.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Fixtures::LevelFile;
using Fixtures::LevelFileAnimatedTile;
using Fixtures::LevelFileLayer;
using Fixtures::LevelFileWriter;
using Zelk2::EventType;
using Zelk2::Tiles::DestructibleDebris;
using Zelk2::Tiles::TileMap;
using Zelk2::Tiles::TileMapLayer;

namespace
{
	/** An animated tile of `frames` frames (tiles 1, 2, ...) lasting `duration` units each. */
	LevelFileAnimatedTile animatedTile(std::int32_t frames, std::uint16_t duration, std::uint16_t delay, bool pingPong, std::uint16_t pingPongDelay)
	{
		LevelFileAnimatedTile tile;
		tile.frameDuration = std::uint16_t(duration * 16);
		tile.delay = delay;
		tile.pingPong = (pingPong ? 1 : 0);
		tile.reverseDelay = pingPongDelay;
		for (std::int32_t i = 0; i < frames; i++) {
			tile.frames.push_back({0, std::uint16_t(1 + i)});
		}
		return tile;
	}

	/** A layer of `width` × `height` empty tiles scrolling by itself at `speedX` pixels per unit. */
	LevelFileLayer scrollingLayer(std::int32_t width, std::int32_t height, float speedX, bool repeat)
	{
		LevelFileLayer layer = LevelFileWriter::TileLayer(width, height);
		layer.flags |= (repeat ? 0x01 : 0x00);
		layer.values[4] = speedX;
		return layer;
	}

	class TileMapUpdateTest : public LevelTesting::OwnedTileMapTest
	{
	protected:
		void SetUp() override
		{
			Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		}

		/** The frame the first animated tile shows after each of `units` updates of one unit, the start's first. */
		static std::vector<std::int32_t> frames(TileMap& map, std::int32_t units)
		{
			std::vector<std::int32_t> shown{map.GetAnimatedTiles()[0].CurrentFrame};
			for (std::int32_t i = 0; i < units; i++) {
				map.OnUpdate(1.0f);
				shown.push_back(map.GetAnimatedTiles()[0].CurrentFrame);
			}
			return shown;
		}

		/** Run lengths of `shown`: frame and how many units it was shown in a row. */
		static std::vector<std::pair<std::int32_t, std::int32_t>> runs(const std::vector<std::int32_t>& shown)
		{
			std::vector<std::pair<std::int32_t, std::int32_t>> result;
			for (std::int32_t frame : shown) {
				if (!result.empty() && result.back().first == frame) {
					result.back().second++;
				} else {
					result.push_back({frame, 1});
				}
			}
			return result;
		}

		TileMap& mapWithAnimatedTile(const LevelFileAnimatedTile& tile)
		{
			LevelFile level = LevelTesting::textLevel({"."});
			level.animatedTiles = {tile};
			return load(level);
		}
	};

	using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;

	TEST_F(TileMapUpdateTest, AnAnimatedTileWaitsItsDelayOnItsFirstFrameAndShowsTheOthersForTheirDuration)
	{
		TileMap& map = mapWithAnimatedTile(animatedTile(3, 4, 2, false, 0));
		// Frame 0 for (2 + 1) x 4 units from the start, then 4 each, then frame 0 for 12 again.
		const Runs shown = runs(frames(map, 40));
		EXPECT_EQ(Runs(shown.begin(), shown.begin() + 5), (Runs{{0, 12}, {1, 4}, {2, 4}, {0, 12}, {1, 4}}));
	}

	TEST_F(TileMapUpdateTest, APingPongTileRunsBackAfterItsDelayOnTheLastFrame)
	{
		TileMap& map = mapWithAnimatedTile(animatedTile(3, 4, 2, true, 1));
		const Runs shown = runs(frames(map, 80));
		EXPECT_EQ(Runs(shown.begin(), shown.begin() + 7), (Runs{{0, 12}, {1, 4}, {2, 12}, {1, 4}, {0, 16}, {1, 4}, {2, 12}}));
	}

	TEST_F(TileMapUpdateTest, EveryStepOfTheAnimationAddsTimeSoTheLoopEnds)
	{
		// The largest stored delays read as the largest counts, never as negative ones that would
		// take time away; the shortest frame (1/16) still moves on at the longest frame step.
		LevelFileAnimatedTile tile = animatedTile(2, 0, 65535, true, 65535);
		tile.frameDuration = 1;
		tile.delayJitter = 65535;
		TileMap& map = mapWithAnimatedTile(tile);
		for (std::int32_t i = 0; i < 4; i++) {
			map.OnUpdate(2.5f);
		}
		const auto& animated = map.GetAnimatedTiles()[0];
		EXPECT_TRUE(animated.Forwards);
		EXPECT_GT(animated.FrameTime, 0.0f);
		// A tile of duration 0 or of one frame never changes.
		TileMap& still = mapWithAnimatedTile(animatedTile(3, 0, 0, false, 0));
		still.OnUpdate(1.0f);
		EXPECT_EQ(still.GetAnimatedTiles()[0].CurrentFrame, 0);
		EXPECT_EQ(still.GetAnimatedTiles()[0].FrameTime, 0.0f);
	}

	TEST_F(TileMapUpdateTest, ARepeatingLayerWrapsItsScrollAndOneThatDoesNotRepeatGoesOn)
	{
		LevelFile level = LevelTesting::textLevel({"."});
		level.layers.push_back(scrollingLayer(10, 1, 2.0f, true));
		level.layers.push_back(scrollingLayer(10, 1, 2.0f, false));
		level.layers.push_back(scrollingLayer(10, 1, -2.0f, true));
		TileMap& map = load(level);
		TileMapLayer& repeating = map.GetLayers()[1];
		TileMapLayer& endless = map.GetLayers()[2];
		TileMapLayer& backwards = map.GetLayers()[3];
		repeating.OffsetX = 319.0f;
		endless.OffsetX = 319.0f;
		backwards.OffsetX = 1.0f;
		map.OnUpdate(1.0f);
		EXPECT_EQ(repeating.OffsetX, 1.0f) << "321 wraps to 1";
		EXPECT_EQ(endless.OffsetX, 321.0f);
		EXPECT_EQ(backwards.OffsetX, 319.0f) << "-1 wraps to 319";
		// A range model does not scroll by itself; an offset that is no number starts again.
		repeating.SpeedModelX = Zelk2::Tiles::LayerSpeedModel::Range;
		endless.OffsetX = std::numeric_limits<float>::infinity();
		map.OnUpdate(1.0f);
		EXPECT_EQ(repeating.OffsetX, 1.0f);
		EXPECT_EQ(endless.OffsetX, 0.0f);
		// A huge offset of a repeating layer comes back within one turn at once.
		backwards.OffsetX = -3.0e9f;
		map.OnUpdate(1.0f);
		EXPECT_GE(backwards.OffsetX, 0.0f);
		EXPECT_LT(backwards.OffsetX, 320.0f);
	}

	TEST_F(TileMapUpdateTest, ACollapsingTileCountsDownThreeUnitsThenStepsEveryFive)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"c."}, {{'c', LevelTesting::event(EventType::CollapsingTile, {3, 0})}});
		level.layers[0].cells[0].tile = 1024;
		// Intact, two damage stages, the empty last stage and the debris.
		Fixtures::LevelFileAnimatedTile stages;
		stages.frames = {{0, 1}, {0, 4}, {0, 3}, {0, 0}, {0, 2}};
		level.animatedTiles = {stages};
		TileMap& map = load(level);
		Zelk2::Tiles::TileCollisionParams touch;
		touch.DestructType = Zelk2::Tiles::TileDestructType::Collapse;
		EXPECT_FALSE(map.IsBoxFree(Vorn::AABBf(4.0f, 4.0f, 20.0f, 20.0f), touch));
		std::vector<std::int32_t> stepsAt;
		for (std::int32_t unit = 1; unit <= 24; unit++) {
			const std::int16_t before = map.GetTile(0, 0)->DestructFrameIndex;
			map.OnUpdate(1.0f);
			if (map.GetTile(0, 0)->DestructFrameIndex != before) {
				stepsAt.push_back(unit);
			}
		}
		EXPECT_EQ(stepsAt, (std::vector<std::int32_t>{4, 9, 14}));
		EXPECT_TRUE(map.GetCollapsingTiles().empty());
		EXPECT_EQ(map.GetTile(0, 0)->DestructType, Zelk2::Tiles::TileDestructType::None);
		EXPECT_EQ(map.GetTile(0, 0)->Flags & 0x80, 0);
	}

	TEST_F(TileMapUpdateTest, ABouncingParticleTurnsOnAFloorAndStopsRisingAtACeiling)
	{
		TileMap& map = load(LevelTesting::textLevel({"####", "....", "....", "####"}));
		DestructibleDebris falling;
		falling.PosX = 20.0f;
		falling.PosY = 95.0f;
		falling.SpeedY = 2.0f;
		falling.Elasticity = 0.8f;
		falling.Time = 100.0f;
		falling.CollisionAction = DestructibleDebris::BounceOnTiles;
		DestructibleDebris rising = falling;
		rising.PosY = 33.0f;
		rising.SpeedY = -2.0f;
		map.AddDebris(falling);
		map.AddDebris(rising);
		map.OnUpdate(1.0f);
		const auto& debris = map.GetDebrisList();
		ASSERT_EQ(debris.size(), 2u);
		EXPECT_FLOAT_EQ(debris[0].SpeedY, -1.6f);
		EXPECT_EQ(debris[1].SpeedY, 0.0f);
	}
}
