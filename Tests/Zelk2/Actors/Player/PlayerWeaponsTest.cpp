// Firing, on a character standing in the real level: what each weapon's shot costs (the Toaster's
// fifth of a shot, the Thunderbolt's third or less), the cooldowns with and without fast fire, the
// refusals that cost nothing, the last shot that switches weapon, the aim up and from the gun spot,
// the Legacy RF missiles' start and speed, the shots every fire function makes with their state, the
// shield shots, the Thunderbolt's recoil and sounds, and the muzzle flash's own generator.

#include "PlayerTestSupport.h"

#include <Zelk2/Actors/Weapons/BlasterShot.h>
#include <Zelk2/Actors/Weapons/BouncerShot.h>
#include <Zelk2/Actors/Weapons/FreezerShot.h>
#include <Zelk2/Actors/Weapons/PepperShot.h>
#include <Zelk2/Actors/Weapons/TNT.h>
#include <Zelk2/Actors/Weapons/ToasterShot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::Actors::ShieldType;
using Zelk2::Actors::WeaponType;
using namespace Zelk2::Actors::Weapons;

namespace
{
	constexpr float Pi = std::numbers::pi_v<float>;

	/** A character standing on the floor with every weapon's shots' content. */
	class PlayerWeaponsTest : public ::testing::Test
	{
	protected:
		// The shots' content is written before the run starts so that each weapon finds its files,
		// and settle() then brings the character to rest on the floor. A failed ASSERT in here
		// leaves only this method, not the test that called it.
		void start(bool reforged = true)
		{
			PlayerTesting::writeAllWeaponContent(run.run);
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(run.settle());
		}

		Player& player()
		{
			return run.player();
		}

		// Gives the inventory's own counter, so a test can set it as well as read it. It counts in
		// 256ths of a shot: 0x0100 is one shot and 0x6300 is 99. The Blaster's holds 0xFFFF and
		// does not go down.
		std::uint16_t& ammo(WeaponType weapon)
		{
			return player()._inventory.weaponAmmo[std::size_t(weapon)];
		}

		// Bit 0 is the power-up these tests switch on. The Blaster's byte also carries the
		// fast-fire count, which other weapons' cooldowns read too.
		std::uint8_t& upgrades(WeaponType weapon)
		{
			return player()._inventory.weaponUpgrades[std::size_t(weapon)];
		}

		/** Fires `weapon` with the cooldown run out, as the fire button held through it would. */
		bool fireNow(WeaponType weapon)
		{
			player()._weaponCooldown = 0.0f;
			// The result tells whether the firing pose is shown, not whether a shot was made: a
			// placed TNT charge gives false.
			return player().FireWeapon(weapon);
		}

		// Shots from earlier in the test stay in the level's list, so a test that fires more than
		// once takes back() or compares sizes before and after.
		template<class T>
		std::vector<T*> shots()
		{
			return run.run.level().addedOf<T>();
		}

		PlayerRun run;
	};

	TEST_F(PlayerWeaponsTest, NinetyNineToasterShotsLast507FlamesTheLastSpendingWhatIsLeft)
	{
		start();
		// 0x6300 is 25344, and a flame costs 50. After 506 flames 25300 are spent and 44 remain,
		// less than a flame's price; the 507th still fires and takes the counter to exactly 0
		// instead of wrapping below it.
		ammo(WeaponType::Toaster) = 0x6300;
		player()._currentWeapon = WeaponType::Toaster;
		std::int32_t flames = 0;
		std::uint16_t beforeLast = 0;
		// The limit of 1000 ends the loop if the counter never reaches 0, so a wrong cost fails
		// the count below instead of hanging the test.
		while (ammo(WeaponType::Toaster) != 0 && flames < 1000) {
			beforeLast = ammo(WeaponType::Toaster);
			ASSERT_TRUE(fireNow(WeaponType::Toaster));
			flames++;
		}
		EXPECT_EQ(flames, 507);
		EXPECT_EQ(beforeLast, 44);
		EXPECT_NE(player()._currentWeapon, WeaponType::Toaster);

		// The Thunderbolt spends 80 a beam, 40 when upgraded: twice as many beams.
		std::int32_t beams[2] = {};
		for (std::uint8_t upgraded : {0, 1}) {
			// 0x0A00 is 2560, which both prices divide evenly: 2560 / 80 = 32 beams and 2560 / 40
			// = 64. Ammo and upgrade are set again in each pass because the first one runs the
			// weapon empty.
			ammo(WeaponType::Thunderbolt) = 0x0A00;
			upgrades(WeaponType::Thunderbolt) = upgraded;
			while (ammo(WeaponType::Thunderbolt) != 0 && beams[upgraded] < 1000) {
				ASSERT_TRUE(fireNow(WeaponType::Thunderbolt));
				beams[upgraded]++;
			}
		}
		EXPECT_EQ(beams[0], 32);
		EXPECT_EQ(beams[1], 64);
	}

