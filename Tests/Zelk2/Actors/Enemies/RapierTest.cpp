// The rapier: its first decision waits for the value drawn when it was made, it lunges at a player
// 200 pixels from its anchor (not 201, and not by its drawn position), glides to where the player
// was, withdraws home after 80 frames and pauses 200 to 260 frames, turns the way it glides,
// dissolves when killed, and its state record drops an interrupted wind-up.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Rapier.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Rapier;

namespace
{
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "#..................#", "#..................#", "####################"};

	std::uint32_t shownTransition(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._transition != nullptr ? actor._transition->State : 0u);
	}

	class RapierTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room, true, {1}));
			creatures.run.step(20);
		}

		/** A rapier whose anchor lies `away` pixels left of the player, ready to decide. */
		std::shared_ptr<Rapier> rapierBeside(float away)
		{
			Zelk2::Actors::Player& player = creatures.player();
			auto rapier = creatures.run.spawn<Rapier>({player._position.X - away, player._position.Y});
			rapier->_attackTime = 0.0f;
			return rapier;
		}

		CreatureRun creatures;
	};

	TEST_F(RapierTest, ANewRapierWaitsTheFramesDrawnForItAndHoversAboutItsAnchor)
	{
		auto rapier = creatures.run.spawn<Rapier>({200.0f, 80.0f});
		EXPECT_FALSE(rapier->GetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions));
		EXPECT_EQ(rapier->_scoreValue, 300u);
		EXPECT_EQ(rapier->_hitPoints, 2);
		EXPECT_GE(rapier->_attackTime, 200.0f);
		EXPECT_LT(rapier->_attackTime, 400.0f);
		EXPECT_EQ(rapier->_home, Vorn::Vector2f(200.0f, 80.0f));
		EXPECT_EQ(rapier->_anchor, rapier->_home);
		// A player right beside it is not lunged at while it waits.
		creatures.placePlayer({210.0f, 80.0f});
		for (std::int32_t frame = 0; frame < 100; frame++) {
			creatures.run.step();
			creatures.placePlayer({210.0f, 80.0f});
			ASSERT_EQ(shownTransition(*rapier) == std::uint32_t(Rapier::Content::Lunge), false) << frame;
			// On its figure of eight about the anchor, 10 pixels across.
			ASSERT_LE(std::fabs(rapier->_position.X - rapier->_anchor.X), 10.0f + 1e-3f);
			ASSERT_LE(std::fabs(rapier->_position.Y - rapier->_anchor.Y), 10.0f + 1e-3f);
		}
	}

	TEST_F(RapierTest, ItLungesAtAPlayerExactly200PixelsFromItsAnchorButNot201)
	{
		auto near = rapierBeside(200.0f);
		near->OnUpdate(1.0f);
		EXPECT_EQ(shownTransition(*near), std::uint32_t(Rapier::Content::Lunge));
		EXPECT_EQ(near->_animation->State, std::uint32_t(Rapier::Content::LungeWindUp));

		auto far = rapierBeside(201.0f);
		far->OnUpdate(1.0f);
		EXPECT_EQ(shownTransition(*far), 0u);

		// Drawn 10 pixels nearer than its anchor, it still measures from the anchor.
		auto drawnNear = rapierBeside(201.0f);
		drawnNear->SetPosition(drawnNear->_position + Vorn::Vector2f(10.0f, 0.0f));
		drawnNear->OnUpdate(1.0f);
		EXPECT_EQ(shownTransition(*drawnNear), 0u);
	}

	TEST_F(RapierTest, TheAnchorGlidesToWhereThePlayerWasAndHomeAgainAfter80Frames)
	{
		auto rapier = rapierBeside(150.0f);
		const Vorn::Vector2f home = rapier->_home;
		const Vorn::Vector2f seen = creatures.player()._position;
		rapier->OnUpdate(1.0f);
		ASSERT_EQ(shownTransition(*rapier), std::uint32_t(Rapier::Content::Lunge));
		// The player moves on; the rapier goes for where it was.
		creatures.placePlayer({seen.X, seen.Y - 100.0f});
		rapier->OnAnimationFinished();
		EXPECT_EQ(rapier->_target, seen);
		EXPECT_TRUE(rapier->_attacking);
		EXPECT_FLOAT_EQ(rapier->_attackTime, 80.0f);
		ASSERT_EQ(creatures.run.level().countSounds(Rapier::Content::Attack), 1u);
		EXPECT_FLOAT_EQ(creatures.run.level().sounds.back().Gain, 0.7f);

		float nearest = 1e9f;
		for (std::int32_t frame = 0; frame < 80; frame++) {
			rapier->OnUpdate(1.0f);
			nearest = std::min(nearest, std::hypot(rapier->_anchor.X - seen.X, rapier->_anchor.Y - seen.Y));
			if (rapier->_transition != nullptr) {
				// Its turn towards the player plays and ends.
				rapier->OnAnimationFinished();
			}
		}
		// It came most of the way from 150 pixels off.
		EXPECT_LT(nearest, 10.0f);
		EXPECT_FALSE(rapier->IsFacingLeft());
		rapier->OnUpdate(1.0f);
		ASSERT_EQ(shownTransition(*rapier), std::uint32_t(Rapier::Content::Withdraw));
		rapier->OnAnimationFinished();
		EXPECT_FALSE(rapier->_attacking);
		EXPECT_EQ(rapier->_target, home);
		EXPECT_GE(rapier->_attackTime, 200.0f);
		EXPECT_LT(rapier->_attackTime, 260.0f);
	}

	TEST_F(RapierTest, AKilledRapierDissolvesWithItsOwnSound)
	{
		auto rapier = creatures.run.spawn<Rapier>({200.0f, 80.0f});
		auto killer = creatures.recordingPlayer();
		rapier->Perish(creatures.shot(2, killer).get());
		ASSERT_EQ(creatures.run.level().debrisNotices.size(), 1u);
		EXPECT_EQ(creatures.run.level().debrisNotices[0].Effect, Zelk2::Actors::ParticleDebrisEffect::Dissolve);
		EXPECT_EQ(creatures.run.level().countSounds(Rapier::Content::Die), 1u);
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 0u);
		ASSERT_EQ(killer->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(killer->callsOf("AddScore")[0].First, 300.0f);
	}

	TEST_F(RapierTest, TheStateRecordKeepsItsFlightDropsAnInterruptedWindUpAndRefusesNonNumbers)
	{
		auto rapier = rapierBeside(100.0f);
		rapier->_anchor = {150.0f, 70.0f};
		rapier->_target = {250.0f, 90.0f};
		rapier->_glide = {1.5f, -0.5f};
		rapier->_phase = 2.0f;
		rapier->_attackTime = 42.0f;
		rapier->SetAnimation(Rapier::Content::LungeWindUp);
		std::string bytes = CreatureTesting::serialize(*rapier);
		auto restored = creatures.run.spawn<Rapier>({100.0f, 60.0f});
		restored->SetAnimation(Rapier::Content::LungeWindUp);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_anchor, rapier->_anchor);
		EXPECT_EQ(restored->_target, rapier->_target);
		EXPECT_EQ(restored->_glide, rapier->_glide);
		EXPECT_FLOAT_EQ(restored->_phase, 2.0f);
		EXPECT_FLOAT_EQ(restored->_attackTime, 42.0f);
		EXPECT_FALSE(restored->_attacking);
		EXPECT_EQ(restored->_animation->State, std::uint32_t(Rapier::Content::Idle));
		const std::string again = CreatureTesting::serialize(*restored);
		EXPECT_EQ(again.substr(again.size() - 33), bytes.substr(bytes.size() - 33));

		const float infinity = std::numeric_limits<float>::infinity();
		std::memcpy(bytes.data() + bytes.size() - 9, &infinity, sizeof(infinity));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_anchor, rapier->_anchor);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "rapier"));
	}
}
