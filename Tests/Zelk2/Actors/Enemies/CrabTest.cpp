// The crab: its health by difficulty against Blaster shots, its walk between walls and ledges, the
// climb of a refused step, its fall and landing, its dying with a light and its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Crab.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Crab;

namespace
{
	/** Walls at columns 0 and 9 on a floor whose top is y 96. */
	const std::vector<std::string> Room = {"#........#", "#........#", "#........#", "##########"};
	// Three rows of 32-pixel tiles lie above the floor row, so its top is at 3 * 32 = 96.
	constexpr float FloorTop = 96.0f;

	// An actor without an animation gives 0xFFFFFFFF, so a test fails on its comparison instead of
	// reading through a null pointer.
	std::uint32_t shown(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._animation != nullptr ? actor._animation->State : 0xFFFFFFFFu);
	}

	struct ShotsCase
	{
		// The count includes the killing shot: with 3, two shots must leave the crab alive and the
		// third must destroy it.
		Zelk2::GameDifficulty difficulty;
		std::int32_t shots;
	};

	class CrabShotsTest : public ::testing::TestWithParam<ShotsCase>
	{
	};

	TEST_P(CrabShotsTest, ACrabDiesFromItsDifficultysNumberOfBlasterShots)
	{
		CreatureRun creatures;
		// The difficulty goes in with the level's start, before the crab is spawned.
		ASSERT_TRUE(creatures.start(Room, true, {}, GetParam().difficulty));
		auto crab = creatures.run.spawn<Crab>({160.0f, CreatureTesting::standingY(FloorTop)});
		auto shot = creatures.shot(1);
		// Runs one time fewer than the case's count, checking after each hit that the crab still
		// lives; the last shot follows the loop. With 2 shots the body runs once.
		for (std::int32_t i = 1; i < GetParam().shots; i++) {
			crab->OnHandleCollision(shot.get());
			EXPECT_FALSE(crab->GetState(ActorState::Destroyed)) << "shot " << i;
		}
		crab->OnHandleCollision(shot.get());
		EXPECT_TRUE(crab->GetState(ActorState::Destroyed));
	}

	INSTANTIATE_TEST_SUITE_P(Difficulties, CrabShotsTest,
		::testing::Values(ShotsCase{Zelk2::GameDifficulty::Easy, 2}, ShotsCase{Zelk2::GameDifficulty::Normal, 3},
			ShotsCase{Zelk2::GameDifficulty::Hard, 4}));

	TEST(CrabTest, ACrabWalksBackAndForthBetweenTwoWalls)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto crab = creatures.run.spawn<Crab>({160.0f, CreatureTesting::standingY(FloorTop)});
		EXPECT_EQ(crab->_scoreValue, 300u);
		// Only the size of the speed is checked here, because the test does not fix which way a
		// new crab sets off.
		EXPECT_FLOAT_EQ(std::fabs(crab->_velocity.X), 0.7f);
		std::int32_t turns = 0;
		bool left = crab->IsFacingLeft();
		for (std::int32_t frame = 0; frame < 1200; frame++) {
			creatures.run.step();
			// The wall tiles cover x 0 to 32 and 288 to 320, so the hitbox has to stay between
			// their inner faces in every frame, the frames of a turn included.
			ASSERT_GE(crab->_hitbox.L, 32.0f);
			ASSERT_LE(crab->_hitbox.R, 288.0f);
			if (crab->IsFacingLeft() != left) {
				left = crab->IsFacingLeft();
				turns++;
				// Facing and velocity have to change together: in the very frame the crab faces
				// the other way, its speed must already have the new sign.
				EXPECT_FLOAT_EQ(crab->_velocity.X, left ? -0.7f : 0.7f);
			}
		}
		// 256 pixels between the walls at 0.7 pixels per frame: a turn every 300 frames or so.
		EXPECT_GE(turns, 3);
		EXPECT_GT(creatures.run.level().countSounds(Crab::Content::Step), 100u);
		EXPECT_GE(creatures.run.level().countSounds(Crab::Content::Noise), 7u);
	}

	TEST(CrabTest, ACrabNeverWalksOffALedgeByItself)
	{
		CreatureRun creatures;
		// The floor covers only columns 3 to 6, x 96 to 224, with nothing below or beside it, so a
		// single step too far would show as a fall.
		ASSERT_TRUE(creatures.start({"..........", "..........", "..........", "...####..."}));
		auto crab = creatures.run.spawn<Crab>({160.0f, CreatureTesting::standingY(FloorTop)});
		// Settled within one 4-pixel step of the floor, it lands within a few frames.
		creatures.run.step(20);
		std::int32_t turns = 0;
		bool left = crab->IsFacingLeft();
		for (std::int32_t frame = 0; frame < 600; frame++) {
			creatures.run.step();
			// Checked in every frame, since a crab that slipped off for a moment and came back
			// would still pass the checks on its final position.
			ASSERT_TRUE(crab->GetState(ActorState::Grounded)) << "frame " << frame;
			turns += (crab->IsFacingLeft() != left ? 1 : 0);
			left = crab->IsFacingLeft();
		}
		EXPECT_GE(turns, 4);
		// The hitbox may hang over either end of the floor by less than 13 pixels, as the crab
		// still stands on the part behind it: between 83 and 237 here.
		EXPECT_GT(crab->_hitbox.L, 96.0f - 13.0f);
		EXPECT_LT(crab->_hitbox.R, 224.0f + 13.0f);
	}

	TEST(CrabTest, ACrabRefusedTwiceInARowRisesTwoPixels)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		// Against the left wall, walking into it, the first refusal already behind it.
		auto crab = creatures.run.spawn<Crab>({46.0f, CreatureTesting::standingY(FloorTop)});
		creatures.run.step(20);
		ASSERT_TRUE(crab->GetState(ActorState::Grounded));
		// The 20 settling frames let the crab walk, so its place, facing and speed are set again;
		// only the height it settled at is kept.
		crab->SetPosition({46.0f, crab->_position.Y});
		crab->SetFacingLeft(true);
		crab->_velocity.X = -0.7f;
		crab->_stuck = true;
		const float before = crab->_position.Y;
		// A single direct update, so the height compared below is the result of exactly one
		// refusal.
		crab->OnUpdate(1.0f);
		// The movement step pressed it against the wall by a fraction first.
		EXPECT_NEAR(crab->_position.Y, before - 2.0f, 0.5f);
		// On the second refusal it climbs instead of turning: it keeps its facing, and the stuck
		// bit stays set for the next try.
		EXPECT_TRUE(crab->IsFacingLeft());
		EXPECT_TRUE(crab->_stuck);
	}

	TEST(CrabTest, ACrabPushedOffFallsWithItsFallAndLandsWithTheLandingTransition)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto crab = creatures.run.spawn<Crab>({160.0f, CreatureTesting::standingY(FloorTop)});
		creatures.run.step(20);
		// The fall has to begin from a crab that knows it stood on the ground; otherwise the test
		// would not show the change from walking to falling.
		ASSERT_TRUE(crab->_wasOnGround);
		crab->SetPosition({160.0f, 20.0f});
		creatures.run.step();
		EXPECT_EQ(shown(*crab), std::uint32_t(Crab::Content::Fall));
		bool landed = false;
		// Stops at the first frame that shows the landing, before that transition can end; 60
		// frames bound the wait if it never comes.
		for (std::int32_t frame = 0; frame < 60 && !landed; frame++) {
			creatures.run.step();
			landed = crab->_transition != nullptr && crab->_transition->State == std::uint32_t(Crab::Content::Landing);
		}
		EXPECT_TRUE(landed);
		// The landing is only a transition played over the animation, which is already back to
		// walking underneath.
		EXPECT_EQ(shown(*crab), std::uint32_t(Crab::Content::Walk));
	}

	TEST(CrabTest, ADyingCrabLeavesALightAndTheEnemysRemains)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto crab = creatures.run.spawn<Crab>({160.0f, CreatureTesting::standingY(FloorTop)});
		auto player = creatures.recordingPlayer();
		// The shot belongs to the player, which is how the score for the kill finds its way to
		// him.
		crab->Perish(creatures.shot(1, player).get());
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		std::size_t lights = 0;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.actorsOf<Zelk2::Actors::Explosion>()) {
			// Only explosions of the light's type count, so others left by the death do not
			// disturb the total of one.
			if (explosion->_type == Zelk2::Actors::Explosion::SmallLight) {
				lights++;
				EXPECT_EQ(explosion->_renderer.GetLayer(), crab->_renderer.GetLayer() - 2);
			}
		}
		EXPECT_EQ(lights, 1u);
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 300.0f);
	}

	TEST(CrabTest, TheStateRecordKeepsTheGroundAndStuckBits)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto crab = creatures.run.spawn<Crab>({160.0f, CreatureTesting::standingY(FloorTop)});
		crab->_wasOnGround = true;
		crab->_stuck = true;
		std::string bytes = CreatureTesting::serialize(*crab);
		// The record ends in one byte of flags, and with both the ground and the stuck bit set it
		// reads 0x03.
		EXPECT_EQ(std::uint8_t(bytes.back()), 0x03);
		auto restored = creatures.run.spawn<Crab>({200.0f, CreatureTesting::standingY(FloorTop)});
		// Cleared first, so that a true value afterwards can only come from the record.
		restored->_wasOnGround = false;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_wasOnGround);
		EXPECT_TRUE(restored->_stuck);

		// 0x80 sets a bit outside the two known ones, and the crab answers such a byte with a
		// warning.
		bytes.back() = char(0x80);
		Testing::LogCapture log;
		restored->_stuck = false;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FALSE(restored->_stuck);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "crab"));
	}
}
