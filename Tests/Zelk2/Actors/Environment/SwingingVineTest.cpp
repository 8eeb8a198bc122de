// The swinging vine: neighbouring vines out of step by their tiles, the tip's swing and reach, a
// player carried by a platform or just launched by a spring left alone, a held player moved below
// the tip, facing its way and tilted by at most 0.6 radians, one that lets go no longer moved, and a
// vine gone releasing its player.

#include "../EnvironmentTestSupport.h"
#include "../Player/PlayerTestSupport.h"

#include <Zelk2/Actors/Environment/MovingPlatform.h>
#include <Zelk2/Actors/Environment/SwingingVine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using EnvironmentTesting::RecordingPlayer;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::Environment::SwingingVine;

namespace
{
	// Straight down as an angle, because y grows downwards; the tip's angle swings around this
	// value.
	constexpr float HalfPi = 0.5f * std::numbers::pi_v<float>;

	class SwingingVineTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			spec.rows = std::vector<std::string>(12, std::string(24, '.'));
			spec.rows.back() = std::string(24, '#');
			ASSERT_TRUE(run.start(spec));
		}
		// Members are destroyed in reverse order, so the players go before the run; the level's
		// crowd is emptied while they still exist.
		void TearDown() override
		{
			run.level().crowd.clear();
		}

		/** A vine hanging from tile (tx, ty). */
		SwingingVine* vine(std::int32_t tx, std::int32_t ty)
		{
			// The anchor is the middle of the tile's top edge: tile (8, 1) gives (272, 32).
			SwingingVine* made = EnvironmentTesting::spawn<SwingingVine>(run, EventType::SwingingVine, {float(tx * 32 + 16), float(ty * 32)});
			EXPECT_NE(made, nullptr);
			return made;
		}

		ActorRun run;
		std::vector<std::shared_ptr<RecordingPlayer>> players;
	};

	TEST_F(SwingingVineTest, VinesATileApartSwingAPhaseOf1SidewaysAndHalfDownwardsApart)
	{
		SwingingVine* here = vine(4, 2);
		// Only differences between seeds are compared, so a constant added to every seed would
		// pass.
		EXPECT_EQ(vine(5, 2)->_phaseSeed - here->_phaseSeed, 1.0f);
		EXPECT_EQ(vine(4, 3)->_phaseSeed - here->_phaseSeed, 0.5f);
		EXPECT_FALSE(here->GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable));
		EXPECT_TRUE(here->_renderer._paused);
	}

	TEST_F(SwingingVineTest, TheTipSwings1Point2EitherSideOfStraightDownAbout111PixelsBelowTheTop)
	{
		SwingingVine* swinging = vine(8, 1);
		EXPECT_NEAR(SwingingVine::GetSegmentDistance(15), 111.0f, 0.5f);
		EXPECT_EQ(SwingingVine::GetSegmentDistance(0), 0.0f);
		// Both start values lie outside the reachable range of about 0.37 to 2.77, so the first
		// frame replaces them.
		float lowest = 10.0f, highest = -10.0f;
		// A full swing takes 2π / 0.04 ≈ 157 frames.
		for (int frame = 0; frame < 200; frame++) {
			run.step();
			lowest = std::min(lowest, swinging->_tipAngle);
			highest = std::max(highest, swinging->_tipAngle);
			const Vorn::Vector2f tip = swinging->_points[15] - swinging->_position;
			// The tip keeps its distance from the top while its angle changes, so it moves along
			// an arc.
			ASSERT_NEAR(std::sqrt(tip.X * tip.X + tip.Y * tip.Y), SwingingVine::GetSegmentDistance(15), 1e-3f);
			ASSERT_NEAR((swinging->_hitbox.L + swinging->_hitbox.R) * 0.5f, swinging->_points[15].X, 1e-3f);
			ASSERT_NEAR(swinging->_hitbox.R - swinging->_hitbox.L, 20.0f, 1e-4f);
		}
		EXPECT_GE(lowest, HalfPi - 1.2f - 1e-4f);
		EXPECT_LE(highest, HalfPi + 1.2f + 1e-4f);
		// With the phase advancing 0.04 per frame, some frame falls within 0.02 of each peak,
		// where the swing is still 1.2 cos(0.02) ≈ 1.1998; 1.19 is therefore reached whatever the
		// seed.
		EXPECT_LT(lowest, HalfPi - 1.19f);
		EXPECT_GT(highest, HalfPi + 1.19f);
		EXPECT_EQ(swinging->_points[0], swinging->_position);
	}

	TEST_F(SwingingVineTest, APlayerOnAPlatformOrJustLaunchedIsNotTaken)
	{
		SwingingVine* swinging = vine(8, 1);
		auto platform = run.create<Zelk2::Actors::Environment::MovingPlatform>({100.0f, 100.0f}, {}, EventType::MovingPlatform);
		auto rider = EnvironmentTesting::standIn(run, {200.0f, 200.0f});
		rider->_carryingObject = platform.get();
		// The collision counts as handled even though the player is not taken, so the return value
		// alone proves nothing and the player's state is checked as well.
		EXPECT_TRUE(swinging->OnHandleCollision(rider.get()));
		EXPECT_EQ(rider->_carryingObject, platform.get());
		EXPECT_TRUE(rider->GetState(ActorState::Gravity));
		EXPECT_EQ(rider->_suspendType, Player::SuspendType::None);
		rider->_carryingObject = nullptr;

		auto launched = EnvironmentTesting::standIn(run, {200.0f, 200.0f});
		launched->_springCooldown = 5.0f;
		EXPECT_TRUE(swinging->OnHandleCollision(launched.get()));
		EXPECT_EQ(launched->_carryingObject, nullptr);

		// Other actors are not handled.
		auto probe = run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		EXPECT_FALSE(swinging->OnHandleCollision(probe.get()));
	}

	TEST_F(SwingingVineTest, AHeldPlayerHangsBelowTheTipFacesItsWayAndTiltsAtMost0Point6)
	{
		SwingingVine* swinging = vine(8, 1);
		run.step();
		auto holder = EnvironmentTesting::standIn(run, swinging->_points[15]);
		players.push_back(holder);
		EnvironmentTesting::crowd(run, players);
		// The collision is passed in directly, so the hold starts at a known moment, without
		// waiting for the level to find the overlap.
		ASSERT_TRUE(swinging->OnHandleCollision(holder.get()));
		EXPECT_EQ(holder->_carryingObject, swinging);
		EXPECT_FALSE(holder->GetState(ActorState::Gravity));
		EXPECT_TRUE(holder->_canDoubleJump);
		EXPECT_EQ(holder->_suspendType, Player::SuspendType::SwingingVine);

		float most = 0.0f;
		bool facedLeft = false, facedRight = false;
		float lastX = holder->_position.X;
		for (int frame = 0; frame < 200; frame++) {
			run.step();
			const float tilt = holder->_renderer.GetRotation();
			// The vine moved it during the frame, whose clock the level has advanced since.
			const float s = 0.6f * std::sin(swinging->_phaseSeed + (run.level().GetElapsedFrames() - 1.0f) * 0.04f - 0.6f);
			const Vorn::Vector2f& tip = swinging->_points[15];
			// At the full tilt s = 0.6 the player is 13.2 pixels left of the tip and 14 below it;
			// at s = 0 it hangs straight below by 20.
			ASSERT_NEAR(holder->_position.X, tip.X - 22.0f * s, 1e-3f) << frame;
			ASSERT_NEAR(holder->_position.Y, tip.Y + 20.0f - 10.0f * std::abs(s), 1e-3f) << frame;
			// Angles a whole turn apart count as equal: a tilt of -0.3 may be held as 5.983, and
			// the remainder brings the difference back to 0.
			ASSERT_NEAR(std::remainder(tilt - s, 2.0f * std::numbers::pi_v<float>), 0.0f, 1e-4f) << frame;
			most = std::max(most, std::abs(s));
			const float moved = holder->_position.X - lastX;
			// Near the turning points the player hardly moves, so its direction is not judged
			// there.
			if (std::abs(moved) > 0.01f) {
				ASSERT_EQ(holder->IsFacingLeft(), moved < 0.0f) << frame;
				(moved < 0.0f ? facedLeft : facedRight) = true;
			}
			lastX = holder->_position.X;
		}
		EXPECT_LE(most, 0.6f);
		EXPECT_GT(most, 0.59f);
		// Without this, the facing check in the loop could pass having seen only one direction.
		EXPECT_TRUE(facedLeft && facedRight);

		// A jump lets go (the player's own handling clears the link): the vine no longer moves it.
		holder->_carryingObject = nullptr;
		// Only the link is cleared, not the other state set by the hold. The vine's phase moves on
		// by 0.4 in the ten frames, so a vine still holding on would shift the player.
		const Vorn::Vector2f letGo = holder->_position;
		run.step(10);
		EXPECT_EQ(holder->_position, letGo);
	}

	TEST_F(SwingingVineTest, AVineGoneReleasesItsPlayer)
	{
		SwingingVine* swinging = vine(8, 1);
		// The player stands away from the tip, as the hold depends on the collision call and not
		// on the distance.
		auto holder = EnvironmentTesting::standIn(run, {200.0f, 100.0f});
		players.push_back(holder);
		EnvironmentTesting::crowd(run, players);
		ASSERT_TRUE(swinging->OnHandleCollision(holder.get()));
		// The release is checked one frame later, through the player alone; the raw vine pointer
		// is not used again after this call.
		swinging->Perish();
		run.step();
		EXPECT_EQ(holder->_carryingObject, nullptr);
		EXPECT_TRUE(holder->GetState(ActorState::Gravity));
		EXPECT_EQ(holder->_suspendType, Player::SuspendType::None);
	}
}
