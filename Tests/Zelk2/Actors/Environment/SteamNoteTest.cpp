// The steam note: it appears with its sound, settles onto what lies below (by 4 pixels, then by single
// pixels, at most 40) and then hangs 18 pixels lower, unless it was placed on the ground; when its
// animation has played it hides for 80 frames and appears again. Its state record carries the delay,
// refusing one the note never waits.

#include "../CreatureTestSupport.h"
#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/SteamNote.h>

#include <gtest/gtest.h>

#include <cmath>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::SteamNote;

namespace
{
	/** The note's 6 × 6 box ends 6 pixels below its position (the frame's base point). */
	constexpr float FeetBelow = 6.0f;
	constexpr float FloorTop = PlayerTesting::FloorTop;

	class SteamNoteTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
		}

		SteamNote* note(Vorn::Vector2f at)
		{
			SteamNote* made = extras.spawn<SteamNote>(EventType::SteamNote, at);
			EXPECT_NE(made, nullptr);
			return made;
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(SteamNoteTest, ItSettlesOntoWhatLiesBelowAndHangs18PixelsLowerUnlessPlacedOnTheGround)
	{
		struct Case
		{
			float above;
			float fallen;
		};
		// 20 pixels above the floor: four steps of 4 and three of 1, until its box rests on the floor's
		// top row, then the drop; 100 above: all ten steps, 40 pixels, then the drop; on the floor: it stays.
		for (const Case& c : {Case{20.0f, 19.0f + 18.0f}, Case{100.0f, 40.0f + 18.0f}, Case{0.0f, 0.0f}}) {
			SCOPED_TRACE(c.above);
			const float y = FloorTop - FeetBelow - c.above;
			SteamNote* puff = note({300.0f, y});
			EXPECT_FLOAT_EQ(puff->_position.X, 290.0f) << "10 pixels left of where it was placed";
			EXPECT_NEAR(puff->_position.Y, y + c.fallen, 1e-3f);
			EXPECT_FLOAT_EQ(puff->_hitbox.R - puff->_hitbox.L, 6.0f);
			EXPECT_FALSE(puff->GetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::Freezable));
			EXPECT_TRUE(puff->GetState(ActorState::BoxOnlyCollisions));
		}
		ASSERT_EQ(extras.run.level().countSounds("Appear"), 3u);
		EXPECT_FLOAT_EQ(extras.run.level().sounds.back().Gain, 0.4f);
	}

	TEST_F(SteamNoteTest, WhenItsAnimationHasPlayedItHidesFor80FramesAndAppearsAgain)
	{
		SteamNote* puff = note({300.0f, 200.0f});
		const Vorn::Vector2f at = puff->_position;
		std::int32_t frames = 0;
		while (puff->_renderer.IsVisitEnabled() && frames < 40) {
			extras.run.step();
			frames++;
		}
		EXPECT_EQ(frames, 12) << "its animation plays 0.2 s";
		EXPECT_TRUE(puff->_renderer._paused);
		EXPECT_FLOAT_EQ(puff->_appearDelay, 80.0f);
		const std::size_t sounds = extras.run.level().countSounds("Appear");
		extras.run.step(79);
		EXPECT_FALSE(puff->_renderer.IsVisitEnabled());
		extras.run.step();
		EXPECT_TRUE(puff->_renderer.IsVisitEnabled());
		EXPECT_FALSE(puff->_renderer._paused);
		EXPECT_EQ(extras.run.level().countSounds("Appear"), sounds + 1);
		EXPECT_EQ(puff->_position, at) << "it never moves";
	}

	TEST_F(SteamNoteTest, TheStateRecordCarriesTheDelayAndRefusesOneItNeverWaits)
	{
		SteamNote* puff = note({300.0f, 200.0f});
		extras.run.step(20);
		ASSERT_GT(puff->_appearDelay, 0.0f);
		const std::string bytes = CreatureTesting::serialize(*puff);
		const std::string seed = std::string(1, char(ObjectTesting::classIndex(EventType::SteamNote)));
		Testing::KeepFuzzSeed("ActorStateFuzzer", seed + bytes);
		SteamNote* copy = note({200.0f, 200.0f});
		CreatureTesting::deserialize(*copy, bytes);
		EXPECT_FLOAT_EQ(copy->_appearDelay, puff->_appearDelay);
		EXPECT_FALSE(copy->_renderer.IsVisitEnabled()) << "hidden, as it was";

		for (const float delay : {std::nanf(""), 81.0f, INFINITY}) {
			std::string hostile = bytes;
			std::memcpy(hostile.data() + hostile.size() - 4, &delay, 4);
			Testing::KeepFuzzSeed("ActorStateFuzzer", seed + hostile);
			SteamNote* target = note({200.0f, 200.0f});
			Testing::LogCapture log;
			CreatureTesting::deserialize(*target, hostile);
			EXPECT_TRUE(log.contains("steam note")) << delay;
			EXPECT_FLOAT_EQ(target->_appearDelay, 0.0f);
		}
	}
}