	TEST_F(PlayerWeaponsTest, FastFireShortensTheBlastersCooldownAndLeavesTheMissilesAndTheToasters)
	{
		start();
		struct Case
		{
			WeaponType weapon;
			float plain;
			float fastFire;
		};
		// The fast-fire count is the Blaster's upgrade byte shifted right by one: 20 and 21 are ten pick-ups.
		for (std::uint8_t blasterByte : {20, 21}) {
			for (const Case& c : {Case{WeaponType::Blaster, 30.0f, 2.4f}, Case{WeaponType::Bouncer, 30.0f, 2.4f}, Case{WeaponType::Freezer, 30.0f, 2.4f},
					 Case{WeaponType::Pepper, 30.0f, 2.4f}, Case{WeaponType::Electro, 30.0f, 2.4f}, Case{WeaponType::Seeker, 120.0f, 120.0f},
					 Case{WeaponType::RF, 120.0f, 120.0f}, Case{WeaponType::Toaster, 6.0f, 6.0f}, Case{WeaponType::TNT, 60.0f, 60.0f},
					 Case{WeaponType::Thunderbolt, 12.0f, 12.0f - float(blasterByte) * 0.1f}}) {
				SCOPED_TRACE(std::to_string(int(c.weapon)) + " with Blaster byte " + std::to_string(blasterByte));
				// Plenty of ammo keeps either shot from being the last one, which would set the 20
				// frames of a weapon switch in place of the weapon's own cooldown.
				ammo(c.weapon) = 0x6300;
				for (const bool fast : {false, true}) {
					// The Blaster's byte is written whichever weapon is fired, since fast fire is
					// kept there and not with each weapon.
					upgrades(WeaponType::Blaster) = (fast ? blasterByte : 0);
					fireNow(c.weapon);
					EXPECT_NEAR(player()._weaponCooldown, fast ? c.fastFire : c.plain, 1e-4f);
				}
			}
		}
	}

	TEST_F(PlayerWeaponsTest, DuringTheCooldownEveryWeaponButTNTShowsThePoseAndNothingIsFiredOrSpent)
	{
		start();
		for (std::int32_t w = 0; w < std::int32_t(WeaponType::Count); w++) {
			const WeaponType weapon = WeaponType(w);
			SCOPED_TRACE(w);
			ammo(weapon) = (weapon == WeaponType::Blaster ? 0xFFFF : 0x0500);
			player()._weaponCooldown = 3.0f;
			const std::size_t added = run.run.level().added.size();
			// FireWeapon is called directly because fireNow would clear the cooldown under test.
			EXPECT_EQ(player().FireWeapon(weapon), weapon != WeaponType::TNT);
			EXPECT_EQ(run.run.level().added.size(), added);
			EXPECT_EQ(ammo(weapon), weapon == WeaponType::Blaster ? 0xFFFF : 0x0500);
			EXPECT_EQ(player()._weaponCooldown, 3.0f);
		}
		// With the cooldown cleared, the refusal below can come only from Count not being a
		// weapon.
		player()._weaponCooldown = 0.0f;
		EXPECT_FALSE(player().FireWeapon(WeaponType::Count));
	}

