// The fast-fire pick-up: each adds 2 to the Blaster's upgrade byte, up to nine of them; it shows the
// first player's character.

#include <Zelk2/Actors/Collectibles/FastFireCollectible.h>
#include <Zelk2/Resources/Metadata.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "....S...", "........", "........", "########"};

	using Zelk2::Actors::Collectibles::FastFireCollectible;

	TEST(FastFireCollectibleTest, FastFirePickUpsStopCountingAfterNine)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto player = creatures.recordingPlayer();
		std::int32_t taken = 0;
		// Eleven tries are two more than may be taken, so the last two must be refused. Each try
		// needs a new pick-up, because a taken one is destroyed.
		for (std::int32_t i = 0; i < 11; i++) {
			auto pickUp = creatures.placed<FastFireCollectible>({64.0f, 64.0f}, EventType::FastFireCollectible);
			pickUp->OnHandleCollision(player.get());
			// Being destroyed is what marks a pick-up as taken; a refused one stays in the level.
			taken += (pickUp->GetState(ActorState::Destroyed) ? 1 : 0);
		}
		EXPECT_EQ(taken, 9);
		// Nine pick-ups of 2 each make 18, and the two refused ones add nothing.
		EXPECT_EQ(player->_inventory.weaponUpgrades[0], 18);
		// An odd byte of 19 is refused as well.
		player->_inventory.weaponUpgrades[0] = 19;
		// This guards the form of the limit: a test for exactly 18 would let 19 through and raise
		// it to 21.
		auto pickUp = creatures.placed<FastFireCollectible>({64.0f, 64.0f}, EventType::FastFireCollectible);
		pickUp->OnHandleCollision(player.get());
		EXPECT_FALSE(pickUp->GetState(ActorState::Destroyed));
		EXPECT_EQ(player->_inventory.weaponUpgrades[0], 19);
	}

	struct LookCase
	{
		std::uint8_t character;
		const char* path;
	};

	class FastFireLookTest : public ::testing::TestWithParam<LookCase>
	{
	};

	TEST_P(FastFireLookTest, ItShowsTheFirstPlayersCharacter)
	{
		CreatureRun creatures;
		// The character has to be given at the start, before the pick-up is placed, because the
		// pick-up chooses its graphics from the player it finds.
		ASSERT_TRUE(creatures.start(Room, true, {GetParam().character}));
		auto pickUp = creatures.placed<FastFireCollectible>({64.0f, 64.0f}, EventType::FastFireCollectible);
		ASSERT_NE(pickUp->_metadata, nullptr);
		EXPECT_EQ(Testing::str(pickUp->_metadata->Path), GetParam().path);
		// Headless, no palette slot is taken.
		EXPECT_EQ(pickUp->_paletteSlot, -1);
	}

	// Character 4 has no look of its own here and falls back to that of character 1.
	INSTANTIATE_TEST_SUITE_P(Characters, FastFireLookTest,
		::testing::Values(LookCase{1, "Collectible/FastFireZelk"}, LookCase{2, "Collectible/FastFireBrix"}, LookCase{3, "Collectible/FastFireIvra"},
			LookCase{4, "Collectible/FastFireZelk"}));
}
