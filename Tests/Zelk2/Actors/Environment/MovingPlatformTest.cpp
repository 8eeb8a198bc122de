// The moving platform: its turning speed and direction from parameter 2, its start phase from the
// level clock, a swing that stays in the lower half, a player jumping up through it, landing and
// being carried (both rule sets), a frozen platform resuming its phase, the spike ball broken by
// eight Blaster shots and hurting whoever touches it, the spike platform hurting only players rising
// into it, the Solid bit decided whatever the players' order, and its state record.

#include "../EnvironmentTestSupport.h"
#include "../Player/PlayerTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Environment/MovingPlatform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using EnvironmentTesting::RecordingPlayer;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Environment::MovingPlatform;

namespace
{
	constexpr float Pi = std::numbers::pi_v<float>;

	class MovingPlatformTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			spec.rows = std::vector<std::string>(12, std::string(24, '.'));
			spec.rows.back() = std::string(24, '#');
			ASSERT_TRUE(run.start(spec));
		}
		void TearDown() override
		{
			run.level().crowd.clear();
		}

		/** A platform of `kind` fixed at (x, y) with `links`, speed byte `speed`, start quarter `quarter` and swinging when `swing`. */
		MovingPlatform* platform(std::uint8_t kind, std::uint8_t speed, std::uint8_t links = 3, std::uint8_t quarter = 0, bool swing = false,
			Vorn::Vector2f at = {320.0f, 120.0f})
		{
			MovingPlatform* made =
				EnvironmentTesting::spawn<MovingPlatform>(run, EventType::MovingPlatform, at, {kind, quarter, speed, links, std::uint8_t(swing ? 1 : 0)});
			EXPECT_NE(made, nullptr);
			return made;
		}

		ActorRun run;
		std::vector<std::shared_ptr<RecordingPlayer>> players;
	};

	TEST_F(MovingPlatformTest, ParameterTwoIsTheTurningSpeedAndItsSign)
	{
		const struct
		{
			std::uint8_t speed;
			float perFrame;
		} cases[] = {{0, 0.0f}, {10, 0.072f}, {200, -0.4032f}, {127, 0.9144f}, {128, -0.9216f}};
		for (const auto& c : cases) {
			MovingPlatform* made = platform(0, c.speed);
			EXPECT_FLOAT_EQ(made->_speed, c.perFrame) << int(c.speed);
			const float phase = made->_phase;
			const Vorn::Vector2f position = made->_position;
			run.step();
			// The phase is kept within two turns of 0.
			EXPECT_NEAR(std::remainder(made->_phase - phase + c.perFrame, 2.0f * Pi), 0.0f, 1e-5f) << int(c.speed);
			if (c.speed == 0) {
				run.step(60);
				EXPECT_EQ(made->_position, position);
			}
			made->Perish();
			run.step();
		}
	}

	TEST_F(MovingPlatformTest, ThePlatformHangsAtTheChainsEndTwelvePixelsALink)
	{
		// Quarter 1 and no speed: straight down from the fixing point.
		MovingPlatform* made = platform(0, 0, 3, 1);
		run.step();
		EXPECT_EQ(made->_position, Vorn::Vector2f(320.0f, 120.0f + 36.0f));
		for (std::int32_t i = 0; i < 3; i++) {
			EXPECT_EQ(made->_pieces[std::size_t(i)].Position, Vorn::Vector2f(320.0f, 120.0f + 12.0f * float(i))) << i;
		}
		EXPECT_FALSE(made->GetState(ActorState::Gravity | ActorState::TileCollisions));
		EXPECT_TRUE(made->_isOneWay);
	}

	TEST_F(MovingPlatformTest, APlatformMadeLaterStartsInStepWithTheLevelClock)
	{
		run.step(100);
		ASSERT_EQ(run.level().GetElapsedFrames(), 100.0f);
		MovingPlatform* late = platform(0, 10, 3, 1);
		EXPECT_NEAR(late->_phase, Pi / 2.0f - 7.2f, 1e-5f);
	}

	TEST_F(MovingPlatformTest, ASwingingPlatformStaysInTheLowerHalf)
	{
		MovingPlatform* swing = platform(0, 20, 6, 0, true);
		float lowest = 10.0f, highest = -10.0f;
		for (int frame = 0; frame < 400; frame++) {
			run.step();
			for (std::int32_t i = 0; i <= 6; i++) {
				const float angle = swing->GetChainAngle(i);
				lowest = std::min(lowest, angle);
				highest = std::max(highest, angle);
			}
			ASSERT_GE(swing->_position.Y, swing->_originPos.Y);
		}
		EXPECT_GE(lowest, 0.0f);
		EXPECT_LE(highest, Pi);
		EXPECT_LT(lowest, 0.01f);
		EXPECT_GT(highest, Pi - 0.01f);
	}

	TEST_F(MovingPlatformTest, AFrozenPlatformStopsAndResumesFromTheSamePhase)
	{
		MovingPlatform* made = platform(0, 10);
		run.step(5);
		made->_freezeFrames = 20.0f;
		const float phase = made->_phase;
		const Vorn::Vector2f position = made->_position;
		run.step(10);
		EXPECT_EQ(made->_phase, phase);
		EXPECT_EQ(made->_position, position);
		EXPECT_EQ(made->_renderer.GetRendererType(), Zelk2::Actors::RendererType::FrozenMask);
		run.step(10);
		ASSERT_LE(made->_freezeFrames, 0.0f);
		// It turned again in the frame its ice broke.
		EXPECT_NEAR(made->_phase, phase - 0.072f, 1e-5f);
		run.step();
		EXPECT_NEAR(made->_phase, phase - 2.0f * 0.072f, 1e-5f);
	}

	TEST_F(MovingPlatformTest, EightBlasterShotsDestroyASpikeBall)
	{
		MovingPlatform* ball = platform(7, 10);
		EXPECT_EQ(ball->_hitPoints, 8);
		for (int shot = 1; shot <= 8; shot++) {
			auto blaster = ObjectTesting::shotOf(run, WeaponType::Blaster, 1);
			EXPECT_TRUE(ball->OnHandleCollision(blaster.get()));
			EXPECT_TRUE(blaster->GetState(ActorState::Destroyed)) << shot;
			EXPECT_EQ(ball->_hitPoints, 8 - shot);
			EXPECT_EQ(ball->GetState(ActorState::Destroyed), shot == 8) << shot;
		}
		// A shot without strength meets only the freezing rules; other platforms ignore shots.
		MovingPlatform* fruit = platform(0, 10);
		EXPECT_FALSE(fruit->OnHandleCollision(ObjectTesting::shotOf(run, WeaponType::Blaster, 1).get()));
		EXPECT_FALSE(platform(7, 10)->OnHandleCollision(ObjectTesting::shotOf(run, WeaponType::Blaster, 0).get()));
	}

	TEST_F(MovingPlatformTest, TheSpikesHurtTheirWay)
	{
		// The spike ball hurts everyone in its zone and carries nobody; the spike platform hurts only players rising into its underside.
		MovingPlatform* ball = platform(7, 0, 0);
		MovingPlatform* spikes = platform(6, 0, 0, 0, false, {160.0f, 200.0f});
		run.step();
		players.push_back(EnvironmentTesting::standIn(run, {ball->_position.X, ball->_hitbox.T - 10.0f}));
		const Vorn::Vector2f below(spikes->_position.X, spikes->_hitbox.B + 20.0f);
		players.push_back(EnvironmentTesting::standIn(run, below));
		players.push_back(EnvironmentTesting::standIn(run, below));
		players[1]->_velocity.Y = -3.0f;
		players[2]->_velocity.Y = 1.0f;
		EnvironmentTesting::crowd(run, players);
		run.step();
		ASSERT_EQ(players[0]->damage.size(), 1u);
		EXPECT_EQ(players[0]->damage[0].Amount, 1);
		EXPECT_EQ(players[0]->damage[0].PushForce, 2.0f);
		EXPECT_FALSE(players[0]->damage[0].IgnoreInvulnerable);
		EXPECT_EQ(players[0]->_carryingObject, nullptr);
		EXPECT_EQ(players[1]->damage.size(), 1u);
		EXPECT_TRUE(players[2]->damage.empty());
	}

	TEST_F(MovingPlatformTest, TheSolidBitDoesNotDependOnThePlayersOrder)
	{
		// One rider walks off while another lands, in either order: the platform stays solid.
		for (bool leaverFirst : {true, false}) {
			MovingPlatform* made = platform(0, 0, 0);
			run.step();
			const Vorn::AABBf box = made->_hitbox;
			auto leaver = EnvironmentTesting::standIn(run, {box.R + 60.0f, box.T - 20.0f});
			leaver->_carryingObject = made;
			auto lander = EnvironmentTesting::standIn(run, {(box.L + box.R) * 0.5f, box.T - 20.0f});
			players = (leaverFirst ? std::vector{leaver, lander} : std::vector{lander, leaver});
			EnvironmentTesting::crowd(run, players);
			made->SetState(ActorState::Solid, false);
			made->OnUpdate(1.0f);
			EXPECT_TRUE(made->GetState(ActorState::Solid)) << leaverFirst;
			EXPECT_EQ(leaver->_carryingObject, nullptr);
			EXPECT_EQ(lander->_carryingObject, made);

			// The last rider leaves: no longer solid. Nobody near and nobody leaving: unchanged.
			lander->_position.X += 200.0f;
			lander->_hitbox.L += 200.0f;
			lander->_hitbox.R += 200.0f;
			made->OnUpdate(1.0f);
			EXPECT_FALSE(made->GetState(ActorState::Solid));
			made->SetState(ActorState::Solid, true);
			made->OnUpdate(1.0f);
			EXPECT_TRUE(made->GetState(ActorState::Solid));
			run.level().crowd.clear();
			made->Perish();
			run.step();
		}
	}

	TEST_F(MovingPlatformTest, TheStateRecordCarriesThePhase)
	{
		MovingPlatform* made = platform(0, 30, 4);
		run.step(7);
		Haxel::IO::MemoryStream record(128);
		made->OnSerialize(record);
		const std::string bytes(reinterpret_cast<const char*>(record.GetBuffer()), std::size_t(record.GetSize()));
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(ObjectTesting::classIndex(EventType::MovingPlatform))) + bytes);

		MovingPlatform* copy = platform(0, 30, 4);
		copy->SetState(ActorState::Solid, true);
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		copy->OnDeserialize(in);
		EXPECT_EQ(copy->_phase, made->_phase);
		EXPECT_FALSE(copy->GetState(ActorState::Solid));
		EXPECT_EQ(copy->_lastPos, copy->_position);
		for (std::size_t i = 0; i < 4; i++) {
			EXPECT_EQ(copy->_pieces[i].Position, made->_pieces[i].Position) << i;
		}

		// A phase that is not a number starts over at 0.
		std::string hostile = bytes.substr(0, bytes.size() - 4);
		const float nan = std::nanf("");
		hostile.append(reinterpret_cast<const char*>(&nan), sizeof(float));
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(ObjectTesting::classIndex(EventType::MovingPlatform))) + hostile);
		Haxel::IO::MemoryStream bad(hostile.data(), std::int64_t(hostile.size()));
		copy->OnDeserialize(bad);
		EXPECT_EQ(copy->_phase, 0.0f);
	}

	TEST(MovingPlatformPlayerTest, APlayerJumpsUpThroughItLandsAndIsCarried)
	{
		for (bool reforged : {true, false}) {
			PlayerTesting::PlayerRun players;
			EnvironmentTesting::writeEnvironmentContent(players.run);
			ASSERT_TRUE(players.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(players.settle());
			Player& jumper = players.player();
			MovingPlatform* made = ObjectTesting::spawnEvent<MovingPlatform>(players.run, EventType::MovingPlatform,
				{jumper._position.X, 100.0f}, {0, 0, 0, 0, 0});
			ASSERT_NE(made, nullptr);
			// Its standing surface 50 pixels above the player's head.
			made->_originPos.Y += (jumper._hitbox.T - 50.0f) - made->_hitbox.B;
			players.run.step();
			const float surface = made->_hitbox.T;
			jumper._velocity.Y = (reforged ? -9.0f : -10.0f);
			float highest = jumper._hitbox.B;
			bool landed = false;
			for (int frame = 0; frame < 120 && !landed; frame++) {
				players.run.step();
				highest = std::min(highest, jumper._hitbox.B);
				landed = (jumper._carryingObject == made && jumper._velocity.Y >= 0.0f);
			}
			EXPECT_LT(highest, surface) << "it rose through the platform, " << reforged;
			ASSERT_TRUE(landed) << reforged;
			players.run.step(10);
			// It stands on the surface, within the slack of the standing zone.
			EXPECT_NEAR(jumper._hitbox.B, made->_hitbox.T, 4.0f) << reforged;
			// The platform moves: the player goes with it.
			const float x = jumper._position.X;
			for (int frame = 0; frame < 20; frame++) {
				made->_originPos.X += 1.0f;
				players.run.step();
			}
			EXPECT_EQ(jumper._carryingObject, made) << reforged;
			EXPECT_NEAR(jumper._position.X - x, 20.0f, 1.0f) << reforged;
		}
	}
}
