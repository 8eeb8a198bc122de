// The invincibility carrot: 1800 frames of invulnerability, never shortening a longer one.

#include <Zelk2/Actors/Collectibles/CarrotInvincibleCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	// The pair holds the invulnerability time already running and the time the carrot must then
	// ask for.
	class CarrotInvincibleCollectibleTest : public ::testing::TestWithParam<std::pair<float, float>>
	{
	};

	TEST_P(CarrotInvincibleCollectibleTest, ItGivesAtLeast1800FramesOfInvulnerability)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto carrot = creatures.placed<Zelk2::Actors::Collectibles::CarrotInvincibleCollectible>({64.0f, 64.0f}, EventType::CarrotInvincibleCollectible);
		auto player = creatures.recordingPlayer();
		// Set before the collision because the carrot compares it with its own 1800 frames and
		// passes on the larger: 600 gives 1800, while 2500 stays 2500.
		player->_invulnerableTime = GetParam().first;
		carrot->OnHandleCollision(player.get());
		ASSERT_EQ(player->callsOf("SetInvulnerability").size(), 1u);
		EXPECT_FLOAT_EQ(player->callsOf("SetInvulnerability")[0].First, GetParam().second);
		EXPECT_EQ(player->callsOf("SetInvulnerability")[0].Second, 2.0f);
		// The carrot is used up even when it adds no time, as in the 2500 case.
		EXPECT_TRUE(carrot->GetState(ActorState::Destroyed));
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 500.0f);
	}

	// The cases cover no time running, less than the carrot gives, and more than it gives.
	INSTANTIATE_TEST_SUITE_P(Running, CarrotInvincibleCollectibleTest,
		::testing::Values(std::pair<float, float>{0.0f, 1800.0f}, std::pair<float, float>{600.0f, 1800.0f}, std::pair<float, float>{2500.0f, 2500.0f}));
}
