// The coins: a silver coin (parameter 1) gives 5 coins and 1000 points, every other value a gold coin
// of 1 coin and 500 points shown with that animation state; the level hears of the new count.

#include <Zelk2/Actors/Collectibles/CoinCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	struct CoinCase
	{
		std::uint8_t kind;
		std::int32_t coins;
		float score;
	};

	class CoinCollectibleTest : public ::testing::TestWithParam<CoinCase>
	{
	};

	TEST_P(CoinCollectibleTest, ACoinGivesItsCoinsAndScore)
	{
		const CoinCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		// The case's kind is the coin's first event parameter, from which the coin picks its
		// reward and look.
		auto coin = creatures.placed<Zelk2::Actors::Collectibles::CoinCollectible>({64.0f, 64.0f}, EventType::CoinCollectible, {c.kind});
		ASSERT_NE(coin->_animation, nullptr);
		// The animation state repeats the raw parameter, so kinds 2 and 3 look different from kind
		// 0 although they pay the same.
		EXPECT_EQ(coin->_animation->State, std::uint32_t(c.kind));
		auto player = creatures.recordingPlayer();
		// Starting from 7 shows that the coins are added to the count and not written over it:
		// kind 1 ends at 7 + 5 = 12.
		player->_inventory.coins = 7;
		EXPECT_TRUE(coin->OnHandleCollision(player.get()));
		EXPECT_EQ(player->_inventory.coins, 7 + c.coins);
		// A fatal check, because the next line indexes the first call.
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, c.score);
		EXPECT_TRUE(coin->GetState(ActorState::Destroyed));
	}

	// Kinds 2 and 3 guard the choice of reward: a test for any value but 0 would pay them 5 coins.
	INSTANTIATE_TEST_SUITE_P(Kinds, CoinCollectibleTest,
		::testing::Values(CoinCase{1, 5, 1000.0f}, CoinCase{0, 1, 500.0f}, CoinCase{2, 1, 500.0f}, CoinCase{3, 1, 500.0f}));

	TEST(CoinFacingTest, PickUpsFaceByACheckerboardAcrossTheLevel)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		// (40 + 40) / 32 = 2, even: left; (40 + 20) / 32 = 1, odd: right.
		auto even = creatures.placed<Zelk2::Actors::Collectibles::CoinCollectible>({40.0f, 40.0f}, EventType::CoinCollectible);
		// Only the height differs from the first coin, so Y has to count in the checkerboard as
		// well as X.
		auto odd = creatures.placed<Zelk2::Actors::Collectibles::CoinCollectible>({40.0f, 20.0f}, EventType::CoinCollectible);
		EXPECT_TRUE(even->IsFacingLeft());
		EXPECT_FALSE(odd->IsFacingLeft());
	}
}
