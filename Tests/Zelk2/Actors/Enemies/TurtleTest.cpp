// The turtle: it pulls into its shell when a shot comes at it (never on Easy, never for a shot going
// away or standing still), bites a player just ahead but turns instead when blocked; crushed by a
// special move it gives 200 points and no shell, shot it gives 100 and leaves a shell flung up by its
// rule set's push (weaker under water), a Christmas one a Christmas shell; its state record finishes
// what was under way.

#include "../CreatureTestSupport.h"
#include "../ObjectTestSupport.h"

#include <Zelk2/Actors/Enemies/Turtle.h>
#include <Zelk2/Actors/Enemies/TurtleShell.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Turtle;
using Zelk2::Actors::Enemies::TurtleShell;

namespace
{
	const std::vector<std::string> Beach = {
		"#......................................#",
		"#......................................#",
		"#......................................#",
		"#......................................#",
		"########################################",
	};
	constexpr float FloorTop = 128.0f;

	struct RuleSet
	{
		bool reforged;
		Zelk2::GameDifficulty difficulty;
	};

	class TurtleTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true, Zelk2::GameDifficulty difficulty = Zelk2::GameDifficulty::Normal)
		{
			ASSERT_TRUE(creatures.start(Beach, reforged, {}, difficulty));
			creatures.run.level().keepAdded = true;
		}

		/** A turtle walking right on the floor at `x`, settled. */
		std::shared_ptr<Turtle> walker(float x, std::vector<std::uint8_t> params = {})
		{
			auto turtle = creatures.run.spawn<Turtle>({x, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::Turtle, std::move(params));
			turtle->SetFacingLeft(false);
			turtle->_velocity.X = 1.0f;
			creatures.run.step(3);
			return turtle;
		}

		CreatureRun creatures;
	};

	class TurtleWatchTest : public ::testing::TestWithParam<Zelk2::GameDifficulty>
	{
	};

	TEST_P(TurtleWatchTest, ATurtlePullsIntoItsShellForAShotComingAtItButNeverOnEasy)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Beach, true, {}, GetParam()));
		auto turtle = creatures.run.spawn<Turtle>({600.0f, CreatureTesting::standingY(FloorTop)});
		for (std::int32_t frame = 0; frame < 20 && !turtle->GetState(ActorState::Grounded); frame++) {
			creatures.run.step();
		}
		ASSERT_TRUE(turtle->GetState(ActorState::Grounded));
		const float y = turtle->_position.Y - 6.0f;
		// Going away, and standing still: nothing to fear. (The test's shots do not fly: they keep their place and speed.)
		ObjectTesting::shoot(creatures.run, turtle->_position.X - 60.0f, y, -4.0f);
		ObjectTesting::shoot(creatures.run, turtle->_position.X + 60.0f, y, 0.0f);
		creatures.run.step(2);
		EXPECT_FALSE(turtle->_withdrawn);
		ObjectTesting::shoot(creatures.run, turtle->_position.X - 90.0f, y, 4.0f);
		creatures.run.step(2);
		if (GetParam() == Zelk2::GameDifficulty::Easy) {
			EXPECT_FALSE(turtle->_withdrawn);
			return;
		}
		ASSERT_TRUE(turtle->_withdrawn);
		EXPECT_FALSE(turtle->_canHurtPlayer);
		EXPECT_FLOAT_EQ(turtle->_velocity.X, 0.0f);
		EXPECT_GE(turtle->_withdrawTime, 79.0f);
		EXPECT_LT(turtle->_withdrawTime, 160.0f);
		// A whole number of frames.
		EXPECT_EQ(turtle->_withdrawTime, std::floor(turtle->_withdrawTime));
		EXPECT_EQ(creatures.run.level().countSounds(Turtle::Content::Withdraw), 1u);
		// It comes out when its time is up and walks on, harmful again.
		// The test's shots stand where they are put: the countdown runs once they have ended, 60 frames on.
		const float left = turtle->_withdrawTime;
		creatures.run.step(40);
		EXPECT_FLOAT_EQ(turtle->_withdrawTime, left);
		for (std::int32_t frame = 0; frame < 300 && turtle->_withdrawn; frame++) {
			creatures.run.step();
		}
		EXPECT_FALSE(turtle->_withdrawn);
		creatures.run.step(10);
		EXPECT_TRUE(turtle->_canHurtPlayer);
		EXPECT_FLOAT_EQ(std::fabs(turtle->_velocity.X), 1.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Turtle::Content::WithdrawEnd), 1u);
	}

	INSTANTIATE_TEST_SUITE_P(Difficulties, TurtleWatchTest, ::testing::Values(Zelk2::GameDifficulty::Easy, Zelk2::GameDifficulty::Normal));

	TEST_F(TurtleTest, ATurtleBitesAPlayerJustAheadButTurnsWhenItIsBlocked)
	{
		start();
		auto turtle = walker(600.0f);
		auto player = creatures.recordingPlayer({turtle->_position.X + 30.0f, turtle->_position.Y});
		player->_frameBounds = player->_hitbox;
		creatures.run.level().crowd = {player.get()};
		creatures.run.step();
		ASSERT_TRUE(turtle->_attacking);
		EXPECT_FLOAT_EQ(turtle->_velocity.X, 0.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Turtle::Content::Attack), 1u);
		creatures.run.level().crowd.clear();
		creatures.run.step(12);
		EXPECT_FALSE(turtle->_attacking);
		EXPECT_FLOAT_EQ(turtle->_velocity.X, 1.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Turtle::Content::Attack2), 1u);

		// Against the right wall with the player in front of it: it turns and does not bite.
		auto cornered = walker(1230.0f);
		auto blocker = creatures.recordingPlayer({cornered->_position.X + 20.0f, cornered->_position.Y});
		creatures.run.level().crowd = {blocker.get()};
		for (std::int32_t frame = 0; frame < 20 && !cornered->_turning; frame++) {
			creatures.run.step();
		}
		EXPECT_TRUE(cornered->_turning);
		EXPECT_FALSE(cornered->_attacking);
		EXPECT_FALSE(cornered->_canHurtPlayer);
		creatures.run.step(30);
		EXPECT_TRUE(cornered->IsFacingLeft());
		EXPECT_FALSE(cornered->_turning);
		EXPECT_FLOAT_EQ(cornered->_velocity.X, -1.0f);
	}

	struct KillCase
	{
		const char* name;
		bool reforged;
		bool underWater;
		float push;
	};

	class TurtleKillTest : public ::testing::TestWithParam<KillCase>
	{
	};

	TEST_P(TurtleKillTest, AShotTurtleGives100PointsAndLeavesItsShellFlungUp)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Beach, GetParam().reforged));
		creatures.run.level().keepAdded = true;
		if (GetParam().underWater) {
			creatures.run.level()._waterLevel = 40.0f;
		}
		auto turtle = creatures.run.spawn<Turtle>({600.0f, CreatureTesting::standingY(FloorTop)});
		turtle->SetFacingLeft(true);
		turtle->_velocity.X = -1.0f;
		auto player = creatures.recordingPlayer();
		turtle->Perish(creatures.shot(1, player).get());
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 100.0f);
		const auto shells = creatures.run.level().addedOf<TurtleShell>();
		ASSERT_EQ(shells.size(), 1u);
		EXPECT_FLOAT_EQ(shells[0]->_velocity.X, -1.1f);
		EXPECT_FLOAT_EQ(shells[0]->_pushForce.Y, GetParam().push);
		EXPECT_EQ(shells[0]->_activationPos.X, 600);
		EXPECT_EQ(shells[0]->_renderer.GetLayer(), turtle->_renderer.GetLayer());
		EXPECT_EQ(shells[0]->_eventType, Zelk2::EventType::TurtleShell);
		// No remains, no drop: an explosion of light behind it.
		EXPECT_TRUE(creatures.run.level().debrisNotices.empty());
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 0u);
		bool light = false;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.level().addedOf<Zelk2::Actors::Explosion>()) {
			light = light || (explosion->_type == 7 && explosion->_renderer.GetLayer() == turtle->_renderer.GetLayer() - 2);
		}
		EXPECT_TRUE(light);
	}

	INSTANTIATE_TEST_SUITE_P(Pushes, TurtleKillTest,
		::testing::Values(KillCase{"Reforged", true, false, -1.1f}, KillCase{"Legacy", false, false, -0.98f},
			KillCase{"ReforgedUnderWater", true, true, -0.65f}, KillCase{"LegacyUnderWater", false, true, -0.65f}),
		[](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

	TEST_F(TurtleTest, ACrushedTurtleGives200PointsAndNoShell)
	{
		start();
		auto turtle = walker(600.0f);
		auto player = creatures.recordingPlayer();
		player->_currentSpecialMove = Zelk2::Actors::SpecialMoveType::Buttstomp;
		turtle->DecreaseHealth(4, player.get());
		ASSERT_TRUE(turtle->GetState(ActorState::Destroyed));
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 200.0f);
		EXPECT_TRUE(creatures.run.level().addedOf<TurtleShell>().empty());
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		EXPECT_EQ(creatures.run.level().debrisNotices.size(), 1u);

		// Frozen, even a shot crushes it.
		auto frozen = walker(300.0f);
		frozen->_freezeFrames = 50.0f;
		frozen->Perish(creatures.shot(1).get());
		EXPECT_TRUE(creatures.run.level().addedOf<TurtleShell>().empty());
	}

	TEST_F(TurtleTest, AChristmasTurtleLeavesAChristmasShellAnyOtherANormalOne)
	{
		start();
		auto turtle = walker(600.0f, {Turtle::ChristmasTheme});
		ASSERT_NE(turtle->_metadata, nullptr);
		EXPECT_EQ(Testing::str(turtle->_metadata->Path), "Enemy/TurtleXmas");
		turtle->Perish(creatures.shot(1).get());
		const auto shells = creatures.run.level().addedOf<TurtleShell>();
		ASSERT_EQ(shells.size(), 1u);
		ASSERT_NE(shells[0]->_metadata, nullptr);
		EXPECT_EQ(Testing::str(shells[0]->_metadata->Path), "Enemy/TurtleShellXmas");

		// Any other theme byte is a normal turtle, which leaves a normal shell (not the boss's, which nothing preloaded).
		auto other = walker(300.0f, {TurtleShell::BossTheme});
		EXPECT_EQ(Testing::str(other->_metadata->Path), "Enemy/Turtle");
		other->Perish(creatures.shot(1).get());
		const auto both = creatures.run.level().addedOf<TurtleShell>();
		ASSERT_EQ(both.size(), 2u);
		ASSERT_NE(both[1]->_metadata, nullptr);
		EXPECT_EQ(Testing::str(both[1]->_metadata->Path), "Enemy/TurtleShell");
	}

	TEST_F(TurtleTest, TheStateRecordDropsABiteAndFinishesATurn)
	{
		start();
		auto turtle = walker(600.0f);
		turtle->_attacking = true;
		turtle->_velocity.X = 0.0f;
		std::string bytes = CreatureTesting::serialize(*turtle);
		auto restored = walker(300.0f);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FALSE(restored->_attacking);
		EXPECT_FLOAT_EQ(restored->_velocity.X, 1.0f);

		// Half a turn done: the facing flips as the turn would have flipped it.
		turtle->_attacking = false;
		turtle->_turning = true;
		turtle->_canHurtPlayer = false;
		bytes = CreatureTesting::serialize(*turtle);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FALSE(restored->_turning);
		EXPECT_TRUE(restored->IsFacingLeft());
		EXPECT_TRUE(restored->_canHurtPlayer);
		EXPECT_FLOAT_EQ(restored->_velocity.X, -1.0f);

		// Withdrawn: it stays in its shell for the time it had left.
		turtle->_turning = false;
		turtle->_withdrawn = true;
		turtle->_withdrawTime = 42.0f;
		bytes = CreatureTesting::serialize(*turtle);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_withdrawn);
		EXPECT_FLOAT_EQ(restored->_withdrawTime, 42.0f);
		EXPECT_FALSE(restored->_canHurtPlayer);

		bytes[bytes.size() - 5] = char(0x40);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "turtle"));
	}
}
