// The turtle boss through the real level: it walks at the player, turning at walls with its step
// tested by its speed itself, closes in (stopping at edges), throws its mace, which flies out 30
// frames towards where the player stood and eases back; the boss catches it once its 10-frame wait is
// over, its state staying 3 while "AttackEnd" plays; a mace never caught is destroyed 480 frames after
// the throw; without a player the mace hangs at the throw point and is caught at once. Defeated, it
// leaves its shell, flung up less steeply under water (-0.65) than on land (-1.1 or -0.98).

#include "Fixtures/BossFight.h"

#include <Support/TestSupport.h>
#include <Zelk2/Actors/Enemies/TurtleShell.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using BossFight::Fight;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::TurtleBoss;

namespace
{
	/** An arena of `row` (its boss 'T') on a floor, with the boss's events. */
	BossFight::Arena arenaOf(const std::string& row, const std::string& floor = "")
	{
		// Starting from the fixture's arena keeps the boss's events, and just the tiles are
		// swapped. A given floor replaces the last row alone, so it should be as wide as `row`:
		// both are 30 tiles in the test that passes one.
		BossFight::Arena arena = BossFight::turtleBossArena();
		arena.rows = BossFight::arenaRows(row);
		if (!floor.empty()) {
			arena.rows.back() = floor;
		}
		return arena;
	}

	// Ties the arena to the one boss the tests drive. Call start() first and assert it, since
	// `boss` stays null on failure; begin() then starts the fight.
	class TurtleBossFight
	{
	public:
		bool start(const BossFight::Arena& arena = BossFight::turtleBossArena(), bool reforged = true)
		{
			if (!fight.start(arena, reforged)) {
				return false;
			}
			fight.shieldPlayer();
			// The boss is looked up only after these two frames. None, or more than one, counts as
			// a failed start, so no test runs on the wrong actor.
			fight.step(2);
			const std::vector<TurtleBoss*> found = fight.alive<TurtleBoss>();
			boss = (found.size() == 1 ? found[0] : nullptr);
			return boss != nullptr;
		}

		void begin()
		{
			fight.enterBossArea();
		}

		bool stepUntil(const std::function<bool()>& done, std::int32_t limit = 2000)
		{
			// The condition is tested before each step, so one that already holds costs no frame.
			// The check after the loop covers the last step: a limit of 40 means at most 40 steps
			// and 41 checks.
			for (std::int32_t i = 0; i < limit; i++) {
				if (done()) {
					return true;
				}
				fight.step();
			}
			return done();
		}

		Fight fight;
		// Not owning: it is good only while the actor lives in the level of `fight`.
		TurtleBoss* boss = nullptr;
	};

	TEST(TurtleBossTest, TheFightPutsItBackWhereItStoodWithFullHealthWalkingAtThePlayer)
	{
		TurtleBossFight f;
		ASSERT_TRUE(f.start());
		TurtleBoss& boss = *f.boss;
		EXPECT_EQ(boss._fightState, TurtleBoss::BeforeFight);
		EXPECT_TRUE(boss.IsFacingLeft());
		const Vorn::Vector2f origin = boss._originPos;
		// Moved 20 pixels off first, so that the position check below fails unless the start of
		// the fight really puts it back.
		boss.MoveBy(Vorn::Vector2f(-20.0f, 0.0f));
		f.begin();
		EXPECT_EQ(boss._position.X, origin.X);
		EXPECT_EQ(boss._hitPoints, 100);
		EXPECT_EQ(boss._fightState, TurtleBoss::Walking);
		EXPECT_GE(boss._stateTime, 120.0f);
		EXPECT_LT(boss._stateTime, 160.0f);
		EXPECT_EQ(boss._velocity.X, -1.6f);
		ASSERT_NE(boss._animation, nullptr);
		EXPECT_EQ(boss._animation->State, std::uint32_t(TurtleBoss::Content::Walk));
	}

