// The lab rat: its rests run out twice as fast as drawn, it jumps at a player ahead of it only from
// the ground and not again for 180 frames, higher in Reforged gameplay; an interrupted jump ends when
// it is restored.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/LabRat.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::LabRat;

namespace
{
	constexpr float FloorTop = 96.0f;
	const std::vector<std::string> Room = {"#..................#", "#...............S..#", "#..................#", "####################"};


	class LabRatTest : public ::testing::Test
	{
	protected:
		// Not a SetUp override, because the jump tests pass their own rule set. Each test calls it
		// first: until then there is no rat.
		void start(bool reforged = true)
		{
			ASSERT_TRUE(creatures.start(Room, reforged, {1}));
			creatures.run.step(30);
			// Out of the rat's way while it settles.
			creatures.placePlayer({60.0f, 40.0f});
			rat = creatures.run.spawn<LabRat>({400.0f, CreatureTesting::standingY(FloorTop)});
			creatures.run.step(20);
		}

		CreatureRun creatures;
		std::shared_ptr<LabRat> rat;
	};

	TEST_F(LabRatTest, ARestOf300FramesEndsAfter150)
	{
		start();
		creatures.placePlayer({100.0f, 40.0f});
		rat->_idling = true;
		// The timer loses 2 per frame, so 300 is used up after 150 frames; the check allows two
		// more for the change of state.
		rat->_stateTime = 300.0f;
		std::int32_t frames = 0;
		while (rat->_idling && frames < 400) {
			creatures.run.step();
			frames++;
		}
		EXPECT_GE(frames, 150);
		EXPECT_LE(frames, 152);
		// The rat may walk off either way, so only the size of its speed is checked.
		EXPECT_FLOAT_EQ(std::fabs(rat->_velocity.X), 1.0f);
	}

	struct JumpCase
	{
		bool reforged;
		float speedY;
	};

	// LabRatTest already derives from Test, so only the parameter interface is added;
	// TestWithParam would bring in a second Test base.
	class LabRatJumpTest : public LabRatTest, public ::testing::WithParamInterface<JumpCase>
	{
	};

	TEST_P(LabRatJumpTest, ARatJumpsAtAPlayerAheadAndNotAgainFor180Frames)
	{
		start(GetParam().reforged);
		rat->SetFacingLeft(false);
		rat->_velocity.X = 1.0f;
		rat->_canAttack = true;
		// Outlasts the whole test: at most about 460 frames follow, which take 920 even at 2 per
		// frame.
		rat->_stateTime = 5000.0f;
		creatures.placePlayer({rat->_hitbox.R + 100.0f, rat->_position.Y});
		creatures.run.step();
		ASSERT_TRUE(rat->_attacking);
		// The jump is decided after the frame's movement.
		EXPECT_FLOAT_EQ(rat->_velocity.Y, GetParam().speedY);
		EXPECT_FLOAT_EQ(rat->_velocity.X, 2.0f);
		EXPECT_FLOAT_EQ(rat->_liftForce, -0.5f);
		EXPECT_EQ(creatures.run.level().countSounds(LabRat::Content::Attack), 1u);

		std::int32_t frames = 1;
		while (rat->_attacking && frames < 60) {
			creatures.run.step();
			frames++;
		}
		ASSERT_FALSE(rat->_attacking);
		EXPECT_FALSE(rat->_canAttack);
		// Stays -1 if no second jump comes within 400 frames, which fails the check for 180 as
		// well.
		std::int32_t again = -1;
		for (std::int32_t frame = 0; frame < 400 && again < 0; frame++) {
			// Moved every frame to 64 pixels ahead of whichever side the rat faces, so a missing
			// target cannot be what delays the next jump.
			creatures.placePlayer({rat->IsFacingLeft() ? rat->_hitbox.L - 64.0f : rat->_hitbox.R + 64.0f, rat->_position.Y});
			creatures.run.step();
			again = (rat->_attacking ? frame : -1);
		}
		EXPECT_GE(again, 180);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, LabRatJumpTest, ::testing::Values(JumpCase{true, -3.0f}, JumpCase{false, -2.0f}));

	TEST_F(LabRatTest, ARatInTheAirNeverStartsAJump)
	{
		start();
		rat->SetPosition({400.0f, 0.0f});
		rat->SetFacingLeft(false);
		rat->_canAttack = true;
		rat->_stateTime = 5000.0f;
		for (std::int32_t frame = 0; frame < 20; frame++) {
			creatures.placePlayer({rat->_hitbox.R + 64.0f, rat->_position.Y});
			creatures.run.step();
			// Checked before the assertion, since a rat that has landed may jump in that same
			// frame.
			if (rat->GetState(Zelk2::Actors::ActorState::Grounded)) {
				break;
			}
			ASSERT_FALSE(rat->_attacking) << "frame " << frame;
		}
	}

	TEST_F(LabRatTest, AnInterruptedJumpEndsWhenRestored)
	{
		start();
		rat->_attacking = true;
		rat->_canAttack = true;
		// The jump's speed, twice the walking speed of 1 that the restored rat must have.
		rat->_velocity.X = 2.0f;
		rat->SetFacingLeft(false);
		const std::string bytes = CreatureTesting::serialize(*rat);
		auto restored = creatures.run.spawn<LabRat>({200.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FALSE(restored->_attacking);
		EXPECT_FALSE(restored->_canAttack);
		// The cooldown starts again in full, so loading a state in the middle of a jump does not
		// allow another one at once.
		EXPECT_FLOAT_EQ(restored->_attackCooldown, LabRat::JumpCooldown);
		EXPECT_FLOAT_EQ(restored->_velocity.X, 1.0f);
	}
}
