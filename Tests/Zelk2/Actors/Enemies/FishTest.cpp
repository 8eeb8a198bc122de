// The fish: it keeps 8 pixels under the surface and stops moving at all when the water sinks 160
// pixels below it; in Legacy gameplay it swims through walls, in Reforged gameplay they stop it; it
// dashes at a player, brakes and swims home; one saved in the middle of a dash goes on braking; with
// no direction to dash in it keeps its speed; it dies with a splash ahead of it.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Fish.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Fish;

namespace
{
	/** A pool with a wall across it at column 12. */
	const std::vector<std::string> Pool = {
		"..............................",
		"..............................",
		"............#.................",
		"............#.................",
		"............#.................",
		"............#.................",
		"##############################",
	};
	constexpr float Water = 40.0f;

	class FishTest : public ::testing::TestWithParam<bool>
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Pool, GetParam()));
			creatures.run.level()._waterLevel = Water;
			prey = creatures.recordingPlayer({2000.0f, 100.0f});
			creatures.run.level().crowd = {prey.get()};
		}

		CreatureRun creatures;
		std::shared_ptr<Fixtures::RecordingPlayer> prey;
	};

	TEST_P(FishTest, ItKeepsEightPixelsUnderTheSurfaceAndStopsWhenTheWaterSinksFarBelowIt)
	{
		auto fish = creatures.run.spawn<Fish>({200.0f, 120.0f});
		EXPECT_EQ(fish->GetState(ActorState::TileCollisions), GetParam());
		fish->_velocity = {0.0f, -3.0f};
		fish->_searchCooldown = 1000.0f;
		fish->_stateTime = 1000.0f;
		for (std::int32_t frame = 0; frame < 60; frame++) {
			creatures.run.step();
			ASSERT_GE(fish->_position.Y, Water + 8.0f) << frame;
		}
		EXPECT_FLOAT_EQ(fish->_position.Y, Water + 8.0f);

		// The water drains to 170 pixels below the fish: it hangs where it is, whatever its speed.
		creatures.run.level()._waterLevel = Water + 8.0f + 170.0f;
		fish->_velocity = {1.0f, 1.0f};
		const Vorn::Vector2f left = fish->_position;
		creatures.run.step(10);
		EXPECT_EQ(fish->_position, left);
	}

	TEST_P(FishTest, InLegacyGameplayItSwimsThroughWallsInReforgedTheyStopIt)
	{
		auto fish = creatures.run.spawn<Fish>({460.0f, 120.0f});
		fish->_searchCooldown = 1000.0f;
		fish->_stateTime = 1000.0f;
		fish->_velocity = {-3.0f, 0.0f};
		creatures.run.step(40);
		if (GetParam()) {
			EXPECT_GT(fish->_hitbox.L, 12.0f * 32.0f);
			EXPECT_EQ(fish->_velocity, Vorn::Vector2f());
		} else {
			EXPECT_LT(fish->_position.X, 12.0f * 32.0f);
		}
	}

	TEST_P(FishTest, ItDashesAtAPlayerBrakesAndSwimsHomeAndASavedDashGoesOnBraking)
	{
		auto fish = creatures.run.spawn<Fish>({500.0f, 120.0f});
		EXPECT_FLOAT_EQ(fish->_searchCooldown, 60.0f);
		prey->SetPosition({620.0f, 120.0f});
		fish->_searchCooldown = -1.0f;
		creatures.run.step();
		ASSERT_EQ(fish->_swimState, Fish::State::Dashing);
		EXPECT_EQ(fish->_direction, Vorn::Vector2f(1.0f, 0.0f));
		ASSERT_NE(fish->_transition, nullptr);
		EXPECT_EQ(fish->_transition->State, std::uint32_t(Fish::Content::Dash));

		// Saved in the middle of the dash, it is restored braking.
		creatures.run.step(2);
		const std::string bytes = CreatureTesting::serialize(*fish);
		auto restored = creatures.run.spawn<Fish>({600.0f, 140.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_swimState, Fish::State::Braking);
		EXPECT_EQ(restored->_direction, Vorn::Vector2f(1.0f, 0.0f));
		EXPECT_EQ(restored->_home, Vorn::Vector2f(600.0f, 140.0f));

		// The dash ends with its transition; the fish brakes to a stop and swims home at 3 pixels per frame.
		creatures.run.step(10);
		EXPECT_NE(fish->_swimState, Fish::State::Dashing);
		bool wentHome = false;
		for (std::int32_t frame = 0; frame < 600; frame++) {
			creatures.run.step();
			if (fish->_swimState == Fish::State::SwimmingHome && !wentHome) {
				wentHome = true;
				creatures.run.step();
				EXPECT_NEAR(std::hypot(fish->_velocity.X, fish->_velocity.Y), 3.0f, 1e-4f);
				EXPECT_TRUE(fish->IsFacingLeft());
			}
			if (wentHome && fish->_swimState == Fish::State::Idle) {
				break;
			}
		}
		EXPECT_TRUE(wentHome);
		EXPECT_EQ(fish->_swimState, Fish::State::Idle);
		EXPECT_LT(std::hypot(fish->_position.X - 500.0f, fish->_position.Y - 120.0f), 8.0f);
		EXPECT_FLOAT_EQ(fish->_searchCooldown, 240.0f);

		// The other end of the same restored fish: braking, it stops and heads home too.
		for (std::int32_t frame = 0; frame < 300 && restored->_swimState == Fish::State::Braking; frame++) {
			creatures.run.step();
		}
		EXPECT_NE(restored->_swimState, Fish::State::Braking);
	}

	TEST_P(FishTest, SittingOnThePlayerItsDashKeepsTheSpeedItHas)
	{
		auto fish = creatures.run.spawn<Fish>({500.0f, 120.0f});
		prey->SetPosition(fish->_position);
		fish->_searchCooldown = -1.0f;
		fish->OnUpdate(1.0f);
		ASSERT_EQ(fish->_swimState, Fish::State::Dashing);
		EXPECT_EQ(fish->_direction, Vorn::Vector2f());
		EXPECT_EQ(fish->_velocity, Vorn::Vector2f());
		// The dash adds nothing to a speed it is given.
		fish->_velocity = {0.5f, 0.25f};
		fish->OnUpdate(1.0f);
		EXPECT_EQ(fish->_velocity, Vorn::Vector2f(0.5f, 0.25f));
	}

	TEST_P(FishTest, ItDiesWithASplashWhereItSwimsToAndRefusesAnUnknownState)
	{
		auto fish = creatures.run.spawn<Fish>({500.0f, 120.0f});
		fish->_velocity = {2.0f, -1.0f};
		auto player = creatures.recordingPlayer();
		fish->Perish(creatures.shot(1, player).get());
		bool splashed = false;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.actorsOf<Zelk2::Actors::Explosion>()) {
			if (explosion->_type == 4) {
				splashed = true;
				EXPECT_EQ(explosion->_position, Vorn::Vector2f(502.0f, 119.0f));
				EXPECT_EQ(explosion->_renderer.GetLayer(), fish->_renderer.GetLayer() + 2);
			}
		}
		EXPECT_TRUE(splashed);
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 100.0f);

		auto other = creatures.run.spawn<Fish>({400.0f, 120.0f});
		std::string bytes = CreatureTesting::serialize(*other);
		bytes[bytes.size() - 17] = char(2 * 4);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*other, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "fish"));
		EXPECT_EQ(other->_swimState, Fish::State::Idle);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, FishTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
