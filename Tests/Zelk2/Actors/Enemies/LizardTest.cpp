// The lizard: a lizard knocked off its copter has the health of base 6 while it falls (by the
// difficulty), neither walks nor makes noise before it lands, and the health of base 1 once landed;
// one made inside a wall tries six sideways shifts of up to 12 pixels and stays put when none is
// free; a walking lizard turns at edges; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Lizard.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Lizard;

namespace
{
	/** A post one tile wide at column 10, from row 1 down to the floor. */
	const std::vector<std::string> Yard = {
		"........................",
		"..........#.............",
		"..........#.............",
		"..........#.............",
		"..........#.............",
		"########################",
	};

	struct HealthCase
	{
		Zelk2::GameDifficulty difficulty;
		std::int32_t falling;
	};

	class LizardFallTest : public ::testing::TestWithParam<HealthCase>
	{
	};

	TEST_P(LizardFallTest, ALizardFallingFromItsCopterIsToughUntilItLands)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Yard, true, {}, GetParam().difficulty));
		auto lizard = creatures.run.spawn<Lizard>({500.0f, 40.0f}, {}, Zelk2::EventType::Lizard, {0, 1, 1});
		EXPECT_TRUE(lizard->_fallingFromCopter);
		EXPECT_TRUE(lizard->IsFacingLeft());
		EXPECT_EQ(lizard->_hitPoints, GetParam().falling);
		EXPECT_EQ(lizard->_scoreValue, 100u);
		const float x = lizard->_position.X;
		for (std::int32_t frame = 0; frame < 120 && lizard->_fallingFromCopter; frame++) {
			creatures.run.step();
			if (lizard->_fallingFromCopter) {
				ASSERT_EQ(lizard->_hitPoints, GetParam().falling) << frame;
				// It does not walk before it lands: only its first speed carries it.
				ASSERT_EQ(lizard->IsFacingLeft(), true);
			}
		}
		EXPECT_FALSE(lizard->_fallingFromCopter);
		EXPECT_EQ(lizard->_hitPoints, 1);
		EXPECT_TRUE(lizard->GetState(ActorState::Grounded));
		EXPECT_LT(lizard->_position.X, x);
	}

	INSTANTIATE_TEST_SUITE_P(Difficulties, LizardFallTest,
		::testing::Values(HealthCase{Zelk2::GameDifficulty::Easy, 4}, HealthCase{Zelk2::GameDifficulty::Normal, 6},
			HealthCase{Zelk2::GameDifficulty::Hard, 8}));

	TEST(LizardTest, ADroppedLizardMadeInAWallTriesSixShiftsOfUpTo12PixelsAndStaysWhenNoneIsFree)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Yard));
		// Its 30-pixel box reaches 7 pixels into the post (which ends at 352): 4 pixels to the right are not enough, 8 are.
		auto beside = creatures.run.spawn<Lizard>({360.0f, 80.0f}, {}, Zelk2::EventType::Lizard, {0, 1, 0});
		EXPECT_FLOAT_EQ(beside->_position.X, 368.0f);
		EXPECT_FLOAT_EQ(beside->_position.Y, 80.0f);
		// In the middle of the post no shift of 12 pixels frees it: it stays where it was made.
		auto inside = creatures.run.spawn<Lizard>({336.0f, 80.0f}, {}, Zelk2::EventType::Lizard, {0, 1, 0});
		EXPECT_FLOAT_EQ(inside->_position.X, 336.0f);
		// A free one is not moved.
		auto free = creatures.run.spawn<Lizard>({500.0f, 80.0f}, {}, Zelk2::EventType::Lizard, {0, 1, 0});
		EXPECT_FLOAT_EQ(free->_position.X, 500.0f);
	}

	TEST(LizardTest, AWalkingLizardIsWeakTurnsAtAnEdgeAndWearsItsThemesLooks)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start({"..........", "..........", "..........", "...####...", "..........", "##########"}, true, {},
			Zelk2::GameDifficulty::Hard));
		auto lizard = creatures.run.spawn<Lizard>({160.0f, CreatureTesting::standingY(96.0f)}, {}, Zelk2::EventType::Lizard, {1});
		EXPECT_FALSE(lizard->_fallingFromCopter);
		EXPECT_EQ(lizard->_hitPoints, 1);
		ASSERT_NE(lizard->_metadata, nullptr);
		EXPECT_EQ(Testing::str(lizard->_metadata->Path), "Enemy/LizardXmas");
		std::int32_t turns = 0;
		bool left = lizard->IsFacingLeft();
		for (std::int32_t frame = 0; frame < 400; frame++) {
			creatures.run.step();
			turns += (lizard->IsFacingLeft() != left ? 1 : 0);
			left = lizard->IsFacingLeft();
		}
		EXPECT_GE(turns, 2);
		EXPECT_LT(lizard->_position.Y, 100.0f);

		lizard->_blockedLastStep = true;
		std::string bytes = CreatureTesting::serialize(*lizard);
		EXPECT_EQ(bytes.back(), char(0x01));
		auto restored = creatures.run.spawn<Lizard>({200.0f, 40.0f}, {}, Zelk2::EventType::Lizard, {0, 1});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_blockedLastStep);
		EXPECT_FALSE(restored->_fallingFromCopter);
		bytes.back() = char(0x10);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "lizard"));
	}
}
