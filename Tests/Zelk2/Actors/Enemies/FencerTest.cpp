// The fencer: it faces a living player within 100 pixels and leaps when its cooldown has run out,
// towards the player three times in ten and away otherwise, higher in Reforged gameplay.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Fencer.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::Fencer;

namespace
{
	constexpr float FloorTop = 96.0f;
	const std::vector<std::string> Room = {"#..................#", "#...............S..#", "#..................#", "####################"};

	/** Notes the speed the movement step starts from: the leap's with the lift force, before gravity. */
	class WatchedFencer : public Fencer
	{
	public:
		float GetEffectiveGravity(bool rising, float gravity) override
		{
			if (!watched) {
				watched = true;
				leap = _velocity;
			}
			return Fencer::GetEffectiveGravity(rising, gravity);
		}
		bool watched = true;
		Vorn::Vector2f leap;
	};

	struct LeapCase
	{
		bool reforged;
		float speedY;
	};

	class FencerLeapTest : public ::testing::TestWithParam<LeapCase>
	{
	};

	TEST_P(FencerLeapTest, TheLeapIsHigherInReforgedGameplay)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, GetParam().reforged, {1}));
		creatures.run.step(30);
		auto fencer = creatures.run.spawn<WatchedFencer>({460.0f, CreatureTesting::standingY(FloorTop)});
		creatures.placePlayer({520.0f, fencer->_position.Y});
		fencer->watched = false;
		fencer->OnUpdate(1.0f);
		EXPECT_FALSE(fencer->IsFacingLeft());
		// The movement step adds the lift force of -0.5 before gravity.
		EXPECT_FLOAT_EQ(fencer->leap.Y, GetParam().speedY - 0.5f);
		EXPECT_GE(fencer->_attackCooldown, 160.0f);
		EXPECT_LT(fencer->_attackCooldown, 300.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Fencer::Content::Attack), 1u);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, FencerLeapTest, ::testing::Values(LeapCase{true, -3.0f}, LeapCase{false, -2.0f}));

	TEST(FencerTest, AFencerLeapsTowardsThePlayerThreeTimesInTenAndAwayOtherwise)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		creatures.run.step(30);
		auto fencer = creatures.run.spawn<WatchedFencer>({460.0f, CreatureTesting::standingY(FloorTop)});
		EXPECT_TRUE(fencer->IsFacingLeft());
		EXPECT_EQ(fencer->_scoreValue, 400u);
		creatures.placePlayer({400.0f, fencer->_position.Y});
		std::int32_t towards = 0;
		constexpr std::int32_t Leaps = 1000;
		for (std::int32_t i = 0; i < Leaps; i++) {
			fencer->_attackCooldown = 0.0f;
			// Its cooldown is far longer than the leap's transition: no leap starts over a running one.
			fencer->DiscardTransition();
			fencer->watched = false;
			fencer->OnUpdate(1.0f);
			ASSERT_TRUE(fencer->IsFacingLeft());
			ASSERT_TRUE(fencer->leap.X == -1.8f || fencer->leap.X == 1.2f) << fencer->leap.X;
			towards += (fencer->leap.X < 0.0f ? 1 : 0);
			fencer->SetPosition({460.0f, CreatureTesting::standingY(FloorTop)});
		}
		EXPECT_NEAR(double(towards) / Leaps, 0.3, 0.04);
	}

	TEST(FencerTest, WithoutAPlayerNearItWaitsAndItsLeapEndsWhenRestored)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto fencer = creatures.run.spawn<Fencer>({100.0f, CreatureTesting::standingY(FloorTop)});
		creatures.run.step(60);
		EXPECT_FLOAT_EQ(fencer->_velocity.X, 0.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Fencer::Content::Attack), 0u);

		fencer->_velocity.X = 1.8f;
		fencer->_attackCooldown = 77.0f;
		fencer->SetUncancellableTransition(Fencer::Content::Leap);
		const std::string bytes = CreatureTesting::serialize(*fencer);
		auto restored = creatures.run.spawn<Fencer>({200.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_attackCooldown, 77.0f);
		EXPECT_FLOAT_EQ(restored->_velocity.X, 0.0f);
	}
}
