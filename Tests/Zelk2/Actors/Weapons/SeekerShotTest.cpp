// The Seeker's missile through the real level loop: the nearest weapon target within 260 pixels
// draws it at 2.6 pixels a frame, the searches come 6 frames apart when upgraded and 10 otherwise,
// a target at its very place leaves its direction as it is, walls end it, and its blast throws a
// player aside only in Reforged gameplay.

#include "WeaponTestSupport.h"
#include "../Player/Fixtures/PlayerContent.h"

#include <gtest/gtest.h>

#include <cmath>

using ActorTesting::ActorRun;
using WeaponTesting::Firing;
using WeaponTesting::TestEnemy;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::SeekerShot;

namespace
{
	std::vector<std::string> openRoom()
	{
		return {
			"########################",
			"#......................#",
			"#......................#",
			"#......................#",
			"#......................#",
			"#...........1..........#",
			"########################",
		};
	}

	class SeekerShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel(openRoom())));
			ActorRun::reseed();
		}

		/** A missile fired to the right at the speed its fire function gives a standing player. */
		std::shared_ptr<SeekerShot> missile(Vorn::Vector2f position, Vorn::Vector2f speed = {1.85f, 0.0f}, std::uint8_t upgrades = 0)
		{
			Firing firing;
			firing.position = position;
			firing.speed = speed;
			firing.upgrades = upgrades;
			return WeaponTesting::fire<SeekerShot>(run, firing);
		}

		std::shared_ptr<TestEnemy> enemy(Vorn::Vector2f position)
		{
			return run.spawn<TestEnemy>(position);
		}

		ActorRun run;
	};

	TEST_F(SeekerShotTest, ItTurnsToTheNearestTargetWithinReachAtTwoPointSixPixelsAFrame)
	{
		struct Case
		{
			const char* Name;
			std::vector<float> Enemies;
			/** The speed after the first search. */
			float SpeedX;
		};
		const Case cases[] = {
			{"200 ahead, 250 behind", {500.0f, 50.0f}, 2.6f},
			{"250 ahead, 200 behind", {550.0f, 100.0f}, -2.6f},
			// Out of reach: it flies straight on at its own speed.
			{"only 270 ahead", {570.0f}, 1.85f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			std::vector<std::shared_ptr<TestEnemy>> enemies;
			for (float x : c.Enemies) {
				enemies.push_back(enemy({x, 112.0f}));
			}
			auto shot = missile({300.0f, 112.0f});
			run.step();
			EXPECT_FLOAT_EQ(shot->_velocity.X, c.SpeedX);
			EXPECT_FLOAT_EQ(shot->_velocity.Y, 0.0f);
			// Its picture faces the flight.
			EXPECT_EQ(shot->IsFacingLeft(), c.SpeedX < 0.0f);
			EXPECT_FLOAT_EQ(shot->GetAngle(), 0.0f);
			shot->SetState(ActorState::Destroyed, true);
			for (auto& e : enemies) {
				e->SetState(ActorState::Destroyed, true);
			}
			run.step();
		}
	}

	TEST_F(SeekerShotTest, TurningToATargetBelowItAimsThePictureAlongTheFlight)
	{
		enemy({300.0f, 212.0f});
		auto shot = missile({200.0f, 112.0f});
		run.step();
		const float length = std::hypot(shot->_velocity.X, shot->_velocity.Y);
		EXPECT_FLOAT_EQ(length, SeekerShot::HomingSpeed);
		EXPECT_GT(shot->_velocity.Y, 0.0f);
		EXPECT_NEAR(shot->GetAngle(), std::atan2(shot->_velocity.Y, shot->_velocity.X), 1.0e-6f);
	}

	TEST_F(SeekerShotTest, SixFramesPassBetweenTwoSearchesWhenUpgradedAndTenOtherwise)
	{
		struct Case
		{
			const char* Name;
			std::uint8_t Upgrades;
			std::vector<std::int32_t> Searches;
		};
		const Case cases[] = {
			{"upgraded", 1, {1, 8, 15, 22}},
			{"normal", 0, {1, 12, 23}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			// Asked, but no target: the missile flies straight on.
			auto watcher = enemy({300.0f, 212.0f});
			watcher->weaponTarget = false;
			auto shot = missile({200.0f, 80.0f}, {0.0f, 0.0f}, c.Upgrades);
			shot->_timeLeft = 1000.0f;
			std::vector<std::int32_t> searches;
			for (std::int32_t update = 1; update <= 25; update++) {
				const std::int32_t before = watcher->targetQueries;
				run.step();
				if (watcher->targetQueries > before) {
					searches.push_back(update);
				}
			}
			EXPECT_EQ(searches, c.Searches);
			shot->SetState(ActorState::Destroyed, true);
			watcher->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}

	TEST_F(SeekerShotTest, ATargetAtItsVeryPlaceOrOnePullingExactlyAgainstItLeavesItsDirection)
	{
		struct Case
		{
			const char* Name;
			Vorn::Vector2f Target;
			Vorn::Vector2f Speed;
			Vorn::Vector2f Expected;
		};
		const Vorn::Vector2f start(300.0f, 112.0f);
		const Case cases[] = {
			// Where its first step takes it, the search finds no direction to the target: the missile
			// keeps its own, at the homing speed.
			{"at its place", start + Vorn::Vector2f(1.2f, 1.6f), {1.2f, 1.6f}, {1.56f, 2.08f}},
			// The pull towards the target cancels its speed: it keeps its direction too.
			{"pulling against it", {400.0f, 112.0f}, {-2.0f, 0.0f}, {-2.6f, 0.0f}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			auto target = enemy({c.Target.X, c.Target.Y});
			target->SetPosition(c.Target);
			// Harmless, so that it does not end the missile that touches it.
			target->_canHurtPlayer = false;
			auto shot = missile(start, c.Speed);
			Testing::LogCapture log;
			run.step();
			EXPECT_NEAR(shot->_velocity.X, c.Expected.X, 1.0e-5f);
			EXPECT_NEAR(shot->_velocity.Y, c.Expected.Y, 1.0e-5f);
			EXPECT_TRUE(std::isfinite(shot->_position.X) && std::isfinite(shot->_position.Y));
			EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 0u) << "no invalid position to repair";
			shot->SetState(ActorState::Destroyed, true);
			target->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}

	TEST_F(SeekerShotTest, AWallOrAnEnemyThatCanHurtPlayersEndsItWithItsExplosion)
	{
		auto walled = missile({40.0f, 112.0f}, {-2.0f, 0.0f});
		run.step(6);
		EXPECT_TRUE(walled->GetState(ActorState::Destroyed));
		EXPECT_EQ(WeaponTesting::explosionsOf(run, SeekerShot::PerishExplosion), 1u);

		auto target = enemy({330.0f, 112.0f});
		auto shot = missile({300.0f, 112.0f});
		for (std::int32_t frame = 0; frame < 30 && !shot->GetState(ActorState::Destroyed); frame++) {
			run.step();
		}
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(WeaponTesting::explosionsOf(run, SeekerShot::PerishExplosion), 2u);
		EXPECT_FALSE(target->contacts.empty());
	}

	TEST(SeekerBlastTest, ItsBlastPushesAPlayerAwayByEightInReforgedGameplayAndNotAtAllInLegacy)
	{
		struct Case
		{
			const char* Name;
			bool Reforged;
			/** The missile's place beside the player. */
			float Offset;
			float Push;
		};
		const Case cases[] = {
			{"Reforged, blast to the right", true, 20.0f, -8.0f},
			{"Reforged, blast to the left", true, -20.0f, 8.0f},
			{"Legacy, blast to the right", false, 20.0f, 0.0f},
			{"Legacy, blast to the left", false, -20.0f, 0.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			ActorRun run;
			WeaponTesting::writeWeaponContent(run);
			PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
			ActorTesting::LevelSpec spec = WeaponTesting::weaponLevel(openRoom());
			spec.players = {1};
			spec.reforged = c.Reforged;
			ASSERT_TRUE(run.start(spec));
			ActorRun::reseed();
			run.step(30);
			Zelk2::Actors::Player& player = *run.level().GetPlayers()[0];
			ASSERT_TRUE(player.GetState(ActorState::Grounded));
			Firing firing;
			firing.position = player._position + Vorn::Vector2f(c.Offset, 0.0f);
			firing.owner = player.shared_from_this();
			auto shot = WeaponTesting::fire<SeekerShot>(run, firing);
			const float before = player._pushForce.X;
			shot->Perish();
			EXPECT_FLOAT_EQ(player._pushForce.X - before, c.Push);
			EXPECT_EQ(run.level().pushes.size(), c.Reforged ? 1u : 0u);
			EXPECT_EQ(WeaponTesting::explosionsOf(run, SeekerShot::PerishExplosion), 1u);
		}
	}
}
