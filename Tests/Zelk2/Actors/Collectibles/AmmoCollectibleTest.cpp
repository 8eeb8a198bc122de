// Ammunition: three shots of its weapon; weapon 0 (the Blaster) and values above 9 have no look and
// are never taken; the powered-up look follows the first player's upgrades, for the ten weapons only.

#include <Zelk2/Actors/Collectibles/AmmoCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "....S...", "........", "........", "########"};

	using Zelk2::Actors::Collectibles::AmmoCollectible;

	struct AmmoCase
	{
		std::uint8_t weapon;
		bool taken;
	};

	class AmmoCollectibleTest : public ::testing::TestWithParam<AmmoCase>
	{
	};

	TEST_P(AmmoCollectibleTest, AmmunitionIsTakenOnlyForAWeaponThatTakesIt)
	{
		const AmmoCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto ammo = creatures.placed<AmmoCollectible>({64.0f, 64.0f}, EventType::AmmoCollectible, {c.weapon});
		EXPECT_EQ(ammo->_weapon, c.weapon);
		EXPECT_EQ(ammo->_metadata != nullptr, c.weapon >= 1 && c.weapon <= 9);
		// The real player answers.
		Zelk2::Actors::Player& player = creatures.player();
		const std::uint16_t before = (c.weapon < 10 ? player._inventory.weaponAmmo[c.weapon] : 0);
		ammo->OnHandleCollision(&player);
		EXPECT_EQ(ammo->GetState(ActorState::Destroyed), c.taken) << int(c.weapon);
		if (c.taken) {
			EXPECT_EQ(player._inventory.weaponAmmo[c.weapon], before + 3 * 256);
		}
	}

	INSTANTIATE_TEST_SUITE_P(Weapons, AmmoCollectibleTest,
		::testing::Values(AmmoCase{0, false}, AmmoCase{1, true}, AmmoCase{6, true}, AmmoCase{9, true}, AmmoCase{10, false}, AmmoCase{255, false}));

	TEST(AmmoLookTest, ThePoweredUpLookFollowsTheFirstPlayersUpgradesOfTheTenWeapons)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		Zelk2::Actors::Player& player = creatures.player();
		player._inventory.weaponUpgrades[3] = 0x01;
		auto powered = creatures.placed<AmmoCollectible>({64.0f, 64.0f}, EventType::AmmoCollectible, {3});
		auto plain = creatures.placed<AmmoCollectible>({64.0f, 64.0f}, EventType::AmmoCollectible, {4});
		ASSERT_NE(powered->_animation, nullptr);
		EXPECT_EQ(powered->_animation->State, std::uint32_t(AmmoCollectible::Content::PoweredUp));
		EXPECT_EQ(plain->_animation->State, std::uint32_t(AmmoCollectible::Content::Plain));
		// A value past the ten weapons reads no upgrade byte: the plain look (no look at all here).
		for (std::uint8_t weapon : {std::uint8_t(10), std::uint8_t(200), std::uint8_t(255)}) {
			auto beyond = creatures.placed<AmmoCollectible>({64.0f, 64.0f}, EventType::AmmoCollectible, {weapon});
			EXPECT_EQ(beyond->_animation, nullptr);
		}
	}
}
