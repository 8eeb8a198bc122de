// The fly carrot: it gives the copter, is taken for its score alone while the copter is on, and stays
// when the player refuses the modifier.

#include <Zelk2/Actors/Collectibles/CarrotFlyCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	using Zelk2::Actors::Player;
	using Zelk2::Actors::Collectibles::CarrotFlyCollectible;

	class CarrotFlyCollectibleTest : public ::testing::Test
	{
	protected:
		// A failed assertion here keeps the test body from running, so the bodies use the carrot
		// and the player without checking them.
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room));
			carrot = creatures.placed<CarrotFlyCollectible>({64.0f, 64.0f}, EventType::CarrotFlyCollectible);
			player = creatures.recordingPlayer();
		}
		// Declared first and therefore destroyed last: the two pointers below let go of their
		// actors while the run still exists.
		CreatureRun creatures;
		std::shared_ptr<CarrotFlyCollectible> carrot;
		std::shared_ptr<Fixtures::RecordingPlayer> player;
	};

	TEST_F(CarrotFlyCollectibleTest, ItGivesTheCopter)
	{
		carrot->OnHandleCollision(player.get());
		ASSERT_EQ(player->callsOf("SetModifier").size(), 1u);
		// The recorder keeps arguments as floats, hence the cast of the enum value.
		EXPECT_EQ(player->callsOf("SetModifier")[0].First, float(Player::Modifier::Copter));
		EXPECT_TRUE(carrot->GetState(ActorState::Destroyed));
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 500.0f);
	}

	TEST_F(CarrotFlyCollectibleTest, WithTheCopterOnItIsTakenForItsScoreOnly)
	{
		// Written to the field rather than set through a call, so the record stays empty and any
		// SetModifier found below could only come from the carrot.
		player->_activeModifier = Player::Modifier::Copter;
		carrot->OnHandleCollision(player.get());
		EXPECT_TRUE(player->callsOf("SetModifier").empty());
		EXPECT_TRUE(carrot->GetState(ActorState::Destroyed));
		EXPECT_EQ(player->callsOf("AddScore").size(), 1u);
	}

	TEST_F(CarrotFlyCollectibleTest, ARefusedModifierLeavesItInTheLevel)
	{
		// The refusal has to be in place before the collision, since the carrot decides by the
		// player's answer within that one call.
		player->modifierAnswer = false;
		carrot->OnHandleCollision(player.get());
		EXPECT_FALSE(carrot->GetState(ActorState::Destroyed));
		EXPECT_TRUE(player->callsOf("AddScore").empty());
	}
}
