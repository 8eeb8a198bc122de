// The extra life: one life and 2000 points, and it stays when the player refuses the life.

#include <Zelk2/Actors/Collectibles/OneUpCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	TEST(OneUpCollectibleTest, ItGivesALifeOrStaysWhenRefused)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto life = creatures.placed<Zelk2::Actors::Collectibles::OneUpCollectible>({64.0f, 64.0f}, EventType::OneUpCollectible);
		auto player = creatures.recordingPlayer();
		// Makes the player refuse the life, and the pick-up has to act on that answer.
		player->livesAnswer = false;
		life->OnHandleCollision(player.get());
		EXPECT_FALSE(life->GetState(ActorState::Destroyed));
		// With no fixed answer the player really takes the life. The same pick-up is touched
		// again, so a refusal must leave it fit to be collected later.
		player->livesAnswer.reset();
		const std::int32_t lives = player->_lives;
		life->OnHandleCollision(player.get());
		EXPECT_TRUE(life->GetState(ActorState::Destroyed));
		EXPECT_EQ(player->_lives, lives + 1);
		// One call over both touches: the refused one gave no score.
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 2000.0f);
	}
}
