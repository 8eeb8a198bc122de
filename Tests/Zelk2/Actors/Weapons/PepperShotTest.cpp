// The Pepper spray's flame: its speed drawn at firing, no sound when its time runs out, its end on a
// wall with its explosion, and its light only when upgraded.

#include "WeaponTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using ActorTesting::ActorRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::PepperShot;

namespace
{
	// Makes flames by hand, firing them before they join the level, and checks the speed they get,
	// how they end and whether they shine. The speed is random, so one test samples it repeatedly
	// against its bounds, and the others overwrite it after firing to get a fixed path. The room
	// has one inner wall, at x 352 in the row the flames fly along.
	class PepperShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"################",
				"#..............#",
				"#..........#...#",
				"#..............#",
				"################",
			})));
			ActorRun::reseed();
		}

		std::shared_ptr<PepperShot> flame(std::uint8_t upgrades, bool facingLeft, Vorn::Vector2f shooterSpeed = {}, float x = 200.0f)
		{
			// The upgrade byte goes in as the creation parameter, so it is set before OnFire draws
			// the speed.
			auto made = run.create<PepperShot>({x, 80.0f}, {}, Zelk2::EventType::Empty, {upgrades}, 498);
			made->OnFire(nullptr, {x, 80.0f}, shooterSpeed, facingLeft, 0.1f);
			run.level().AddActor(made);
			return made;
		}

		ActorRun run;
	};

	TEST_F(PepperShotTest, ItsSpeedIsDrawnAtFiringWiderWhenUpgraded)
	{
		struct Case
		{
			const char* Name;
			std::uint8_t Upgrades;
			bool FacingLeft;
			float Min, Max;
		};
		const Case cases[] = {{"normal", 0, false, 3.0f, 7.0f}, {"upgraded", 1, false, 5.0f, 7.2f}, {"to the left", 0, true, 3.0f, 7.0f}};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			for (int i = 0; i < 20; i++) {
				// The shooter moves the way it faces, which adds 2 to the flame's speed in that
				// direction.
				auto shot = flame(c.Upgrades, c.FacingLeft, {c.FacingLeft ? -2.0f : 2.0f, 0.0f});
				// Taking the shooter's part off leaves the drawn speed: a velocity of about
				// (6.975, 0.499) less 2 has the length 5, within 3 to 7.
				const float speed = std::hypot(shot->_velocity.X - (c.FacingLeft ? -2.0f : 2.0f), shot->_velocity.Y);
				// The small margin covers the rounding of adding the shooter's speed and taking it
				// off again.
				EXPECT_GE(speed, c.Min - 1.0e-4f);
				EXPECT_LT(speed, c.Max + 1.0e-4f);
				EXPECT_EQ(shot->_velocity.X < 0.0f, c.FacingLeft);
				// The aim is mirrored with the facing: 0.1 below the horizon to the right, above it to the left.
				EXPECT_EQ(shot->_velocity.Y > 0.0f, !c.FacingLeft);
				shot->SetState(ActorState::Destroyed, true);
			}
		}
	}

	TEST_F(PepperShotTest, ItEndsOnAWallWithItsExplosionAndSilentlyWhenItsTimeRunsOut)
	{
		auto resting = flame(0, false);
		resting->_velocity = Vorn::Vector2f(0.0f, 0.0f);
		// Counted after firing, because firing plays a sound of its own.
		const std::size_t sounds = run.level().sounds.size();
		run.step(40);
		EXPECT_TRUE(resting->GetState(ActorState::Destroyed));
		EXPECT_EQ(run.level().sounds.size(), sounds) << "no sound when its time runs out";
		EXPECT_EQ(WeaponTesting::explosionsOf(run, PepperShot::PerishExplosion), 1u);

		// The wall is 52 pixels off, about nine updates at speed 6. The 25 updates stay below the
		// 26 frames that are the shortest life of a normal flame, so time cannot be what ends it.
		auto flying = flame(0, false, {}, 300.0f);
		flying->_velocity = Vorn::Vector2f(6.0f, 0.0f);
		run.step(25);
		EXPECT_TRUE(flying->GetState(ActorState::Destroyed));
		EXPECT_LT(flying->_position.X, 352.0f) << "stopped at the wall at x 352";
	}

	TEST_F(PepperShotTest, OnlyAnUpgradedFlameLights)
	{
		auto normal = flame(0, false);
		auto upgraded = flame(1, false);
		normal->_velocity = upgraded->_velocity = Vorn::Vector2f(0.0f, 0.0f);
		// Two updates are needed, since a shot gives no light on its first one.
		run.step(2);
		EXPECT_TRUE(WeaponTesting::lightsOf(*normal).empty());
		const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*upgraded);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_EQ(lights[0].Intensity, 1.0f);
		EXPECT_EQ(lights[0].RadiusFar, 16.0f);
	}
}
