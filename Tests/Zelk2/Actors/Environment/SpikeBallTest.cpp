// The spike ball on its chain: a speed byte of 0 keeps its start angle and a negative one turns it
// the other way; four links or fewer stay straight, more trail in the middle; it hurts only at the
// top or bottom of its circle; balls made at different times turn in step; one without links hangs
// at its anchor in the plane; its scale, layers and shading; nothing harms it; its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Environment/SpikeBall.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::SpikeBall;

namespace
{
	constexpr float Pi = std::numbers::pi_v<float>;
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "#..................#", "####################"};

	/** Parameter bytes: start quarter, speed, links, pendulum, shaded. */
	std::vector<std::uint8_t> params(std::uint8_t quarter, std::int8_t speed, std::uint8_t links, bool swinging = false, bool shaded = false)
	{
		return {quarter, std::uint8_t(speed), links, std::uint8_t(swinging ? 1 : 0), std::uint8_t(shaded ? 1 : 0)};
	}

	class SpikeBallTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room, true, {1}));
			// The player lands on the floor first.
			creatures.run.step(90);
		}

		std::shared_ptr<SpikeBall> ball(Vorn::Vector2f at, std::vector<std::uint8_t> bytes)
		{
			return creatures.run.spawn<SpikeBall>(at, {}, Zelk2::EventType::SpikeBall, std::move(bytes));
		}

		CreatureRun creatures;
	};

	TEST_F(SpikeBallTest, ASpeedOfZeroKeepsItsStartAngleAndANegativeSpeedTurnsItTheOtherWay)
	{
		auto still = ball({200.0f, 80.0f}, params(1, 0, 3));
		EXPECT_FALSE(still->GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable));
		EXPECT_TRUE(still->GetState(ActorState::Invulnerable));
		auto forwards = ball({300.0f, 80.0f}, params(0, 10, 3));
		auto backwards = ball({400.0f, 80.0f}, params(0, -10, 3));
		const float startForwards = forwards->_phase;
		const float startBackwards = backwards->_phase;
		for (std::int32_t frame = 1; frame <= 60; frame++) {
			creatures.run.step();
			ASSERT_FLOAT_EQ(still->_phase, 0.5f * Pi);
			// Straight below its anchor, 36 pixels down, all the time.
			ASSERT_EQ(still->_position, Vorn::Vector2f(200.0f, 116.0f));
			// Within a turn of where it started, turned by 0.072 radians per frame.
			ASSERT_NEAR(std::remainder(forwards->_phase - (startForwards - 0.072f * float(frame)), 2.0f * Pi), 0.0f, 1e-4f);
			ASSERT_NEAR(std::remainder(backwards->_phase - (startBackwards + 0.072f * float(frame)), 2.0f * Pi), 0.0f, 1e-4f);
			// On screen only up and down.
			ASSERT_FLOAT_EQ(forwards->_position.X, 300.0f);
		}
	}

	TEST_F(SpikeBallTest, FourLinksOrFewerStayStraightAndMoreTrailInTheMiddle)
	{
		for (std::uint8_t links : {std::uint8_t(2), std::uint8_t(4)}) {
			auto straight = ball({200.0f, 100.0f}, params(0, 20, links));
			creatures.run.step(3);
			for (std::int32_t i = 0; i <= links; i++) {
				EXPECT_FLOAT_EQ(straight->GetChainAngle(i), straight->_phase) << int(links) << " " << i;
			}
		}
		auto trailing = ball({300.0f, 100.0f}, params(0, 20, 6));
		creatures.run.step(3);
		EXPECT_FLOAT_EQ(trailing->GetChainAngle(0), trailing->_phase);
		EXPECT_FLOAT_EQ(trailing->GetChainAngle(6), trailing->_phase);
		// The middle links are bent by up to 4 frames' turn, most in the middle of the chain.
		for (std::int32_t i = 1; i < 6; i++) {
			EXPECT_NEAR(trailing->_phase - trailing->GetChainAngle(i), std::sin(float(i + 1) * Pi / 6.0f) * 20.0f * 0.0072f * 4.0f, 1e-4f) << i;
		}
		EXPECT_GT(trailing->_phase - trailing->GetChainAngle(2), 0.5f);
		// A pendulum has no trail.
		auto pendulum = ball({400.0f, 100.0f}, params(0, 20, 6, true));
		creatures.run.step(3);
		for (std::int32_t i = 0; i <= 6; i++) {
			EXPECT_FLOAT_EQ(pendulum->GetChainAngle(i), 0.5f * Pi * std::sin(pendulum->_phase) + 0.5f * Pi);
		}
	}

	struct PlaneCase
	{
		std::uint8_t quarter;
		float scale;
		bool hurts;
	};

	class SpikeBallPlaneTest : public SpikeBallTest, public ::testing::WithParamInterface<PlaneCase>
	{
	};

	TEST_P(SpikeBallPlaneTest, ItHurtsAPlayerOnlyAtTheTopOrBottomOfItsCircle)
	{
		const PlaneCase& c = GetParam();
		Zelk2::Actors::Player& player = creatures.player();
		const std::int32_t health = player._hitPoints;
		const float theta = float(c.quarter) * 0.5f * Pi;
		// Its anchor is placed so that the ball, three links out, meets the player.
		const Vorn::Vector2f at(std::round(player._position.X), std::round(player._position.Y - 36.0f * std::sin(theta)));
		auto spikes = ball(at, params(c.quarter, 0, 3));
		creatures.run.step();
		EXPECT_NEAR(spikes->_renderer.GetScale().X, c.scale, 1e-5f);
		EXPECT_EQ(spikes->_canHurtPlayer, c.hurts);
		EXPECT_NEAR(spikes->_position.Y, std::round(player._position.Y), 1.0f);
		creatures.run.step(2);
		EXPECT_EQ(player._hitPoints < health, c.hurts) << int(c.quarter);
	}

	INSTANTIATE_TEST_SUITE_P(Quarters, SpikeBallPlaneTest,
		::testing::Values(PlaneCase{1, 1.0f, true}, PlaneCase{3, 1.0f, true}, PlaneCase{0, 1.4f, false}, PlaneCase{2, 0.6f, false}));

	TEST_F(SpikeBallTest, BallsWithEqualParametersTurnInStepWheneverTheyAreMade)
	{
		auto early = ball({200.0f, 100.0f}, params(2, 7, 4));
		creatures.run.step(137);
		auto late = ball({400.0f, 100.0f}, params(2, 7, 4));
		creatures.run.step(50);
		EXPECT_NEAR(std::remainder(early->_phase - late->_phase, 2.0f * Pi), 0.0f, 1e-3f);
		EXPECT_FLOAT_EQ(early->_position.Y, late->_position.Y);
		EXPECT_NEAR(early->_renderer.GetScale().X, late->_renderer.GetScale().X, 1e-4f);
	}

	TEST_F(SpikeBallTest, WithoutLinksTheBallHangsAtItsAnchorInThePlane)
	{
		auto bare = ball({200.0f, 100.0f}, params(0, 15, 0));
		creatures.run.step(5);
		EXPECT_EQ(bare->_position, Vorn::Vector2f(200.0f, 100.0f));
		EXPECT_FLOAT_EQ(bare->_renderer.GetScale().X, 1.0f);
		EXPECT_TRUE(bare->_canHurtPlayer);
		EXPECT_EQ(bare->_renderer.GetLayer(), 500 - 12 + 20);
	}

	TEST_F(SpikeBallTest, ScaleLayerAndShadingFollowTheDepth)
	{
		// Behind the plane (half a turn): small, low, darkened while shaded.
		auto behind = ball({200.0f, 100.0f}, params(2, 0, 5, false, true));
		auto plain = ball({300.0f, 100.0f}, params(2, 0, 5));
		auto front = ball({400.0f, 100.0f}, params(0, 0, 5, false, true));
		creatures.run.step();
		EXPECT_NEAR(behind->_renderer.GetScale().X, 0.6f, 1e-5f);
		EXPECT_EQ(behind->_renderer.GetLayer(), 500 - 12 + 12);
		EXPECT_NEAR(behind->_renderer.GetColor().R, 0.6f, 1e-5f);
		EXPECT_NEAR(behind->_renderer.GetColor().B, 0.6f, 1e-5f);
		EXPECT_FLOAT_EQ(behind->_renderer.GetColor().A, 1.0f);
		EXPECT_FLOAT_EQ(plain->_renderer.GetColor().R, 1.0f);
		EXPECT_NEAR(front->_renderer.GetScale().X, 1.4f, 1e-5f);
		EXPECT_EQ(front->_renderer.GetLayer(), 500 - 12 + 28);
		EXPECT_FLOAT_EQ(front->_renderer.GetColor().R, 1.0f);
		// Each link has its own depth: the first lies nearly in the plane, the last at the ball's.
		EXPECT_NEAR(behind->_links[0].Scale, 1.0f, 1e-5f);
		EXPECT_NEAR(behind->_links[4].Scale, 1.0f - 0.4f * 4.0f / 5.0f, 1e-5f);
		EXPECT_EQ(behind->GetLayerFor(behind->_links[4].Scale), 500 - 12 + 13);
		// The standard box of the 32-pixel frame, 8 pixels smaller on every side.
		EXPECT_FLOAT_EQ(behind->_hitbox.R - behind->_hitbox.L, 30.0f - 16.0f);
		EXPECT_FLOAT_EQ(behind->_hitbox.B - behind->_hitbox.T, 28.0f - 16.0f);
	}

	TEST_F(SpikeBallTest, NothingHarmsItAndWeaponsDoNotAimAtIt)
	{
		auto spikes = ball({200.0f, 100.0f}, params(1, 0, 3));
		const std::int32_t health = spikes->_hitPoints;
		auto shot = creatures.shot(10);
		EXPECT_FALSE(spikes->OnHandleCollision(shot.get()));
		spikes->OnHandleCollision(creatures.charge().get());
		EXPECT_EQ(spikes->_hitPoints, health);
		EXPECT_FALSE(spikes->IsWeaponTarget(shot.get()));
		EXPECT_FALSE(spikes->GetState(ActorState::Destroyed));
	}

	TEST_F(SpikeBallTest, TheStateRecordRestoresThePhaseWithItsLinksAndShadingAndRefusesNonNumbers)
	{
		auto spikes = ball({200.0f, 100.0f}, params(0, 9, 5, false, true));
		creatures.run.step(40);
		std::string bytes = CreatureTesting::serialize(*spikes);
		auto restored = ball({200.0f, 100.0f}, params(0, 9, 5, false, true));
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_phase, spikes->_phase);
		for (std::int32_t i = 0; i < 5; i++) {
			EXPECT_EQ(restored->_links[i].Position, spikes->_links[i].Position) << i;
			EXPECT_FLOAT_EQ(restored->_links[i].Scale, spikes->_links[i].Scale) << i;
		}
		EXPECT_FLOAT_EQ(restored->_renderer.GetScale().X, spikes->_renderer.GetScale().X);
		EXPECT_FLOAT_EQ(restored->_renderer.GetColor().R, spikes->_renderer.GetColor().R);

		const float nan = std::numeric_limits<float>::quiet_NaN();
		std::memcpy(bytes.data() + bytes.size() - 4, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_phase, spikes->_phase);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "spike ball"));
	}
}