	TEST_F(PlayerWeaponsTest, TheLastShotClearsThePowerUpSwitchesWeaponAndWaits20Frames)
	{
		start();
		// Exactly one shot, so the next one empties the weapon.
		ammo(WeaponType::Bouncer) = 0x0100;
		upgrades(WeaponType::Bouncer) = 0x01;
		// Gives the switch a weapon with ammo to land on.
		ammo(WeaponType::Pepper) = 0x0300;
		player()._currentWeapon = WeaponType::Bouncer;
		const std::size_t changes = run.run.level().countSounds("ChangeWeapon");
		ASSERT_TRUE(fireNow(WeaponType::Bouncer));
		EXPECT_EQ(ammo(WeaponType::Bouncer), 0);
		EXPECT_EQ(upgrades(WeaponType::Bouncer), 0);
		EXPECT_EQ(player()._currentWeapon, WeaponType::Pepper);
		EXPECT_EQ(run.run.level().countSounds("ChangeWeapon"), changes + 1);
		// The switch's 20 frames replace the Bouncer's usual 30.
		EXPECT_EQ(player()._weaponCooldown, 20.0f);
		EXPECT_EQ(shots<BouncerShot>().size(), 1u) << "the last shot still flies";

		// The Blaster is never spent.
		for (int i = 0; i < 3; i++) {
			fireNow(WeaponType::Blaster);
		}
		EXPECT_EQ(ammo(WeaponType::Blaster), 0xFFFF);
	}

	TEST_F(PlayerWeaponsTest, ShootingUpFacingLeftAimsAtHalfPiFromTheGunSpotsX)
	{
		start();
		Player& p = player();
		p.SetFacingLeft(true);
		ASSERT_TRUE(p.SetAnimation(Zelk2::AnimState(0x40)));
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspot;
		// No aim gives -1, so the check below fails if the call leaves the angle unwritten.
		float angle = -1.0f;
		// Besides filling its three outputs, the call moves the player to the shooting variant of
		// the current animation, which is the state plus 0x10: 0x40 becomes 0x50 here, and 0
		// becomes 0x10 further down.
		p.GetAimedWeaponSpot(initialPos, gunspot, angle);
		EXPECT_FLOAT_EQ(angle, Pi * 0.5f);
		EXPECT_EQ(p._animation->State, 0x50u) << "the shooting variant of looking up";
		// The sheet's hotspot is 12 pixels right of its gun spot and 6 below it: facing left the gun is on the left.
		EXPECT_FLOAT_EQ(gunspot.X, p._position.X - 12.0f);
		EXPECT_FLOAT_EQ(gunspot.Y, p._position.Y - 6.0f);
		// Aiming up, the start takes its X from the gun and its Y from the player; straight ahead
		// it is the other way round. Both are cut to whole pixels, and the layer is two below the
		// player's.
		EXPECT_EQ(initialPos.X, std::int32_t(gunspot.X));
		EXPECT_EQ(initialPos.Y, std::int32_t(p._position.Y));
		EXPECT_EQ(initialPos.Z, std::int32_t(p._renderer.GetLayer()) - 2);

		ASSERT_TRUE(fireNow(WeaponType::Blaster));
		ASSERT_EQ(shots<BlasterShot>().size(), 1u);
		BlasterShot* shot = shots<BlasterShot>()[0];
		EXPECT_EQ(shot->_activationPos.X, initialPos.X);
		// A float's cosine of half pi is not exactly 0, hence a tolerance here. Y grows downwards,
		// so -12 is the Blaster's full speed upwards.
		EXPECT_NEAR(shot->_velocity.X, 0.0f, 1e-5f);
		EXPECT_FLOAT_EQ(shot->_velocity.Y, -12.0f);
		EXPECT_FLOAT_EQ(shot->GetAngle(), Pi * 0.5f);

		// Facing right it aims at 3 pi / 2, from the gun spot on the right.
		p.SetFacingLeft(false);
		p.GetAimedWeaponSpot(initialPos, gunspot, angle);
		// The same upward direction has a different angle on each side because a shot facing left
		// is mirrored.
		EXPECT_FLOAT_EQ(angle, Pi * 1.5f);
		EXPECT_FLOAT_EQ(gunspot.X, p._position.X + 12.0f);

		// Straight ahead the shot starts at the gun's height.
		ASSERT_TRUE(p.SetAnimation(Zelk2::AnimState(0)));
		p.GetAimedWeaponSpot(initialPos, gunspot, angle);
		EXPECT_EQ(angle, 0.0f);
		EXPECT_EQ(initialPos.Y, std::int32_t(gunspot.Y));
		EXPECT_EQ(initialPos.X, std::int32_t(p._position.X));
		EXPECT_EQ(p._animation->State, 0x10u);
	}

