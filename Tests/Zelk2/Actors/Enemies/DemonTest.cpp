// The demon: it rests, runs at a living player within 300 pixels, turns at a wall, and rests
// instead when a wall blocks it again soon after a turn; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Demon.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::Demon;

namespace
{
	// As the floor is the fourth row of 32-pixel tiles, its top is at 3 * 32 = 96.
	constexpr float FloorTop = 96.0f;

	/** A room of 640 pixels with the players' start at its right end. */
	std::vector<std::string> room()
	{
		// The start mark in column 18 has its middle at x 592, and the tests place their demons by
		// the distance to it.
		return {"#..................#", "#.................S#", "#..................#", "####################"};
	}

	TEST(DemonTest, ADemonWithNoLivingPlayerWithin300PixelsNeverAttacks)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(room(), true, {1}));
		// From x 48 the start is some 544 pixels away, well beyond 300. The 300 frames below also
		// outlast the first rest, so a rest still running cannot be why it stays put.
		auto demon = creatures.run.spawn<Demon>({48.0f, CreatureTesting::standingY(FloorTop)});
		for (std::int32_t frame = 0; frame < 300; frame++) {
			creatures.run.step();
			ASSERT_FALSE(demon->_attacking) << "frame " << frame;
		}
		EXPECT_FLOAT_EQ(demon->_velocity.X, 0.0f);
	}

	TEST(DemonTest, ADemonRunsAtAPlayerWithin300PixelsOnceItsRestIsOver)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(room(), true, {1}));
		// From x 400 the start is about 192 pixels to the right, within reach, so the demon has to
		// run right.
		auto demon = creatures.run.spawn<Demon>({400.0f, CreatureTesting::standingY(FloorTop)});
		std::int32_t started = -1;
		for (std::int32_t frame = 0; frame < 120 && started < 0; frame++) {
			creatures.run.step();
			// Holds -1 until the first attacking frame, which also ends the loop; if no attack
			// comes, the range check below fails.
			started = (demon->_attacking ? frame : -1);
		}
		// The first rest lasts 80 frames.
		EXPECT_GE(started, 79);
		EXPECT_LE(started, 82);
		EXPECT_FALSE(demon->IsFacingLeft());
		EXPECT_FLOAT_EQ(demon->_velocity.X, 1.8f);
		// The timer that counted the rest now counts the run, and has lost at most a frame or so
		// since it was set.
		EXPECT_GE(demon->_stateTime, 129.0f);
	}

	TEST(DemonTest, BlockedAgainSoonAfterATurnADemonRestsNinetyFramesLessTheLock)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(room()));
		auto demon = creatures.run.spawn<Demon>({48.0f, CreatureTesting::standingY(FloorTop)});
		creatures.run.step(20);
		ASSERT_TRUE(demon->GetState(Zelk2::Actors::ActorState::Grounded));
		// The state of a running demon pressed against the left wall is set by hand, with 30
		// frames of the lock from its last turn still to go.
		demon->SetFacingLeft(true);
		demon->_attacking = true;
		demon->_stateTime = 100.0f;
		demon->_velocity.X = -1.8f;
		demon->_turnTime = 30.0f;
		// Dropped so that the stop transition found below must come from this one update.
		demon->DiscardTransition();
		demon->OnUpdate(1.0f);
		EXPECT_FALSE(demon->_attacking);
		EXPECT_FLOAT_EQ(demon->_velocity.X, 0.0f);
		// 90 - 30, less this frame.
		EXPECT_FLOAT_EQ(demon->_stateTime, 59.0f);
		ASSERT_NE(demon->_transition, nullptr);
		EXPECT_EQ(demon->_transition->State, std::uint32_t(Demon::Content::Stop));

		// With the lock run out it turns instead.
		demon->DiscardTransition();
		// The same run into the same wall is set up once more, as the update above ended the
		// attack; only the lock differs.
		demon->_attacking = true;
		demon->_stateTime = 100.0f;
		demon->_velocity.X = -1.8f;
		demon->_turnTime = 0.0f;
		demon->_stuck = false;
		demon->OnUpdate(1.0f);
		EXPECT_TRUE(demon->_attacking);
		EXPECT_FALSE(demon->IsFacingLeft());
		EXPECT_FLOAT_EQ(demon->_velocity.X, 1.8f);
		// The turn starts a new lock of 90 frames, and this update has already taken one.
		EXPECT_FLOAT_EQ(demon->_turnTime, 89.0f);
	}

	TEST(DemonTest, TheStateRecordKeepsTheTimesAndBitsAndRefusesNonNumbers)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(room()));
		auto demon = creatures.run.spawn<Demon>({100.0f, CreatureTesting::standingY(FloorTop)});
		demon->_stateTime = 42.5f;
		demon->_turnTime = 7.0f;
		demon->_attacking = true;
		std::string bytes = CreatureTesting::serialize(*demon);
		auto restored = creatures.run.spawn<Demon>({200.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_stateTime, 42.5f);
		EXPECT_FLOAT_EQ(restored->_turnTime, 7.0f);
		EXPECT_TRUE(restored->_attacking);
		EXPECT_FALSE(restored->_stuck);

		const float nan = std::numeric_limits<float>::quiet_NaN();
		// The record ends in two four-byte floats and one byte of bits, so size - 9 is where the
		// first float, the state time, begins.
		std::memcpy(bytes.data() + bytes.size() - 9, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		// Still the value of the first, accepted record: the refused one has not overwritten it.
		EXPECT_FLOAT_EQ(restored->_stateTime, 42.5f);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "demon"));
	}
}
