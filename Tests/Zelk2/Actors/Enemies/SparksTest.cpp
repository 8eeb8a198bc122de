// The spark: it chases the first living player within 180 pixels above the water, faster on Medium
// (5) than on Hard (4) and slowest otherwise (2), keeps its speed within 100 pixels, ignores a player
// under water or invulnerable and coasts to a stop.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Sparks.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Sparks;
using Zelk2::GameDifficulty;

namespace
{
	// Places a player at a chosen distance from the spark, calls OnUpdate frame by frame and
	// compares the velocity with the easing formula. Both chasing and coasting keep 0.96 of the
	// velocity per frame, and a chase adds 0.04 of the chase speed. The loops move the player
	// along with the spark, so the distance stays in the band under test while the spark flies.
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "#..................#", "#..................#", "#..................#", "####################"};
	constexpr std::uint16_t WaterLevel = 200;

	/** A level with water below y 200 and one player. */
	bool startWithWater(CreatureRun& creatures, GameDifficulty difficulty = GameDifficulty::Normal)
	{
		ActorTesting::LevelSpec layout;
		layout.rows = Room;
		layout.players = {1};
		layout.waterLevel = WaterLevel;
		layout.difficulty = difficulty;
		ActorTesting::ActorRun::reseed();
		return creatures.run.start(layout);
	}

	struct ChaseCase
	{
		// Normal has the highest speed, above Hard, so the speeds do not rise with the difficulty.
		GameDifficulty difficulty;
		float speed;
	};

	class SparksChaseTest : public ::testing::TestWithParam<ChaseCase>
	{
	};

	TEST_P(SparksChaseTest, ASparkChasesAtItsDifficultysSpeed)
	{
		CreatureRun creatures;
		ASSERT_TRUE(startWithWater(creatures, GetParam().difficulty));
		auto spark = creatures.run.spawn<Sparks>({100.0f, 100.0f});
		EXPECT_TRUE(spark->IsFacingLeft());
		EXPECT_EQ(spark->_scoreValue, 100u);
		EXPECT_FALSE(spark->GetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions));
		// The player keeps 150 pixels ahead of it: it eases towards the chase speed and faces away from its flight.
		for (std::int32_t frame = 0; frame < 120; frame++) {
			// 150 lies between the 100 pixels where the spark stops steering and the 180 where it
			// loses the player. Without this move the spark would close in and stop speeding up.
			creatures.placePlayer({spark->_position.X + 150.0f, 100.0f});
			spark->OnUpdate(1.0f);
		}
		// From rest the speed after n frames is speed * (1 - 0.96^n). After 120 frames 0.96^n is
		// about 0.0075, so a chase speed of 5 gives about 4.96.
		EXPECT_NEAR(spark->_velocity.X, GetParam().speed * (1.0f - std::pow(0.96f, 120.0f)), 1e-3f);
		EXPECT_NEAR(spark->_velocity.Y, 0.0f, 1e-5f);
		EXPECT_TRUE(spark->IsFacingLeft());
	}

	INSTANTIATE_TEST_SUITE_P(Difficulties, SparksChaseTest,
		::testing::Values(ChaseCase{GameDifficulty::Normal, 5.0f}, ChaseCase{GameDifficulty::Hard, 4.0f}, ChaseCase{GameDifficulty::Easy, 2.0f}));

	TEST(SparksTest, ASparkKeepsItsSpeedWithin100PixelsAndIgnoresAPlayerBeyond180)
	{
		CreatureRun creatures;
		ASSERT_TRUE(startWithWater(creatures));
		auto spark = creatures.run.spawn<Sparks>({100.0f, 100.0f});
		spark->_velocity = {1.0f, 0.5f};
		// 90 pixels away, so the velocity is neither steered nor slowed, and x goes from 100 to
		// 101.
		creatures.placePlayer({190.0f, 100.0f});
		spark->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(spark->_velocity.X, 1.0f);
		EXPECT_FLOAT_EQ(spark->_velocity.Y, 0.5f);
		EXPECT_FLOAT_EQ(spark->_position.X, 101.0f);

		// One pixel beyond the range: the spark coasts and its x velocity drops from 1 to 0.96.
		creatures.placePlayer({spark->_position.X + 181.0f, 100.0f});
		spark->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(spark->_velocity.X, 0.96f);
	}

	// One player is below the surface at 200, the other is above it but invulnerable.
	struct IgnoredCase
	{
		float playerY;
		bool invulnerable;
	};

	class SparksIgnoreTest : public ::testing::TestWithParam<IgnoredCase>
	{
	};

	TEST_P(SparksIgnoreTest, ASparkIgnoresAPlayerUnderWaterOrInvulnerableAndCoastsToAStop)
	{
		CreatureRun creatures;
		ASSERT_TRUE(startWithWater(creatures));
		auto spark = creatures.run.spawn<Sparks>({100.0f, 150.0f});
		spark->_velocity = {2.0f, 0.0f};
		Zelk2::Actors::Player& player = creatures.placePlayer({250.0f, GetParam().playerY});
		player.SetState(ActorState::Invulnerable, GetParam().invulnerable);
		float travelled = 0.0f;
		for (std::int32_t frame = 0; frame < 300; frame++) {
			const float x = spark->_position.X;
			spark->OnUpdate(1.0f);
			travelled += spark->_position.X - x;
			// Keeps the player within range, so distance cannot be why it is ignored. At height
			// 230 it is 80 pixels below the spark and hypot(150, 80) is 170, still under 180.
			creatures.placePlayer({spark->_position.X + 150.0f, GetParam().playerY});
		}
		EXPECT_LT(std::fabs(spark->_velocity.X), 1e-4f);
		// It coasted 2 / (1 - 0.96) = 50 pixels at most.
		EXPECT_LT(travelled, 50.0f);
		// The steps shrink by 0.96 each frame. They add up to nearly 50 if the first is 2 and to
		// about 48 if it is already slowed to 1.92, so the bounds admit either order.
		EXPECT_GT(travelled, 45.0f);
	}

	INSTANTIATE_TEST_SUITE_P(Players, SparksIgnoreTest, ::testing::Values(IgnoredCase{230.0f, false}, IgnoredCase{150.0f, true}));

	TEST(SparksTest, ADyingSparkIsAStandardEnemy)
	{
		CreatureRun creatures;
		ASSERT_TRUE(startWithWater(creatures));
		auto spark = creatures.run.spawn<Sparks>({100.0f, 100.0f});
		auto killer = creatures.recordingPlayer();
		spark->OnHandleCollision(creatures.shot(1, killer).get());
		EXPECT_TRUE(spark->GetState(ActorState::Destroyed));
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		ASSERT_EQ(killer->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(killer->callsOf("AddScore")[0].First, 100.0f);
	}
}
