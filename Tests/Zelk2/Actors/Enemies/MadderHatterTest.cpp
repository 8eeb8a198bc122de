// The hatter: whom it spits at (within 200 pixels, not 201), the spit from its mouth and the pause
// after it, the spit's flight in either rule set, shots passing through a spit, its remains and its
// state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/MadderHatter.h>

#include <gtest/gtest.h>

#include <climits>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::MadderHatter;

namespace
{
	// Tiles are 32 pixels wide, so the side walls in columns 0 and 19 have their inner faces at x
	// 32 and x 608.
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "####################"};
	// The floor is row 5 of Room, so its top is 5 * 32 = 160; a change to Room's rows has to be
	// carried over here.
	constexpr float FloorTop = 160.0f;

	// Gives 0 when no transition is running, so the tests can compare against 0 without touching a
	// null pointer.
	std::uint32_t shownTransition(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._transition != nullptr ? actor._transition->State : 0u);
	}

	std::size_t explosionsOf(ActorTesting::ActorRun& run, std::int32_t type)
	{
		std::size_t count = 0;
		for (Zelk2::Actors::Explosion* explosion : run.actorsOf<Zelk2::Actors::Explosion>()) {
			count += (explosion->_type == type ? 1 : 0);
		}
		return count;
	}

	struct SightCase
	{
		// Signed offset of the player from the hatter: negative puts the player on its left.
		float dx;
		bool spits;
	};

	class MadderHatterSightTest : public ::testing::TestWithParam<SightCase>
	{
	};

	TEST_P(MadderHatterSightTest, AHatterSpitsAtAPlayerWithin200Pixels)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto hatter = creatures.run.spawn<MadderHatter>({300.0f, CreatureTesting::standingY(FloorTop)});
		// Ten frames let the hatter settle on the floor; its position is read afterwards, since it
		// may have walked in the meantime.
		creatures.run.step(10);
		ASSERT_TRUE(hatter->GetState(ActorState::Grounded));
		// Its walk covers 0.7 pixels a frame, which could turn a distance of 200 into 200.7 before
		// it is measured. At zero speed the case's distance stays exact.
		hatter->_velocity.X = 0.0f;
		creatures.placePlayer({hatter->_position.X + GetParam().dx, hatter->_position.Y});
		hatter->OnUpdate(1.0f);
		EXPECT_EQ(shownTransition(*hatter), GetParam().spits ? std::uint32_t(MadderHatter::Content::WindUp) : 0u) << GetParam().dx;
		if (GetParam().spits) {
			// Its facing must follow the player's side, whichever way it was walking before.
			EXPECT_EQ(hatter->IsFacingLeft(), GetParam().dx < 0.0f);
			EXPECT_FLOAT_EQ(hatter->_velocity.X, 0.0f);
			EXPECT_EQ(hatter->_animation->State, std::uint32_t(MadderHatter::Content::WindUp));
		}
	}

	// 200 is still in range and 201 is out, on both sides. The case at 20 shows that a near player
	// is spat at too, unlike the monkey, which needs some sideways distance.
	INSTANTIATE_TEST_SUITE_P(Distances, MadderHatterSightTest,
		::testing::Values(SightCase{200.0f, true}, SightCase{-200.0f, true}, SightCase{201.0f, false}, SightCase{-201.0f, false}, SightCase{20.0f, true}));

	TEST(MadderHatterTest, TheSpitLeavesItsMouthThenItWalksOnAndWaits120To160Frames)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto hatter = creatures.run.spawn<MadderHatter>({300.0f, CreatureTesting::standingY(FloorTop)});
		EXPECT_EQ(hatter->_scoreValue, 200u);
		EXPECT_TRUE(hatter->GetState(ActorState::ShortTileProbe));
		creatures.run.step(10);
		creatures.placePlayer({hatter->_position.X - 120.0f, hatter->_position.Y});
		hatter->OnUpdate(1.0f);
		ASSERT_EQ(shownTransition(*hatter), std::uint32_t(MadderHatter::Content::WindUp));
		ASSERT_TRUE(hatter->IsFacingLeft());

		// The wind-up is ended by hand instead of by stepping frames, so the hatter does not move
		// between the spit's start and the position checks below.
		hatter->OnAnimationFinished();
		EXPECT_EQ(creatures.run.level().countSounds(MadderHatter::Content::SpitSound), 1u);
		const std::vector<MadderHatter::Spit*> spits = creatures.run.level().addedOf<MadderHatter::Spit>();
		ASSERT_EQ(spits.size(), 1u);
		// The mouth is 42 pixels ahead and 6 above, and the start is cut to whole pixels: a hatter
		// at x 293.5 facing left gives 251.5, so the spit starts at 251.
		EXPECT_FLOAT_EQ(spits[0]->_position.X, std::trunc(hatter->_position.X - 42.0f));
		EXPECT_FLOAT_EQ(spits[0]->_position.Y, std::trunc(hatter->_position.Y - 6.0f));
		EXPECT_EQ(spits[0]->_renderer.GetLayer(), hatter->_renderer.GetLayer() + 2);
		EXPECT_TRUE(spits[0]->IsFacingLeft());
		EXPECT_FLOAT_EQ(spits[0]->_velocity.X, -6.0f);
		EXPECT_EQ(shownTransition(*hatter), std::uint32_t(MadderHatter::Content::Recoil));
		// The recoil is shown as a transition over the walk, so the animation underneath has
		// already left the wind-up.
		EXPECT_EQ(hatter->_animation->State, std::uint32_t(MadderHatter::Content::Walk));

		// The end of the recoil draws the pause and gives back the walking speed, negative here
		// because the hatter still faces left.
		hatter->OnAnimationFinished();
		EXPECT_GE(hatter->_attackCooldown, 120.0f);
		EXPECT_LT(hatter->_attackCooldown, 160.0f);
		EXPECT_FLOAT_EQ(hatter->_velocity.X, -0.7f);
		// Waiting, it does not spit again at the player still in sight.
		const float cooldown = hatter->_attackCooldown;
		hatter->OnUpdate(1.0f);
		EXPECT_EQ(shownTransition(*hatter), 0u);
		EXPECT_FLOAT_EQ(hatter->_attackCooldown, cooldown - 1.0f);
	}

	struct FlightCase
	{
		bool reforged;
		// The frame in which the spit's time runs out; it must still exist in the one before.
		std::int32_t frames;
		bool falls;
		std::size_t explosions;
	};

	class SpitFlightTest : public ::testing::TestWithParam<FlightCase>
	{
	};

	TEST_P(SpitFlightTest, ASpitFliesStraightFor30FramesInLegacyGameplayAndArcsFor60InReforged)
	{
		const FlightCase& c = GetParam();
		CreatureRun creatures;
		// The room is large enough that neither wall nor floor can end the flight early: 60 frames
		// at 6 pixels bring the spit from x 100 to 460, while the right wall starts at 1248 and
		// the floor at y 960.
		std::vector<std::string> rows(30, "#......................................#");
		rows.push_back(std::string(40, '#'));
		ASSERT_TRUE(creatures.start(rows, c.reforged));
		// The parameter 0 sends the spit to the right; the wall test below uses 1 for the left.
		auto spit = creatures.run.spawn<MadderHatter::Spit>({100.0f, 96.0f}, {}, Zelk2::EventType::Empty, {0});
		EXPECT_FALSE(spit->_isWeaponTarget);
		EXPECT_TRUE(spit->GetState(ActorState::Invulnerable));
		EXPECT_FALSE(spit->GetState(ActorState::Freezable));
		EXPECT_EQ(spit->GetState(ActorState::Gravity), c.reforged);
		EXPECT_EQ(spit->_hitPoints, INT_MAX);
		float highest = spit->_position.Y;
		// Stops one frame short of the end. With 30 frames it checks frames 1 to 29, the last at x
		// 100 + 6 * 29 = 274, and the single step after the loop must destroy the spit.
		for (std::int32_t frame = 1; frame < c.frames; frame++) {
			creatures.run.step();
			ASSERT_FALSE(spit->GetState(ActorState::Destroyed)) << frame;
			EXPECT_FLOAT_EQ(spit->_position.X, 100.0f + 6.0f * float(frame));
			highest = std::min(highest, spit->_position.Y);
			// It is turned along its flight.
			EXPECT_NEAR(spit->_renderer.GetRotation(), std::atan2(spit->_velocity.Y, spit->_velocity.X), 1e-5f);
		}
		// Y grows downwards, so a highest point below 96 means the arc rose first, and a last Y
		// above 96 means it came down past its start.
		if (c.falls) {
			EXPECT_LT(highest, 96.0f);
			EXPECT_GT(spit->_position.Y, 96.0f);
		} else {
			EXPECT_FLOAT_EQ(spit->_position.Y, 96.0f);
		}
		creatures.run.step();
		EXPECT_TRUE(spit->GetState(ActorState::Destroyed));
		// When its time runs out, a Legacy spit leaves one explosion of type 3 and a Reforged one
		// leaves none.
		EXPECT_EQ(explosionsOf(creatures.run, 3), c.explosions);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, SpitFlightTest, ::testing::Values(FlightCase{false, 30, false, 1u}, FlightCase{true, 60, true, 0u}));

	TEST(MadderHatterTest, ASpitEndsAtAWallAndShotsPassThroughIt)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, false));
		auto spit = creatures.run.spawn<MadderHatter::Spit>({80.0f, 96.0f}, {}, Zelk2::EventType::Empty, {1});
		auto shot = creatures.shot(5);
		// A false result leaves the collision unhandled by the spit, and its health must be
		// untouched by the shot's strength of 5.
		EXPECT_FALSE(spit->OnHandleCollision(shot.get()));
		EXPECT_FALSE(spit->IsWeaponTarget(shot.get()));
		EXPECT_EQ(spit->_hitPoints, INT_MAX);
		std::int32_t frames = 0;
		// The limit of 20 frames keeps a spit that misses the wall from looping forever, and lies
		// below the 30 frames of a Legacy flight.
		while (!spit->GetState(ActorState::Destroyed) && frames < 20) {
			creatures.run.step();
			frames++;
		}
		// 48 pixels from the wall's face at 6 pixels per frame: well before its time runs out.
		EXPECT_LT(frames, 12);
		EXPECT_EQ(explosionsOf(creatures.run, 3), 1u);
	}

	TEST(MadderHatterTest, AWallAndAFloorInOneMovementStepEndTheSpitOnce)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, false));
		auto spit = creatures.run.spawn<MadderHatter::Spit>({200.0f, 96.0f}, {}, Zelk2::EventType::Empty, {0});
		// Both hits are reported by hand, as a corner would within one step. The second must find
		// the spit already ended, or a second explosion would be counted.
		spit->OnHitWall(1.0f);
		spit->OnHitFloor(1.0f);
		EXPECT_TRUE(spit->GetState(ActorState::Destroyed));
		EXPECT_EQ(explosionsOf(creatures.run, 3), 1u);
	}

	struct RemainsCase
	{
		bool frozen;
		std::size_t pieces;
	};

	class MadderHatterRemainsTest : public ::testing::TestWithParam<RemainsCase>
	{
	};

	TEST_P(MadderHatterRemainsTest, ADyingHatterThrowsTwoPiecesOfItselfUnlessFrozen)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto hatter = creatures.run.spawn<MadderHatter>({300.0f, CreatureTesting::standingY(FloorTop)});
		hatter->_freezeFrames = (GetParam().frozen ? 100.0f : 0.0f);
		auto player = creatures.recordingPlayer();
		// The shot belongs to the recording player, which is how the score reaches that player
		// below.
		hatter->Perish(creatures.shot(1, player).get());
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		std::vector<std::uint32_t> states;
		for (const ActorTesting::SpriteDebrisNotice& notice : creatures.run.level().spriteDebrisNotices) {
			// The states are kept in the order they were reported, because the comparison with 2
			// and 3 below depends on it.
			states.push_back(std::uint32_t(notice.State));
			EXPECT_EQ(notice.Count, 1);
		}
		EXPECT_EQ(states.size(), GetParam().pieces);
		if (GetParam().pieces == 2u) {
			EXPECT_EQ(states, (std::vector<std::uint32_t>{2u, 3u}));
		}
		// The score is the same for both cases: being frozen costs the pieces, not the points.
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 200.0f);
	}

	INSTANTIATE_TEST_SUITE_P(Freezing, MadderHatterRemainsTest, ::testing::Values(RemainsCase{false, 2u}, RemainsCase{true, 0u}));

	TEST(MadderHatterTest, TheStateRecordAbandonsAnInterruptedSpit)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto hatter = creatures.run.spawn<MadderHatter>({300.0f, CreatureTesting::standingY(FloorTop)});
		creatures.run.step(10);
		creatures.placePlayer({hatter->_position.X + 100.0f, hatter->_position.Y});
		hatter->OnUpdate(1.0f);
		ASSERT_NE(hatter->_transition, nullptr);
		const std::string bytes = CreatureTesting::serialize(*hatter);
		// The last byte of the record holds flags; 0x02 is what a hatter caught in its wind-up
		// writes.
		EXPECT_EQ(std::uint8_t(bytes.back()), 0x02);

		auto restored = creatures.run.spawn<MadderHatter>({200.0f, CreatureTesting::standingY(FloorTop)});
		// Put into the wind-up first, so that the walk seen afterwards must come from reading the
		// record.
		restored->SetAnimation(MadderHatter::Content::WindUp);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_animation->State, std::uint32_t(MadderHatter::Content::Walk));
		// The interrupted spit is not resumed: the hatter gets a fresh pause, as after a finished
		// spit, and walks on the way it faces.
		EXPECT_GE(restored->_attackCooldown, 120.0f);
		EXPECT_LT(restored->_attackCooldown, 160.0f);
		EXPECT_FLOAT_EQ(restored->_velocity.X, restored->IsFacingLeft() ? -0.7f : 0.7f);

		// Without the transition the record is no longer an interrupted one, so the pause of 33
		// must come back as written instead of being drawn anew.
		hatter->DiscardTransition();
		hatter->_attackCooldown = 33.0f;
		hatter->_blockedLastStep = true;
		std::string plain = CreatureTesting::serialize(*hatter);
		CreatureTesting::deserialize(*restored, plain);
		EXPECT_FLOAT_EQ(restored->_attackCooldown, 33.0f);
		EXPECT_TRUE(restored->_blockedLastStep);

		// 0x10 is not a flag the hatter knows, so reading it must leave a warning.
		plain.back() = char(0x10);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, plain);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "hatter"));
	}
}
