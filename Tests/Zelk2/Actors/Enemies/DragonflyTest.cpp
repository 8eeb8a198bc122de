// The dragonfly: it dashes, buzzing, at a living player within 320 pixels above the water and
// ignores one under water; the surface pushes it back up and ends its dash; frozen it falls silent;
// with no direction to dash in (it sits on the player) it keeps the speed it has; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Dragonfly.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::Dragonfly;

namespace
{
	const std::vector<std::string> Pond = {
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"##############################",
	};
	constexpr Vorn::Vector2f Start = {300.0f, 60.0f};
	constexpr float Water = 150.0f;

	class DragonflyTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Pond));
			creatures.run.level().soundPlayers = true;
			creatures.run.level()._waterLevel = Water;
			fly = creatures.run.spawn<Dragonfly>(Start);
			prey = creatures.recordingPlayer({Start.X + 1000.0f, Start.Y});
			creatures.run.level().crowd = {prey.get()};
		}

		/** The frame the next search runs in: its cooldown has run out. */
		void untilSearch()
		{
			fly->_searchCooldown = -1.0f;
			fly->OnUpdate(1.0f);
		}

		CreatureRun creatures;
		std::shared_ptr<Dragonfly> fly;
		std::shared_ptr<Fixtures::RecordingPlayer> prey;
	};

	TEST_F(DragonflyTest, ItDashesBuzzingAtALivingPlayerAboveTheWaterAndIgnoresOneUnderWater)
	{
		EXPECT_FALSE(fly->GetState(Zelk2::Actors::ActorState::Gravity));
		EXPECT_FLOAT_EQ(fly->_searchCooldown, 60.0f);
		// Under the surface, 100 pixels away: not seen; the next search comes 40 frames later.
		prey->SetPosition({Start.X + 60.0f, Water + 20.0f});
		untilSearch();
		EXPECT_EQ(fly->_flightState, Dragonfly::State::Hovering);
		EXPECT_FLOAT_EQ(fly->_searchCooldown, 40.0f);
		EXPECT_FALSE(fly->_buzz.IsHeld());

		prey->SetPosition({Start.X + 60.0f, Start.Y - 80.0f});
		untilSearch();
		ASSERT_EQ(fly->_flightState, Dragonfly::State::Dashing);
		EXPECT_FLOAT_EQ(fly->_direction.X, 0.6f);
		EXPECT_FLOAT_EQ(fly->_direction.Y, -0.8f);
		EXPECT_FALSE(fly->IsFacingLeft());
		EXPECT_GE(fly->_stateTime, 40.0f);
		EXPECT_LT(fly->_stateTime, 60.0f);
		EXPECT_GE(fly->_searchCooldown, 130.0f);
		ASSERT_TRUE(fly->_buzz.IsHeld());
		EXPECT_TRUE(fly->_buzz.GetSound()->isPlaying());
		EXPECT_FLOAT_EQ(creatures.run.level().sounds.back().Gain, 0.6f);

		// The dash pushes it 0.14 pixels per frame more along its direction, then it brakes, silent.
		const float dash = fly->_stateTime;
		fly->OnUpdate(1.0f);
		EXPECT_NEAR(fly->_velocity.X, 0.6f * 0.14f, 1e-5f);
		for (std::int32_t frame = 0; frame < std::int32_t(dash) + 2; frame++) {
			fly->OnUpdate(1.0f);
		}
		EXPECT_EQ(fly->_flightState, Dragonfly::State::Braking);
		EXPECT_FALSE(fly->_buzz.IsHeld());
	}

	TEST_F(DragonflyTest, TheSurfacePushesItUpAndEndsItsDash)
	{
		prey->SetPosition({Start.X, Water - 30.0f});
		fly->SetPosition({Start.X - 50.0f, Water - 20.0f});
		untilSearch();
		ASSERT_EQ(fly->_flightState, Dragonfly::State::Dashing);
		fly->SetPosition({Start.X - 50.0f, Water - 11.0f});
		fly->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(fly->_velocity.Y, -0.4f);
		EXPECT_EQ(fly->_flightState, Dragonfly::State::Hovering);
		EXPECT_FALSE(fly->_buzz.IsHeld());
	}

	TEST_F(DragonflyTest, AFrozenDragonflyFallsSilentAndBuzzesAgainWhenItThaws)
	{
		prey->SetPosition({Start.X + 100.0f, Start.Y});
		untilSearch();
		const auto sound = fly->_buzz.GetSound();
		ASSERT_NE(sound, nullptr);
		fly->_freezeFrames = 5.0f;
		fly->OnUpdate(1.0f);
		EXPECT_TRUE(sound->isPaused());
		for (std::int32_t frame = 0; frame < 5; frame++) {
			fly->OnUpdate(1.0f);
		}
		EXPECT_TRUE(sound->isPlaying());
	}

	TEST_F(DragonflyTest, SittingOnThePlayerItsDashKeepsTheSpeedItHas)
	{
		prey->SetPosition(fly->_position);
		untilSearch();
		ASSERT_EQ(fly->_flightState, Dragonfly::State::Dashing);
		EXPECT_EQ(fly->_direction, Vorn::Vector2f());
		EXPECT_EQ(fly->_velocity, Vorn::Vector2f());
		// The dash adds nothing to a speed it is given.
		fly->_velocity = {0.3f, -0.2f};
		fly->OnUpdate(1.0f);
		EXPECT_EQ(fly->_velocity, Vorn::Vector2f(0.3f, -0.2f));
		EXPECT_TRUE(std::isfinite(fly->_position.X) && std::isfinite(fly->_position.Y));
	}

	TEST_F(DragonflyTest, TheStateRecordKeepsTheDashAndRefusesAnUnknownStateOrANonNumber)
	{
		fly->_flightState = Dragonfly::State::Braking;
		fly->_stateTime = 12.5f;
		fly->_searchCooldown = 77.0f;
		fly->_direction = {0.6f, 0.8f};
		std::string bytes = CreatureTesting::serialize(*fly);
		auto restored = creatures.run.spawn<Dragonfly>({100.0f, 60.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_flightState, Dragonfly::State::Braking);
		EXPECT_FLOAT_EQ(restored->_stateTime, 12.5f);
		EXPECT_FLOAT_EQ(restored->_searchCooldown, 77.0f);
		EXPECT_EQ(restored->_direction, Vorn::Vector2f(0.6f, 0.8f));
		EXPECT_FALSE(restored->_buzz.IsHeld());

		// The state (zig-zag, one byte) just before the four floats.
		std::string hostile = bytes;
		hostile[hostile.size() - 17] = char(2 * 7);
		restored->_flightState = Dragonfly::State::Hovering;
		{
			Testing::LogCapture log;
			CreatureTesting::deserialize(*restored, hostile);
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "dragonfly"));
		}
		EXPECT_EQ(restored->_flightState, Dragonfly::State::Hovering);

		hostile = bytes;
		const float infinite = std::numeric_limits<float>::infinity();
		std::memcpy(hostile.data() + hostile.size() - 8, &infinite, sizeof(infinite));
		restored->_direction = {};
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, hostile);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "dragonfly"));
		EXPECT_EQ(restored->_direction, Vorn::Vector2f());
	}
}
