// The Bouncer's ball: its hits (three within a frame end it, two never do, hits a few frames apart
// go on), its bounce off objects, and a ball fired into a room through the real level loop.

#include "WeaponTestSupport.h"

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::BouncerShot;

namespace
{
	class BouncerShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"################",
				"#..............#",
				"#..............#",
				"#..............#",
				"#..............#",
				"################",
			})));
			ActorRun::reseed();
		}

		std::shared_ptr<BouncerShot> ball()
		{
			Firing firing;
			firing.position = {200.0f, 80.0f};
			firing.speed = {10.0f, 0.0f};
			firing.restitution = 0.9f;
			return WeaponTesting::fire<BouncerShot>(run, firing);
		}

		ActorRun run;
	};

	TEST_F(BouncerShotTest, TheThirdHitWithinOneFrameEndsTheBallTwoNeverDo)
	{
		struct Case
		{
			const char* Name;
			/** Frames run before each of the hits. */
			std::vector<std::int32_t> FramesBefore;
			bool Destroyed;
		};
		const Case cases[] = {
			{"two hits at once", {0, 0}, false},
			{"three hits at once", {0, 0, 0}, true},
			{"the third a frame later", {0, 0, 1}, false},
			{"every other frame", {0, 2, 2, 2, 2}, false},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			auto shot = ball();
			shot->_velocity = Vorn::Vector2f(0.0f, 0.0f);
			shot->SetState(ActorState::Gravity, false);
			const std::size_t bounces = run.level().countSounds("Bounce");
			for (std::size_t i = 0; i < c.FramesBefore.size(); i++) {
				run.step(c.FramesBefore[i]);
				// The floor, the ceiling and the wall are one hit.
				if (i % 3 == 0) {
					shot->OnHitFloor(1.0f);
				} else if (i % 3 == 1) {
					shot->OnHitWall(1.0f);
				} else {
					shot->OnHitCeiling(1.0f);
				}
			}
			EXPECT_EQ(shot->GetState(ActorState::Destroyed), c.Destroyed);
			const std::size_t sounded = c.FramesBefore.size() - (c.Destroyed ? 1 : 0);
			EXPECT_EQ(run.level().countSounds("Bounce"), bounces + sounded);
			shot->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}

	TEST_F(BouncerShotTest, AnObjectTurnsItBack)
	{
		auto shot = ball();
		auto crate = run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		shot->TriggerRicochet(crate.get());
		EXPECT_EQ(shot->_velocity.X, -10.0f);
		EXPECT_EQ(shot->_velocity.Y, 0.0f);
	}

	TEST_F(BouncerShotTest, AFiredBallBouncesOffTheFloorAndEndsInAnExplosionWithinItsTime)
	{
		auto shot = ball();
		float lowest = 0.0f;
		std::int32_t frames = 0;
		while (!shot->GetState(ActorState::Destroyed) && frames < 100) {
			run.step();
			frames++;
			lowest = std::min(lowest, shot->_velocity.Y);
			if (frames == 2) {
				const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*shot);
				ASSERT_EQ(lights.size(), 1u);
				EXPECT_EQ(lights[0].RadiusFar, 12.0f);
			}
		}
		// Once it settles on the floor it is hit every frame, and so ends before its time does.
		EXPECT_LE(frames, 90);
		EXPECT_LT(lowest, -1.0f) << "it came back up from the floor";
		EXPECT_GE(run.level().countSounds("Bounce"), 2u);
		EXPECT_EQ(WeaponTesting::explosionsOf(run, BouncerShot::PerishExplosion), 1u);
	}
}
