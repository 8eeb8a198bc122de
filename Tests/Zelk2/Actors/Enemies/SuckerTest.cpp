// The sucker and the floating sucker: 4 health on every difficulty, 1 for one a floating sucker
// turned into; the floating sucker's circle; how it is flung (by a shot flying sideways at 3 pixels
// per frame, dropped by one falling on it, away from a thunderbolt) while it deflates, or crushed
// (a buttstomp, a charge, frozen) without leaving one; the sucker's walk in pulses of twelve steps
// with its footsteps; and both state records.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Sucker.h>
#include <Zelk2/Actors/Enemies/SuckerFloat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Sucker;
using Zelk2::Actors::Enemies::SuckerFloat;
using Zelk2::GameDifficulty;

namespace
{
	// Follows a floating sucker from its circle through a hit to the walking sucker it leaves
	// behind, then tests that walker alone. The two types are linked by the first event parameter:
	// the hit on the floating one writes a direction there, and the new sucker takes its health,
	// velocity and deflation from it. The spy level shows which actors were added and which sounds
	// were played, which separates a pop from a crush. The record tests edit bytes counted from
	// the end of the record.
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "####################"};
	// Five open rows of 32 pixels lie above the floor row, so its top is at 160.
	constexpr float FloorTop = 160.0f;
	constexpr float Pi = std::numbers::pi_v<float>;

	std::uint32_t shownTransition(const Zelk2::Actors::ActorBase& actor)
	{
		// 0 stands for no running transition, so callers can compare the result without a null
		// check.
		return (actor._transition != nullptr ? actor._transition->State : 0u);
	}

	// The direction goes in as the first event parameter. 0 is a sucker placed by itself, and the
	// other values tested mark one made from a floating sucker.
	struct HealthCase
	{
		GameDifficulty difficulty;
		std::uint8_t direction;
		std::int32_t health;
	};

	class SuckerHealthTest : public ::testing::TestWithParam<HealthCase>
	{
	};

	TEST_P(SuckerHealthTest, ASuckerHasFourHealthWhateverTheDifficultyAndOneWhenAFloatingSuckerMadeIt)
	{
		const HealthCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {}, c.difficulty));
		auto sucker = creatures.run.spawn<Sucker>({300.0f, 100.0f}, {}, Zelk2::EventType::Sucker, {c.direction});
		EXPECT_EQ(sucker->_hitPoints, c.health);
		// The maximum stays 4 even for a sucker that starts with 1 health.
		EXPECT_EQ(sucker->_maxHitPoints, 4);
		EXPECT_EQ(sucker->_scoreValue, 100u);
	}

	INSTANTIATE_TEST_SUITE_P(Difficulties, SuckerHealthTest,
		::testing::Values(HealthCase{GameDifficulty::Easy, 0, 4}, HealthCase{GameDifficulty::Normal, 0, 4}, HealthCase{GameDifficulty::Hard, 0, 4},
			HealthCase{GameDifficulty::Easy, 8, 1}, HealthCase{GameDifficulty::Hard, 4, 1}, HealthCase{GameDifficulty::Hard, 2, 1}));

	TEST(SuckerFloatTest, AFloatingSuckerCirclesTenPixelsAboutWhereItWasPlaced)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto floating = creatures.run.spawn<SuckerFloat>({300.0f, 80.0f});
		EXPECT_FALSE(floating->GetState(ActorState::Gravity));
		EXPECT_EQ(floating->_scoreValue, 200u);
		// The centre is held in whole pixels, apart from the position, which moves around it.
		EXPECT_EQ(floating->_centre, Vorn::Vector2i(300, 80));
		float previous = floating->_phase;
		// At 0.05 per frame, 200 frames add 10 radians. That is more than one turn of about 6.28,
		// so the phase must wrap at least once during the loop.
		for (std::int32_t frame = 0; frame < 200; frame++) {
			creatures.run.step();
			ASSERT_NEAR(std::hypot(floating->_position.X - 300.0f, floating->_position.Y - 80.0f), 10.0f, 1e-3f) << frame;
			ASSERT_GE(floating->_phase, 0.0f);
			ASSERT_LT(floating->_phase, 2.0f * Pi);
			// This is the half of the turn where the cosine of the phase is positive.
			ASSERT_EQ(floating->IsFacingLeft(), floating->_phase < 0.5f * Pi || floating->_phase > 1.5f * Pi);
			// On the frame where the phase wraps it falls instead of rising, so the step is not
			// compared there.
			if (floating->_phase > previous) {
				ASSERT_NEAR(floating->_phase - previous, 0.05f, 1e-5f);
			}
			previous = floating->_phase;
		}
	}

	// The hit, then what it must produce: direction is the event parameter of the new sucker and
	// speed its horizontal velocity. shotSpeed is not used for a thunderbolt, which is judged by
	// where it stands.
	struct PopCase
	{
		const char* name;
		Vorn::Vector2f shotSpeed;
		bool thunderbolt;
		std::uint8_t direction;
		float speed;
	};

	class SuckerFloatPopTest : public ::testing::TestWithParam<PopCase>
	{
	};

	TEST_P(SuckerFloatPopTest, AShotFloatingSuckerTurnsIntoASuckerFlungTheWayItWasHit)
	{
		const PopCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto floating = creatures.run.spawn<SuckerFloat>({300.0f, 80.0f});
		// One step puts the floating sucker on its circle, so the new sucker is checked against
		// the place it had moved to and not against its spawn point.
		creatures.run.step();
		auto killer = creatures.recordingPlayer();
		std::shared_ptr<Zelk2::Actors::Weapons::ShotBase> shot;
		if (c.thunderbolt) {
			// Placed 40 pixels to the left, so being flung away from it means being flung right.
			// Strength and owner are set by hand here because creatures.shot does not make this
			// one.
			shot = creatures.run.create<ActorTesting::ThunderboltShot>({floating->_position.X - 40.0f, floating->_position.Y});
			shot->_strength = 1;
			shot->_owner = killer;
		} else {
			shot = creatures.shot(1, killer, c.shotSpeed);
		}
		floating->OnHandleCollision(shot.get());
		ASSERT_TRUE(floating->GetState(ActorState::Destroyed));
		// A pop is silent in this respect but still pays the score of the floating sucker. The
		// crushed ones in the next test do play the sound.
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 0u);
		ASSERT_EQ(killer->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(killer->callsOf("AddScore")[0].First, 200.0f);

		const std::vector<Sucker*> suckers = creatures.run.level().addedOf<Sucker>();
		ASSERT_EQ(suckers.size(), 1u) << c.name;
		Sucker& sucker = *suckers[0];
		EXPECT_EQ(sucker._eventType, Zelk2::EventType::Sucker);
		// In the cases below 8 is right, 4 left, 2 down and 1 up. The first two fly at 3 pixels
		// per frame and the vertical ones get no sideways speed.
		EXPECT_EQ(sucker._eventParams[0], c.direction) << c.name;
		// The new sucker starts on a whole pixel with the fraction cut off, so a floating sucker
		// at 309.9 would leave one at 309.
		EXPECT_FLOAT_EQ(sucker._position.X, std::trunc(floating->_position.X));
		EXPECT_EQ(sucker._renderer.GetLayer(), floating->_renderer.GetLayer());
		EXPECT_EQ(sucker._hitPoints, 1);
		EXPECT_FALSE(sucker.GetState(ActorState::Gravity));
		EXPECT_EQ(shownTransition(sucker), std::uint32_t(Sucker::Content::Deflate));
		EXPECT_FLOAT_EQ(sucker._velocity.X, c.speed) << c.name;
		EXPECT_EQ(creatures.run.level().countSounds(Sucker::Content::DeflateSound), 1u);

		// While it deflates it flies on without gravity; then it stands and falls.
		const float x = sucker._position.X;
		const float y = sucker._position.Y;
		// Three steps fall within the deflation: flung right, it moves 9 pixels, and its height
		// must not change at all because gravity is still off.
		creatures.run.step(3);
		EXPECT_NEAR(sucker._position.X, x + 3.0f * c.speed, 1e-3f);
		EXPECT_FLOAT_EQ(sucker._position.Y, y);
		// Enough further steps for the deflation to end. That end stops the flight and turns
		// gravity on, so y has grown by now.
		creatures.run.step(10);
		EXPECT_EQ(sucker._transition, nullptr);
		EXPECT_FLOAT_EQ(sucker._velocity.X, 0.0f);
		EXPECT_TRUE(sucker.GetState(ActorState::Gravity));
		EXPECT_GT(sucker._position.Y, y);
	}

	// Two shots have a small second component, 0.5 downwards and 0.1 sideways. The expected
	// directions follow the larger one.
	INSTANTIATE_TEST_SUITE_P(Hits, SuckerFloatPopTest,
		::testing::Values(PopCase{"a Blaster shot flying right", {8.0f, 0.0f}, false, 8, 3.0f},
			PopCase{"a shot flying left", {-8.0f, 0.5f}, false, 4, -3.0f}, PopCase{"a shot falling on it", {0.1f, 6.0f}, false, 2, 0.0f},
			PopCase{"a shot rising into it", {0.0f, -6.0f}, false, 1, 0.0f}, PopCase{"a thunderbolt from the left", {}, true, 8, 3.0f}));

	TEST(SuckerFloatTest, AFloatingSuckerCrushedOrShatteredLeavesNoSucker)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		Zelk2::Actors::Player& player = creatures.player();

		auto stomped = creatures.run.spawn<SuckerFloat>({300.0f, 80.0f});
		player._currentSpecialMove = Zelk2::Actors::SpecialMoveType::Buttstomp;
		stomped->Perish(&player);
		// Reset so that the buttstomp applies to the first floating sucker and not to the two that
		// follow.
		player._currentSpecialMove = Zelk2::Actors::SpecialMoveType::None;

		auto blasted = creatures.run.spawn<SuckerFloat>({200.0f, 80.0f});
		blasted->OnHandleCollision(creatures.charge().get());

		auto frozen = creatures.run.spawn<SuckerFloat>({400.0f, 80.0f});
		frozen->_freezeFrames = 50.0f;
		// The same shot speed that flings a sucker to the right in the pop test. Here the target
		// is frozen, so nothing may be left behind.
		frozen->OnHandleCollision(creatures.shot(1, {}, {8.0f, 0.0f}).get());

		EXPECT_TRUE(stomped->GetState(ActorState::Destroyed));
		EXPECT_TRUE(blasted->GetState(ActorState::Destroyed));
		EXPECT_TRUE(frozen->GetState(ActorState::Destroyed));
		EXPECT_TRUE(creatures.run.level().addedOf<Sucker>().empty());
		// One for each of the three deaths.
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 3u);
	}

	TEST(SuckerTest, ASuckerWalksInPulsesOfTwelveStepsWithItsFootsteps)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto sucker = creatures.run.spawn<Sucker>({300.0f, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::Sucker);
		creatures.run.step(10);
		ASSERT_TRUE(sucker->GetState(ActorState::Grounded));
		// Count whole cycles from the start of one.
		while (sucker->_step != 0 || sucker->_stepTime != 5.0f) {
			creatures.run.step();
		}
		const ActorTesting::SpyLevel& level = creatures.run.level();
		// Footsteps from the approach are already in the log, so the counts before the cycles are
		// subtracted later.
		const std::size_t walk1 = level.countSounds(Sucker::Content::Walk1);
		const std::size_t walk2 = level.countSounds(Sucker::Content::Walk2);
		const std::size_t walk3 = level.countSounds(Sucker::Content::Walk3);
		std::int32_t movingSteps = 0;
		std::int32_t steps = 0;
		std::int32_t last = sucker->_step;
		while (steps < 24) {
			creatures.run.step();
			if (sucker->_step != last) {
				last = sucker->_step;
				steps++;
				// Steps run from 0 to 11 and move on 4 to 6 and 9 to 11. That is six per cycle, or
				// 12 over the two cycles, and the speed is checked on the first frame of each
				// step.
				const bool moves = (last >= 4 && last <= 6) || last >= 9;
				ASSERT_FLOAT_EQ(std::fabs(sucker->_velocity.X), moves ? 0.6f : 0.0f) << last;
				movingSteps += (moves ? 1 : 0);
			}
		}
		EXPECT_EQ(movingSteps, 12);
		EXPECT_EQ(level.countSounds(Sucker::Content::Walk1) - walk1, 2u);
		EXPECT_EQ(level.countSounds(Sucker::Content::Walk2) - walk2, 2u);
		// The third sound comes twice in a cycle, the other two once each.
		EXPECT_EQ(level.countSounds(Sucker::Content::Walk3) - walk3, 4u);
		EXPECT_FLOAT_EQ(level.sounds.back().Gain, 0.2f);
	}

	TEST(SuckerTest, TheStateRecordEndsARunningDeflationAndRefusesAStepOutsideTheCycle)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto sucker = creatures.run.spawn<Sucker>({300.0f, 100.0f}, {}, Zelk2::EventType::Sucker, {Sucker::FlungRight});
		sucker->_step = 11;
		sucker->_stepTime = 2.5f;
		std::string bytes = CreatureTesting::serialize(*sucker);
		// 11 zig-zagged is 22, in one byte; then the float and the bits.
		EXPECT_EQ(std::uint8_t(bytes[bytes.size() - 6]), 22);
		EXPECT_EQ(std::uint8_t(bytes.back()), 0x02);

		// Flung the other way and still deflating, so the load has a running transition to end.
		// The check below makes sure of that first.
		auto restored = creatures.run.spawn<Sucker>({200.0f, 100.0f}, {}, Zelk2::EventType::Sucker, {Sucker::FlungLeft});
		ASSERT_NE(restored->_transition, nullptr);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_step, 11);
		EXPECT_FLOAT_EQ(restored->_stepTime, 2.5f);
		EXPECT_EQ(restored->_transition, nullptr);
		EXPECT_FLOAT_EQ(restored->_velocity.X, 0.0f);
		EXPECT_TRUE(restored->GetState(ActorState::Gravity));

		// Zig-zag coding stores n as 2n, and a negative n as an odd number. 24 is therefore step
		// 12, one past the last, and 1 is step -1. Both must be refused, leaving the 11 from the
		// good record.
		for (std::uint8_t zigzag : {std::uint8_t(24), std::uint8_t(1)}) {
			bytes[bytes.size() - 6] = char(zigzag);
			Testing::LogCapture log;
			CreatureTesting::deserialize(*restored, bytes);
			EXPECT_EQ(restored->_step, 11) << int(zigzag);
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "sucker")) << int(zigzag);
		}
	}

	TEST(SuckerFloatTest, TheStateRecordBringsThePhaseIntoOneTurnAndRefusesNonNumbers)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto floating = creatures.run.spawn<SuckerFloat>({300.0f, 80.0f});
		floating->_phase = 1.25f;
		std::string bytes = CreatureTesting::serialize(*floating);
		auto restored = creatures.run.spawn<SuckerFloat>({100.0f, 80.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_phase, 1.25f);

		// Three whole turns too many, which must fold back to 1.25. The phase is the last four
		// bytes of the record, and the wider tolerance allows for rounding in the reduction.
		const float wound = 1.25f + 6.0f * Pi;
		std::memcpy(bytes.data() + bytes.size() - 4, &wound, sizeof(wound));
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_NEAR(restored->_phase, 1.25f, 1e-4f);

		// Cannot be folded into a turn, so the load must warn and keep the phase it had.
		const float nan = std::numeric_limits<float>::quiet_NaN();
		std::memcpy(bytes.data() + bytes.size() - 4, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_NEAR(restored->_phase, 1.25f, 1e-4f);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "floating sucker"));
	}
}
