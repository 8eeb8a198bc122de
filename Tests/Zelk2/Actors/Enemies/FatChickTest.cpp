// The fat chick: it turns to a living player 20 to 60 pixels away, bites one just ahead of it and
// walks on when the bite ends; an interrupted bite is dropped from its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/FatChick.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::FatChick;

namespace
{
	constexpr float FloorTop = 96.0f;
	const std::vector<std::string> Room = {"#..................#", "#...............S..#", "#..................#", "####################"};

	class FatChickTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room, true, {1}));
			creatures.run.step(30);
			chick = creatures.run.spawn<FatChick>({200.0f, CreatureTesting::standingY(FloorTop)});
			chick->SetFacingLeft(true);
			chick->_velocity.X = -0.9f;
		}

		CreatureRun creatures;
		std::shared_ptr<FatChick> chick;
	};

	TEST_F(FatChickTest, ItTurnsToAPlayerBetween20And60PixelsAway)
	{
		// Out of the bite box of 28 x speed ahead.
		creatures.placePlayer({255.0f, chick->_position.Y});
		chick->OnUpdate(1.0f);
		EXPECT_FALSE(chick->IsFacingLeft());
		EXPECT_FLOAT_EQ(chick->_velocity.X, 0.9f);
	}

	TEST_F(FatChickTest, APlayerTenPixelsAwayIsNotChasedButBitten)
	{
		// Behind it: too near to be chased, yet inside the bite box of 28 x speed ahead.
		creatures.placePlayer({chick->_position.X + 10.0f, chick->_position.Y});
		chick->_velocity.X = 0.9f;
		chick->SetFacingLeft(false);
		chick->OnUpdate(1.0f);
		EXPECT_TRUE(chick->_attacking);
		EXPECT_FLOAT_EQ(chick->_velocity.X, 0.0f);
		ASSERT_NE(chick->_transition, nullptr);
		EXPECT_EQ(chick->_transition->State, std::uint32_t(FatChick::Content::Bite));
		ASSERT_EQ(creatures.run.level().countSounds(FatChick::Content::Attack), 1u);
		const ActorTesting::SoundCall& sound = creatures.run.level().sounds.back();
		EXPECT_FLOAT_EQ(sound.Gain, 0.8f);
		EXPECT_FLOAT_EQ(sound.Pitch, 0.6f);

		// The bite's end lets it walk on.
		creatures.placePlayer({600.0f, chick->_position.Y});
		creatures.run.step(12);
		EXPECT_FALSE(chick->_attacking);
		EXPECT_FLOAT_EQ(std::fabs(chick->_velocity.X), 0.9f);
	}

	TEST_F(FatChickTest, AnInterruptedBiteIsDroppedFromTheStateRecord)
	{
		chick->_attacking = true;
		chick->_velocity.X = 0.0f;
		const std::string bytes = CreatureTesting::serialize(*chick);
		auto restored = creatures.run.spawn<FatChick>({100.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FALSE(restored->_attacking);
		EXPECT_FLOAT_EQ(restored->_velocity.X, -0.9f);
	}
}
