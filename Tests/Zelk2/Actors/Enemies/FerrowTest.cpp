// The ferrow: it stands first, then turns around and walks; blocked while its turn lock runs, it
// stands again; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Ferrow.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::Ferrow;

namespace
{
	// The top of row 3, with tiles 32 pixels high: 3 x 32 = 96.
	constexpr float FloorTop = 96.0f;
	const std::vector<std::string> Room = {"#..................#", "#..................#", "#..................#", "####################"};

	TEST(FerrowTest, AFerrowPlacedFacingAWallStandsFirstThenTurnsAwayAndWalks)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		// The wall fills column 0 up to x = 32, so at x = 48 and facing left the ferrow has it
		// right ahead.
		auto ferrow = creatures.run.spawn<Ferrow>({48.0f, CreatureTesting::standingY(FloorTop)});
		ferrow->SetFacingLeft(true);
		ferrow->_velocity.X = -0.9f;
		creatures.run.step();
		EXPECT_TRUE(ferrow->_idle);
		EXPECT_FLOAT_EQ(ferrow->_velocity.X, 0.0f);
		// Starts at 1 for the step above; the limit of 400 ends the loop if the ferrow never
		// walks, and the 192 check then fails.
		std::int32_t frames = 1;
		while (ferrow->_idle && frames < 400) {
			creatures.run.step();
			frames++;
		}
		EXPECT_GE(frames, 70);
		EXPECT_LE(frames, 192);
		EXPECT_FALSE(ferrow->IsFacingLeft());
		EXPECT_FLOAT_EQ(ferrow->_velocity.X, 0.9f);
		// 60 frames at 0.9 are 54 pixels, from 48 to about 102, so 90 leaves some room.
		creatures.run.step(60);
		EXPECT_GT(ferrow->_position.X, 90.0f);
	}

	TEST(FerrowTest, BlockedWhileItsTurnLockRunsItStands)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto ferrow = creatures.run.spawn<Ferrow>({48.0f, CreatureTesting::standingY(FloorTop)});
		creatures.run.step(20);
		ferrow->_idle = false;
		// Long enough that the walk cannot run out by itself in the one update below; only the
		// wall can make it stand.
		ferrow->_stateTime = 200.0f;
		ferrow->_turnCooldown = 40.0f;
		ferrow->_stuck = false;
		ferrow->SetFacingLeft(true);
		ferrow->_velocity.X = -0.9f;
		ferrow->OnUpdate(1.0f);
		EXPECT_TRUE(ferrow->_idle);
		// Drawn from [90, 190), less the lock's 40, less this frame.
		EXPECT_GE(ferrow->_stateTime, 49.0f);
		EXPECT_LT(ferrow->_stateTime, 149.0f);

		const std::string bytes = CreatureTesting::serialize(*ferrow);
		// Spawned elsewhere and not stepped before the comparison, so both timers must match the
		// saved ferrow's exactly.
		auto restored = creatures.run.spawn<Ferrow>({300.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_idle);
		EXPECT_FLOAT_EQ(restored->_stateTime, ferrow->_stateTime);
		EXPECT_FLOAT_EQ(restored->_turnCooldown, ferrow->_turnCooldown);
	}
}
