// The caterpillar and its smoke rings: it inhales and puffs 6 to 11 rings; shots never kill it nor
// score and only make it flinch, a second shot while it flinches changing nothing; a ring lives 500
// frames, drifting left and up through walls and shrinking to about 45 % of its size; a player who
// touches one is dizzy for 180 frames and hears "Dizzy" only when he was not dizzy already; the state
// record sets a flinching caterpillar back to idle.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Caterpillar.h>

#include <gtest/gtest.h>

#include <climits>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Caterpillar;

namespace
{
	/** A wall two columns to the left of the caterpillar. */
	const std::vector<std::string> Garden = {
		"........................................",
		"........................................",
		"........#...............................",
		"........#...............................",
		"........#...............................",
		"########################################",
	};
	constexpr float FloorTop = 160.0f;

	class CaterpillarTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Garden));
			creatures.run.level().keepAdded = true;
			caterpillar = creatures.run.spawn<Caterpillar>({360.0f, CreatureTesting::standingY(FloorTop)});
		}

		CreatureRun creatures;
		std::shared_ptr<Caterpillar> caterpillar;
	};

	TEST_F(CaterpillarTest, ItInhalesThenPuffsSixToElevenRings)
	{
		EXPECT_TRUE(caterpillar->IsFacingLeft());
		EXPECT_FALSE(caterpillar->_canHurtPlayer);
		EXPECT_TRUE(caterpillar->GetState(ActorState::Invulnerable));
		EXPECT_FALSE(caterpillar->GetState(ActorState::Freezable));
		creatures.run.step(30);
		ASSERT_EQ(caterpillar->_puffState, Caterpillar::State::Puffing);
		const std::int32_t rings = caterpillar->_ringsLeft + std::int32_t(creatures.run.level().addedOf<Caterpillar::Smoke>().size());
		EXPECT_GE(rings, 6);
		EXPECT_LE(rings, 11);
		for (std::int32_t frame = 0; frame < 60 * 12 && caterpillar->_puffState == Caterpillar::State::Puffing; frame++) {
			creatures.run.step();
		}
		EXPECT_EQ(caterpillar->_puffState, Caterpillar::State::Idle);
		const auto made = creatures.run.level().addedOf<Caterpillar::Smoke>();
		EXPECT_EQ(std::int32_t(made.size()), rings);
		EXPECT_EQ(made[0]->_activationPos.X, 360 - 26);
		EXPECT_EQ(made[0]->_activationPos.Y, std::int32_t(caterpillar->_position.Y) - 18);
		EXPECT_EQ(made[0]->_renderer.GetLayer(), caterpillar->_renderer.GetLayer() + 20);
	}

	TEST_F(CaterpillarTest, ShotsNeverKillItNorScoreAndASecondShotWhileItFlinchesChangesNothing)
	{
		// Shot in the middle of a puff: the puff is dropped, no ring leaves.
		for (std::int32_t frame = 0; frame < 120; frame++) {
			creatures.run.step();
			if (caterpillar->_transition != nullptr && caterpillar->_transition->State == std::uint32_t(Caterpillar::Content::Puff)) {
				break;
			}
		}
		ASSERT_NE(caterpillar->_transition, nullptr);
		ASSERT_EQ(caterpillar->_transition->State, std::uint32_t(Caterpillar::Content::Puff));
		const std::size_t puffed = creatures.run.level().addedOf<Caterpillar::Smoke>().size();
		auto player = creatures.recordingPlayer();
		auto shot = creatures.shot(5, player);
		EXPECT_FALSE(caterpillar->OnHandleCollision(shot.get()));
		EXPECT_EQ(creatures.run.level().addedOf<Caterpillar::Smoke>().size(), puffed);
		ASSERT_EQ(caterpillar->_puffState, Caterpillar::State::Flinching);
		EXPECT_EQ(caterpillar->_ringsLeft, 0);
		ASSERT_NE(caterpillar->_transition, nullptr);
		EXPECT_EQ(caterpillar->_transition->State, std::uint32_t(Caterpillar::Content::Flinch));
		const std::int32_t flinches = caterpillar->_flinchesLeft;
		EXPECT_GE(flinches, 8);
		EXPECT_LE(flinches, 12);
		const std::size_t rings = creatures.run.level().addedOf<Caterpillar::Smoke>().size();

		for (std::int32_t i = 0; i < 40; i++) {
			EXPECT_FALSE(caterpillar->OnHandleCollision(shot.get()));
			caterpillar->OnHandleCollision(creatures.charge(player).get());
		}
		EXPECT_EQ(caterpillar->_flinchesLeft, flinches);
		EXPECT_EQ(caterpillar->_hitPoints, INT_MAX);
		EXPECT_FALSE(caterpillar->GetState(ActorState::Destroyed));
		EXPECT_TRUE(player->callsOf("AddScore").empty());
		EXPECT_EQ(caterpillar->_freezeFrames, 0.0f);
		caterpillar->OnHandleCollision(creatures.shot<ActorTesting::FreezerShot>(1, player).get());
		EXPECT_EQ(caterpillar->_freezeFrames, 0.0f);

		// It flinches its 8 to 12 times, puffing no ring, and is idle again.
		std::int32_t frames = 0;
		for (; frames < 200 && caterpillar->_puffState == Caterpillar::State::Flinching; frames++) {
			creatures.run.step();
		}
		EXPECT_EQ(caterpillar->_puffState, Caterpillar::State::Idle);
		// Six frames a flinch of this content, a frame more where the clock's steps fall short.
		EXPECT_GE(frames, flinches * 6);
		EXPECT_LE(frames, flinches * 7 + 1);
		EXPECT_EQ(creatures.run.level().addedOf<Caterpillar::Smoke>().size(), rings);
	}

	TEST_F(CaterpillarTest, ARingLives500FramesDriftingUpAndLeftThroughWallsAndShrinking)
	{
		auto ring = creatures.run.spawn<Caterpillar::Smoke>({300.0f, 120.0f});
		EXPECT_EQ(ring->_hitPoints, INT_MAX);
		EXPECT_TRUE(ring->GetState(ActorState::BoxOnlyCollisions));
		EXPECT_FALSE(ring->GetState(ActorState::TileCollisions));
		EXPECT_FALSE(ring->_isWeaponTarget);
		EXPECT_FALSE(ring->_canHurtPlayer);
		EXPECT_GE(ring->_baseSpeed.X, -1.4f);
		EXPECT_LT(ring->_baseSpeed.X, -0.8f);
		EXPECT_GE(ring->_baseSpeed.Y, -1.6f);
		EXPECT_LT(ring->_baseSpeed.Y, -0.8f);
		ring->_baseSpeed = {-1.0f, -0.1f};
		creatures.run.step(500);
		EXPECT_FALSE(ring->GetState(ActorState::Destroyed));
		// The wall at column 8 is behind it.
		EXPECT_LT(ring->_position.X, 8.0f * 32.0f);
		EXPECT_NEAR(ring->_renderer.GetScale().X, 1.0f - 500.0f * 0.0011f, 1e-3f);
		creatures.run.step();
		EXPECT_TRUE(ring->GetState(ActorState::Destroyed));
	}

	TEST_F(CaterpillarTest, APlayerTouchingARingIsDizzyFor180FramesAndHearsDizzyOnlyWhenHeWasNotDizzyBefore)
	{
		auto ring = creatures.run.spawn<Caterpillar::Smoke>({300.0f, 120.0f});
		auto player = creatures.recordingPlayer({300.0f, 120.0f});
		EXPECT_FALSE(ring->OnHandleCollision(player.get()));
		EXPECT_FLOAT_EQ(player->_dizzyTime, 180.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Caterpillar::Smoke::Content::Dizzy), 1u);

		player->_dizzyTime = 40.0f;
		EXPECT_FALSE(ring->OnHandleCollision(player.get()));
		EXPECT_FLOAT_EQ(player->_dizzyTime, 180.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Caterpillar::Smoke::Content::Dizzy), 1u);
		// It hurts nobody and takes no damage.
		EXPECT_EQ(player->callsOf("SetInvulnerability").size(), 0u);
		ring->OnHandleCollision(creatures.shot(4).get());
		EXPECT_EQ(ring->_hitPoints, INT_MAX);
	}

	TEST_F(CaterpillarTest, TheStateRecordSetsAFlinchingCaterpillarBackToIdleAndRefusesAnUnknownState)
	{
		caterpillar->_puffState = Caterpillar::State::Puffing;
		caterpillar->_ringsLeft = 4;
		caterpillar->_ringTime = 25.0f;
		std::string bytes = CreatureTesting::serialize(*caterpillar);
		auto restored = creatures.run.spawn<Caterpillar>({600.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_puffState, Caterpillar::State::Puffing);
		EXPECT_EQ(restored->_ringsLeft, 4);
		EXPECT_FLOAT_EQ(restored->_ringTime, 25.0f);

		caterpillar->_puffState = Caterpillar::State::Flinching;
		bytes = CreatureTesting::serialize(*caterpillar);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_puffState, Caterpillar::State::Idle);
		ASSERT_NE(restored->_animation, nullptr);
		EXPECT_EQ(restored->_animation->State, std::uint32_t(Caterpillar::Content::Idle));

		// The state and the rings are one zig-zag byte each before the float.
		bytes[bytes.size() - 6] = char(2 * 3);
		restored->_puffState = Caterpillar::State::Puffing;
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "caterpillar"));
		EXPECT_EQ(restored->_puffState, Caterpillar::State::Puffing);
	}
}
