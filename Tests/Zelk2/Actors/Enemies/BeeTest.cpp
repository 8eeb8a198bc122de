// The bee: its dive aims 1.6 times the player's distance from home beyond the player and never lower
// than 12 pixels above the water; it moves the same distance per frame at any frame rate while its
// wobble follows the time; frozen it falls silent and buzzes again when it thaws; its state record
// brings a held buzz back.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Bee.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::Enemies::Bee;

namespace
{
	const std::vector<std::string> Meadow = {
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"##############################",
	};
	constexpr Vorn::Vector2f Home = {300.0f, 80.0f};

	class BeeTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Meadow));
			creatures.run.level().soundPlayers = true;
			bee = creatures.run.spawn<Bee>(Home);
			prey = creatures.recordingPlayer({Home.X + 1000.0f, Home.Y});
			creatures.run.level().crowd = {prey.get()};
		}

		/** Runs frames until the bee's next decision has been made. */
		void untilDecision()
		{
			for (std::int32_t frame = 0; frame < 200 && bee->_timer > 0.0f; frame++) {
				bee->OnUpdate(1.0f);
			}
			bee->OnUpdate(1.0f);
		}

		CreatureRun creatures;
		std::shared_ptr<Bee> bee;
		std::shared_ptr<Fixtures::RecordingPlayer> prey;
	};

	TEST_F(BeeTest, ItsDiveAimsBeyondThePlayerByHisDistanceFromHomeTimes1Point6)
	{
		EXPECT_EQ(bee->_scoreValue, 200u);
		prey->SetPosition({Home.X + 100.0f, Home.Y - 50.0f});
		untilDecision();
		ASSERT_TRUE(bee->_attacking);
		EXPECT_FLOAT_EQ(bee->_target.X, Home.X + 100.0f + 160.0f);
		EXPECT_FLOAT_EQ(bee->_target.Y, Home.Y - 50.0f - 80.0f);
		EXPECT_FLOAT_EQ(bee->_timer, 110.0f);
		// A looping buzz, an octave up.
		ASSERT_TRUE(bee->_buzz.IsHeld());
		const ActorTesting::SoundCall& buzz = creatures.run.level().sounds.back();
		EXPECT_EQ(buzz.Identifier, Bee::Content::Noise);
		EXPECT_FLOAT_EQ(buzz.Gain, 0.5f);
		EXPECT_FLOAT_EQ(buzz.Pitch, 2.0f);
		EXPECT_TRUE(bee->_buzz.GetSound()->isLooping());

		// 110 frames later it turns home for 90 frames, then looks again.
		for (std::int32_t frame = 0; frame < 111; frame++) {
			bee->OnUpdate(1.0f);
		}
		EXPECT_FALSE(bee->_attacking);
		EXPECT_TRUE(bee->_returning);
		EXPECT_EQ(bee->_target, Home);
	}

	TEST_F(BeeTest, ItsDiveNeverAimsLowerThan12PixelsAboveTheWater)
	{
		creatures.run.level()._waterLevel = 150.0f;
		prey->SetPosition({Home.X + 40.0f, Home.Y + 60.0f});
		untilDecision();
		ASSERT_TRUE(bee->_attacking);
		EXPECT_FLOAT_EQ(bee->_target.X, Home.X + 40.0f + 64.0f);
		EXPECT_FLOAT_EQ(bee->_target.Y, 150.0f - 12.0f);
	}

	TEST_F(BeeTest, ItMovesTheSameDistancePerFrameAtAnyFrameRateWhileItsWobbleFollowsTheTime)
	{
		prey->SetPosition({Home.X + 200.0f, Home.Y});
		untilDecision();
		ASSERT_TRUE(bee->_attacking);
		// A second bee in the same place, stepped at half the time step.
		auto twin = creatures.run.spawn<Bee>(Home);
		twin->_centre = bee->_centre;
		twin->_target = bee->_target;
		twin->_centreVelocity = bee->_centreVelocity;
		twin->_angle = bee->_angle;
		twin->_timer = 500.0f;
		bee->_timer = 500.0f;
		for (std::int32_t frame = 0; frame < 20; frame++) {
			bee->OnUpdate(1.0f);
			twin->OnUpdate(0.5f);
		}
		EXPECT_EQ(twin->_centre, bee->_centre);
		EXPECT_NEAR(twin->_angle, bee->_angle - 20 * 0.025f, 1e-4f);
		// The bee itself wobbles 16 pixels around its centre.
		EXPECT_NEAR(std::hypot(bee->_position.X - bee->_centre.X, bee->_position.Y - bee->_centre.Y), 16.0f, 1e-3f);
	}

	TEST_F(BeeTest, AFrozenBeeFallsSilentAndBuzzesAgainWhenItThaws)
	{
		prey->SetPosition({Home.X + 100.0f, Home.Y});
		untilDecision();
		ASSERT_TRUE(bee->_buzz.IsHeld());
		const auto sound = bee->_buzz.GetSound();
		EXPECT_TRUE(sound->isPlaying());
		const Vorn::Vector2f centre = bee->_centre;

		bee->_freezeFrames = 30.0f;
		bee->OnUpdate(1.0f);
		EXPECT_TRUE(sound->isPaused());
		EXPECT_EQ(bee->_centre, centre);
		EXPECT_EQ(bee->_renderer.GetRendererType(), Zelk2::Actors::RendererType::FrozenMask);
		for (std::int32_t frame = 0; frame < 30; frame++) {
			bee->OnUpdate(1.0f);
		}
		EXPECT_TRUE(sound->isPlaying());
		EXPECT_NE(bee->_centre, centre);

		// Dying stops it for good.
		bee->Perish();
		EXPECT_FALSE(bee->_buzz.IsHeld());
		EXPECT_EQ(sound->state(), Vorn::IAudioPlayer::PlayerState::Stopped);
	}

	TEST_F(BeeTest, TheStateRecordKeepsItsFlightAndStartsAHeldBuzzAgain)
	{
		prey->SetPosition({Home.X + 100.0f, Home.Y});
		untilDecision();
		bee->OnUpdate(1.0f);
		const std::string bytes = CreatureTesting::serialize(*bee);
		EXPECT_EQ(std::uint8_t(bytes.back()), 0x05);
		auto restored = creatures.run.spawn<Bee>({120.0f, 60.0f});
		const std::size_t before = creatures.run.level().handedSounds.size();
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_centre, bee->_centre);
		EXPECT_EQ(restored->_target, bee->_target);
		EXPECT_EQ(restored->_centreVelocity, bee->_centreVelocity);
		EXPECT_FLOAT_EQ(restored->_angle, bee->_angle);
		EXPECT_TRUE(restored->_attacking);
		EXPECT_FALSE(restored->_returning);
		EXPECT_EQ(restored->_home, Vorn::Vector2f(120.0f, 60.0f));
		ASSERT_TRUE(restored->_buzz.IsHeld());
		EXPECT_EQ(creatures.run.level().handedSounds.size(), before + 1);
		EXPECT_TRUE(restored->_buzz.GetSound()->isLooping());

		// A centre beyond the level's reach is refused.
		std::string hostile = bytes;
		const float far = 1.0e20f;
		std::memcpy(hostile.data() + hostile.size() - 33, &far, sizeof(far));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, hostile);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "bee"));
		EXPECT_EQ(restored->_centre, bee->_centre);
	}
}
