// The pinball bumper with the real player: it throws a player in reach away from its centre for 500
// points and tells the level, at most once every 16 frames; by Legacy rules a player straight above
// it gets (0.29, -4.375), by Reforged rules a throw of 12 along the way out, straight up for one at its
// very centre; a frozen bumper still throws but does not flash; a hit lights it for a moment.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/PinballBumper.h>

#include <gtest/gtest.h>

#include <cmath>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::PinballBumper;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	constexpr Vorn::Vector2f BumperAt = {300.0f, 200.0f};

	class PinballBumperTest : public ::testing::Test
	{
	protected:
		void start(bool reforged)
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(extras.settle());
			bumper = extras.spawn<PinballBumper>(EventType::PinballBumper, BumperAt, {1});
			ASSERT_NE(bumper, nullptr);
		}

		/** The player held still at `offset` from the bumper's centre, its box with it. */
		void pin(Vorn::Vector2f offset, Vorn::Vector2f speed = {})
		{
			Player& player = extras.player();
			player.SetPosition(BumperAt + offset);
			player._velocity = speed;
			player._pushForce = Vorn::Vector2f(0.0f, 0.0f);
			player.SetState(ActorState::Grounded, false);
			player.UpdateCollisionAABB();
		}

		/**
			The bumper's own frame with the player pinned at `offset`: a frame of the level first (the bumper
			held back) lets the level's broad phase find the player there.
		*/
		void hitFrom(Vorn::Vector2f offset, Vorn::Vector2f speed = {}, float copterFrames = 0.0f)
		{
			pin(offset);
			bumper->_cooldown = 1000.0f;
			extras.run.step();
			pin(offset, speed);
			extras.player()._copterFramesLeft = copterFrames;
			bumper->_cooldown = 0.0f;
			bumper->OnUpdate(1.0f);
		}

		ExtrasTesting::ExtrasRun extras;
		PinballBumper* bumper = nullptr;
	};

	TEST_F(PinballBumperTest, ItHitsAPlayerAtMostOnceEvery16FramesFor500Points)
	{
		start(true);
		EXPECT_FALSE(bumper->GetState(ActorState::Solid | ActorState::Gravity | ActorState::TileCollisions));
		EXPECT_EQ(bumper->_animation->State, 1u) << "the look of parameter byte 0";
		Player& player = extras.player();
		pin({0.0f, -12.0f});
		extras.run.step();
		std::vector<std::int32_t> hits;
		const std::int32_t score = player._score;
		for (std::int32_t frame = 0; frame < 40; frame++) {
			pin({0.0f, -12.0f});
			const std::size_t pushes = extras.run.level().pushes.size();
			extras.run.step();
			if (extras.run.level().pushes.size() > pushes) {
				EXPECT_EQ(extras.run.level().pushes.back(), &player);
				hits.push_back(frame);
			}
		}
		ASSERT_EQ(hits.size(), 3u);
		EXPECT_EQ(hits[1] - hits[0], 17) << "16 frames of cooldown between two hits";
		EXPECT_EQ(hits[2] - hits[1], 17);
		EXPECT_EQ(player._score - score, 3 * 500);
		EXPECT_EQ(extras.run.level().countSounds("Hit"), 3u);
	}

	TEST_F(PinballBumperTest, ByLegacyRulesAPlayerStraightAboveIsThrownUpAndALittleAside)
	{
		start(false);
		Player& player = extras.player();
		hitFrom({0.0f, -16.0f}, {}, 30.0f);
		EXPECT_NEAR(player._velocity.X, 0.2916666f, 1e-5f);
		EXPECT_NEAR(player._velocity.Y, -4.375f, 1e-5f);
		EXPECT_FLOAT_EQ(player._copterFramesLeft, 0.0f);
		EXPECT_FLOAT_EQ(player._pinballLockTime, 10.0f);
		EXPECT_TRUE(player._controllable);
		EXPECT_TRUE(player.GetState(ActorState::Gravity));
		EXPECT_FLOAT_EQ(bumper->_cooldown, 16.0f);
		ASSERT_NE(bumper->_transition, nullptr);
		EXPECT_EQ(bumper->_transition->State, 0x201u) << "it flashes";
	}

	TEST_F(PinballBumperTest, ByReforgedRulesItThrowsAlongTheWayOutAndStraightUpFromItsCentre)
	{
		start(true);
		Player& player = extras.player();
		struct Case
		{
			Vorn::Vector2f offset;
			Vorn::Vector2f speed;
			Vorn::Vector2f throwSpeed;
			Vorn::Vector2f throwForce;
		};
		// Coming in from the left at 3, it loses that speed first; from the centre there is no way out but up.
		for (const Case& c : {Case{{16.0f, 0.0f}, {-3.0f, 0.0f}, {4.8f, 0.0f}, {0.48f, 0.0f}}, Case{{0.0f, -10.0f}, {0.0f, 2.0f}, {0.0f, -4.8f}, {0.0f, -0.48f}},
				 Case{{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, -4.8f}, {0.0f, -0.48f}}}) {
			SCOPED_TRACE(std::to_string(c.offset.X) + " " + std::to_string(c.offset.Y));
			hitFrom(c.offset, c.speed, 30.0f);
			EXPECT_TRUE(std::isfinite(player._velocity.X) && std::isfinite(player._velocity.Y));
			EXPECT_NEAR(player._velocity.X, c.throwSpeed.X, 1e-4f);
			EXPECT_NEAR(player._velocity.Y, c.throwSpeed.Y, 1e-4f);
			EXPECT_NEAR(player._pushForce.X, c.throwForce.X, 1e-4f);
			EXPECT_NEAR(player._pushForce.Y, c.throwForce.Y, 1e-4f);
			EXPECT_FLOAT_EQ(player._copterFramesLeft, 1.0f) << "a running copter is cut to its last frame";
			EXPECT_FLOAT_EQ(player._pinballLockTime, 10.0f);
		}
	}

	TEST_F(PinballBumperTest, AFrozenBumperStillThrowsButNeitherFlashesNorLightsAndAHitLightsIt)
	{
		start(true);
		Player& player = extras.player();
		EXPECT_TRUE(ExtrasTesting::lightsOf(*bumper).empty()) << "dark until it is hit";
		bumper->_freezeFrames = 100.0f;
		const std::int32_t score = player._score;
		hitFrom({0.0f, -12.0f});
		EXPECT_EQ(player._score, score + 500);
		EXPECT_LT(player._velocity.Y, 0.0f);
		EXPECT_EQ(bumper->_transition, nullptr);
		EXPECT_TRUE(ExtrasTesting::lightsOf(*bumper).empty());

		bumper->_freezeFrames = 0.0f;
		hitFrom({0.0f, -12.0f});
		std::vector<Zelk2::Actors::LightEmitter> lights = ExtrasTesting::lightsOf(*bumper);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_EQ(lights[0].Pos, BumperAt);
		EXPECT_NEAR(lights[0].Intensity, 0.49f, 1e-5f) << "faded by one frame";
		EXPECT_NEAR(lights[0].Brightness, 0.78f, 1e-5f);
		EXPECT_FLOAT_EQ(lights[0].RadiusNear, 24.0f);
		EXPECT_FLOAT_EQ(lights[0].RadiusFar, 60.0f);
		// Away from the bumper, so that no further hit lights it again.
		player.SetPosition(Vorn::Vector2f(100.0f, PlayerTesting::StandingY));
		extras.run.step(48);
		EXPECT_FALSE(ExtrasTesting::lightsOf(*bumper).empty());
		extras.run.step(2);
		EXPECT_TRUE(ExtrasTesting::lightsOf(*bumper).empty()) << "gone 50 frames after the hit";
	}
}
