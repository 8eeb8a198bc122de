// The flying lizard: it carries its copter, meets tiles only in Reforged gameplay, steers at the
// nearest living player (keeping its speed when it has no direction to steer in) and throws bombs
// at one within 280 pixels, a Christmas one's bombs with the Christmas looks; shot down it falls off
// as a walking lizard with an explosion and leaves its copter behind for its seconds (sinking, fading,
// its sound fading from 0.8 by 0.004 a frame), or none with 0 seconds; crushed by a special move it
// does not fall off; deactivated its copter goes with it; its state record brings the copter along.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Lizard.h>
#include <Zelk2/Actors/Enemies/LizardFloat.h>
#include <Zelk2/Actors/Environment/Bomb.h>
#include <Zelk2/Actors/Environment/Copter.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Lizard;
using Zelk2::Actors::Enemies::LizardFloat;
using Zelk2::Actors::Environment::Bomb;
using Zelk2::Actors::Environment::Copter;

namespace
{
	const std::vector<std::string> Sky = {
		"........................................",
		"........................................",
		"........................................",
		"........................................",
		"........................................",
		"........................................",
		"########################################",
	};

	class LizardFloatTest : public ::testing::TestWithParam<bool>
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Sky, GetParam()));
			creatures.run.level().keepAdded = true;
			creatures.run.level().soundPlayers = true;
			prey = creatures.recordingPlayer({2000.0f, 100.0f});
			creatures.run.level().crowd = {prey.get()};
		}

		std::shared_ptr<LizardFloat> flyer(std::uint8_t theme, std::uint8_t staySeconds, Vorn::Vector2f at = {400.0f, 60.0f})
		{
			return creatures.run.spawn<LizardFloat>(at, {}, Zelk2::EventType::LizardFloat, {theme, staySeconds});
		}

		CreatureRun creatures;
		std::shared_ptr<Fixtures::RecordingPlayer> prey;
	};

	TEST_P(LizardFloatTest, ItCarriesItsCopterAndMeetsTilesOnlyInReforgedGameplay)
	{
		auto lizard = flyer(0, 5);
		EXPECT_EQ(lizard->_scoreValue, 200u);
		EXPECT_FALSE(lizard->GetState(ActorState::Gravity));
		EXPECT_EQ(lizard->GetState(ActorState::TileCollisions), GetParam());
		ASSERT_NE(lizard->_copter, nullptr);
		EXPECT_EQ(lizard->_copter->_mode, Copter::Mode::Carried);
		EXPECT_EQ(lizard->_copter->_renderer.GetLayer(), lizard->_renderer.GetLayer() - 2);
		lizard->_velocity = {1.0f, 0.5f};
		creatures.run.step(10);
		EXPECT_EQ(lizard->_copter->_position, lizard->_position + Vorn::Vector2f(0.0f, 4.0f));
	}

	TEST_P(LizardFloatTest, ShotDownItFallsOffAndLeavesItsCopterFor300FramesItsSoundFadingFrom0Point8By0Point004)
	{
		auto lizard = flyer(0, 5);
		lizard->SetFacingLeft(true);
		std::shared_ptr<Copter> copter = lizard->_copter;
		auto player = creatures.recordingPlayer();
		lizard->Perish(creatures.shot(1, player).get());
		EXPECT_EQ(lizard->_copter, nullptr);
		ASSERT_EQ(copter->_mode, Copter::Mode::LeftBehind);
		EXPECT_FLOAT_EQ(copter->_phaseOrLifeTime, 300.0f);
		EXPECT_TRUE(copter->GetState(ActorState::Gravity));
		ASSERT_NE(copter->_sound, nullptr);
		const auto sound = copter->_sound;
		EXPECT_FLOAT_EQ(sound->gain(), 0.8f);
		EXPECT_FLOAT_EQ(sound->pitch(), 0.8f);
		EXPECT_TRUE(sound->isLooping());
		EXPECT_FLOAT_EQ(copter->_soundFadeRate, 0.004f);
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 200.0f);

		// It falls off as a walking lizard, tough until it lands, facing as it faced; with an explosion.
		const auto lizards = creatures.run.level().addedOf<Lizard>();
		ASSERT_EQ(lizards.size(), 1u);
		EXPECT_TRUE(lizards[0]->_fallingFromCopter);
		EXPECT_TRUE(lizards[0]->IsFacingLeft());
		EXPECT_EQ(lizards[0]->_eventType, Zelk2::EventType::Lizard);
		EXPECT_EQ(lizards[0]->_renderer.GetLayer(), lizard->_renderer.GetLayer());
		bool exploded = false;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.level().addedOf<Zelk2::Actors::Explosion>()) {
			exploded = exploded || (explosion->_type == 7 && explosion->_renderer.GetLayer() == lizard->_renderer.GetLayer() + 2);
		}
		EXPECT_TRUE(exploded);

		// The sound fades by 0.004 a frame; the copter sinks slowly, fades, and is gone after 300 frames.
		const float y = copter->_position.Y;
		creatures.run.step(100);
		EXPECT_NEAR(sound->gain(), 0.8f - 100 * 0.004f, 1e-4f);
		EXPECT_GT(copter->_position.Y, y);
		EXPECT_LT(copter->_position.Y, y + 100 * 0.5f);
		EXPECT_NEAR(copter->_renderer.GetColor().A, 1.0f - 100 * 0.004f, 1e-3f);
		creatures.run.step(101);
		EXPECT_EQ(copter->_sound, nullptr);
		EXPECT_EQ(sound->state(), Vorn::IAudioPlayer::PlayerState::Stopped);
		EXPECT_FALSE(copter->GetState(ActorState::Destroyed));
		creatures.run.step(98);
		EXPECT_FALSE(copter->GetState(ActorState::Destroyed));
		creatures.run.step(2);
		EXPECT_TRUE(copter->GetState(ActorState::Destroyed));
	}

	TEST_P(LizardFloatTest, WithNoSecondsToStayItsCopterGoesWithItAndCrushedItDoesNotFallOff)
	{
		auto lizard = flyer(0, 0);
		std::shared_ptr<Copter> copter = lizard->_copter;
		auto stomper = creatures.recordingPlayer();
		stomper->_currentSpecialMove = Zelk2::Actors::SpecialMoveType::Buttstomp;
		lizard->DecreaseHealth(4, stomper.get());
		EXPECT_TRUE(copter->GetState(ActorState::Destroyed));
		EXPECT_EQ(copter->_sound, nullptr);
		EXPECT_TRUE(creatures.run.level().addedOf<Lizard>().empty());
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		ASSERT_EQ(stomper->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(stomper->callsOf("AddScore")[0].First, 200.0f);
	}

	TEST_P(LizardFloatTest, ItThrowsBombsAtAPlayerWithin280PixelsAChristmasOneWithChristmasLooks)
	{
		auto lizard = flyer(LizardFloat::ChristmasTheme, 1);
		lizard->SetFacingLeft(false);
		prey->SetPosition({lizard->_position.X + 200.0f, lizard->_position.Y + 100.0f});
		lizard->OnUpdate(1.0f);
		ASSERT_NE(lizard->_transition, nullptr);
		EXPECT_EQ(lizard->_transition->State, std::uint32_t(LizardFloat::Content::Throw));
		EXPECT_GE(lizard->_attackTime, 119.0f);
		EXPECT_LT(lizard->_attackTime, 240.0f);
		// The bomb leaves the hand when the throw ends.
		EXPECT_TRUE(creatures.run.level().addedOf<Bomb>().empty());
		creatures.run.step(8);
		const auto bombs = creatures.run.level().addedOf<Bomb>();
		ASSERT_EQ(bombs.size(), 1u);
		ASSERT_NE(bombs[0]->_metadata, nullptr);
		EXPECT_EQ(Testing::str(bombs[0]->_metadata->Path), "Enemy/LizardFloatXmas");
		EXPECT_EQ(bombs[0]->_renderer.GetLayer(), lizard->_renderer.GetLayer() + 2);
		EXPECT_GE(bombs[0]->_fuseTime, 30.0f);
		EXPECT_LT(bombs[0]->_fuseTime, 90.0f);
		// It steered towards the player at 1.4 pixels per frame.
		EXPECT_NEAR(std::hypot(lizard->_velocity.X, lizard->_velocity.Y), 1.4f, 1e-4f);
		EXPECT_GT(lizard->_velocity.X, 0.0f);
		EXPECT_GT(lizard->_velocity.Y, 0.0f);

		// A player 300 pixels away is steered at but not bombed.
		auto far = flyer(0, 1, {400.0f, 150.0f});
		prey->SetPosition({far->_position.X - 300.0f, far->_position.Y});
		far->OnUpdate(1.0f);
		EXPECT_EQ(far->_transition, nullptr);
		EXPECT_LT(far->_velocity.X, 0.0f);
		EXPECT_TRUE(far->IsFacingLeft());
	}

	TEST_P(LizardFloatTest, WithoutADirectionToSteerInItKeepsTheSpeedItHas)
	{
		auto lizard = flyer(0, 1);
		lizard->_attackTime = 1000.0f;
		// Right on the player.
		lizard->_velocity = {};
		prey->SetPosition(lizard->_position);
		lizard->OnUpdate(1.0f);
		EXPECT_EQ(lizard->_velocity, Vorn::Vector2f());
		EXPECT_FLOAT_EQ(lizard->_steerTime, 8.0f - 1.0f);
		// The pull cancels the speed it has: it keeps that speed.
		lizard->_steerTime = 0.0f;
		prey->SetPosition({lizard->_position.X + 100.0f, lizard->_position.Y});
		lizard->_velocity = {-0.4f, 0.0f};
		lizard->OnUpdate(1.0f);
		EXPECT_TRUE(std::isfinite(lizard->_velocity.X) && std::isfinite(lizard->_velocity.Y));
		EXPECT_NEAR(lizard->_velocity.X, -0.4f, 1e-3f);
	}

	TEST_P(LizardFloatTest, DeactivatedItTakesItsCopterAlongAndItsStateRecordBringsTheCopterBack)
	{
		auto lizard = flyer(0, 3);
		std::shared_ptr<Copter> copter = lizard->_copter;
		lizard->_attackTime = 50.0f;
		lizard->_steerTime = 4.0f;
		lizard->SetPosition({300.0f, 90.0f});
		const std::string bytes = CreatureTesting::serialize(*lizard);
		auto restored = flyer(0, 3, {100.0f, 40.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_attackTime, 50.0f);
		EXPECT_FLOAT_EQ(restored->_steerTime, 4.0f);
		ASSERT_NE(restored->_copter, nullptr);
		EXPECT_EQ(restored->_copter->_position, Vorn::Vector2f(300.0f, 94.0f));
		EXPECT_EQ(restored->_copter->_framePosition, Vorn::Vector2f(300.0f, 94.0f));

		EXPECT_TRUE(lizard->CanBeDeactivated());
		EXPECT_EQ(lizard->_copter, nullptr);
		EXPECT_TRUE(copter->GetState(ActorState::Destroyed));
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, LizardFloatTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
