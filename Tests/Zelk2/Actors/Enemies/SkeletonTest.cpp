// The skeleton: it walks between walls, sheds one or two bones when hit and blinks, falls apart into
// a heap of bones when killed but sheds none killed while frozen, and its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Skeleton.h>

#include <gtest/gtest.h>

#include <set>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::RendererType;
using Zelk2::Actors::Enemies::Skeleton;

namespace
{
	// Spawns skeletons in a small closed room and reads the results from the skeleton itself and
	// from the notices the spy level collects. The walk runs on whole level steps, while hits and
	// deaths are delivered by direct calls, so each throw of bones can be tied to one call. The
	// bonesThrown helper links the hit and death tests by reducing the sprite debris to one count
	// per throw.
	const std::vector<std::string> Room = {"#........#", "#........#", "#........#", "##########"};
	// Three open rows of 32 pixels lie above the floor row, so its top is at 96.
	constexpr float FloorTop = 96.0f;

	/** The bones thrown up so far, one count per throw. */
	std::vector<std::int32_t> bonesThrown(const ActorTesting::SpyLevel& level)
	{
		std::vector<std::int32_t> counts;
		for (const ActorTesting::SpriteDebrisNotice& notice : level.spriteDebrisNotices) {
			// Sprite debris of other kinds is left out, so the size of the result is the number of
			// bone throws.
			if (notice.State == Skeleton::Content::Bone) {
				counts.push_back(notice.Count);
			}
		}
		return counts;
	}

	TEST(SkeletonTest, ASkeletonWalksBackAndForthBetweenTwoWalls)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto skeleton = creatures.run.spawn<Skeleton>({160.0f, CreatureTesting::standingY(FloorTop)});
		EXPECT_EQ(skeleton->_scoreValue, 200u);
		EXPECT_TRUE(skeleton->GetState(ActorState::ShortTileProbe));
		std::int32_t turns = 0;
		bool left = skeleton->IsFacingLeft();
		// At 0.7 pixels per frame, 900 frames cover about 630 pixels. The first wall is at most
		// 128 pixels away and a crossing at most 256, so there is time for two turns.
		for (std::int32_t frame = 0; frame < 900; frame++) {
			creatures.run.step();
			// The room is ten tiles wide with a wall tile at each end, which leaves 32 to 288 for
			// the whole hitbox, not just for the position.
			ASSERT_GE(skeleton->_hitbox.L, 32.0f);
			ASSERT_LE(skeleton->_hitbox.R, 288.0f);
			if (skeleton->IsFacingLeft() != left) {
				left = skeleton->IsFacingLeft();
				turns++;
				EXPECT_FLOAT_EQ(skeleton->_velocity.X, left ? -0.7f : 0.7f);
			}
		}
		EXPECT_GE(turns, 2);
	}

	TEST(SkeletonTest, AHitSkeletonShedsOneOrTwoBonesAndBlinks)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {}, Zelk2::GameDifficulty::Hard));
		auto skeleton = creatures.run.spawn<Skeleton>({160.0f, CreatureTesting::standingY(FloorTop)});
		std::set<std::int32_t> counts;
		for (std::int32_t hit = 0; hit < 40; hit++) {
			// Refilled before each shot of strength 1, or the skeleton would die early in the loop
			// and throw its death bones instead.
			skeleton->_hitPoints = 4;
			skeleton->OnHandleCollision(creatures.shot(1).get());
			ASSERT_EQ(skeleton->_renderer.GetRendererType(), RendererType::WhiteMask);
			const std::vector<std::int32_t> thrown = bonesThrown(creatures.run.level());
			ASSERT_EQ(thrown.size(), std::size_t(hit + 1));
			counts.insert(thrown.back());
		}
		// Comparing the whole set demands that both counts turn up within the 40 hits and that no
		// other count does.
		EXPECT_EQ(counts, (std::set<std::int32_t>{1, 2}));

		// Frozen, it still sheds them but does not blink.
		skeleton->_renderer.SetRendererType(RendererType::Default);
		// Clears what the earlier hits left behind, so a timer above zero below could come only
		// from the frozen hit.
		skeleton->_hurtBlinkTime = 0.0f;
		skeleton->_freezeFrames = 100.0f;
		skeleton->OnHandleCollision(creatures.shot(1).get());
		EXPECT_EQ(bonesThrown(creatures.run.level()).size(), 41u);
		EXPECT_FLOAT_EQ(skeleton->_hurtBlinkTime, 0.0f);
	}

	// Whether the skeleton is frozen when killed, and whether a heap of bones must follow.
	struct DeathCase
	{
		bool frozen;
		bool heap;
	};

	class SkeletonDeathTest : public ::testing::TestWithParam<DeathCase>
	{
	};

	TEST_P(SkeletonDeathTest, AKilledSkeletonFallsApartUnlessFrozen)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto skeleton = creatures.run.spawn<Skeleton>({160.0f, CreatureTesting::standingY(FloorTop)});
		skeleton->_freezeFrames = (GetParam().frozen ? 100.0f : 0.0f);
		auto killer = creatures.recordingPlayer();
		skeleton->Perish(creatures.shot(1, killer).get());
		EXPECT_TRUE(skeleton->GetState(ActorState::Destroyed));
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		ASSERT_EQ(creatures.run.level().debrisNotices.size(), 1u);
		EXPECT_EQ(creatures.run.level().debrisNotices[0].Speed, Vorn::Vector2f(0.0f, 0.0f));
		const std::vector<std::int32_t> thrown = bonesThrown(creatures.run.level());
		if (GetParam().heap) {
			// The heap is two separate throws, in this order: 9 to 11 bones, then a single one.
			ASSERT_EQ(thrown.size(), 2u);
			EXPECT_GE(thrown[0], 9);
			EXPECT_LT(thrown[0], 12);
			EXPECT_EQ(thrown[1], 1);
		} else {
			EXPECT_TRUE(thrown.empty());
		}
		ASSERT_EQ(killer->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(killer->callsOf("AddScore")[0].First, 200.0f);
	}

	INSTANTIATE_TEST_SUITE_P(Freezing, SkeletonDeathTest, ::testing::Values(DeathCase{false, true}, DeathCase{true, false}));

	TEST(SkeletonTest, TheStateRecordKeepsTheRefusedStep)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto skeleton = creatures.run.spawn<Skeleton>({160.0f, CreatureTesting::standingY(FloorTop)});
		skeleton->_blockedLastStep = true;
		std::string bytes = CreatureTesting::serialize(*skeleton);
		EXPECT_EQ(std::uint8_t(bytes.back()), 1);
		auto restored = creatures.run.spawn<Skeleton>({100.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_blockedLastStep);
		// The flag is the last byte of the record. A value of 2 is neither false nor true, so the
		// load must warn and keep the flag from the good record.
		bytes.back() = char(2);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_blockedLastStep);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "skeleton"));
	}
}
