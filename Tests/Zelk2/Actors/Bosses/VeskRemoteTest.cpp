// The remote-controlling boss through the real level: nothing touches it; the fight shows its start
// text and switches on the first robot of the level only, whose health it mirrors for the boss bar;
// without a robot the bar shows 1 of 1 and the fight never ends; when the robot falls it shows the end
// text, warps out and its health of 0 changes the level; a player's death switches the robot off where
// it is, and the restarted fight finds the same robot (in a level that keeps its actors when a player
// goes down, as a server's does) with its health and its way in reset.

#include "Fixtures/BossFight.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using BossFight::Fight;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Robot;
using Zelk2::Actors::Bosses::VeskRemote;

namespace
{
	/** The remote of the arena, once spawned. */
	VeskRemote* remoteOf(Fight& fight)
	{
		const std::vector<VeskRemote*> remotes = fight.alive<VeskRemote>();
		return (remotes.size() == 1 ? remotes[0] : nullptr);
	}

	TEST(VeskRemoteTest, WithoutARobotTheBarShowsOneOfOneAndTheFightNeverEnds)
	{
		Fight fight;
		ASSERT_TRUE(fight.start(BossFight::remoteAloneArena()));
		fight.step(2);
		VeskRemote* remote = remoteOf(fight);
		ASSERT_NE(remote, nullptr);
		EXPECT_FALSE(remote->GetState(ActorState::ActorCollisions | ActorState::Freezable)) << "nothing touches or hurts it";
		EXPECT_FALSE(remote->IsCreatedByEvent());
		EXPECT_FALSE(remote->CanBeDeactivated());

		fight.placeOnBossArea();
		fight.step();
		ASSERT_EQ(fight.run.level().shownTexts.size(), 1u);
		EXPECT_EQ(fight.run.level().shownTexts[0], "The fight begins");
		EXPECT_EQ(remote->_robot, nullptr);
		for (std::int32_t frame = 0; frame < 600; frame++) {
			fight.step();
		}
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_TRUE(fight.run.level().GetBossHealth(health, maxHealth));
		EXPECT_EQ(health, 1);
		EXPECT_EQ(maxHealth, 1);
		EXPECT_TRUE(fight.run.level().levelChanges.empty());
		EXPECT_EQ(fight.run.level().shownTexts.size(), 1u) << "standing on the tile again starts nothing again";
	}

	TEST(VeskRemoteTest, OnlyTheFirstRobotOfTheLevelTakesPart)
	{
		Fight fight;
		ASSERT_TRUE(fight.start(BossFight::robotArena(true)));
		fight.step(2);
		std::vector<Robot*> robots = fight.run.actorsOf<Robot>();
		ASSERT_EQ(robots.size(), 2u);
		fight.enterBossArea();
		VeskRemote* remote = remoteOf(fight);
		ASSERT_NE(remote, nullptr);
		EXPECT_EQ(remote->_robot.get(), robots[0]) << "the first in the level's actor list";
		EXPECT_EQ(robots[0]->_fightState, Robot::DroppingIn);
		EXPECT_TRUE(robots[0]->_renderer.IsVisitEnabled());
		EXPECT_EQ(robots[1]->_fightState, Robot::SwitchedOff);
		EXPECT_FALSE(robots[1]->_renderer.IsVisitEnabled());
		EXPECT_EQ(robots[1]->_hitPoints, 1) << "its health was never set";
	}

	class VeskRemoteFightTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(VeskRemoteFightTest, ItMirrorsTheRobotAndWarpsOutWhenTheRobotFallsAndTheLevelChanges)
	{
		Fight fight;
		ASSERT_TRUE(fight.start(BossFight::robotArena(), GetParam(), Zelk2::GameDifficulty::Hard));
		fight.step(2);
		VeskRemote* remote = remoteOf(fight);
		ASSERT_NE(remote, nullptr);
		Robot* robot = fight.alive<Robot>()[0];
		fight.enterBossArea();
		// The robot's 100 scaled by the difficulty alone (no player factor): 140 on Hard.
		EXPECT_EQ(robot->_hitPoints, 140);
		std::int32_t health = 0, maxHealth = 0;
		ASSERT_TRUE(fight.run.level().GetBossHealth(health, maxHealth));
		EXPECT_EQ(health, 140);
		EXPECT_EQ(maxHealth, 140);

		robot->DecreaseHealth(40);
		fight.step();
		ASSERT_TRUE(fight.run.level().GetBossHealth(health, maxHealth));
		EXPECT_EQ(health, 100);
		EXPECT_EQ(maxHealth, 140);

