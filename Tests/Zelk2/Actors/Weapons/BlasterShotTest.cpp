// The Blaster's shot through the real level loop: its speed from a running shooter, its walls
// (ricochet tiles bounce it, once a second; others end it), its end when its time runs out, and
// its light.

#include "WeaponTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ActorTesting::ActorRun;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::BlasterShot;

namespace
{
	class BlasterShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			// Ricochet walls at x 64 to 96 and 192 to 224, a plain wall at x 416.
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"##################",
				"#.r...r......#...#",
				"#.r...r......#...#",
				"#.r...r......#...#",
				"#................#",
				"##################",
			})));
			ActorRun::reseed();
		}

		ActorTesting::FakeClock clock{100000000000ull};
		ActorRun run;
	};

	TEST_F(BlasterShotTest, AShooterRunningTheWayItFiresAddsItsSpeedAndTheShotMovesAtMostSixteenAFrame)
	{
		struct Case
		{
			const char* Name;
			bool FacingLeft;
			float ShooterSpeed;
			float Speed;
		};
		const Case cases[] = {
			{"right, running right", false, 5.0f, 17.0f},
			{"right, running left", false, -5.0f, 12.0f},
			{"left, running left", true, -5.0f, -17.0f},
			{"left, running right", true, 5.0f, -12.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			Firing firing;
			firing.position = {300.0f, 144.0f};
			firing.facingLeft = c.FacingLeft;
			auto shot = WeaponTesting::fireBlaster(run, firing, {c.ShooterSpeed, 0.0f});
			EXPECT_FLOAT_EQ(shot->_velocity.X, c.Speed);
			EXPECT_FLOAT_EQ(shot->_velocity.Y, 0.0f);
			EXPECT_EQ(shot->IsFacingLeft(), c.FacingLeft);
			EXPECT_FALSE(shot->_renderer.IsVisitEnabled());
			run.step();
			EXPECT_NEAR(std::fabs(shot->_position.X - 300.0f), std::min(std::fabs(c.Speed), 16.0f), 0.001f);
			shot->SetState(ActorState::Destroyed, true);
		}
	}

	TEST_F(BlasterShotTest, TheAimTurnsTheShotAndItsPicture)
	{
		Firing firing;
		firing.position = {300.0f, 144.0f};
		firing.angle = 3.0f * std::numbers::pi_v<float> / 2.0f + 2.0f * std::numbers::pi_v<float>;
		auto up = WeaponTesting::fireBlaster(run, firing);
		EXPECT_NEAR(up->_velocity.X, 0.0f, 1.0e-4f);
		EXPECT_NEAR(up->_velocity.Y, -12.0f, 1.0e-4f);
		EXPECT_NEAR(up->GetAngle(), 3.0f * std::numbers::pi_v<float> / 2.0f, 1.0e-4f);
		firing.facingLeft = true;
		firing.angle = std::numbers::pi_v<float> / 2.0f;
		auto upLeft = WeaponTesting::fireBlaster(run, firing);
		EXPECT_NEAR(upLeft->_velocity.Y, -12.0f, 1.0e-4f);
	}

	TEST_F(BlasterShotTest, ARicochetWallBouncesItAndASecondWallBounceWithinASecondIsIgnored)
	{
		Firing firing;
		firing.position = {150.0f, 80.0f};
		auto shot = WeaponTesting::fireBlaster(run, firing);
		std::int32_t bouncedAt = -1;
		for (std::int32_t frame = 0; frame < 20 && !shot->GetState(ActorState::Destroyed); frame++) {
			run.step();
			if (bouncedAt < 0 && run.level().countSounds("Ricochet") == 1) {
				bouncedAt = frame;
				EXPECT_LT(shot->_velocity.X, 0.0f) << "it turned back";
				EXPECT_NEAR(shot->GetAngle(), std::atan2(shot->_velocity.Y, shot->_velocity.X), 1.0e-5f);
			}
		}
		ASSERT_GE(bouncedAt, 0);
		// It reached the left wall within the second and stayed against it, not bounced and not ended...
		EXPECT_EQ(run.level().countSounds("Ricochet"), 1u);
		EXPECT_LT(shot->_position.X, 110.0f);
		EXPECT_EQ(run.level().countSounds("WallPoof"), 0u);
		// ...until its time ran out, with a puff and an explosion.
		run.step(10);
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(run.level().countSounds("WallPoof"), 1u);
		EXPECT_EQ(WeaponTesting::explosionsOf(run, BlasterShot::PerishExplosion), 1u);
	}

	TEST_F(BlasterShotTest, APlainWallEndsItWithAPuffAndAnExplosionAhead)
	{
		Firing firing;
		firing.position = {380.0f, 80.0f};
		auto shot = WeaponTesting::fireBlaster(run, firing);
		// Placed back at the gun on its second update, it reaches the wall on its fifth.
		run.step(4);
		EXPECT_FALSE(shot->GetState(ActorState::Destroyed));
		run.step();
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(run.level().countSounds("WallPoof"), 1u);
		EXPECT_EQ(run.level().countSounds("Ricochet"), 0u);
		auto explosions = run.actorsOf<Zelk2::Actors::Explosion>();
		ASSERT_EQ(explosions.size(), 1u);
		EXPECT_EQ(explosions[0]->_type, BlasterShot::PerishExplosion);
		// One step ahead of where it stopped, two layers above it.
		EXPECT_EQ(explosions[0]->_activationPos.X, std::int32_t(shot->_position.X + shot->_velocity.X));
		EXPECT_EQ(explosions[0]->_activationPos.Z, 500);
	}

	TEST_F(BlasterShotTest, ItsTimeRunsOutWithAPuffAndItGlowsOnceShown)
	{
		for (const std::uint8_t upgrades : {std::uint8_t(0), std::uint8_t(1)}) {
			SCOPED_TRACE(upgrades);
			Firing firing;
			firing.position = {300.0f, 144.0f};
			firing.upgrades = upgrades;
			auto shot = WeaponTesting::fireBlaster(run, firing);
			shot->_velocity = Vorn::Vector2f(0.0f, 0.0f);
			const std::int32_t life = (upgrades != 0 ? 25 : 22);
			run.step(2);
			const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*shot);
			ASSERT_EQ(lights.size(), 1u);
			EXPECT_EQ(lights[0].Intensity, 0.8f);
			EXPECT_EQ(lights[0].Brightness, 0.6f);
			EXPECT_EQ(lights[0].RadiusNear, 5.0f);
			EXPECT_EQ(lights[0].RadiusFar, 20.0f);
			const std::size_t poofs = run.level().countSounds("WallPoof");
			run.step(life - 3);
			EXPECT_FALSE(shot->GetState(ActorState::Destroyed));
			run.step();
			EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
			EXPECT_EQ(run.level().countSounds("WallPoof"), poofs + 1);
		}
	}

	TEST_F(BlasterShotTest, AShotEndedByOneStepsWallTakesNoMoreStepsAndEndsOnce)
	{
		// At a time step of 2.5 a frame of 16 pixels a step is six steps: the first that meets the wall ends the shot.
		run.timeMult = 2.5f;
		Firing firing;
		firing.position = {404.0f, 80.0f};
		auto shot = WeaponTesting::fireBlaster(run, firing);
		shot->_velocity = Vorn::Vector2f(16.0f, 0.0f);
		run.level().watched = shot.get();
		run.step();
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_LT(run.level().positionTests, 6);
		EXPECT_EQ(run.level().countSounds("WallPoof"), 1u);
		EXPECT_EQ(WeaponTesting::explosionsOf(run, BlasterShot::PerishExplosion), 1u);
		// Ended again by anything else, it leaves no second explosion.
		shot->Perish();
		EXPECT_EQ(WeaponTesting::explosionsOf(run, BlasterShot::PerishExplosion), 1u);
	}
}
