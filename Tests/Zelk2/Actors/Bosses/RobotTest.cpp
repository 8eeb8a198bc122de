// The robot of the remote-controlled fight through the real level: once its remote starts the fight
// it drops in slowly from above (its lift against gravity by either rule set), lands and walks at
// the player; it fires bursts of one to three lobbed shots that fall in an arc, pass through players
// hurting them and burst on the first tile; every hit that leaves it standing throws one to three
// pieces of scrap with "Shrapnel", and its end throws eight and gives its score.

#include "Fixtures/BossFight.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <set>

using BossFight::Fight;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Robot;
using Zelk2::Actors::Bosses::VeskRemote;

namespace
{
	/** The robot arena started, its actors spawned; the fight begins with begin(). */
	class RobotFight
	{
	public:
		bool start(bool reforged = true)
		{
			if (!fight.start(BossFight::robotArena(), reforged)) {
				return false;
			}
			fight.step(2);
			const std::vector<Robot*> robots = fight.alive<Robot>();
			const std::vector<VeskRemote*> remotes = fight.alive<VeskRemote>();
			if (robots.size() != 1 || remotes.size() != 1) {
				return false;
			}
			robot = robots[0];
			remote = remotes[0];
			return true;
		}

		void begin()
		{
			fight.enterBossArea();
		}

		/** Runs until `done` holds, at most `limit` frames; false when it never did. */
		bool stepUntil(const std::function<bool()>& done, std::int32_t limit = 3000)
		{
			for (std::int32_t i = 0; i < limit; i++) {
				if (done()) {
					return true;
				}
				fight.step();
			}
			return done();
		}

		Fight fight;
		Robot* robot = nullptr;
		VeskRemote* remote = nullptr;
	};

	class RobotDropTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(RobotDropTest, ItDropsInFromItsHomeHeldBackAgainstGravityThenLandsAndWalksAtThePlayer)
	{
		const bool reforged = GetParam();
		RobotFight f;
		ASSERT_TRUE(f.start(reforged));
		Robot& robot = *f.robot;
		EXPECT_FALSE(robot._renderer.IsVisitEnabled()) << "switched off, it is not seen";
		EXPECT_EQ(robot._fightState, Robot::SwitchedOff);
		EXPECT_FALSE(robot.IsCreatedByEvent());
		EXPECT_TRUE(robot.CanBeDeactivated());
		const Vorn::Vector2f home = robot._homePos;
		EXPECT_EQ(home.X, float(16 * 32 + 16));
		EXPECT_EQ(home.Y, float(12 * 32 + 16) - 300.0f);

		f.begin();
		EXPECT_EQ(robot._fightState, Robot::DroppingIn);
		EXPECT_TRUE(robot._renderer.IsVisitEnabled());
		EXPECT_EQ(robot._position.X, home.X);
		EXPECT_EQ(robot._position.Y, home.Y);
		EXPECT_EQ(robot._hitPoints, 100);
		ASSERT_NE(robot._animation, nullptr);
		EXPECT_EQ(robot._animation->State, std::uint32_t(Robot::Content::DropIn));

		// Each frame in the air its fall gains the level's gravity less its lift: 0.03 by both rule sets.
		const float lift = (reforged ? 0.27f : 0.21f);
		const float gravity = f.fight.run.level().GetGravity();
		f.fight.step();
		const float first = robot._velocity.Y;
		f.fight.step();
		EXPECT_NEAR(robot._velocity.Y - first, gravity - lift, 1.0e-5f);
		EXPECT_NEAR(gravity - lift, 0.03f, 1.0e-5f);

