// The moth with the real player: it rests with its animation paused until the player touches it;
// then it takes off for 100 frames of loops, a touch while more than 50 are left changing nothing and a
// later one giving 100 less a fifth of what is left; it sinks at a fifth of gravity and rests again
// once down. Its state record carries the flight, refusing what no flight holds.

#include "../CreatureTestSupport.h"
#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/Moth.h>

#include <gtest/gtest.h>

#include <cmath>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::Environment::Moth;

namespace
{
	class MothTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
			ASSERT_TRUE(extras.settle());
			moth = extras.spawn<Moth>(EventType::Moth, {400.0f, 250.0f}, {2});
			ASSERT_NE(moth, nullptr);
			for (std::int32_t i = 0; i < 60 && !moth->GetState(ActorState::Grounded); i++) {
				extras.run.step();
			}
			ASSERT_TRUE(moth->GetState(ActorState::Grounded));
		}

		ExtrasTesting::ExtrasRun extras;
		Moth* moth = nullptr;
	};

	TEST_F(MothTest, ItRestsUntilAPlayerTouchesItThenFliesAndRestsAgain)
	{
		EXPECT_EQ(moth->_animation->State, 2u) << "the look of parameter byte 0";
		EXPECT_EQ(moth->_renderer.GetLayer(), 520);
		EXPECT_FALSE(moth->GetState(ActorState::Freezable));
		EXPECT_TRUE(moth->_renderer._paused);
		auto probe = extras.run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		EXPECT_FALSE(moth->OnHandleCollision(probe.get())) << "only players";

		Player& player = extras.player();
		EXPECT_TRUE(moth->OnHandleCollision(&player));
		EXPECT_FLOAT_EQ(moth->_flyTime, 100.0f);
		EXPECT_TRUE(moth->_flyDirection == -1 || moth->_flyDirection == 1);
		// Off the way its loops lean, and up.
		EXPECT_LE(moth->_velocity.X * float(moth->_flyDirection), 0.0f);
		EXPECT_GE(std::fabs(moth->_velocity.X), 0.0f);
		EXPECT_LE(std::fabs(moth->_velocity.X), 1.4f);
		EXPECT_LT(moth->_velocity.Y, 0.0f);
		EXPECT_GE(moth->_velocity.Y, -0.4f);
		EXPECT_FALSE(moth->_renderer._paused);
		EXPECT_FALSE(moth->GetState(ActorState::Grounded));

		extras.run.step(20);
		EXPECT_NEAR(moth->_flyTime, 80.0f, 1e-3f);
		// The loops: the force swings towards its direction times 4 sin((100 - t) / 6).
		EXPECT_NE(moth->_pushForce.X, 0.0f);
		if (moth->_velocity.X != 0.0f) {
			EXPECT_EQ(moth->IsFacingLeft(), moth->_velocity.X < 0.0f);
		}

		// Touched with more than 50 frames left: nothing changes.
		const Vorn::Vector2f speed = moth->_velocity;
		EXPECT_TRUE(moth->OnHandleCollision(&player));
		EXPECT_NEAR(moth->_flyTime, 80.0f, 1e-3f);
		EXPECT_EQ(moth->_velocity, speed);

		// Later, it flies again for 100 less a fifth of what was left.
		for (std::int32_t i = 0; i < 60 && moth->_flyTime > 40.0f; i++) {
			extras.run.step();
		}
		if (moth->_flyTime > 0.0f) {
			const float left = moth->_flyTime;
			EXPECT_TRUE(moth->OnHandleCollision(&player));
			EXPECT_NEAR(moth->_flyTime, 100.0f - 0.2f * left, 1e-3f);
		}

		// Down again, it rests: still, its animation back at the start and paused.
		for (std::int32_t i = 0; i < 600 && !(moth->_flyTime <= 0.0f && moth->GetState(ActorState::Grounded)); i++) {
			extras.run.step();
		}
		// It may touch down and hop once more before it lies still.
		extras.run.step(5);
		EXPECT_TRUE(moth->GetState(ActorState::Grounded));
		EXPECT_FLOAT_EQ(moth->_velocity.X, 0.0f);
		EXPECT_EQ(moth->_pushForce, Vorn::Vector2f(0.0f, 0.0f));
		EXPECT_TRUE(moth->_renderer._paused);
		EXPECT_FLOAT_EQ(moth->_renderer._time, 0.0f);
	}

	TEST_F(MothTest, OutOfFlightInTheAirItSinksAtAFifthOfGravity)
	{
		moth->SetPosition(moth->_position - Vorn::Vector2f(0.0f, 60.0f));
		moth->SetState(ActorState::Grounded, false);
		moth->_flyTime = 0.0f;
		extras.run.step();
		ASSERT_FALSE(moth->GetState(ActorState::Grounded));
		EXPECT_FLOAT_EQ(moth->_pushForce.Y, -0.8f * extras.run.level().GetGravity());
	}

	TEST_F(MothTest, TheStateRecordCarriesTheFlightAndRefusesWhatNoFlightHolds)
	{
		moth->OnHandleCollision(&extras.player());
		extras.run.step(10);
		const std::string bytes = CreatureTesting::serialize(*moth);
		const std::string seed = std::string(1, char(ObjectTesting::classIndex(EventType::Moth)));
		Testing::KeepFuzzSeed("ActorStateFuzzer", seed + bytes);
		Moth* copy = extras.spawn<Moth>(EventType::Moth, {300.0f, 250.0f}, {0});
		CreatureTesting::deserialize(*copy, bytes);
		EXPECT_FLOAT_EQ(copy->_flyTime, moth->_flyTime);
		EXPECT_EQ(copy->_flyDirection, moth->_flyDirection);

		// The last bytes are the flight (4) and the direction (1, zig-zag): a time that is no number or
		// longer than a flight, and a direction other than -1 or 1, are refused.
		struct Case
		{
			float flyTime;
			std::uint8_t direction;
		};
		for (const Case& c : {Case{std::nanf(""), 1}, Case{1.0e30f, 1}, Case{20.0f, 6}}) {
			std::string hostile = bytes;
			std::memcpy(hostile.data() + hostile.size() - 5, &c.flyTime, 4);
			hostile.back() = char(c.direction);
			Testing::KeepFuzzSeed("ActorStateFuzzer", seed + hostile);
			Moth* target = extras.spawn<Moth>(EventType::Moth, {300.0f, 250.0f}, {0});
			Testing::LogCapture log;
			CreatureTesting::deserialize(*target, hostile);
			EXPECT_TRUE(log.contains("moth")) << c.flyTime;
			EXPECT_FLOAT_EQ(target->_flyTime, c.direction == 6 ? 20.0f : 0.0f);
			EXPECT_TRUE(target->_flyDirection == -1 || target->_flyDirection == 1);
		}
	}
}
