// The turtle in a rubber ring: placed above the water it falls with its animation standing still
// and floats once it reaches the surface (16 pixels above the water level), drifting back and forth;
// when the water sinks it falls after it; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/TurtleTube.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::TurtleTube;

namespace
{
	const std::vector<std::string> Lake = {
		"....................",
		"....................",
		"....................",
		"....................",
		"....................",
		"....................",
		"####################",
	};
	constexpr float Water = 150.0f;

	TEST(TurtleTubeTest, PlacedAboveTheWaterItFallsStillThenFloatsDriftingOnTheSurface)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Lake));
		creatures.run.level()._waterLevel = Water;
		auto tube = creatures.run.spawn<TurtleTube>({200.0f, 40.0f});
		EXPECT_EQ(tube->_hitPoints, 2);
		EXPECT_EQ(tube->_scoreValue, 200u);
		EXPECT_FALSE(tube->_floating);
		EXPECT_TRUE(tube->_renderer._paused);
		EXPECT_TRUE(tube->GetState(ActorState::Gravity));
		for (std::int32_t frame = 0; frame < 120 && !tube->_floating; frame++) {
			creatures.run.step();
			if (!tube->_floating) {
				ASSERT_TRUE(tube->_renderer._paused) << frame;
			}
		}
		ASSERT_TRUE(tube->_floating);
		EXPECT_FALSE(tube->_renderer._paused);
		EXPECT_FALSE(tube->GetState(ActorState::Gravity));
		EXPECT_FLOAT_EQ(tube->_position.Y, Water - TurtleTube::AboveWater);

		// It drifts by the sine of its phase, staying on the surface.
		float leftmost = tube->_position.X, rightmost = tube->_position.X;
		for (std::int32_t frame = 0; frame < 400; frame++) {
			creatures.run.step();
			leftmost = std::min(leftmost, tube->_position.X);
			rightmost = std::max(rightmost, tube->_position.X);
			ASSERT_FLOAT_EQ(tube->_position.Y, Water - TurtleTube::AboveWater) << frame;
		}
		EXPECT_GT(rightmost - leftmost, 20.0f);

		// The water sinks: it falls after it.
		creatures.run.level()._waterLevel = Water + 40.0f;
		creatures.run.step();
		EXPECT_FALSE(tube->_floating);
		EXPECT_TRUE(tube->GetState(ActorState::Gravity));
		for (std::int32_t frame = 0; frame < 120 && !tube->_floating; frame++) {
			creatures.run.step();
		}
		EXPECT_TRUE(tube->_floating);
		EXPECT_FLOAT_EQ(tube->_position.Y, Water + 40.0f - TurtleTube::AboveWater);
	}

	TEST(TurtleTubeTest, PlacedInTheWaterItFloatsAtOnceAndItsStateRecordKeepsThePhase)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Lake));
		creatures.run.level()._waterLevel = Water;
		auto tube = creatures.run.spawn<TurtleTube>({200.0f, 180.0f});
		EXPECT_TRUE(tube->_floating);
		EXPECT_FLOAT_EQ(tube->_position.Y, Water - TurtleTube::AboveWater);
		tube->_phase = 1.25f;
		std::string bytes = CreatureTesting::serialize(*tube);
		auto restored = creatures.run.spawn<TurtleTube>({300.0f, 40.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_floating);
		EXPECT_FLOAT_EQ(restored->_phase, 1.25f);
		const float nan = std::numeric_limits<float>::quiet_NaN();
		std::memcpy(bytes.data() + bytes.size() - 4, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "turtle tube"));
		EXPECT_FLOAT_EQ(restored->_phase, 1.25f);
	}
}
