// The Toaster's flame through the real level loop: water ends it, a wall ends a normal flame and
// holds an upgraded one in place, it burns the tiles it touches for its owner, and its rebound off
// objects stays within every stepped shot's speed.

#include "WeaponTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using ActorTesting::ActorRun;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::ToasterShot;

namespace
{
	class ToasterShotTest : public ::testing::Test
	{
	protected:
		// A fatal failure here makes gtest skip the test body, so no test runs against a level
		// that did not start.
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			// Tiles are 32 pixels wide: the lone # in row 2 covers x 192 to 224 and the x in
			// column 10 covers x 320 to 352, both from y 64 to 96. Shots fired at y 80 meet them
			// at mid-height.
			ActorTesting::LevelSpec spec = WeaponTesting::weaponLevel({
				"################",
				"#..............#",
				"#.....#...x....#",
				"#..............#",
				"#..............#",
				"#..............#",
				"################",
			});
			spec.waterLevel = 130;
			ASSERT_TRUE(run.start(spec));
			ActorRun::reseed();
		}

		std::shared_ptr<ToasterShot> flame(Vorn::Vector2f position, Vorn::Vector2f speed, std::uint8_t upgrades = 0)
		{
			Firing firing;
			firing.position = position;
			firing.speed = speed;
			firing.upgrades = upgrades;
			return WeaponTesting::fire<ToasterShot>(run, firing);
		}

		ActorRun run;
	};

	TEST_F(ToasterShotTest, AFlameEnteringWaterEndsAtOnce)
	{
		auto wet = flame({100.0f, 140.0f}, {1.4f, 0.0f});
		run.step();
		EXPECT_TRUE(wet->GetState(ActorState::Destroyed));
		// Starts 4 pixels above the water at 130 and sinks at 4 a frame, so one step must not end
		// it yet: 126 + 4 only reaches the surface.
		auto sinking = flame({100.0f, 126.0f}, {0.0f, 4.0f});
		run.step();
		EXPECT_FALSE(sinking->GetState(ActorState::Destroyed));
		run.step();
		EXPECT_TRUE(sinking->GetState(ActorState::Destroyed));
		EXPECT_TRUE(run.actorsOf<Zelk2::Actors::Explosion>().empty()) << "a flame leaves no explosion";
	}

	TEST_F(ToasterShotTest, AWallEndsANormalFlameAndHoldsAnUpgradedOneUntilItsTimeRunsOut)
	{
		for (const std::uint8_t upgrades : {std::uint8_t(0), std::uint8_t(1)}) {
			SCOPED_TRACE(upgrades);
			auto burning = flame({180.0f, 80.0f}, {1.5f, 0.0f}, upgrades);
			std::int32_t frames = 0;
			// The cap keeps a flame that never ends from hanging the test; both expected lifetimes
			// lie well below 200.
			while (!burning->GetState(ActorState::Destroyed) && frames < 200) {
				run.step();
				frames++;
				EXPECT_LE(burning->_position.X, 192.0f) << "the wall at x 192 is never passed";
			}
			if (upgrades == 0) {
				EXPECT_LT(frames, 20) << "ended at the wall";
			} else {
				EXPECT_EQ(frames, 80) << "held there for its whole time";
				EXPECT_GT(burning->_position.X, 187.0f);
			}
		}
	}

	TEST_F(ToasterShotTest, ItBurnsTheTilesItTouchesForItsOwner)
	{
		// The owner is not in the level, so the 50 points have to reach it through the shot's
		// owner pointer.
		auto owner = WeaponTesting::ownerPlayer(run);
		Firing firing;
		firing.position = {300.0f, 80.0f};
		firing.speed = {1.5f, 0.0f};
		firing.owner = owner;
		firing.upgrades = 1;
		auto burning = WeaponTesting::fire<ToasterShot>(run, firing);
		// 30 frames at 1.5 would cover 45 pixels, from 300 to 345, which is past the tile's left
		// edge at 320.
		run.step(30);
		EXPECT_TRUE(run.level().GetTileMap()->IsTileClear(10, 2));
		EXPECT_EQ(owner->_score, 50);
		EXPECT_GT(burning->_position.X, 330.0f) << "and flies on through where it stood";
	}

	TEST_F(ToasterShotTest, ARandomReboundStaysWithinSixteenAndAFiredFlameKeepsItsRange)
	{
		struct Case
		{
			const char* Name;
			Vorn::Vector2f Speed;
			// Whether some seed must push the vertical rebound past 16. For 1.5 the largest is 50
			// * 0.3 = 15, never limited; for 10 it is 50 * 2 = 100, limited as soon as the random
			// factor exceeds 8 either way.
			bool MayBeLimited;
		};
		const Case cases[] = {
			{"a fired flame", {1.4f, 1.5f}, false},
			{"rebound twice already", {-2.0f, 10.0f}, true},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			std::int32_t limited = 0;
			for (std::uint64_t seed = 1; seed <= 200; seed++) {
				// The shared generator and the local copy start from the same seed, so the copy
				// foretells the two draws of the rebound. This holds only while creating the flame
				// draws nothing itself.
				Vorn::Random().Initialize(seed, seed);
				Vorn::RandomGenerator copy(seed, seed);
				// The first draw belongs to Y and the second to X. The cast comes before the
				// subtraction, so the factor runs from -50 to 49 rather than wrapping as unsigned.
				const float k1 = float(std::int32_t(copy.Next() % 100u) - 50);
				const float k2 = float(std::int32_t(copy.Next() % 100u) - 50);
				const float vy = k1 * (-0.2f * c.Speed.Y);
				const float vx = -0.2f * c.Speed.X + 0.02f * k2;
				auto burning = run.create<ToasterShot>({100.0f, 80.0f});
				burning->_velocity = c.Speed;
				burning->OnRicochet();
				EXPECT_FLOAT_EQ(burning->_velocity.Y, std::clamp(vy, -16.0f, 16.0f));
				EXPECT_FLOAT_EQ(burning->_velocity.X, std::clamp(vx, -16.0f, 16.0f));
				EXPECT_LE(std::fabs(burning->_velocity.Y), 16.0f);
				limited += (std::fabs(vy) > 16.0f ? 1 : 0);
			}
			EXPECT_EQ(limited > 0, c.MayBeLimited);
		}
	}
}
