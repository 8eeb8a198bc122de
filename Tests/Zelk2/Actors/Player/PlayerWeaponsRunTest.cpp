// Two players firing every weapon in turn among every walking enemy and every pick-up kind, placed as
// events of one level and made by the real event spawner: 1,200 frames of the real level loop,
// headless, seeded, by both rule sets. The first player runs right and back, the second jumps about
// near the start and stands for the Thunderbolt, which is never fired on the run. Checked at its key
// frames; its digest, with every actor's own state record (the players' score and ammunition among
// them), is the same twice and in a fresh process.

#include "PlayerTestSupport.h"
#include "../CreatureTestSupport.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Weapons/TNT.h>

#include <gtest/gtest.h>

#include <set>

using CreatureTesting::CreatureRun;
using Zelk2::EventType;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;

namespace
{
	constexpr std::int32_t Frames = 1200;
	/** Each weapon in turn, from frame 100 on, for this many frames. */
	constexpr std::int32_t FramesPerWeapon = 100;

	/** The whole run by `reforged` rules, with its key frames checked; its digest with the actors' records. */
	std::uint64_t runScene(bool reforged)
	{
		PlayerTesting::PinnedPreferences preferences;
		CreatureRun creatures;
		PlayerTesting::writeAllWeaponContent(creatures.run);
		ActorTesting::LevelSpec layout;
		layout.rows = CreatureTesting::walkersAndPickUpsRows();
		layout.symbols = CreatureTesting::walkersAndPickUpsSymbols();
		layout.reforged = reforged;
		layout.players = {1, 2};
		ActorTesting::ActorRun::reseed();
		Player::SetWeaponFlashSeed(40);
		EXPECT_TRUE(creatures.run.start(layout));
		ActorTesting::ActorRun& run = creatures.run;
		// Every shot made is counted by its weapon, however short it lives.
		run.level().keepAdded = true;
		run.script({
			{20, Vorn::KeySym::RIGHT, true},
			{700, Vorn::KeySym::RIGHT, false},
			{760, Vorn::KeySym::LEFT, true},
			{1100, Vorn::KeySym::LEFT, false},
			{30, Vorn::KeySym::SPACE, true},
			{1150, Vorn::KeySym::SPACE, false},
			{40, Vorn::KeySym::D, true},
			{400, Vorn::KeySym::D, false},
			{420, Vorn::KeySym::A, true},
			{600, Vorn::KeySym::A, false},
			{50, Vorn::KeySym::R, true},
			{1150, Vorn::KeySym::R, false},
			{300, Vorn::KeySym::F, true},
			{310, Vorn::KeySym::F, false},
		});

		std::set<std::uint16_t> walkersSeen, pickUpsSeen;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			if (frame >= FramesPerWeapon && frame % FramesPerWeapon == 0) {
				const WeaponType weapon = WeaponType((frame / FramesPerWeapon - 1) % std::int32_t(WeaponType::Count));
				for (Player* player : run.level().GetPlayers()) {
					player->_inventory.weaponAmmo[std::size_t(weapon)] = 0x6300;
					player->_inventory.weaponUpgrades[std::size_t(weapon)] = std::uint8_t(frame / FramesPerWeapon % 2);
					// As a weapon's number key selects it: a missile's long cooldown does not carry over.
					player->SetCurrentWeapon(weapon, 1);
					player->_weaponCooldown = Zelk2::Actors::PlayerPhysics::WeaponSelectCooldown;
				}
			}
			run.step();
			for (Zelk2::Actors::Enemies::EnemyBase* enemy : run.actorsOf<Zelk2::Actors::Enemies::EnemyBase>()) {
				walkersSeen.insert(std::uint16_t(enemy->_eventType));
			}
			for (Zelk2::Actors::Collectibles::CollectibleBase* pickUp : run.actorsOf<Zelk2::Actors::Collectibles::CollectibleBase>()) {
				pickUpsSeen.insert(std::uint16_t(pickUp->_eventType));
			}
		}
		EXPECT_EQ(walkersSeen.size(), 7u) << reforged;
		EXPECT_EQ(pickUpsSeen.size(), 10u) << reforged;

		// Every weapon fired, by both players; the charges were placed.
		std::set<std::pair<const Zelk2::Actors::ActorBase*, std::int32_t>> fired;
		for (Zelk2::Actors::Weapons::ShotBase* shot : run.level().addedOf<Zelk2::Actors::Weapons::ShotBase>()) {
			fired.insert({shot->_owner.get(), std::int32_t(shot->GetWeaponType())});
		}
		for (Zelk2::Actors::Weapons::TNT* charge : run.level().addedOf<Zelk2::Actors::Weapons::TNT>()) {
			fired.insert({charge->_owner.get(), std::int32_t(WeaponType::TNT)});
		}
		for (std::int32_t weapon = 0; weapon < std::int32_t(WeaponType::Count); weapon++) {
			const bool second = fired.count({run.level().GetPlayers()[1], weapon}) != 0;
			EXPECT_TRUE(second) << "the second player's weapon " << weapon << (reforged ? " Reforged" : " Legacy");
			if (weapon != std::int32_t(WeaponType::Thunderbolt)) {
				EXPECT_TRUE(fired.count({run.level().GetPlayers()[0], weapon}) != 0) << "the first player's weapon " << weapon;
			}
		}
		// What the shots killed scored for their owners.
		std::int32_t score = 0;
		for (Player* player : run.level().GetPlayers()) {
			score += player->_score;
		}
		EXPECT_GT(score, 0) << reforged;
		const std::uint64_t digest = PlayerTesting::stateDigest(run);
		Player::SetWeaponFlashSeed(0);
		return digest;
	}

	class PlayerWeaponsRunTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(PlayerWeaponsRunTest, DigestOfTheRun)
	{
		Testing::PrintDigest(runScene(GetParam()));
	}

	TEST_P(PlayerWeaponsRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runScene(GetParam());
		EXPECT_EQ(runScene(GetParam()), first);
		EXPECT_NE(runScene(!GetParam()), first) << "the rule sets play differently";

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {first}));
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, PlayerWeaponsRunTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