	TEST(TurtleBossTest, WalkingItTurnsAtAWallTestingTheStepOfItsSpeedItself)
	{
		TurtleBossFight f;
		ASSERT_TRUE(f.start(arenaOf("#.T..#..A.S..................#")));
		// The player must stand on the boss-area tile (column 8) before the fight begins, because
		// the boss picks its direction then. The wall at column 5 is between the two, so the boss
		// walks into it.
		f.fight.placeOnBossArea();
		f.begin();
		TurtleBoss& boss = *f.boss;
		ASSERT_FALSE(boss.IsFacingLeft()) << "the player stands to its right";
		ASSERT_TRUE(f.stepUntil([&] { return boss.IsFacingLeft(); }, 200));
		EXPECT_EQ(boss._fightState, TurtleBoss::Walking);
		EXPECT_EQ(boss._velocity.X, -1.6f);
		// Turned when the wall came within its speed and the probe's 8 pixels, not within four steps of it.
		const float gap = 5.0f * 32.0f - boss._hitbox.R;
		// Turning is due once the gap is at most 1.6 + 8 = 9.6 pixels, which a walk of 1.6 a frame
		// first meets between 8 and 9.6. Both bounds leave one more step of slack: 6.4 and 11.2.
		// Looking four steps ahead would react at 6.4 + 8 = 14.4, well outside them.
		EXPECT_GE(gap, 8.0f - 1.6f);
		EXPECT_LT(gap, 8.0f + 2.0f * 1.6f) << "four steps ahead would have turned it 12.8 pixels or more from the wall";
	}

