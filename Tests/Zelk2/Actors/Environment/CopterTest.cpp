// The copter: placed in a level it hovers in place; a player without a movement modifier who
// touches it takes it as the lizard copter, hears "CopterPre" and the copter leaves the level in the
// same frame, its event not coming back; a player on an airboard or a copter cannot take it; one
// taken while its sound still fades falls silent at once; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Environment/Copter.h>
#include <Zelk2/Events/EventMap.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::Environment::Copter;

namespace
{
	/** The player starts beside a copter placed as an event. */
	const std::vector<std::string> Field = {
		"....................",
		"....................",
		"...S....C...........",
		"....................",
		"####################",
	};

	class CopterTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ActorTesting::LevelSpec spec;
			spec.rows = Field;
			spec.symbols['C'] = LevelTesting::event(Zelk2::EventType::Copter);
			spec.players = {1};
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(creatures.run.start(spec));
			creatures.run.level().soundPlayers = true;
			creatures.run.step(5);
			const auto copters = creatures.run.actorsOf<Copter>();
			ASSERT_EQ(copters.size(), 1u);
			copter = copters[0];
		}

		CreatureRun creatures;
		Copter* copter = nullptr;
	};

	TEST_F(CopterTest, APlacedCopterHoversInPlace)
	{
		EXPECT_EQ(copter->_mode, Copter::Mode::Hovering);
		EXPECT_FALSE(copter->GetState(ActorState::Gravity));
		EXPECT_FALSE(copter->GetState(ActorState::Freezable));
		const Vorn::Vector2f origin = copter->_origin;
		float highest = origin.Y, lowest = origin.Y;
		for (std::int32_t frame = 0; frame < 200; frame++) {
			creatures.run.step();
			ASSERT_FLOAT_EQ(copter->_position.X, origin.X);
			highest = std::min(highest, copter->_position.Y);
			lowest = std::max(lowest, copter->_position.Y);
		}
		EXPECT_NEAR(highest, origin.Y - 4.0f, 0.05f);
		EXPECT_NEAR(lowest, origin.Y + 4.0f, 0.05f);
	}

	TEST_F(CopterTest, APlayerWithoutAModifierTakesItAndItLeavesTheLevelAtOnceForGood)
	{
		Player& player = creatures.player();
		ASSERT_EQ(player._activeModifier, Player::Modifier::None);
		const Vorn::Vector2i tile = copter->_eventTile;
		EXPECT_TRUE(copter->OnHandleCollision(&player));
		EXPECT_EQ(player._activeModifier, Player::Modifier::LizardCopter);
		EXPECT_EQ(player._modifierActor.get(), copter);
		EXPECT_TRUE(copter->GetState(ActorState::Destroyed));
		EXPECT_EQ(copter->_mode, Copter::Mode::Carried);
		EXPECT_EQ(creatures.run.level().countSounds(Copter::Content::Taken), 1u);
		// Its event is gone: the players find nothing there when they come back.
		const Zelk2::Events::EventMap::EventTile* cell = creatures.run.level().GetEventMap()->GetEventTile(tile.X, tile.Y);
		ASSERT_NE(cell, nullptr);
		EXPECT_EQ(cell->Type, Zelk2::EventType::Empty);
		creatures.run.step();
		EXPECT_TRUE(creatures.run.actorsOf<Copter>().empty());
	}

	TEST_F(CopterTest, APlayerOnAnAirboardOrACopterCannotTakeIt)
	{
		for (Player::Modifier worn : {Player::Modifier::Airboard, Player::Modifier::Copter, Player::Modifier::LizardCopter}) {
			auto rider = creatures.recordingPlayer();
			rider->_activeModifier = worn;
			EXPECT_FALSE(copter->OnHandleCollision(rider.get()));
			EXPECT_TRUE(rider->callsOf("SetModifier").empty());
			EXPECT_FALSE(copter->GetState(ActorState::Destroyed));
		}
		// A carried one is offered to nobody.
		copter->_mode = Copter::Mode::Carried;
		auto walker = creatures.recordingPlayer();
		EXPECT_FALSE(copter->OnHandleCollision(walker.get()));
		EXPECT_TRUE(walker->callsOf("SetModifier").empty());
	}

	TEST_F(CopterTest, ACopterTakenWhileItsSoundFadesFallsSilentAtOnce)
	{
		copter->LeaveBehind(5);
		const auto sound = copter->_sound;
		ASSERT_NE(sound, nullptr);
		EXPECT_TRUE(sound->isPlaying());
		EXPECT_TRUE(copter->OnHandleCollision(&creatures.player()));
		EXPECT_EQ(copter->_sound, nullptr);
		EXPECT_EQ(sound->state(), Vorn::IAudioPlayer::PlayerState::Stopped);
		EXPECT_FLOAT_EQ(copter->_renderer.GetColor().A, 1.0f);
	}

	TEST_F(CopterTest, TheStateRecordKeepsTheModeAndTimeAndRefusesAnUnknownMode)
	{
		copter->LeaveBehind(2);
		std::string bytes = CreatureTesting::serialize(*copter);
		auto restored = creatures.run.spawn<Copter>({100.0f, 40.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_mode, Copter::Mode::LeftBehind);
		EXPECT_FLOAT_EQ(restored->_phaseOrLifeTime, 120.0f);
		bytes[bytes.size() - 5] = char(3);
		restored->_mode = Copter::Mode::Hovering;
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "copter"));
		EXPECT_EQ(restored->_mode, Copter::Mode::Hovering);
	}
}
