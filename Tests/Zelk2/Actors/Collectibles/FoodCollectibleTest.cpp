// Food: every hundredth item starts a 1300-frame sugar rush and counts again from 0; a new hundred
// during a rush restarts its time without a second music start; where the mode forbids the rush the
// count goes on.

#include <Zelk2/Actors/Collectibles/FoodCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "....S...", "........", "........", "########"};

	using Zelk2::Actors::Collectibles::FoodCollectible;

	class FoodCollectibleTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room));
			player = creatures.recordingPlayer();
		}

		// Feeds the player `count` new items one after another. No frame is stepped, so a running
		// rush loses no time between them and the tests can compare its time exactly. A failed
		// ASSERT leaves only this helper, not the test that called it.
		void eat(std::int32_t count, std::uint8_t kind = 1)
		{
			for (std::int32_t i = 0; i < count; i++) {
				auto food = creatures.placed<FoodCollectible>({64.0f, 64.0f}, EventType::FoodCollectible, {kind});
				food->OnHandleCollision(player.get());
				ASSERT_TRUE(food->GetState(ActorState::Destroyed));
			}
		}

		CreatureRun creatures;
		// Declared after the run, so this reference is released before the run is torn down.
		std::shared_ptr<Fixtures::RecordingPlayer> player;
	};

	TEST_F(FoodCollectibleTest, TheHundredthFoodStartsASugarRush)
	{
		// One short of the hundred, to show that the rush doesn't start early.
		eat(99);
		EXPECT_EQ(player->_inventory.foodEaten, 99);
		EXPECT_TRUE(creatures.run.level().sugarRushes.empty());
		eat(1);
		// The item that starts the rush also resets the count, so the next rush needs a full
		// hundred again.
		EXPECT_EQ(player->_inventory.foodEaten, 0);
		EXPECT_FLOAT_EQ(player->_sugarRushLeft, 1300.0f);
		EXPECT_EQ(player->_renderer.GetRendererType(), Zelk2::Actors::RendererType::PartialWhiteMask);
		ASSERT_EQ(creatures.run.level().sugarRushes.size(), 1u);

		// A new hundred during the rush restarts its time without a second start.
		player->_sugarRushLeft = 200.0f;
		// Kind 17 is a drink, so this also shows that drinks count towards the hundred like food.
		eat(100, 17);
		// The time is set and not added to: 200 becomes 1300, not 1500.
		EXPECT_FLOAT_EQ(player->_sugarRushLeft, 1300.0f);
		EXPECT_EQ(creatures.run.level().sugarRushes.size(), 1u);
		// Every item scores, those that start or restart a rush included: 99 + 1 + 100 = 200.
		EXPECT_EQ(player->callsOf("AddScore").size(), 200u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 50.0f);
	}

	TEST_F(FoodCollectibleTest, WhereTheModeForbidsTheRushTheCountGoesOn)
	{
		creatures.run.level().sugarRushForbidden = true;
		// Going past the hundred shows that the count is not reset when no rush can start: it
		// reads 105, not 5.
		eat(105);
		EXPECT_EQ(player->_inventory.foodEaten, 105);
		EXPECT_TRUE(creatures.run.level().sugarRushes.empty());
		EXPECT_FLOAT_EQ(player->_sugarRushLeft, 0.0f);
	}

	TEST_F(FoodCollectibleTest, DrinksAreKindsSeventeenToNineteenAndUnknownKindsHaveNoLook)
	{
		// 16 and 20 lie just outside the drinks, 17 and 19 are their first and last kinds.
		for (std::uint8_t kind : {std::uint8_t(16), std::uint8_t(17), std::uint8_t(19), std::uint8_t(20)}) {
			auto food = creatures.placed<FoodCollectible>({64.0f, 64.0f}, EventType::FoodCollectible, {kind});
			EXPECT_EQ(food->_isDrink, kind >= 17 && kind <= 19) << int(kind);
			EXPECT_NE(food->_metadata, nullptr);
		}
		// Without metadata the item has nothing to show, yet a touch must still take it without
		// failing.
		for (std::uint8_t kind : {std::uint8_t(0), std::uint8_t(37), std::uint8_t(255)}) {
			auto food = creatures.placed<FoodCollectible>({64.0f, 64.0f}, EventType::FoodCollectible, {kind});
			EXPECT_EQ(food->_metadata, nullptr) << int(kind);
			food->OnHandleCollision(player.get());
			EXPECT_TRUE(food->GetState(ActorState::Destroyed));
		}
	}
}
