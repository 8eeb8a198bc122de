// The bat: it wakes for a living player near its perch (120 pixels, then chases up to 320 measured
// from the perch), never aims lower than 20 pixels above the water, overshoots near its aim, flies
// home, lands exactly on its perch and fidgets there; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Bat.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::Bat;

namespace
{
	const std::vector<std::string> Cave = {
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"##############################",
	};
	constexpr Vorn::Vector2f Perch = {400.0f, 40.0f};

	std::uint32_t shown(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._animation != nullptr ? actor._animation->State : 0xFFFFFFFFu);
	}

	/** A bat at its perch with one player outside the level, who stays where the test puts it. */
	class BatTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Cave));
			bat = creatures.run.spawn<Bat>(Perch);
			prey = creatures.recordingPlayer({Perch.X + 500.0f, Perch.Y});
			creatures.run.level().crowd = {prey.get()};
		}

		/** Puts the bat in the air, awake, as its take-off leaves it. */
		void takeOff()
		{
			prey->SetPosition({Perch.X + 60.0f, Perch.Y + 40.0f});
			for (std::int32_t frame = 0; frame < 60 && !bat->_flying; frame++) {
				creatures.run.step();
			}
			ASSERT_TRUE(bat->_flying);
			creatures.run.step(15);
		}

		CreatureRun creatures;
		std::shared_ptr<Bat> bat;
		std::shared_ptr<Fixtures::RecordingPlayer> prey;
	};

	TEST_F(BatTest, AHangingBatWakesOnlyForALivingPlayerWithin120PixelsOfItsPerch)
	{
		EXPECT_EQ(bat->_scoreValue, 100u);
		EXPECT_FALSE(bat->GetState(Zelk2::Actors::ActorState::Gravity));
		prey->SetPosition({Perch.X + 125.0f, Perch.Y});
		creatures.run.step(30);
		EXPECT_EQ(shown(*bat), std::uint32_t(Bat::Content::Hanging));
		EXPECT_EQ(bat->_position, Perch);

		prey->_hitPoints = 0;
		prey->SetPosition({Perch.X + 100.0f, Perch.Y});
		creatures.run.step(30);
		EXPECT_EQ(shown(*bat), std::uint32_t(Bat::Content::Hanging));

		prey->_hitPoints = 5;
		creatures.run.step();
		EXPECT_EQ(shown(*bat), std::uint32_t(Bat::Content::Flying));
		ASSERT_NE(bat->_transition, nullptr);
		EXPECT_EQ(bat->_transition->State, std::uint32_t(Bat::Content::TakeOff));
		// The take-off's end puts it in the air.
		creatures.run.step(8);
		EXPECT_TRUE(bat->_flying);
	}

	TEST_F(BatTest, AnAwakeBatChasesUpTo320PixelsMeasuredFromItsPerchNotFromItself)
	{
		takeOff();
		// 300 pixels from the perch: still its prey, and the bat flies at it at 1 pixel per frame.
		prey->SetPosition({Perch.X + 300.0f, Perch.Y});
		creatures.run.step(2);
		EXPECT_NEAR(std::hypot(bat->_velocity.X, bat->_velocity.Y), 1.0f, 1e-5f);
		EXPECT_GT(bat->_velocity.X, 0.9f);
		EXPECT_FALSE(bat->IsFacingLeft());

		// 330 pixels from the perch, however near the bat: no prey, the bat turns home.
		bat->SetPosition({Perch.X + 300.0f, Perch.Y});
		prey->SetPosition({Perch.X + 330.0f, Perch.Y});
		creatures.run.step();
		EXPECT_LT(bat->_velocity.X, -0.9f);
		EXPECT_TRUE(bat->IsFacingLeft());
	}

	TEST_F(BatTest, ABatNeverAimsLowerThan20PixelsAboveTheWaterAndOvershootsNearItsAim)
	{
		takeOff();
		creatures.run.level()._waterLevel = 200.0f;
		// A swimmer below the bat: the aim is the surface's 180, not the swimmer's 260.
		bat->SetPosition({Perch.X, 100.0f});
		prey->SetPosition({Perch.X + 30.0f, 260.0f});
		bat->OnUpdate(1.0f);
		const float aimY = 200.0f - Bat::AboveWater;
		const Vorn::Vector2f towards = Vorn::Vector2f(Perch.X + 30.0f, aimY) - bat->_position;
		const float length = std::hypot(towards.X, towards.Y);
		EXPECT_NEAR(bat->_velocity.X, towards.X / length, 0.02f);
		EXPECT_NEAR(bat->_velocity.Y, towards.Y / length, 0.02f);

		// Within 20 pixels of its aim it keeps the speed it has.
		bat->SetPosition({Perch.X + 30.0f - 10.0f, aimY - 10.0f});
		bat->_velocity = {0.25f, -0.5f};
		bat->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(bat->_velocity.X, 0.25f);
		EXPECT_FLOAT_EQ(bat->_velocity.Y, -0.5f);
	}

	TEST_F(BatTest, ABatWhosePreyDiedFliesHomeLandsExactlyOnItsPerchAndFidgetsEvery210Frames)
	{
		takeOff();
		const std::size_t noises = creatures.run.level().countSounds(Bat::Content::Noise);
		EXPECT_GE(noises, 1u);
		prey->_hitPoints = 0;
		std::int32_t landedAt = -1;
		for (std::int32_t frame = 0; frame < 600 && landedAt < 0; frame++) {
			creatures.run.step();
			if (!bat->_flying) {
				landedAt = frame;
			}
		}
		ASSERT_GE(landedAt, 0);
		EXPECT_EQ(bat->_position, Perch);
		EXPECT_EQ(bat->_velocity, Vorn::Vector2f());
		EXPECT_EQ(shown(*bat), std::uint32_t(Bat::Content::Hanging));
		EXPECT_FLOAT_EQ(bat->_timer, 210.0f);

		// The landing plays first; the fidgets then come every 210 frames.
		std::vector<std::int32_t> fidgets;
		for (std::int32_t frame = 0; frame < 700; frame++) {
			creatures.run.step();
			if (bat->_transition != nullptr && bat->_transition->State == std::uint32_t(Bat::Content::Fidget) &&
				(fidgets.empty() || frame - fidgets.back() > 20)) {
				fidgets.push_back(frame);
			}
		}
		ASSERT_GE(fidgets.size(), 3u);
		EXPECT_NEAR(fidgets[1] - fidgets[0], 211, 1);
		EXPECT_NEAR(fidgets[2] - fidgets[1], 211, 1);
		EXPECT_EQ(bat->_position, Perch);
	}

	TEST_F(BatTest, TheStateRecordKeepsFlightAndTimerAndTakesABatShownOffItsPerchAsFlying)
	{
		bat->_flying = true;
		bat->_timer = 33.0f;
		std::string bytes = CreatureTesting::serialize(*bat);
		auto restored = creatures.run.spawn<Bat>({100.0f, 40.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_flying);
		EXPECT_FLOAT_EQ(restored->_timer, 33.0f);
		// Home comes from the actor made again, not from the record.
		EXPECT_EQ(restored->_home, Vorn::Vector2f(100.0f, 40.0f));

		// Not flying, but shown in flight: in the air all the same.
		bat->_flying = false;
		bat->SetAnimation(Bat::Content::Flying);
		bytes = CreatureTesting::serialize(*bat);
		restored->_flying = false;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_flying);

		// A flight byte of neither 0 nor 1 is refused with a warning.
		const std::size_t flightByte = bytes.size() - 5;
		bytes[flightByte] = char(7);
		restored->_flying = false;
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "bat"));
	}
}