		auto shot = WeaponTesting::fireBlaster(fight.run, {Vorn::Vector2f(40.0f, 40.0f)});
		shot->_owner = fight.player().shared_from_this();
		shot->_strength = 1000;
		const std::int32_t score = fight.player()._score;
		robot->OnHandleCollision(shot.get());
		EXPECT_EQ(fight.player()._score, score + 2000);
		fight.step();
		EXPECT_EQ(remote->_robot, nullptr);
		EXPECT_EQ(remote->_hitPoints, 1) << "the fight goes on while it warps out";
		ASSERT_FALSE(fight.run.level().shownTexts.empty());
		EXPECT_EQ(fight.run.level().shownTexts.back(), "The fight is won");
		EXPECT_EQ(fight.run.level().countSounds(VeskRemote::Content::WarpOutSound), 1u);
		EXPECT_TRUE(fight.run.level().levelChanges.empty());

		std::int32_t frames = 0;
		while (fight.run.level().levelChanges.empty() && frames < 30) {
			fight.step();
			frames++;
		}
		ASSERT_EQ(fight.run.level().levelChanges.size(), 1u);
		EXPECT_EQ(fight.run.level().levelChanges[0].first, Zelk2::ExitType::Boss);
		EXPECT_GE(frames, BossFight::TransitionFrames - 1);
		EXPECT_EQ(remote->_hitPoints, 0);
		EXPECT_FALSE(remote->_renderer.IsVisitEnabled());
		EXPECT_EQ(fight.player()._score, score + 2000) << "the remote itself gives nothing";
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, VeskRemoteFightTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });

	TEST(VeskRemoteTest, APlayersDeathSwitchesTheRobotOffAndTheRestartResetsItsHealthAndItsWayIn)
	{
		Fight fight;
		ASSERT_TRUE(fight.start(BossFight::robotArena()));
		// A single player's level goes back to its checkpoint and makes its actors afresh; a server's keeps them.
		fight.run.level().networked = ActorTesting::SpyLevel::Network::Server;
		fight.step(2);
		VeskRemote* remote = remoteOf(fight);
		ASSERT_NE(remote, nullptr);
		Robot* robot = fight.alive<Robot>()[0];
		const std::shared_ptr<Zelk2::Actors::ActorBase> keptRemote = remote->shared_from_this();
		fight.enterBossArea();
		for (std::int32_t frame = 0; frame < 300 && !robot->GetState(ActorState::Grounded); frame++) {
			fight.step();
		}
		ASSERT_TRUE(robot->GetState(ActorState::Grounded));
		robot->DecreaseHealth(40);
		const Vorn::Vector2f where = robot->_position;

		EXPECT_TRUE(fight.run.level().HandlePlayerDied(&fight.player(), nullptr));
		EXPECT_TRUE(remote->GetState(ActorState::Destroyed));
		EXPECT_EQ(remote->_robot, nullptr);
		// The robot stays where it was, hidden and switched off, with the health it had.
		EXPECT_EQ(robot->_fightState, Robot::SwitchedOff);
		EXPECT_FALSE(robot->_renderer.IsVisitEnabled());
		EXPECT_EQ(robot->_hitPoints, 60);
		EXPECT_EQ(robot->_position.X, where.X);

		// The remote's tile makes a fresh remote; its fight finds the same robot.
		fight.step(2);
		VeskRemote* again = remoteOf(fight);
		ASSERT_NE(again, nullptr);
		EXPECT_NE(again, remote);
		ASSERT_EQ(fight.alive<Robot>().size(), 1u);
		fight.enterBossArea();
		EXPECT_EQ(again->_robot.get(), robot);
		EXPECT_EQ(robot->_hitPoints, 100);
		EXPECT_EQ(robot->_position.X, robot->_homePos.X);
		EXPECT_EQ(robot->_position.Y, robot->_homePos.Y);
		EXPECT_EQ(robot->_fightState, Robot::DroppingIn);
		EXPECT_TRUE(robot->_renderer.IsVisitEnabled());
	}

	TEST(VeskRemoteTest, GoingAwayItSwitchesItsRobotOff)
	{
		Fight fight;
		ASSERT_TRUE(fight.start(BossFight::robotArena()));
		fight.step(2);
		Robot* robot = fight.alive<Robot>()[0];
		{
			auto remote = fight.run.create<VeskRemote>(Vorn::Vector2f(100.0f, 100.0f));
			remote->OnActivatedBoss();
			EXPECT_EQ(robot->_fightState, Robot::DroppingIn);
		}
		EXPECT_EQ(robot->_fightState, Robot::SwitchedOff);
		EXPECT_FALSE(robot->_renderer.IsVisitEnabled());
	}
}
