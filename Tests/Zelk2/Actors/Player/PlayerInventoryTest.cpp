// What the character owns and how pick-ups change it, on a character of the real level: the limits
// of ammunition (and a negative count that stops at none), health, lives and score (summed without
// wrapping), the weapon a shield or a first pick-up selects, the gem streak's rising pitch, the
// modifiers' hover times, the morphs with their puffs and transitions, the bird and the next weapon.

#include "PlayerTestSupport.h"

#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Explosion.h>

#include <gtest/gtest.h>

#include <climits>

using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::ShieldType;
using Zelk2::Actors::WeaponType;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	/** A character standing on the floor of a started level. */
	class PlayerInventoryTest : public ::testing::Test
	{
	protected:
		// Starts the shared run on a flat level and lets the character come to rest. A test has to
		// call this before player() or sounds(), which both read that run; the copter test skips
		// it because it builds runs of its own.
		void start(bool reforged = true, PlayerType type = PlayerType::Zelk)
		{
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged, {std::uint8_t(type)}));
			ASSERT_TRUE(run.settle());
		}

		Player& player()
		{
			return run.player();
		}

		// The count runs from the start of the level and is never reset here, so a test either
		// compares it with an earlier reading or relies on its level being fresh.
		std::size_t sounds(const std::string& identifier)
		{
			return run.run.level().countSounds(identifier);
		}

		PlayerRun run;
	};

	TEST_F(PlayerInventoryTest, AmmunitionStopsAt99ShotsAndANegativeCountAtNone)
	{
		start();
		// A reference into the inventory: writing it sets up a case, and reading it after AddAmmo
		// shows the result.
		std::uint16_t& ammo = player()._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)];
		struct Case
		{
			std::uint16_t before;
			std::int16_t count;
			bool taken;
			std::uint16_t after;
		};
		// Ammunition is stored as 256 per shot, so 0x6300 is 99 shots. The first case would reach
		// 0x6380 and is cut to 0x6300, yet counts as taken because something was added; starting
		// at 0x6300 nothing fits, so the call is refused. The last case takes away 32768 × 256,
		// far more than 16 bits hold, and must still end at zero instead of wrapping round to a
		// positive count.
		for (const Case& c : {Case{0x6280, 1, true, 0x6300}, Case{0x6300, 1, false, 0x6300}, Case{0x6000, 10, true, 0x6300}, Case{0x0200, -1, true, 0x0100},
				 Case{0x0100, -5, true, 0x0000}, Case{0x0080, std::int16_t(-32768), true, 0x0000}}) {
			SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.count));
			ammo = c.before;
			const std::size_t before = sounds("PickupAmmo");
			EXPECT_EQ(player().AddAmmo(WeaponType::Bouncer, c.count), c.taken);
			EXPECT_EQ(ammo, c.after);
			// A negative count that is taken plays the pick-up sound as well; only a refused call
			// is silent.
			EXPECT_EQ(sounds("PickupAmmo"), before + (c.taken ? 1 : 0));
		}
		EXPECT_FALSE(player().AddAmmo(WeaponType::Blaster, 1)) << "the Blaster's 0xFFFF is never added to";
		EXPECT_FALSE(player().AddAmmo(WeaponType::Count, 1));
	}

	TEST_F(PlayerInventoryTest, TheFirstAmmunitionOfAWeaponSelectsItOnlyWithThePreference)
	{
		start();
		for (const bool switches : {true, false}) {
			SCOPED_TRACE(switches ? "preference on" : "preference off");
			Zelk2::PreferencesCache::SwitchToNewWeapon = switches;
			player()._currentWeapon = WeaponType::Blaster;
			// Emptied on each pass, because the pass before leaves six shots and the next pick-up
			// would then no longer be the first.
			player()._inventory.weaponAmmo[std::size_t(WeaponType::Toaster)] = 0;
			ASSERT_TRUE(player().AddAmmo(WeaponType::Toaster, 3));
			EXPECT_EQ(player()._currentWeapon, switches ? WeaponType::Toaster : WeaponType::Blaster);
			// More of a weapon that had some selects nothing.
			player()._currentWeapon = WeaponType::Blaster;
			ASSERT_TRUE(player().AddAmmo(WeaponType::Toaster, 3));
			EXPECT_EQ(player()._currentWeapon, WeaponType::Blaster);
		}
	}

	TEST_F(PlayerInventoryTest, HealthGoesUpToFiveAndRaisesTheMaximumALongTheWay)
	{
		start();
		struct Case
		{
			std::int32_t health, maximum, amount;
			bool taken;
			std::int32_t healthAfter, maximumAfter;
			const char* sound;
		};
		// A positive amount stops at five even where the maximum is higher (5 of 8 is refused),
		// and lifts a maximum that the new health passes: 4 of 3 plus 1 gives 5 of 5. A negative
		// amount fills up instead, to the maximum or to five, whichever is larger, and leaves the
		// maximum alone: 1 of 3 becomes 5 of 3, and 1 of 7 becomes 7 of 7.
		for (const Case& c : {Case{4, 3, 1, true, 5, 5, "PickupFood"}, Case{5, 8, 1, false, 5, 8, ""}, Case{2, 5, 1, true, 3, 5, "PickupFood"},
				 Case{1, 5, 10, true, 5, 5, "PickupFood"}, Case{1, 3, -1, true, 5, 3, "PickupMaxCarrot"}, Case{1, 7, -1, true, 7, 7, "PickupMaxCarrot"}}) {
			SCOPED_TRACE(std::to_string(c.health) + "/" + std::to_string(c.maximum) + " + " + std::to_string(c.amount));
			player()._hitPoints = c.health;
			player()._maxHitPoints = c.maximum;
			// The length of the whole sound list, not of one identifier, so a refused amount is
			// shown to play nothing at all. The empty sound name of that case is never compared.
			const std::size_t before = run.run.level().sounds.size();
			EXPECT_EQ(player().AddHealth(c.amount), c.taken);
			EXPECT_EQ(player()._hitPoints, c.healthAfter);
			EXPECT_EQ(player()._maxHitPoints, c.maximumAfter);
			if (c.taken) {
				ASSERT_EQ(run.run.level().sounds.size(), before + 1);
				EXPECT_EQ(run.run.level().sounds.back().Identifier, c.sound);
			} else {
				EXPECT_EQ(run.run.level().sounds.size(), before);
			}
		}
	}

	TEST_F(PlayerInventoryTest, LivesStopAt99AndScoreStaysWithinItsRangeWithoutWrapping)
	{
		start();
		player()._lives = 97;
		// 97 + 5 is cut to 99 and still reports true, since some of the lives were taken; at 99
		// none are.
		EXPECT_TRUE(player().AddLives(5));
		EXPECT_EQ(player()._lives, 99);
		EXPECT_FALSE(player().AddLives(1));
		player()._lives = 255;
		EXPECT_FALSE(player().AddLives(1)) << "unlimited lives take none";
		EXPECT_EQ(player()._lives, 255);

		struct Case
		{
			std::int32_t score, amount, after;
		};
		// 999999000 + INT_MAX is 3147482647, more than a signed 32-bit integer holds, so a plain
		// sum would not reach the upper limit properly. Results below zero end at 0.
		for (const Case& c : {Case{5, -10, 0}, Case{999999990, 100, 999999999}, Case{999999000, INT_MAX, 999999999}, Case{5, INT_MIN, 0},
				 Case{100, 50, 150}}) {
			player()._score = c.score;
			player().AddScore(c.amount);
			EXPECT_EQ(player()._score, c.after) << c.score << " + " << c.amount;
		}
	}

	TEST_F(PlayerInventoryTest, TheFirstShieldSelectsTheBlasterAndASecondLeavesTheWeapon)
	{
		start();
		// Five shots are left in the Bouncer, so the change to the Blaster below comes from the
		// shield and not from an empty weapon.
		player()._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)] = 0x0500;
		player()._currentWeapon = WeaponType::Bouncer;
		EXPECT_FALSE(player().IncreaseShieldTime(100.0f)) << "no shield to lengthen";
		ASSERT_TRUE(player().SetShield(ShieldType::Fire, 600.0f));
		EXPECT_EQ(player()._activeShield, ShieldType::Fire);
		EXPECT_EQ(player()._currentWeapon, WeaponType::Blaster);
		player()._currentWeapon = WeaponType::Bouncer;
		ASSERT_TRUE(player().SetShield(ShieldType::Water, 400.0f));
		EXPECT_EQ(player()._activeShield, ShieldType::Water);
		EXPECT_FLOAT_EQ(player()._shieldTime, 400.0f);
		EXPECT_EQ(player()._currentWeapon, WeaponType::Bouncer);

		EXPECT_TRUE(player().IncreaseShieldTime(100.0f));
		EXPECT_FLOAT_EQ(player()._shieldTime, 500.0f);
		// One sound for two calls: the earlier attempt without a shield made none.
		EXPECT_EQ(sounds("PickupGem"), 1u);
		player().DecreaseShieldTime(300.0f);
		EXPECT_FLOAT_EQ(player()._shieldTime, 200.0f);
		// Taking 300 from the remaining 200 would go below zero, so the whole call has no effect
		// instead of ending the shield.
		player().DecreaseShieldTime(300.0f);
		EXPECT_FLOAT_EQ(player()._shieldTime, 200.0f) << "the last of a shield is not shortened";
		// Removing the shield also drops the time passed with it: the 100 frames are not kept.
		ASSERT_TRUE(player().SetShield(ShieldType::None, 100.0f));
		EXPECT_EQ(player()._activeShield, ShieldType::None);
		EXPECT_FLOAT_EQ(player()._shieldTime, 0.0f);
	}

	TEST_F(PlayerInventoryTest, QuickGemsSoundHigherAndFallBackEveryTwenty)
	{
		start();
		std::vector<float> pitches;
		for (std::int32_t i = 0; i < 21; i++) {
			// Two gems per call tell the two counters apart: the inventory counts gems (21 × 2 =
			// 42), the streak counts pick-ups (21).
			player().AddGems(1, 2);
			pitches.push_back(run.run.level().sounds.back().Pitch);
		}
		EXPECT_EQ(player()._inventory.gems[1], 42);
		EXPECT_EQ(player()._gemStreak, 21);
		EXPECT_FLOAT_EQ(player()._gemStreakTime, 120.0f);
		// The checked pitches lie on a rise of 0.06 per pick-up from 0.7: 0.7 + 5 × 0.06 = 1.0 and
		// 0.7 + 10 × 0.06 = 1.3. Index 20 is the twenty-first pick-up, where the rise begins anew.
		EXPECT_FLOAT_EQ(pitches[0], 0.7f);
		EXPECT_FLOAT_EQ(pitches[5], 1.0f);
		EXPECT_NEAR(pitches[10], 1.3f, 1e-5f);
		EXPECT_FLOAT_EQ(pitches[20], 0.7f) << "the twenty-first starts low again";
		player().AddGems(7, 1);
		EXPECT_EQ(player()._gemStreak, 21) << "no kind 7";

		// The streak ends when its time runs out.
		run.run.step(121);
		EXPECT_EQ(player()._gemStreak, 0);
	}

	TEST_F(PlayerInventoryTest, TheCopterHoversByTheRuleSetAndTheFlightCheat)
	{
		struct Case
		{
			bool reforged;
			bool flightCheat;
			float frames;
		};
		for (const Case& c : {Case{true, false, Reforged::CopterFrames}, Case{false, false, EndlessCopterFrames}, Case{true, true, EndlessCopterFrames}}) {
			SCOPED_TRACE(std::string(c.reforged ? "Reforged" : "Legacy") + (c.flightCheat ? " with the flight cheat" : ""));
			// A run for each case, since the rule set is fixed when the level starts and no
			// modifier or cheat may carry over.
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), c.reforged));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			// Set before the modifier, because the hover time is checked right after SetModifier
			// and depends on the cheat.
			p.SetFlightCheat(c.flightCheat);
			ASSERT_TRUE(p.SetModifier(Player::Modifier::Copter));
			EXPECT_FLOAT_EQ(p._copterFramesLeft, c.frames);
			EXPECT_FALSE(p.GetState(ActorState::Gravity));
			EXPECT_EQ(p._isFlightCheat, c.flightCheat) << "kept on";
			EXPECT_FALSE(p.SetModifier(Player::Modifier::Copter)) << "already worn";
			ASSERT_TRUE(p.SetModifier(Player::Modifier::None));
			EXPECT_TRUE(p.GetState(ActorState::Gravity));
			EXPECT_FALSE(p._isFlightCheat);
			EXPECT_FLOAT_EQ(p._copterFramesLeft, 0.0f);
		}
		// With this modifier the cheat gives no endless hover: the time is the limited one
		// although the cheat was on beforehand.
		PlayerRun lizard;
		ASSERT_TRUE(lizard.start(PlayerTesting::flatRows(), false));
		lizard.player().SetFlightCheat(true);
		ASSERT_TRUE(lizard.player().SetModifier(Player::Modifier::LizardCopter));
		EXPECT_FLOAT_EQ(lizard.player()._copterFramesLeft, Legacy::LizardCopterFrames);
		EXPECT_FALSE(lizard.player()._isFlightCheat) << "the lizard copter switches the cheat off";
	}

	TEST_F(PlayerInventoryTest, MorphsBetweenCharactersPuffAndTheZivoPlaysItsTransitions)
	{
		start();
		auto explosions = [this] { return run.run.actorsOf<Zelk2::Actors::Explosion>().size(); };
		const std::size_t before = explosions();
		EXPECT_FALSE(player().MorphTo(PlayerType::Zelk)) << "already one";
		ASSERT_TRUE(player().MorphTo(PlayerType::Brix));
		EXPECT_EQ(player()._playerType, PlayerType::Brix);
		EXPECT_EQ(explosions(), before + 4);
		EXPECT_TRUE(player()._controllable);

		run.run.step(30);
		// This count is compared again 14 frames later, so it must be taken once the explosions of
		// the first puff no longer change it.
		const std::size_t settled = explosions();
		ASSERT_TRUE(player().MorphTo(PlayerType::Zivo));
		EXPECT_EQ(explosions(), settled) << "no puff into the zivo";
		EXPECT_EQ(sounds("Transform"), 1u);
		ASSERT_NE(player()._transition, nullptr);
		// The transition's state depends on the character being left, and control stays off while
		// it plays.
		EXPECT_EQ(player()._transition->State, 0x60000001u) << "from Brix";
		EXPECT_FALSE(player()._controllable);
		run.run.step(14);
		EXPECT_TRUE(player()._controllable) << "given back when the transition ends";

		ASSERT_TRUE(player().MorphTo(PlayerType::Ivra));
		EXPECT_EQ(explosions(), settled) << "no puff out of the zivo either";
		ASSERT_NE(player()._transition, nullptr);
		EXPECT_EQ(player()._transition->State, 0x40000040u);
		EXPECT_FALSE(player()._controllable);
	}

	TEST_F(PlayerInventoryTest, ABirdIsSpawnedAboveThePlayerAndReplacesTheOneBefore)
	{
		start();
		ASSERT_TRUE(player().SpawnBird(1, Vorn::Vector2f(150.7f, 90.2f)));
		// Holding a shared pointer keeps the first bird's object alive, so the comparison after
		// the second spawn is between two distinct objects.
		std::shared_ptr<Zelk2::Actors::Environment::Bird> first = player()._bird;
		ASSERT_NE(first, nullptr);
		EXPECT_FLOAT_EQ(first->_cooldown, 60.0f);
		EXPECT_EQ(first->_player, &player()) << "the bird finds its player by the index it was given";
		// The position loses its fraction (150.7 becomes 150, 90.2 becomes 90), and the bird is
		// placed 80 layers from the player's own.
		EXPECT_EQ(first->_activationPos, Vorn::Vector3i(150, 90, std::int32_t(player()._renderer.GetLayer()) + 80));
		ASSERT_TRUE(player().SpawnBird(0, player()._position));
		EXPECT_NE(player()._bird, first);
		EXPECT_EQ(run.run.actorsOf<Zelk2::Actors::Environment::Bird>().size(), 2u) << "the level keeps both";
	}

	TEST_F(PlayerInventoryTest, TheNextWeaponIsTheFirstWithAmmunitionAfterTheCurrentOne)
	{
		start();
		std::uint16_t* ammo = player()._inventory.weaponAmmo;
		// 256 is exactly one shot, the least that makes a weapon count as loaded.
		ammo[std::size_t(WeaponType::Seeker)] = 256;
		ammo[std::size_t(WeaponType::Electro)] = 256;
		player()._currentWeapon = WeaponType::Blaster;
		player().SwitchToNextWeapon();
		EXPECT_EQ(player()._currentWeapon, WeaponType::Seeker);
		EXPECT_FLOAT_EQ(player()._weaponCooldown, WeaponSelectCooldown);
		player().SwitchToNextWeapon();
		EXPECT_EQ(player()._currentWeapon, WeaponType::Electro);
		player().SwitchToNextWeapon();
		EXPECT_EQ(player()._currentWeapon, WeaponType::Blaster) << "round again";
		// This empties the Blaster too, which otherwise ends every search. With nothing loaded the
		// choice falls to the weapon directly after the current one, here Electro after Pepper.
		std::fill(ammo, ammo + std::size_t(WeaponType::Count), std::uint16_t(0));
		player()._currentWeapon = WeaponType::Pepper;
		player().SwitchToNextWeapon();
		EXPECT_EQ(player()._currentWeapon, WeaponType::Electro) << "nothing anywhere: the next one";
	}
}
