// The ambient bubbles: a burst of parameter byte 0 bubbles every 20 frames, spread evenly over them
// (4: one every 5 frames), each a particle of the tile map with a random size, drift, rise and frame;
// with the "Particle Quality" preference Off there are none and the timers stand still.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/AmbientBubbles.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::AmbientBubbles;

namespace
{
	// Spawns a bubble source at one fixed place and watches the tile map's debris list, where its
	// bubbles end up. The fixture first lets the player settle, so that the list's size can stand
	// for the number of bubbles. Two tests step the whole level and count; the one on a bubble's
	// values updates the source alone.
	constexpr Vorn::Vector2f SourceAt = {200.0f, 200.0f};

	class AmbientBubblesTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
			// The player's landing throws no dust among the bubbles counted.
			ASSERT_TRUE(extras.settle());
			extras.run.step(30);
		}

		// Counts all debris on the tile map, whatever made it, so a test must not cause any other.
		std::size_t bubbles()
		{
			return extras.run.level().GetTileMap()->GetDebrisList().size();
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(AmbientBubblesTest, ABurstOfFourReleasesABubbleEveryFiveFrames)
	{
		AmbientBubbles* source = extras.spawn<AmbientBubbles>(EventType::AmbientBubbles, SourceAt, {4});
		ASSERT_NE(source, nullptr);
		EXPECT_TRUE(source->GetState(ActorState::NoTreeProxy));
		EXPECT_FALSE(source->GetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::Freezable));
		std::vector<std::int32_t> released;
		for (std::int32_t frame = 0; frame < 42; frame++) {
			const std::size_t before = bubbles();
			extras.run.step();
			// The run of 42 frames is shorter than a bubble's time of 110, so none expires and the
			// count can only grow.
			ASSERT_LE(bubbles(), before + 1) << "one at a time";
			if (bubbles() > before) {
				released.push_back(frame);
			}
		}
		// Nine releases five frames apart span 40 frames, so the first has to come in frame 0 or
		// 1.
		ASSERT_EQ(released.size(), 9u);
		for (std::size_t i = 1; i < released.size(); i++) {
			EXPECT_EQ(released[i] - released[i - 1], 5);
		}
	}

	TEST_F(AmbientBubblesTest, EachBubbleRisesFromTheSourceWithARandomSizeDriftAndFrame)
	{
		AmbientBubbles* source = extras.spawn<AmbientBubbles>(EventType::AmbientBubbles, SourceAt, {1});
		ASSERT_NE(source, nullptr);
		// Updating the source directly leaves the tile map unstepped, so the bubble still has its
		// starting values below.
		source->OnUpdate(1.0f);
		source->OnUpdate(1.0f);
		const auto& list = extras.run.level().GetTileMap()->GetDebrisList();
		ASSERT_EQ(list.size(), 1u);
		const Zelk2::Tiles::DestructibleDebris& bubble = list[0];
		EXPECT_EQ(bubble.PosX, SourceAt.X);
		EXPECT_EQ(bubble.PosY, SourceAt.Y);
		EXPECT_EQ(bubble.Depth, source->_renderer.GetLayer());
		EXPECT_GE(bubble.Scale, 0.3f);
		EXPECT_LT(bubble.Scale, 1.0f);
		// Speeds and rise scale with the size: at 0.5 the drift lies within -0.25 to 0.25 and the
		// vertical speed between -1.5 and -1, negative being up.
		EXPECT_GE(bubble.SpeedX, -0.5f * bubble.Scale);
		EXPECT_LT(bubble.SpeedX, 0.5f * bubble.Scale);
		EXPECT_GE(bubble.SpeedY, -3.0f * bubble.Scale);
		EXPECT_LT(bubble.SpeedY, -2.0f * bubble.Scale);
		EXPECT_GE(bubble.AccelerationY, -0.008f * bubble.Scale);
		EXPECT_LT(bubble.AccelerationY, -0.001f * bubble.Scale);
		EXPECT_FLOAT_EQ(bubble.AccelerationX, 0.0f);
		EXPECT_FLOAT_EQ(bubble.Alpha, 0.9f);
		// Fading from 0.9 by 0.009 takes 100 steps, so the bubble is invisible before its time of
		// 110 ends.
		EXPECT_FLOAT_EQ(bubble.AlphaSpeed, -0.009f);
		EXPECT_FLOAT_EQ(bubble.Time, 110.0f);
		EXPECT_FLOAT_EQ(bubble.Elasticity, 0.8f);
		EXPECT_FLOAT_EQ(bubble.AngleSpeed, 0.0f);
		EXPECT_EQ(bubble.CollisionAction, 0u) << "no tile collisions";
		EXPECT_EQ(bubble.SizeX, 8.0f);
		EXPECT_GE(bubble.PaletteOffset, 0) << "the sheet is indexed";
	}

	TEST_F(AmbientBubblesTest, WithParticlesOffThereAreNoneAndTheTimersStandStill)
	{
		AmbientBubbles* source = extras.spawn<AmbientBubbles>(EventType::AmbientBubbles, SourceAt, {4});
		ASSERT_NE(source, nullptr);
		Zelk2::PreferencesCache::ParticleQuality = 0;
		// Long enough for three bursts of 20 frames, which would otherwise release about 12
		// bubbles.
		extras.run.step(60);
		EXPECT_EQ(bubbles(), 0u);
		EXPECT_FLOAT_EQ(source->_burstTimer, 0.0f);
		EXPECT_EQ(source->_bubblesLeft, 0);
		// Turned on again, the bursts start as from the beginning.
		Zelk2::PreferencesCache::ParticleQuality = 1;
		extras.run.step(3);
		// Three frames are fewer than the five between bubbles, so exactly one shows that no
		// missed bursts are made up.
		EXPECT_EQ(bubbles(), 1u);
	}
}
