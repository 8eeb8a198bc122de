// The rolling rock: it waits harmless for event 66 with its id, shakes the cameras near it and
// starts 40 frames later, once however often it is triggered; a rock at rest ignores triggers, a
// player walking into it sends it rolling harmlessly at 2 pixels per frame until it rests again; a
// wall hit faster than 2 pixels per frame plays "Hit" (not again within 140 frames) and sends it
// back at half speed; under water it falls at a quarter of the gravity; rocks bump each other; and
// its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Environment/RollingRock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::RollingRock;

namespace
{
	/** A room 20 tiles wide on a floor whose top is y 224. */
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "#..................#", "#..................#", "####################"};
	constexpr float FloorTop = 224.0f;
	/** Resting, the rock's lower probes lie just inside the floor. */
	constexpr float RestingY = FloorTop - 35.0f;
	/** The same floor between walls 8 tiles apart. */
	const std::vector<std::string> NarrowRoom = {"#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "########"};

	void trigger(CreatureRun& creatures, std::uint8_t id)
	{
		const std::uint8_t params[Zelk2::EventParameterSize] = {id};
		creatures.run.level().BroadcastTriggeredEvent(nullptr, Zelk2::EventType::RollingRockTrigger, params);
	}

	/** A rock already rolling at `speed`, pushed along by a force of 4 its way. */
	void setRolling(RollingRock& rock, float speed)
	{
		rock._triggered = true;
		rock._startDelay = 0.0f;
		rock.SetState(ActorState::Gravity, true);
		rock._canHurtPlayer = true;
		rock._velocity = {speed, 0.0f};
		rock._pushForce = {speed < 0.0f ? -4.0f : 4.0f, 0.0f};
	}

	TEST(RollingRockTest, ARockWaitsForItsTriggerAndStartsOnceFortyFramesLater)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(NarrowRoom));
		auto rock = creatures.run.spawn<RollingRock>({160.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {7, std::uint8_t(-2), 0});
		EXPECT_EQ(rock->_renderer.GetLayer(), 510);
		EXPECT_FLOAT_EQ(rock->_restitution, 0.4f);
		EXPECT_FALSE(rock->_canHurtPlayer);
		EXPECT_FALSE(rock->GetState(ActorState::Gravity));
		EXPECT_TRUE(rock->GetState(ActorState::Solid | ActorState::SolidsFromAboveOnly));
		EXPECT_TRUE(rock->GetState(ActorState::BlockedBySolids));
		EXPECT_TRUE(rock->GetState(ActorState::Invulnerable));
		EXPECT_NEAR(rock->_renderer.GetRotation(), std::fmod(160.0f + RestingY, 2.0f * std::numbers::pi_v<float>), 1e-4f);
		EXPECT_EQ(rock->_startSpeed, Vorn::Vector2f(-2.0f, 0.0f));

		trigger(creatures, 6);
		creatures.run.step(60);
		EXPECT_FALSE(rock->_triggered);
		EXPECT_TRUE(creatures.run.level().shakes.empty());

		trigger(creatures, 7);
		ASSERT_TRUE(rock->_triggered);
		ASSERT_EQ(creatures.run.level().shakes.size(), 1u);
		EXPECT_EQ(creatures.run.level().shakes[0].first, rock->_position);
		EXPECT_FLOAT_EQ(creatures.run.level().shakes[0].second, 60.0f);
		creatures.run.step(20);
		trigger(creatures, 7);
		EXPECT_EQ(creatures.run.level().shakes.size(), 1u);
		creatures.run.step(19);
		EXPECT_FALSE(rock->GetState(ActorState::Gravity));
		EXPECT_EQ(creatures.run.level().countSounds(RollingRock::Content::Hit), 0u);
		creatures.run.step();
		EXPECT_TRUE(rock->GetState(ActorState::Gravity));
		EXPECT_TRUE(rock->_canHurtPlayer);
		EXPECT_EQ(rock->_velocity, Vorn::Vector2f(-2.0f, 0.0f));
		EXPECT_FLOAT_EQ(rock->_pushForce.X, -4.0f);
		ASSERT_EQ(creatures.run.level().countSounds(RollingRock::Content::Hit), 1u);
		EXPECT_FLOAT_EQ(creatures.run.level().sounds.back().Gain, 0.6f);
		EXPECT_FLOAT_EQ(creatures.run.level().sounds.back().Pitch, 0.4f);
		EXPECT_FLOAT_EQ(rock->_hitCooldown, 140.0f);

		// It rolls to and fro between the walls, each bounce halving its push, and comes to rest; then
		// triggers do nothing.
		float leftmost = rock->_position.X;
		float turned = 0.0f;
		for (std::int32_t frame = 0; frame < 1500 && rock->GetState(ActorState::Gravity); frame++) {
			const float angle = rock->_renderer.GetRotation();
			creatures.run.step();
			leftmost = std::min(leftmost, rock->_position.X);
			turned += std::fabs(std::remainder(rock->_renderer.GetRotation() - angle, 2.0f * std::numbers::pi_v<float>));
		}
		EXPECT_LT(leftmost, 100.0f);
		EXPECT_GT(turned, 1.0f);
		EXPECT_FALSE(rock->GetState(ActorState::Gravity));
		EXPECT_FALSE(rock->_canHurtPlayer);
		EXPECT_EQ(rock->_velocity, Vorn::Vector2f(0.0f, 0.0f));
		const float rested = rock->_position.X;
		trigger(creatures, 7);
		creatures.run.step(60);
		EXPECT_FLOAT_EQ(rock->_position.X, rested);
		EXPECT_EQ(creatures.run.level().shakes.size(), 1u);
	}

	TEST(RollingRockTest, APlayerWalkingIntoARockAtRestSendsItRollingHarmlesslyUntilItRestsAgain)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		creatures.run.step(90);
		auto rock = creatures.run.spawn<RollingRock>({300.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {1, 0, 0});
		Zelk2::Actors::Player& player = creatures.player();
		// Not yet triggered, a touch does nothing.
		creatures.placePlayer({rock->_position.X + 30.0f, player._position.Y});
		EXPECT_FALSE(rock->OnHandleCollision(&player));
		EXPECT_FLOAT_EQ(rock->_velocity.X, 0.0f);

		// At rest after its roll.
		rock->_triggered = true;
		rock->_startDelay = 0.0f;
		rock->OnHandleCollision(&player);
		EXPECT_FLOAT_EQ(rock->_velocity.X, -2.0f);
		EXPECT_TRUE(rock->GetState(ActorState::Gravity));
		EXPECT_FALSE(rock->_canHurtPlayer);
		const float x = rock->_position.X;
		const std::int32_t health = player._hitPoints;
		creatures.placePlayer({500.0f, player._position.Y});
		for (std::int32_t frame = 0; frame < 120; frame++) {
			creatures.run.step();
			ASSERT_FALSE(rock->_canHurtPlayer);
		}
		EXPECT_LT(rock->_position.X, x - 1.0f);
		EXPECT_FALSE(rock->GetState(ActorState::Gravity));
		EXPECT_EQ(player._hitPoints, health);
		EXPECT_EQ(creatures.run.level().countSounds(RollingRock::Content::Hit), 0u);

		// Pushed from below from farther away: away from the player, and the lift of the push.
		creatures.placePlayer({rock->_position.X - 30.0f, rock->_position.Y + 60.0f});
		rock->OnHandleCollision(&player);
		EXPECT_FLOAT_EQ(rock->_velocity.X, 2.0f);
		EXPECT_FLOAT_EQ(rock->_pushForce.Y, -2.0f);
		// From above and farther than 50 pixels it is not pushed.
		rock->_velocity = {};
		rock->SetState(ActorState::Gravity, false);
		creatures.placePlayer({rock->_position.X - 10.0f, rock->_position.Y - 60.0f});
		rock->OnHandleCollision(&player);
		EXPECT_FLOAT_EQ(rock->_velocity.X, 0.0f);
		EXPECT_FALSE(rock->GetState(ActorState::Gravity));
	}

	struct WallCase
	{
		float timeMult;
		bool loud;
	};

	class RollingRockWallTest : public ::testing::TestWithParam<WallCase>
	{
	};

	// Rolling on its own the rock's speed is damped to 3 × 0.6^timeMult at most: more than 2 pixels per
	// frame only in frames shorter than about 0.8 of a 60th of a second (here half of one); at a full
	// 60th it rolls at 1.8 and its wall hits are silent.
	TEST_P(RollingRockWallTest, AWallHitFasterThanTwoPixelsPerFramePlaysHitAndSendsItBackAtHalfSpeed)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(NarrowRoom));
		creatures.run.timeMult = GetParam().timeMult;
		auto rock = creatures.run.spawn<RollingRock>({120.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {1, 0, 0});
		setRolling(*rock, 3.0f);
		float before = 0.0f;
		std::int32_t frames = 0;
		while (rock->_velocity.X > 0.0f && frames < 400) {
			before = rock->_velocity.X;
			creatures.run.step();
			frames++;
		}
		ASSERT_LT(frames, 400);
		EXPECT_EQ(creatures.run.level().countSounds(RollingRock::Content::Hit), GetParam().loud ? 1u : 0u);
		// The damped speed of that frame, sent back at half.
		const float damped = std::min(3.0f, 4.0f * GetParam().timeMult + before) * std::pow(0.6f, GetParam().timeMult);
		EXPECT_NEAR(rock->_velocity.X, -0.5f * damped, 1e-4f);
		EXPECT_FLOAT_EQ(rock->_pushForce.X, -2.0f);
		if (GetParam().loud) {
			EXPECT_FLOAT_EQ(rock->_hitCooldown, 140.0f);
			// It rolls back to the other wall well within 140 frames: silent there.
			std::int32_t more = 0;
			while (rock->_velocity.X < 0.0f && more < 400) {
				creatures.run.step();
				more++;
			}
			EXPECT_LT(float(more) * GetParam().timeMult, 140.0f);
			EXPECT_EQ(creatures.run.level().countSounds(RollingRock::Content::Hit), 1u);
		}
	}

	INSTANTIATE_TEST_SUITE_P(FrameSteps, RollingRockWallTest, ::testing::Values(WallCase{0.5f, true}, WallCase{1.0f, false}));

	TEST(RollingRockTest, UnderWaterARockFallsAtAQuarterOfTheGravity)
	{
		for (const bool underWater : {false, true}) {
			CreatureRun creatures;
			ActorTesting::LevelSpec layout;
			layout.rows = Room;
			layout.waterLevel = std::uint16_t(underWater ? 20 : 32767);
			ASSERT_TRUE(creatures.run.start(layout));
			auto rock = creatures.run.spawn<RollingRock>({300.0f, 60.0f}, {}, Zelk2::EventType::RollingRock, {1, 0, 0});
			setRolling(*rock, 0.0f);
			rock->_pushForce = {};
			creatures.run.step();
			const float first = rock->_velocity.Y;
			creatures.run.step();
			const float gravity = creatures.run.level().GetGravity();
			EXPECT_NEAR(rock->_velocity.Y - first, underWater ? 0.25f * gravity : gravity, 1e-5f) << underWater;
		}
	}

	TEST(RollingRockTest, RocksCloserThan74PixelsBumpEachOtherApartAndAFastBumpTriggersTheRock)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto left = creatures.run.spawn<RollingRock>({200.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {1, 0, 0});
		auto right = creatures.run.spawn<RollingRock>({260.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {2, 0, 0});
		left->_velocity.X = 1.0f;
		left->_pushForce.X = 4.0f;
		right->_pushForce.X = -3.0f;
		EXPECT_TRUE(right->OnHandleCollision(left.get()));
		EXPECT_FLOAT_EQ(left->_velocity.X, -0.5f);
		EXPECT_FLOAT_EQ(left->_pushForce.X, -4.0f);
		EXPECT_FLOAT_EQ(right->_velocity.X, 0.5f);
		EXPECT_FLOAT_EQ(right->_pushForce.X, 3.0f);
		EXPECT_FALSE(right->_triggered);
		EXPECT_TRUE(right->GetState(ActorState::Freezable));

		left->_velocity.X = 3.0f;
		EXPECT_TRUE(right->OnHandleCollision(left.get()));
		EXPECT_TRUE(right->_triggered);
		EXPECT_FALSE(left->_triggered);

		auto far = creatures.run.spawn<RollingRock>({400.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {3, 0, 0});
		far->_velocity.X = 2.0f;
		EXPECT_TRUE(far->OnHandleCollision(right.get()));
		EXPECT_FLOAT_EQ(far->_velocity.X, 2.0f);
	}

	TEST(RollingRockTest, TheStateRecordKeepsTheTriggerAndTheDelayAndRefusesADelayThatIsNotANumber)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto rock = creatures.run.spawn<RollingRock>({200.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {1, 0, 0});
		rock->_triggered = true;
		rock->_startDelay = 12.5f;
		std::string bytes = CreatureTesting::serialize(*rock);
		EXPECT_EQ(std::uint8_t(bytes[bytes.size() - 5]), 1);
		auto restored = creatures.run.spawn<RollingRock>({300.0f, RestingY}, {}, Zelk2::EventType::RollingRock, {1, 0, 0});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_triggered);
		EXPECT_FLOAT_EQ(restored->_startDelay, 12.5f);

		const float nan = std::numeric_limits<float>::quiet_NaN();
		std::memcpy(bytes.data() + bytes.size() - 4, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_startDelay, 12.5f);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "rolling rock"));
	}
}