	TEST_F(PlayerWeaponsTest, LegacyRFMissilesStartHalfAHitboxAheadAtSevenTwelfthsOfTheSpeed)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			// Hides the fixture's run, which this test leaves unstarted, so that each mode gets a
			// level and a player of its own.
			PlayerRun run;
			PlayerTesting::writeAllWeaponContent(run.run);
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(run.settle());
			Player& p = run.player();
			for (const std::uint8_t upgraded : {0, 1}) {
				p._inventory.weaponAmmo[std::size_t(WeaponType::RF)] = 0x0500;
				p._inventory.weaponUpgrades[std::size_t(WeaponType::RF)] = upgraded;
				p._weaponCooldown = 0.0f;
				const std::size_t before = run.run.level().addedOf<RFShot>().size();
				ASSERT_TRUE(p.FireWeapon(WeaponType::RF));
				const std::vector<RFShot*> missiles = run.run.level().addedOf<RFShot>();
				ASSERT_EQ(missiles.size(), before + (upgraded != 0 ? 3u : 2u));
				const float halfPlayer = (p._hitbox.R - p._hitbox.L) * 0.5f;
				// Legacy scales the speed by 7/12: 6.0 becomes 3.5, and the upgraded 6.4 becomes
				// about 3.73.
				const float speed = (upgraded != 0 ? 6.4f : 6.0f) * (reforged ? 1.0f : 0.5833333f);
				// The angles are listed in the order the missiles are made, since the loop below
				// pairs them by index.
				const std::vector<float> spread = (upgraded != 0 ? std::vector<float>{-0.3f, 0.0f, 0.3f} : std::vector<float>{-0.26f, 0.26f});
				for (std::size_t i = before; i < missiles.size(); i++) {
					const RFShot* missile = missiles[i];
					const float aim = spread[i - before];
					EXPECT_EQ(missile->_activationPos.X, std::int32_t(p._position.X + (reforged ? 0.0f : halfPlayer)));
					const float halfOwn = (missile->_hitbox.R - missile->_hitbox.L) * 0.5f;
					// In Legacy the start lies half the player's width ahead, and the missile is
					// then set back by half its own width. In Reforged neither shift applies.
					EXPECT_FLOAT_EQ(missile->_position.X, float(missile->_activationPos.X) - (reforged ? 0.0f : halfOwn));
					// For example, a plain Reforged missile aimed at 0.26 moves about 5.80 across
					// and 1.54 down. The Legacy factor shortens both parts alike, so the angle
					// stays the same.
					EXPECT_NEAR(missile->_velocity.X, std::cos(aim) * speed, 1e-4f);
					EXPECT_NEAR(missile->_velocity.Y, std::sin(aim) * speed, 1e-4f);
					EXPECT_NEAR(missile->GetAngle(), aim, 1e-6f);
					EXPECT_FALSE(missile->_renderer.IsVisitEnabled());
					EXPECT_EQ(missile->_owner.get(), &p);
				}
			}
		}
	}

	TEST_F(PlayerWeaponsTest, EveryFireFunctionMakesItsShotsWithTheStateItGivesThem)
	{
		start();
		Player& p = player();
		for (std::int32_t w = 1; w < std::int32_t(WeaponType::Count); w++) {
			// 99 shots each keep the weapons from running empty midway, which would clear an
			// upgrade and switch weapon.
			ammo(WeaponType(w)) = 0x6300;
		}

		ASSERT_TRUE(fireNow(WeaponType::Bouncer));
		ASSERT_EQ(shots<BouncerShot>().size(), 1u);
		EXPECT_FLOAT_EQ(shots<BouncerShot>()[0]->_velocity.X, 10.0f);
		EXPECT_FLOAT_EQ(shots<BouncerShot>()[0]->_restitution, 0.9f);
		EXPECT_FALSE(shots<BouncerShot>()[0]->_renderer.IsVisitEnabled());

		for (const std::uint8_t upgraded : {0, 1}) {
			upgrades(WeaponType::Freezer) = upgraded;
			upgrades(WeaponType::Seeker) = upgraded;
			upgrades(WeaponType::Electro) = upgraded;
			fireNow(WeaponType::Freezer);
			fireNow(WeaponType::Seeker);
			fireNow(WeaponType::Electro);
			EXPECT_FLOAT_EQ(shots<FreezerShot>().back()->_velocity.X, upgraded != 0 ? 8.0f : 6.0f);
			// The Seeker is the one that gets slower with its upgrade, gaining strength instead.
			EXPECT_FLOAT_EQ(shots<SeekerShot>().back()->_velocity.X, upgraded != 0 ? 1.7f : 1.85f);
			EXPECT_FLOAT_EQ(shots<ElectroShot>().back()->_velocity.X, upgraded != 0 ? 5.0f : 4.0f);
			EXPECT_EQ(shots<SeekerShot>().back()->_strength, upgraded != 0 ? 3 : 2);
		}

		// A running shooter adds its speed to the shot fired the way it runs; the Seeker's missile only 6 % of it.
		upgrades(WeaponType::Seeker) = 0;
		p._velocity.X = 5.0f;
		fireNow(WeaponType::Blaster);
		fireNow(WeaponType::Seeker);
		// 12 + 5 = 17 for the Blaster; the Seeker gets 5 * 0.06 = 0.3 on top of its 1.85.
		EXPECT_FLOAT_EQ(shots<BlasterShot>().back()->_velocity.X, 17.0f);
		EXPECT_FLOAT_EQ(shots<SeekerShot>().back()->_velocity.X, 1.85f + 0.3f);
		// Standing still again, so the shots below carry no added speed.
		p._velocity.X = 0.0f;

		fireNow(WeaponType::Pepper);
		ASSERT_EQ(shots<PepperShot>().size(), 2u);
		for (PepperShot* flame : shots<PepperShot>()) {
			EXPECT_LE(std::fabs(flame->GetAngle()), 0.2f);
		}

		fireNow(WeaponType::Toaster);
		ASSERT_EQ(shots<ToasterShot>().size(), 1u);
		const Vorn::Vector2f flame = shots<ToasterShot>()[0]->_velocity;
		// The forward speed is drawn from 1.2 to 1.4, then each axis is shifted by up to 0.5
		// either way, so X lies from 0.7 to below 1.9.
		EXPECT_GE(flame.X, 1.2f - 0.5f);
		EXPECT_LT(flame.X, 1.4f + 0.5f);
		EXPECT_GE(flame.Y, -0.5f);
		EXPECT_LT(flame.Y, 0.5f);

		const std::size_t rumbles = run.run.level().rumbles.size();
		EXPECT_FALSE(fireNow(WeaponType::TNT)) << "placing a charge shows no pose";
		ASSERT_EQ(shots<TNT>().size(), 1u);
		EXPECT_EQ(shots<TNT>()[0]->_owner.get(), &p);
		// A charge is placed at the player's own position, not at the gun spot.
		EXPECT_EQ(shots<TNT>()[0]->_activationPos, Vorn::Vector3i(std::int32_t(p._position.X), std::int32_t(p._position.Y), p._renderer.GetLayer() - 2));
		ASSERT_EQ(run.run.level().rumbles.size(), rumbles + 1);
		EXPECT_EQ(run.run.level().rumbles.back().second, "FireWeak");
		EXPECT_EQ(ammo(WeaponType::TNT), 0x6300 - 0x100);

	}

	TEST_F(PlayerWeaponsTest, TheThunderboltsBeamReachesFromTheGunItsFirstOpensAndEachThrowsThePlayerBack)
	{
		start();
		Player& p = player();
		ammo(WeaponType::Thunderbolt) = 0x6300;
		// Out of the firing pose, the next beam counts as the first of a burst. The push is
		// cleared too, so the recoil can be read as an exact value.
		p._firingPoseTime = 0.0f;
		p._pushForce.X = 0.0f;
		ASSERT_TRUE(fireNow(WeaponType::Thunderbolt));
		ASSERT_EQ(shots<ThunderboltShot>().size(), 1u);
		ThunderboltShot* beam = shots<ThunderboltShot>()[0];
		const Vorn::Vector2f gun(p._position.X + 12.0f, p._position.Y - 6.0f);
		EXPECT_EQ(beam->_position, gun);
		const Vorn::Vector2f along = beam->_endPoint - beam->_position;
		EXPECT_NEAR(std::sqrt(along.X * along.X + along.Y * along.Y), 140.0f, 1e-3f);
		EXPECT_LE(std::fabs(beam->GetAngle()), 0.16f);
		EXPECT_NEAR(std::atan2(along.Y, along.X), beam->GetAngle(), 1e-5f);
		// The box spans the beam from gun to end point, widened by 10 on every side. The beam may
		// tilt up or down, so the upper and lower edges need min and max, while facing right the
		// gun is always the left end.
		EXPECT_EQ(beam->_hitbox, Vorn::AABBf(gun.X - 10.0f, std::min(gun.Y, beam->_endPoint.Y) - 10.0f, beam->_endPoint.X + 10.0f,
									 std::max(gun.Y, beam->_endPoint.Y) + 10.0f));
		EXPECT_TRUE(beam->_isFirstBeam);
		ASSERT_NE(beam->_animation, nullptr);
		EXPECT_GE(beam->_animation->State, 3u) << "the opening variant";
		EXPECT_EQ(beam->_owner.get(), &p);
		EXPECT_FLOAT_EQ(p._pushForce.X, -2.0f);
		EXPECT_EQ(run.run.level().countSounds("WeaponThunderboltStart"), 1u);
		ASSERT_EQ(run.run.level().countSounds("WeaponThunderbolt"), 1u);
		for (const ActorTesting::SoundCall& call : run.run.level().sounds) {
			if (call.Identifier == "WeaponThunderbolt") {
				EXPECT_EQ(call.Flags, 3u);
				EXPECT_GE(call.Pitch, 1.05f);
				EXPECT_LT(call.Pitch, 1.2f);
			}
		}

		// In its firing pose the next beam is no burst's first; facing left it throws the other way.
		p._firingPoseTime = 20.0f;
		p.SetFacingLeft(true);
		ASSERT_TRUE(fireNow(WeaponType::Thunderbolt));
		ThunderboltShot* second = shots<ThunderboltShot>().back();
		EXPECT_FALSE(second->_isFirstBeam);
		EXPECT_LT(second->_endPoint.X, second->_position.X);
		// The recoil adds to the push already there: -2 from the first beam and +2 from this one
		// make 0.
		EXPECT_FLOAT_EQ(p._pushForce.X, 0.0f);

		// Not while steering, swimming or on a pole: refused and free.
		for (const int refusal : {0, 1, 2}) {
			// Each pass sets one of the three flags and clears the others, so every refusal is
			// proved by itself.
			p._isMoving = (refusal == 0);
			p._inWater = (refusal == 1);
			p._isOnPole = (refusal == 2);
			const std::uint16_t before = ammo(WeaponType::Thunderbolt);
			EXPECT_FALSE(fireNow(WeaponType::Thunderbolt)) << refusal;
			EXPECT_EQ(ammo(WeaponType::Thunderbolt), before);
		}
	}

	TEST_F(PlayerWeaponsTest, TheToasterAndTheFireShieldDoNotFireUnderWaterAndTheToasterLoopsItsSound)
	{
		start();
		Player& p = player();
		ammo(WeaponType::Toaster) = 0x0500;
		ASSERT_TRUE(fireNow(WeaponType::Toaster));
		EXPECT_EQ(p._weaponLoopSoundType, std::uint8_t(WeaponType::Toaster));
		// Without this flag the loop would pass even if the sound had never been played.
		bool found = false;
		for (const ActorTesting::SoundCall& call : run.run.level().sounds) {
			if (call.Identifier == "WeaponToaster") {
				found = true;
				EXPECT_EQ(call.Flags, 3u);
				EXPECT_FLOAT_EQ(call.Gain, 0.6f);
				EXPECT_FALSE(call.SourceRelative);
			}
		}
		EXPECT_TRUE(found);

		p._inWater = true;
		const std::uint16_t before = ammo(WeaponType::Toaster);
		EXPECT_FALSE(fireNow(WeaponType::Toaster));
		EXPECT_EQ(ammo(WeaponType::Toaster), before);
		// The player is still in water. The Fire shield replaces the Blaster's shot with its own
		// flame, so it is that flame which is refused.
		p._activeShield = ShieldType::Fire;
		const std::size_t added = run.run.level().added.size();
		EXPECT_FALSE(fireNow(WeaponType::Blaster));
		EXPECT_EQ(run.run.level().added.size(), added);
	}

	TEST_F(PlayerWeaponsTest, AShieldTurnsTheBlasterIntoItsShotWithItsCooldownAndSound)
	{
		start();
		Player& p = player();
		struct Case
		{
			ShieldType shield;
			float cooldown;
			bool flash;
		};
		for (const Case& c : {Case{ShieldType::Fire, 10.0f, true}, Case{ShieldType::Water, 8.0f, false}, Case{ShieldType::Lightning, 10.0f, false}}) {
			SCOPED_TRACE(int(c.shield));
			p._activeShield = c.shield;
			// Cleared before each shot, so a flash left by the Fire shield is not taken for one by
			// the next shield.
			p._weaponFlashTime = 0.0f;
			const std::size_t blasts = shots<BlasterShot>().size();
			const std::size_t fires = run.run.level().countSounds("Fire");
			ASSERT_TRUE(fireNow(WeaponType::Blaster));
			EXPECT_EQ(p._weaponCooldown, c.cooldown);
			EXPECT_EQ(p._weaponFlashTime > 0.0f, c.flash);
			// An unchanged count shows that the shield's shot comes in place of the Blaster's, not
			// along with it.
			EXPECT_EQ(shots<BlasterShot>().size(), blasts);
			EXPECT_EQ(run.run.level().countSounds("Fire"), fires + 1);
		}
		ASSERT_EQ(shots<ShieldFireShot>().size(), 1u);
		ASSERT_EQ(shots<ShieldWaterShot>().size(), 1u);
		ASSERT_EQ(shots<ShieldLightningShot>().size(), 1u);
		EXPECT_FLOAT_EQ(shots<ShieldFireShot>()[0]->_velocity.X, 8.0f);
		EXPECT_EQ(shots<ShieldFireShot>()[0]->GetWeaponType(), WeaponType::Toaster) << "it burns as a flame";
		EXPECT_FLOAT_EQ(shots<ShieldWaterShot>()[0]->_renderer.GetColor().A, 0.7f);
		// The direction is random within 0.2 either way, so the speed is checked as the vector's
		// length and not by its X.
		const Vorn::Vector2f water = shots<ShieldWaterShot>()[0]->_velocity;
		EXPECT_NEAR(std::sqrt(water.X * water.X + water.Y * water.Y), 7.0f, 1e-4f);
		EXPECT_LE(std::fabs(std::atan2(water.Y, water.X)), 0.2f);
		EXPECT_FLOAT_EQ(shots<ShieldLightningShot>()[0]->_velocity.X, 7.0f);
		for (ShotBase* shot : std::vector<ShotBase*>{shots<ShieldFireShot>()[0], shots<ShieldWaterShot>()[0], shots<ShieldLightningShot>()[0]}) {
			EXPECT_EQ(shot->_upgrades, 0) << "a shield's shot is never upgraded";
			EXPECT_FALSE(shot->_renderer.IsVisitEnabled());
		}
	}

	TEST_F(PlayerWeaponsTest, TheMuzzleFlashDrawsFromItsOwnGeneratorWhichATestSeeds)
	{
		start();
		Player& p = player();
		// Seeds the generator, fires four times and returns the values drawn, so two calls can be
		// compared as whole sequences. EXPECT is used inside because ASSERT cannot stand in a
		// function that returns a value.
		auto flashes = [&](std::uint64_t seed) {
			Player::SetWeaponFlashSeed(seed);
			std::vector<std::uint16_t> values;
			for (int i = 0; i < 4; i++) {
				p.OnWeaponFired();
				EXPECT_EQ(p._weaponFlashTime, 6.0f);
				values.push_back(p._weaponFlashRandom);
			}
			return values;
		};
		// A copy, not a reference: it keeps the state from before the flashes to compare with
		// afterwards. It is taken after start(), whose own draws therefore do not matter.
		const Vorn::RandomGenerator shared = Vorn::Random();
		const std::vector<std::uint16_t> first = flashes(1234);
		EXPECT_EQ(flashes(1234), first);
		EXPECT_NE(flashes(99), first);
		EXPECT_EQ(Vorn::Random().GetState(), shared.GetState()) << "the shared generator is not drawn from";
		// The setter is static, so the seed outlasts this player; seeding again ends the sequence
		// this test began.
		Player::SetWeaponFlashSeed(0);
	}
}
