// The pinball paddle with the real player: a player standing on its blade is carried, lifted onto the
// blade's surface; holding Jump it is thrown, for 500 points, at most once every 10 frames while it
// keeps being carried; by Reforged rules the throw's force grows towards the far end (1.9 there, 0.76
// at the pivot), and a paddle without a frame throws as from its pivot; by Legacy rules the speed
// follows the distance from the pivot, sideways away from it.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/PinballPaddle.h>

#include <gtest/gtest.h>

#include <cmath>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::PinballPaddle;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	constexpr Vorn::Vector2f PaddleAt = {300.0f, 200.0f};
	/** A character's box ends 20 pixels below its hotspot. */
	constexpr float FeetBelow = 20.0f;

	/** A level with one player and a paddle facing as asked. */
	struct PaddleRun
	{
		PaddleRun(bool reforged, bool facingLeft)
		{
			started = extras.start(PlayerTesting::flatRows(), reforged) && extras.settle();
			paddle = extras.spawn<PinballPaddle>(EventType::PinballPaddle, PaddleAt, {std::uint8_t(facingLeft ? 1 : 0)});
			started = started && paddle != nullptr;
		}

		Player& player()
		{
			return extras.player();
		}

		/** The x of the pivot, 16 pixels behind the position. */
		float pivot() const
		{
			return PaddleAt.X + (paddle->IsFacingLeft() ? 16.0f : -16.0f);
		}

		/** The blade's top at `x`. */
		float surfaceAt(float x) const
		{
			return PaddleAt.Y + 0.3f * std::max(0.0f, std::fabs(x - pivot()) - 16.0f);
		}

		/** The player held still at `x` with its feet `below` the blade's top there. */
		void pin(float x, float below)
		{
			Player& held = player();
			held.SetPosition(Vorn::Vector2f(x, surfaceAt(x) + below - FeetBelow));
			held._velocity = Vorn::Vector2f(0.0f, 0.0f);
			held._pushForce = Vorn::Vector2f(0.0f, 0.0f);
			held._pinballPaddleTime = 0.0f;
			held.UpdateCollisionAABB();
		}

		/**
			The paddle's own frame with the player pinned at `x`, `below` the blade, and the paddle `cooldown`
			frames from its next flip: a frame of the level first (the paddle held back) lets the level's broad
			phase find the player there.
		*/
		void frameAt(float x, float below = 3.0f, float cooldown = 0.0f)
		{
			pin(x, below);
			paddle->_cooldown = 1000.0f;
			extras.run.step();
			pin(x, below);
			paddle->_cooldown = cooldown;
			paddle->OnUpdate(1.0f);
		}

		void holdJump(bool held)
		{
			extras.key(PlayerTesting::Keys::Jump, held);
		}

		ExtrasTesting::ExtrasRun extras;
		PinballPaddle* paddle = nullptr;
		bool started = false;
	};

	TEST(PinballPaddleTest, APlayerOnTheBladeIsCarriedAndWithoutJumpOnlyCarried)
	{
		PaddleRun run(true, false);
		ASSERT_TRUE(run.started);
		PinballPaddle& paddle = *run.paddle;
		EXPECT_FALSE(paddle.GetState(ActorState::Solid | ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable));
		// The blade is 48 × 16: 0.3 of it behind the position, 0.6 in front, from 0.1 of its height above to 0.3 below.
		EXPECT_FLOAT_EQ(paddle._hitbox.L, PaddleAt.X - 14.4f);
		EXPECT_FLOAT_EQ(paddle._hitbox.R, PaddleAt.X + 28.8f);
		EXPECT_FLOAT_EQ(paddle._hitbox.T, PaddleAt.Y - 1.6f);
		EXPECT_FLOAT_EQ(paddle._hitbox.B, PaddleAt.Y + 4.8f);

		Player& player = run.player();
		const std::int32_t score = player._score;
		const float x = PaddleAt.X + 20.0f;
		run.frameAt(x, 10.0f);
		EXPECT_NEAR(player._hitbox.B, run.surfaceAt(x), 1e-3f) << "lifted onto the blade";
		EXPECT_FLOAT_EQ(player._velocity.Y, 0.0f);
		EXPECT_FLOAT_EQ(player._pinballPaddleTime, 6.0f);
		EXPECT_EQ(player._score, score) << "no Jump: no throw";
		EXPECT_TRUE(run.extras.run.level().pushes.empty());

		// Too far above the blade, too far below it and too far along it, the player is left alone.
		for (const auto& [at, below] : {std::pair{x, -6.0f}, std::pair{x, 34.0f}, std::pair{PaddleAt.X + 50.0f, 0.0f}}) {
			run.frameAt(at, below);
			EXPECT_FLOAT_EQ(player._pinballPaddleTime, 0.0f) << at << " " << below;
		}
	}

	TEST(PinballPaddleTest, HoldingJumpItFlipsAtMostOnceEvery10FramesAndKeepsCarrying)
	{
		PaddleRun run(true, false);
		ASSERT_TRUE(run.started);
		Player& player = run.player();
		const float x = PaddleAt.X + 20.0f;
		run.holdJump(true);
		run.frameAt(x);
		ASSERT_EQ(run.extras.run.level().pushes.size(), 1u) << "the first flip";
		const std::int32_t score = player._score;
		std::vector<std::int32_t> flips;
		for (std::int32_t frame = 0; frame < 30; frame++) {
			const std::size_t pushes = run.extras.run.level().pushes.size();
			run.pin(x, 3.0f);
			run.paddle->OnUpdate(1.0f);
			EXPECT_FLOAT_EQ(player._pinballPaddleTime, 6.0f) << "carried in frame " << frame;
			if (run.extras.run.level().pushes.size() > pushes) {
				EXPECT_EQ(run.extras.run.level().pushes.back(), &player);
				flips.push_back(frame);
			}
		}
		ASSERT_EQ(flips.size(), 3u);
		EXPECT_EQ(flips[0], 9) << "10 frames after the first flip";
		EXPECT_EQ(flips[1] - flips[0], 10);
		EXPECT_EQ(flips[2] - flips[1], 10);
		EXPECT_EQ(player._score - score, 3 * 500);
		ASSERT_NE(run.paddle->_transition, nullptr);
		EXPECT_EQ(run.paddle->_transition->State, 0x4F000000u);
		ASSERT_FALSE(run.extras.run.level().sounds.empty());
		EXPECT_EQ(run.extras.run.level().sounds.back().Identifier, "Hit");
		EXPECT_FLOAT_EQ(run.extras.run.level().sounds.back().Gain, 0.6f);
		EXPECT_FLOAT_EQ(run.extras.run.level().sounds.back().Pitch, 0.4f);
		run.holdJump(false);
	}

	TEST(PinballPaddleTest, ByReforgedRulesTheFarEndThrowsHardest)
	{
		struct Case
		{
			bool facingLeft;
			float x;
			float force;
		};
		// Facing right, the far end lies 0.6 of the blade out (r 0.6: the whole 1.9), a quarter out gives
		// (0.25 × 1.6 + 0.2) of it, the pivot's end the least, 0.4 of it; facing left r is mirrored to 1 - r.
		for (const Case& c : {Case{false, PaddleAt.X + 28.8f, 1.9f}, Case{false, PaddleAt.X + 12.0f, 0.6f * 1.9f},
				 Case{false, PaddleAt.X - 14.0f, 0.76f}, Case{true, PaddleAt.X - 28.8f, 1.9f}}) {
			SCOPED_TRACE(std::to_string(c.facingLeft) + " " + std::to_string(c.x));
			PaddleRun run(true, c.facingLeft);
			ASSERT_TRUE(run.started);
			Player& player = run.player();
			run.holdJump(true);
			player._copterFramesLeft = 20.0f;
			player._isJumpCut = true;
			run.frameAt(c.x);
			EXPECT_FLOAT_EQ(player._velocity.X, 0.0f);
			EXPECT_FLOAT_EQ(player._velocity.Y, -1.0f);
			EXPECT_NEAR(player._pushForce.Y, -c.force, 1e-4f);
			EXPECT_FLOAT_EQ(player._copterFramesLeft, 1.0f);
			EXPECT_FLOAT_EQ(player._pinballLockTime, 10.0f);
			EXPECT_FALSE(player.GetState(ActorState::Grounded));
			EXPECT_FALSE(player._isJumpCut);

			// Without a frame the blade has no length to measure along: the throw is the least, not a division by 0.
			run.paddle->_animation = nullptr;
			run.frameAt(c.x);
			EXPECT_TRUE(std::isfinite(player._pushForce.Y));
			EXPECT_NEAR(player._pushForce.Y, c.facingLeft ? -1.9f : -0.76f, 1e-4f);
			run.holdJump(false);
		}
	}

	TEST(PinballPaddleTest, ByLegacyRulesTheSpeedFollowsTheDistanceFromThePivot)
	{
		struct Case
		{
			bool facingLeft;
			float a;
			Vorn::Vector2f speed;
		};
		// Beyond 4 pixels past the pivot's 16 the lift grows with the distance; sideways at least 0.5, away from the pivot.
		for (const Case& c : {Case{false, 40.0f, {1.0f * 1.1666666f, -24.0f * 1.1666666f}}, Case{false, 18.0f, {0.5f * 1.1666666f, -4.6666665f}},
				 Case{true, 40.0f, {-1.0f * 1.1666666f, -24.0f * 1.1666666f}}}) {
			SCOPED_TRACE(std::to_string(c.facingLeft) + " " + std::to_string(c.a));
			PaddleRun run(false, c.facingLeft);
			ASSERT_TRUE(run.started);
			Player& player = run.player();
			run.holdJump(true);
			player._copterFramesLeft = 20.0f;
			run.frameAt(run.pivot() + (c.facingLeft ? -c.a : c.a));
			EXPECT_NEAR(player._velocity.X, c.speed.X, 1e-4f);
			EXPECT_NEAR(player._velocity.Y, c.speed.Y, 1e-4f);
			EXPECT_FLOAT_EQ(player._copterFramesLeft, 0.0f);
			EXPECT_FLOAT_EQ(player._pinballLockTime, 10.0f);
			EXPECT_TRUE(player.GetState(ActorState::Gravity));
			run.holdJump(false);
		}
	}
}