	TEST(TurtleBossTest, ClosingInItStopsAtAnEdgeAndWaitsForItsTimeThenThrowsItsMace)
	{
		TurtleBossFight f;
		// The floor is solid for columns 0 to 5 and open from 6 to 14, so the edge lies at x = 192
		// with the player beyond the gap, at column 20.
		ASSERT_TRUE(f.start(arenaOf("#...T...............A.S......#", "######.........###############")));
		f.fight.placeOnBossArea();
		f.fight.run.level().keepAdded = true;
		TurtleBoss& boss = *f.boss;
		f.begin();
		// Called directly to skip the walking phase, which would last at least 120 frames. The 40
		// frames must outlast the way to the edge, or the attack would begin before the stop can
		// be seen.
		boss.WalkTowardPlayer(TurtleBoss::ClosingIn, 40.0f);
		ASSERT_FALSE(boss.IsFacingLeft());
		ASSERT_TRUE(f.stepUntil([&] { return boss._velocity.X == 0.0f; }, 40));
		// Stopping does not end the phase: the boss stands idle, still closing in, until the rest
		// of its 40 frames has run out.
		EXPECT_EQ(boss._fightState, TurtleBoss::ClosingIn);
		EXPECT_EQ(boss._animation->State, std::uint32_t(TurtleBoss::Content::Idle));
		EXPECT_LE(boss._hitbox.R, 6.0f * 32.0f) << "it stopped at the edge";
		EXPECT_GT(boss._hitbox.R, 6.0f * 32.0f - 4.0f);
		EXPECT_TRUE(boss.GetState(ActorState::Grounded));

		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::Busy; }, 40));
		EXPECT_EQ(f.fight.run.level().countSounds(TurtleBoss::Content::AttackStartSound), 1u);
		ASSERT_NE(boss._transition, nullptr);
		EXPECT_EQ(boss._transition->State, std::uint32_t(TurtleBoss::Content::AttackStart));
		// Taken while the boss stands in its wind-up; the mace appears only when that transition
		// ends, and its start is compared with this place.
		const Vorn::Vector2f at = boss._position;
		ASSERT_TRUE(f.stepUntil([&] { return boss._mace != nullptr; }, BossFight::TransitionFrames + 2));
		TurtleBoss::Mace& mace = *boss._mace;
		EXPECT_EQ(mace._activationPos.X, std::int32_t(at.X));
		EXPECT_EQ(mace._activationPos.Z, std::int32_t(boss._renderer.GetLayer()) + 2);
		// The mace is already out while the boss is still busy with the throw's own transition.
		// Waiting starts after it.
		EXPECT_EQ(boss._fightState, TurtleBoss::Busy);
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::WaitingForMace; }, BossFight::TransitionFrames + 2));
		// Still the full 480 on the first waiting frame, so the time spent in the throw's
		// transition is not taken from it.
		EXPECT_EQ(boss._maceTime, 480.0f);
		EXPECT_EQ(boss._stateTime, 10.0f);
	}

	TEST(TurtleBossTest, TheMaceFliesOutThirtyFramesAtWhereThePlayerStoodThenEasesBack)
	{
		TurtleBossFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		Zelk2::Actors::Player& player = f.fight.player();
		// Spawned on its own, so no boss can catch it. It starts 300 pixels right of the player
		// and 100 above, which over 30 frames makes about -10 across and 3.3 down a frame.
		auto mace = f.fight.run.spawn<TurtleBoss::Mace>(Vorn::Vector2f(player._position.X + 300.0f, player._position.Y - 100.0f));
		const Vorn::Vector2f origin = mace->_originPos;
		EXPECT_TRUE(mace->IsFacingLeft());
		EXPECT_EQ(mace->_outTime, 30.0f);
		EXPECT_NEAR(mace->_velocity.X, (player._position.X - origin.X) / 30.0f, 1.0e-4f);
		EXPECT_NEAR(mace->_velocity.Y, (player._position.Y - origin.Y) / 30.0f, 1.0e-4f);
		EXPECT_NEAR(mace->_velocity.X, -10.0f, 0.05f);
		EXPECT_TRUE(mace->GetState(ActorState::Invulnerable));
		EXPECT_FALSE(mace->GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable | ActorState::BlockedBySolids));
		EXPECT_TRUE(mace->_canHurtPlayer);
		// The last sound is the mace's only as long as no frame has run since the spawn.
		const ActorTesting::SoundCall& sound = f.fight.run.level().sounds.back();
		EXPECT_EQ(sound.Identifier, TurtleBoss::Content::MaceSound);
		EXPECT_EQ(sound.Gain, 0.7f);
		EXPECT_NE(sound.Flags & Zelk2::Actors::ActorBase::SfxLoop, 0u);

		f.fight.step(30);
		EXPECT_FALSE(mace->_isReturning);
		// The out time is used up after 30 frames, but the turn comes in the frame after that.
		f.fight.step();
		EXPECT_TRUE(mace->_isReturning);
		EXPECT_NEAR(mace->_returnSpeed.X, (origin.X - mace->_position.X) / 30.0f, 0.02f);
		// It steers towards its way back by 4 % of the difference each frame.
		const Vorn::Vector2f before = mace->_velocity;
		const Vorn::Vector2f want = mace->_returnSpeed;
		// From about -10 towards a return speed of about +10, one frame gives -10 + 20 * 0.04 =
		// -9.2. The mace therefore drifts further out for a while before it comes back.
		f.fight.step();
		EXPECT_NEAR(mace->_velocity.X, before.X + (want.X - before.X) * 0.04f, 1.0e-4f);

		// Far away it is aimed 500 pixels at most.
		auto far = f.fight.run.spawn<TurtleBoss::Mace>(Vorn::Vector2f(player._position.X + 800.0f, player._position.Y));
		// The player is 800 pixels away, which would need 26.7 a frame; the cap makes it 500 / 30,
		// about 16.7, so the mace turns back short of the player.
		EXPECT_NEAR(std::sqrt(far->_velocity.X * far->_velocity.X + far->_velocity.Y * far->_velocity.Y), 500.0f / 30.0f, 0.01f);
	}

	TEST(TurtleBossTest, ItCatchesItsMaceAndItsStateStaysThreeWhileAttackEndPlays)
	{
		TurtleBossFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		TurtleBoss& boss = *f.boss;
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::WaitingForMace; }));
		// A second owner keeps the mace readable after the boss drops its own pointer on the
		// catch.
		std::shared_ptr<TurtleBoss::Mace> mace = boss._mace;
		ASSERT_NE(mace, nullptr);
		ASSERT_TRUE(f.stepUntil([&] { return boss._mace == nullptr; }, 480));
		EXPECT_TRUE(mace->GetState(ActorState::Destroyed));
		EXPECT_TRUE(mace->_isReturning) << "it came back";
		// This sound tells a catch from a mace that ran out of time, which is also destroyed but
		// leaves the count at 0.
		EXPECT_EQ(f.fight.run.level().countSounds(TurtleBoss::Content::AttackEndSound), 1u);
		ASSERT_NE(boss._transition, nullptr);
		EXPECT_EQ(boss._transition->State, std::uint32_t(TurtleBoss::Content::AttackEnd));
		for (std::int32_t frame = 0; frame < BossFight::TransitionFrames - 1 && boss._transition != nullptr; frame++) {
			// The state alone does not mean a mace is in flight: here `_mace` is already null and
			// only the transition is left to finish.
			EXPECT_EQ(boss._fightState, TurtleBoss::WaitingForMace);
			f.fight.step();
		}
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::Walking; }, 4));
		EXPECT_GE(boss._stateTime, 78.0f);
		EXPECT_LT(boss._stateTime, 160.0f);
	}

	TEST(TurtleBossTest, AMaceNeverCaughtIsDestroyedFourHundredEightyFramesAfterTheThrow)
	{
		TurtleBossFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		TurtleBoss& boss = *f.boss;
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::Walking; }));
		// Thrown straight up at a player above it, the mace comes back down through its throw point and
		// on; the boss is no longer there.
		f.fight.placePlayer(Vorn::Vector2f(boss._position.X, boss._position.Y - 200.0f));
		// Puts the boss in the state it has when it throws by itself, so the end of the throw
		// leads on to waiting as usual.
		boss._fightState = TurtleBoss::Busy;
		boss.ThrowMace();
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::WaitingForMace; }, BossFight::TransitionFrames + 2));
		std::shared_ptr<TurtleBoss::Mace> mace = boss._mace;
		ASSERT_NE(mace, nullptr);
		EXPECT_NEAR(mace->_velocity.X, 0.0f, 0.01f);
		// With no sideways speed the mace returns along the old x, so 100 pixels aside is enough
		// for it to miss the boss.
		boss.SetPosition(Vorn::Vector2f(boss._position.X + 100.0f, boss._position.Y));
		std::int32_t frames = 0;
		// The cap of 600 ends the test even if the mace is never given up; the exact count is
		// checked afterwards.
		while (boss._mace != nullptr && frames < 600) {
			f.fight.step();
			frames++;
		}
		EXPECT_EQ(frames, 480);
		EXPECT_TRUE(mace->GetState(ActorState::Destroyed));
		EXPECT_EQ(f.fight.run.level().countSounds(TurtleBoss::Content::AttackEndSound), 0u);
		ASSERT_NE(boss._transition, nullptr);
		EXPECT_EQ(boss._transition->State, std::uint32_t(TurtleBoss::Content::AttackEnd));
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::Walking; }, BossFight::TransitionFrames + 2));
	}

	TEST(TurtleBossTest, WithoutALivingPlayerTheMaceHangsAtTheThrowPointAndIsCaughtWhenTheWaitIsOver)
	{
		TurtleBossFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		TurtleBoss& boss = *f.boss;
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::Busy; }));
		// Set after the attack has begun but before the mace is made, so the throw itself finds
		// nobody to aim at.
		f.fight.player()._hitPoints = 0;
		ASSERT_TRUE(f.stepUntil([&] { return boss._fightState == TurtleBoss::WaitingForMace; }, 20));
		std::shared_ptr<TurtleBoss::Mace> mace = boss._mace;
		ASSERT_NE(mace, nullptr);
		EXPECT_EQ(mace->_velocity.X, 0.0f);
		// With no way out to fly and no speed, the mace stays where the boss can reach it from the
		// first frame.
		EXPECT_EQ(mace->_outTime, 0.0f);
		std::int32_t frames = 0;
		while (boss._mace != nullptr && frames < 40) {
			f.fight.step();
			frames++;
		}
		EXPECT_TRUE(mace->GetState(ActorState::Destroyed));
		EXPECT_LE(frames, 12) << "caught as soon as its 10-frame wait was over";
		EXPECT_GE(frames, 10);
	}

	struct ShellCase
	{
		bool reforged;
		bool underWater;
		// The upward speed expected of the shell. The rule sets differ only on land; under water
		// both give the same value.
		float push;
	};

	class TurtleBossShellTest : public ::testing::TestWithParam<ShellCase>
	{
	};

	TEST_P(TurtleBossShellTest, DefeatedItLeavesItsShellFlungUpLessSteeplyUnderWater)
	{
		const ShellCase c = GetParam();
		TurtleBossFight f;
		ASSERT_TRUE(f.start(BossFight::turtleBossArena(), c.reforged));
		f.fight.run.level().keepAdded = true;
		f.begin();
		TurtleBoss& boss = *f.boss;
		// Y grows downwards, so a water level 10 pixels less than the boss's position puts it
		// under water, and 10 more leaves it dry.
		f.fight.run.level()._waterLevel = (c.underWater ? boss._position.Y - 10.0f : boss._position.Y + 10.0f);
		// A fixed speed makes the shell's share predictable: 1.1 * -1.6 = -1.76.
		boss._velocity.X = -1.6f;
		const std::array<std::uint8_t, Zelk2::EventParameterSize> params = boss.ShellParameters();
		float speed = 0.0f, push = 0.0f;
		// The parameters are plain bytes: the speed in 0 to 3, the push in 4 to 7, the kind of
		// shell in 8. Copying reads the floats without depending on alignment.
		std::memcpy(&speed, params.data(), sizeof(speed));
		std::memcpy(&push, params.data() + 4, sizeof(push));
		EXPECT_FLOAT_EQ(speed, 1.1f * -1.6f);
		EXPECT_FLOAT_EQ(push, c.push);
		EXPECT_EQ(params[8], 2) << "the boss's own shell";

		auto shot = WeaponTesting::fireBlaster(f.fight.run, {Vorn::Vector2f(40.0f, 40.0f)});
		shot->_owner = f.fight.player().shared_from_this();
		// Far above the boss's 100 health, so a single hit defeats it; the owner set above is who
		// receives the score.
		shot->_strength = 1000;
		const std::int32_t score = f.fight.player()._score;
		boss.OnHandleCollision(shot.get());
		EXPECT_TRUE(boss.GetState(ActorState::Destroyed));
		EXPECT_EQ(f.fight.player()._score, score + 5000);
		const std::vector<Zelk2::Actors::Enemies::TurtleShell*> shells = f.fight.run.level().addedOf<Zelk2::Actors::Enemies::TurtleShell>();
		ASSERT_EQ(shells.size(), 1u);
		EXPECT_EQ(shells[0]->_activationPos.X, std::int32_t(boss._position.X));
		EXPECT_EQ(shells[0]->_activationPos.Z, std::int32_t(boss._renderer.GetLayer()));
		EXPECT_EQ(shells[0]->_eventType, Zelk2::EventType::Empty);
		EXPECT_EQ(WeaponTesting::explosionsOf(f.fight.run, 7), 1u);
		EXPECT_EQ(f.fight.run.level().countCommonSounds("Splat"), 1u);
		ASSERT_FALSE(f.fight.run.level().shownTexts.empty());
		EXPECT_EQ(f.fight.run.level().shownTexts.back(), "The fight is won");
		// The text is shown with the defeat itself, while the level change needs one more frame.
		f.fight.step();
		ASSERT_EQ(f.fight.run.level().levelChanges.size(), 1u);
		EXPECT_EQ(f.fight.run.level().levelChanges[0].first, Zelk2::ExitType::Boss);
	}

	INSTANTIATE_TEST_SUITE_P(WaterAndRuleSets, TurtleBossShellTest,
		::testing::Values(ShellCase{true, false, -1.1f}, ShellCase{false, false, -0.98f}, ShellCase{true, true, -0.65f}, ShellCase{false, true, -0.65f}),
		[](const ::testing::TestParamInfo<ShellCase>& info) {
			// Both flags go into the name, since test names within a suite must be unique; the
			// last case becomes "LegacyUnderWater".
			return std::string(info.param.reforged ? "Reforged" : "Legacy") + (info.param.underWater ? "UnderWater" : "OnLand");
		});
}