		// About 140 frames for its 300 pixels; on the ground it lands, then walks.
		std::int32_t frames = 0;
		ASSERT_TRUE(f.stepUntil([&] { return frames++, robot.GetState(ActorState::Grounded); }, 400));
		EXPECT_GT(frames, 120);
		f.fight.step();
		EXPECT_EQ(robot._fightState, Robot::Busy);
		ASSERT_NE(robot._transition, nullptr);
		EXPECT_EQ(robot._transition->State, std::uint32_t(Robot::Content::Landing));
		ASSERT_TRUE(f.stepUntil([&] { return robot._fightState != Robot::Busy; }, BossFight::TransitionFrames + 2));
		EXPECT_EQ(robot._fightState, Robot::Walking);
		// The player stands to its left: it walks left at 0.6 to 0.9 of 3 pixels a frame.
		EXPECT_TRUE(robot.IsFacingLeft());
		EXPECT_LE(robot._velocity.X, -1.8f);
		EXPECT_GE(robot._velocity.X, -2.7f);
		EXPECT_GE(f.fight.run.level().countSounds(Robot::Content::RunSound), 1u);
		EXPECT_GT(robot._stateTime, 15.0f);
		EXPECT_LE(robot._stateTime, 40.0f);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, RobotDropTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });

	TEST(RobotTest, EveryHitThatLeavesItStandingThrowsOneToThreePiecesOfScrapWithShrapnel)
	{
		RobotFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		Robot& robot = *f.robot;
		ActorTesting::SpyLevel& level = f.fight.run.level();
		auto shot = WeaponTesting::fireBlaster(f.fight.run, {Vorn::Vector2f(40.0f, 40.0f)});
		shot->_owner = f.fight.player().shared_from_this();
		std::set<std::size_t> counts;
		for (std::int32_t hit = 0; hit < 12; hit++) {
			const std::size_t before = level.spriteDebrisNotices.size();
			const std::size_t shrapnel = level.countSounds(Robot::Content::ShrapnelSound);
			EXPECT_FALSE(robot.OnHandleCollision(shot.get()));
			const std::size_t pieces = level.spriteDebrisNotices.size() - before;
			EXPECT_GE(pieces, 1u);
			EXPECT_LE(pieces, 3u);
			counts.insert(pieces);
			for (std::size_t i = before; i < level.spriteDebrisNotices.size(); i++) {
				const ActorTesting::SpriteDebrisNotice& notice = level.spriteDebrisNotices[i];
				EXPECT_EQ(notice.Actor, &robot);
				EXPECT_EQ(notice.Count, 1);
				EXPECT_GE(std::uint32_t(notice.State), 100u);
				EXPECT_LE(std::uint32_t(notice.State), 108u);
			}
			EXPECT_EQ(level.countSounds(Robot::Content::ShrapnelSound), shrapnel + 1);
		}
		EXPECT_GT(counts.size(), 1u) << "the count is drawn for every hit";
		EXPECT_EQ(robot._hitPoints, 88);
		EXPECT_EQ(robot._renderer.GetRendererType(), Zelk2::Actors::RendererType::WhiteMask);

		// Frozen, a hit starts no blink, but the scrap flies all the same.
		robot._renderer.SetRendererType(Zelk2::Actors::RendererType::FrozenMask);
		robot._freezeFrames = 30.0f;
		std::size_t before = level.spriteDebrisNotices.size();
		robot.OnHealthChanged(shot.get());
		EXPECT_EQ(robot._renderer.GetRendererType(), Zelk2::Actors::RendererType::FrozenMask);
		EXPECT_GE(level.spriteDebrisNotices.size(), before + 1);
		robot._freezeFrames = 0.0f;

		// The last hit: eight pieces, the common "Splat", no "Shrapnel", the score to the shot's owner.
		const std::int32_t score = f.fight.player()._score;
		const std::size_t shrapnel = level.countSounds(Robot::Content::ShrapnelSound);
		before = level.spriteDebrisNotices.size();
		shot->_strength = 500;
		robot.OnHandleCollision(shot.get());
		EXPECT_EQ(level.spriteDebrisNotices.size(), before + 8);
		EXPECT_EQ(level.countSounds(Robot::Content::ShrapnelSound), shrapnel);
		EXPECT_EQ(level.countCommonSounds("Splat"), 1u);
		EXPECT_TRUE(robot.GetState(ActorState::Destroyed));
		EXPECT_EQ(f.fight.player()._score, score + 2000);
	}

	TEST(RobotTest, ABurstFiresOneToThreeLobbedShotsThenItWaitsTenFramesAndWalksOn)
	{
		RobotFight f;
		ASSERT_TRUE(f.start());
		f.fight.shieldPlayer();
		f.fight.run.level().keepAdded = true;
		f.begin();
		Robot& robot = *f.robot;
		ActorTesting::SpyLevel& level = f.fight.run.level();
		ASSERT_TRUE(f.stepUntil([&] { return robot._fightState == Robot::WalkingToAttack; }));
		ASSERT_TRUE(f.stepUntil([&] { return robot._fightState == Robot::Busy; }, 40));
		EXPECT_EQ(robot._velocity.X, 0.0f);
		EXPECT_EQ(level.countSounds(Robot::Content::AttackStartSound), 1u);
		const Vorn::Vector2f at = robot._position;
		const bool left = robot.IsFacingLeft();

		ASSERT_TRUE(f.stepUntil([&] { return robot._fightState == Robot::AfterAttack; }, 60));
		const std::size_t shots = f.fight.countAddedShowing(Robot::Content::ShotFlight);
		EXPECT_GE(shots, 1u);
		EXPECT_LE(shots, 3u);
		EXPECT_EQ(level.countSounds(Robot::Content::AttackSound), shots);
		EXPECT_EQ(level.countSounds(Robot::Content::AttackShutterSound), shots - 1);
		EXPECT_EQ(level.countSounds(Robot::Content::AttackEndSound), 1u);
		for (Zelk2::Actors::ActorBase* shot : level.addedOf<Zelk2::Actors::ActorBase>()) {
			if (shot->_animation == nullptr || shot->_animation->State != std::uint32_t(Robot::Content::ShotFlight)) {
				continue;
			}
			// Fired 32 pixels above its feet's hotspot, one layer pair above it, thrown the way it faces.
			EXPECT_EQ(shot->_activationPos.X, std::int32_t(at.X));
			EXPECT_EQ(shot->_activationPos.Y, std::int32_t(at.Y) - 32);
			EXPECT_EQ(shot->_activationPos.Z, std::int32_t(robot._renderer.GetLayer()) + 2);
			EXPECT_EQ(shot->IsFacingLeft(), left);
		}
		EXPECT_EQ(robot._stateTime, 10.0f);
		f.fight.step(10);
		EXPECT_EQ(robot._fightState, Robot::AfterAttack);
		f.fight.step();
		EXPECT_EQ(robot._fightState, Robot::Walking);
	}

	TEST(RobotTest, SwitchedOffInABurstItStopsAfterTheShotItFires)
	{
		RobotFight f;
		ASSERT_TRUE(f.start());
		f.fight.run.level().keepAdded = true;
		Robot& robot = *f.robot;
		robot._fightState = Robot::Busy;
		robot._shotsLeft = 3;
		robot.FireShot();
		robot._fightState = Robot::SwitchedOff;
		f.fight.step(BossFight::TransitionFrames * 4);
		EXPECT_EQ(f.fight.countAddedShowing(Robot::Content::ShotFlight), 1u);
		EXPECT_EQ(f.fight.run.level().countSounds(Robot::Content::AttackShutterSound), 1u);
		EXPECT_EQ(f.fight.run.level().countSounds(Robot::Content::AttackEndSound), 0u);
		EXPECT_EQ(robot._fightState, Robot::SwitchedOff);
	}

	TEST(RobotTest, ItsShotFallsInAnArcThroughAPlayerHurtingItAndBurstsOnTheFirstTile)
	{
		Fight fight;
		ASSERT_TRUE(fight.start(BossFight::robotArena()));
		fight.step(2);
		Zelk2::Actors::Player& player = fight.placePlayer(BossFight::tileCentre(8, 12));
		const std::int32_t health = player._hitPoints;
		auto shot = fight.run.spawn<Robot::Shot>(Vorn::Vector2f(player._position.X + 40.0f, player._position.Y - 6.0f), {}, Zelk2::EventType::Empty, {1},
			510);
		EXPECT_EQ(shot->_velocity.X, -8.0f);
		EXPECT_FALSE(shot->IsWeaponTarget(nullptr));
		EXPECT_TRUE(shot->GetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions | ActorState::Gravity));
		EXPECT_FALSE(shot->GetState(ActorState::Freezable));
		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 2> lights;
		shot->OnEmitLights(lights);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_EQ(lights[0].Intensity, 0.1f);
		EXPECT_EQ(lights[0].Brightness, 0.8f);
		EXPECT_EQ(lights[0].RadiusNear, 0.0f);
		EXPECT_EQ(lights[0].RadiusFar, 22.0f);

		bool passed = false;
		float lastSpeedY = shot->_velocity.Y;
		for (std::int32_t frame = 0; frame < 120 && !shot->GetState(ActorState::Destroyed); frame++) {
			fight.step();
			if (!shot->GetState(ActorState::Destroyed)) {
				EXPECT_GT(shot->_velocity.Y, lastSpeedY) << "it falls ever faster";
				lastSpeedY = shot->_velocity.Y;
				passed = passed || shot->_position.X < player._position.X;
			}
		}
		EXPECT_TRUE(passed) << "it flew on through the player";
		EXPECT_EQ(player._hitPoints, health - 1);
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(WeaponTesting::explosionsOf(fight.run, 4), 1u);
	}
}
