// The dog and the cat: only a shot hurts them; one that leaves them alive makes them run at their
// attack speed and bark for 200 frames; a Freezer shot freezes without angering; their state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Doggy.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Doggy;

namespace
{
	// Row 3 of Room is the floor, and with tiles of 32 pixels its top lies at 3 * 32 = 96. Adding
	// or removing a row above it means changing this value too.
	constexpr float FloorTop = 96.0f;
	const std::vector<std::string> Room = {"#..................................#", "#..................................#",
		"#..................................#", "####################################"};

	struct RunCase
	{
		const char* name;
		std::uint8_t kind;
		float speed;
	};

	class DoggyRunTest : public ::testing::TestWithParam<RunCase>
	{
	};

	TEST_P(DoggyRunTest, AShotThatLeavesItAliveMakesItRunAtItsSpeedFor200Frames)
	{
		const RunCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto dog = creatures.run.spawn<Doggy>({560.0f, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::Doggy, {c.kind});
		EXPECT_FLOAT_EQ(dog->_attackSpeed, c.speed);
		creatures.run.step(2);
		// The result is false because the dog survives: strength 1 takes one of its three health
		// points. A killing shot returns true instead.
		EXPECT_FALSE(dog->OnHandleCollision(creatures.shot(1).get()));
		EXPECT_EQ(creatures.run.level().countSounds(Doggy::Content::Attack), 1u);
		// These are 199 steps at attack speed. The two unchecked steps after the loop carry the
		// run past frame 200, so the test does not depend on which of them ends it.
		for (std::int32_t frame = 1; frame < 200; frame++) {
			creatures.run.step();
			// The absolute value is needed because 200 frames at 3.8 make 760 pixels, more than
			// the room leaves on either side of x 560, so the dog has to turn round.
			ASSERT_FLOAT_EQ(std::fabs(dog->_velocity.X), c.speed) << c.name << " frame " << frame;
		}
		creatures.run.step(2);
		EXPECT_FLOAT_EQ(std::fabs(dog->_velocity.X), 1.0f) << c.name;
		// The first bark 45 frames after the hit, then every 25 to 40 frames.
		EXPECT_GE(creatures.run.level().countSounds(Doggy::Content::Woof), 4u);
		// After the first bark at frame 45 about 155 frames remain. Gaps of 40 fit in three times,
		// giving at least 4 barks, and gaps of 25 fit six times, giving at most 7.
		EXPECT_LE(creatures.run.level().countSounds(Doggy::Content::Woof), 7u);
	}

	// Kind 1 alone gets the faster run. The 7 shows that a byte outside the two known kinds falls
	// back to the speed of kind 0.
	INSTANTIATE_TEST_SUITE_P(Kinds, DoggyRunTest, ::testing::Values(RunCase{"cat", 1, 3.8f}, RunCase{"dog", 0, 3.2f}, RunCase{"other", 7, 3.2f}),
		[](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

	class DoggyTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room));
			dog = creatures.run.spawn<Doggy>({560.0f, CreatureTesting::standingY(FloorTop)});
		}

		CreatureRun creatures;
		std::shared_ptr<Doggy> dog;
	};

	TEST_F(DoggyTest, AShotThatKillsItNeitherBarksNorRuns)
	{
		EXPECT_TRUE(dog->OnHandleCollision(creatures.shot(10).get()));
		EXPECT_TRUE(dog->GetState(ActorState::Destroyed));
		EXPECT_EQ(creatures.run.level().countSounds(Doggy::Content::Attack), 0u);
		EXPECT_LE(dog->_attackTime, 0.0f);
	}

	TEST_F(DoggyTest, AFreezerShotFreezesItWithoutAngeringIt)
	{
		EXPECT_FALSE(dog->OnHandleCollision(creatures.shot<ActorTesting::FreezerShot>(1).get()));
		EXPECT_GT(dog->_freezeFrames, 100.0f);
		// The freezing shot still costs its one point of health, from 3 to 2; only the run and the
		// attack sound are left out.
		EXPECT_EQ(dog->_hitPoints, 2);
		EXPECT_LE(dog->_attackTime, 0.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Doggy::Content::Attack), 0u);
	}

	TEST_F(DoggyTest, NothingButAShotHurtsIt)
	{
		// The enemy base takes five health for a charge, so the untouched 3 below proves that the
		// dog turns it away itself.
		EXPECT_FALSE(dog->OnHandleCollision(creatures.charge().get()));
		EXPECT_FALSE(dog->OnHandleCollision(creatures.recordingPlayer().get()));
		EXPECT_FALSE(dog->OnHandleCollision(nullptr));
		EXPECT_EQ(dog->_hitPoints, 3);
	}

	TEST_F(DoggyTest, TheStateRecordKeepsTheAttackTime)
	{
		dog->_attackTime = 120.0f;
		dog->_stuck = true;
		std::string bytes = CreatureTesting::serialize(*dog);
		// A second dog with its own fresh values takes the record, so the 120 and the set flag can
		// only have come from the bytes.
		auto restored = creatures.run.spawn<Doggy>({300.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_attackTime, 120.0f);
		EXPECT_TRUE(restored->_stuck);
		bytes.back() = char(2);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "dog"));
	}
}
