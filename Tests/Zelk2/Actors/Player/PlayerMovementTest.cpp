// The character's movement through the real level loop with the first player's keys, by both rule
// sets: the Legacy run release and the dash it spares, the gravity of a rise with Jump held and
// released, the Buttstomp action consulted in the air, the zivo's limits, the Legacy Brix double
// jump, the apex of a held and a tapped jump, and a scripted walk, run and jump whose digest is the
// same twice and in a fresh process.

#include "PlayerTestSupport.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/UI/ControlScheme.h>

#include <gtest/gtest.h>

#include <cmath>

using PlayerTesting::Keys::Down;
using PlayerTesting::Keys::Fire;
using PlayerTesting::Keys::Jump;
using PlayerTesting::Keys::Left;
using PlayerTesting::Keys::Right;
using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	// Right stays held from the first step to the last and only Run is released, so a drop in
	// speed comes from the walking limit and not from stopping. Each pass starts its own run, so
	// the dash time set in one cannot reach the other.
	TEST(PlayerMovementTest, ALegacyRunReleaseKeepsTheSpeedForItsTimeButNeverCutsADash)
	{
		for (const bool dashing : {false, true}) {
			SCOPED_TRACE(dashing ? "dashing" : "running");
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false));
			ASSERT_TRUE(run.settle());
			run.key(Right, true);
			run.key(PlayerTesting::Keys::Run, true);
			run.run.step(60);
			// The speed must be well above the walking limit before the release, or the checks
			// after it would prove nothing.
			ASSERT_GT(run.player()._velocity.X, 9.0f);
			if (dashing) {
				// Set by hand to far more than the 14 frames checked, so the dash cannot run out
				// during them.
				run.player()._dashTime = 100.0f;
			}
			run.key(PlayerTesting::Keys::Run, false);
			// The extra speed lasts 13.714286 frames: after step 13 some of that time is left, at
			// step 14 it is used up. The loop covers the 13, and the single step after it is where
			// running and dashing part.
			for (std::int32_t frame = 1; frame <= 13; frame++) {
				run.run.step();
				EXPECT_GT(run.player()._velocity.X, Legacy::WalkSpeed) << "frame " << frame << " after the release";
			}
			run.run.step();
			if (dashing) {
				EXPECT_GT(run.player()._velocity.X, Legacy::WalkSpeed);
			} else {
				EXPECT_FLOAT_EQ(run.player()._velocity.X, Legacy::WalkSpeed) << "13.714286 frames, then the walking limit";
			}
		}
	}

	// Calls GetEffectiveGravity directly on states set by hand, with 0.3 as the level's gravity.
	// Legacy answers with constants of its own, so none of its results is 0.3.
	TEST(PlayerMovementTest, TheRiseIsLighterWhileJumpIsHeldInLegacyGameplay)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false));
		ASSERT_TRUE(run.settle());
		Player& player = run.player();
		player._velocity.Y = -5.0f;
		EXPECT_FLOAT_EQ(player.GetEffectiveGravity(true, 0.3f), Legacy::RiseGravity) << "a rise from the button, not yet cut";
		player._isJumpCut = true;
		EXPECT_FLOAT_EQ(player.GetEffectiveGravity(true, 0.3f), Legacy::CutRiseGravity) << "released while rising fast";
		player._velocity.Y = -1.0f;
		EXPECT_FLOAT_EQ(player.GetEffectiveGravity(true, 0.3f), Legacy::CutRiseTopGravity) << "released near the top";
		// Unlike the cut above, this one depends on the key: with Jump down the light gravity of a
		// rise still applies.
		player._isJumpCutArmed = true;
		run.key(Jump, true);
		run.run.step();
		// Set again because the step has moved the character and may have changed its speed.
		player._velocity.Y = -5.0f;
		EXPECT_FLOAT_EQ(player.GetEffectiveGravity(true, 0.3f), Legacy::RiseGravity) << "an armed cut while Jump is held";
		// The speed is still -5 here, so it is the first argument that selects the fall, not the
		// sign of the speed.
		EXPECT_FLOAT_EQ(player.GetEffectiveGravity(false, 0.3f), Legacy::FallGravity) << "falling";

		PlayerRun reforged;
		ASSERT_TRUE(reforged.start(PlayerTesting::flatRows(), true));
		// The same cut and speed gave CutRiseGravity under Legacy rules above, so only the rule
		// set makes the difference.
		reforged.player()._isJumpCut = true;
		reforged.player()._velocity.Y = -5.0f;
		EXPECT_FLOAT_EQ(reforged.player().GetEffectiveGravity(true, 0.3f), 0.3f) << "Reforged gameplay uses the level's gravity";
	}

	TEST(PlayerMovementTest, DownInTheAirIsTheButtstompActionAndAZivoNeverStomps)
	{
		// Buttstomp on a key of its own, so that the action consulted shows (a level start sets the bindings up again).
		auto remap = [] {
			Zelk2::UI::ControlScheme::MappingList& stomp = Zelk2::UI::ControlScheme::GetMappings(0, Zelk2::PlayerAction::Buttstomp);
			// The default keys have to go, or Down could still trigger the action and the first
			// case would show nothing.
			stomp.clear();
			stomp.push_back({std::uint32_t(Vorn::KeySym::B)});
		};
		// The bindings are shared by the whole process. A destructor puts them back even when a
		// failed ASSERT leaves the test early, so later tests find the defaults.
		struct Restore
		{
			~Restore()
			{
				Zelk2::UI::ControlScheme::Reset();
			}
		} restore;

		struct Case
		{
			PlayerType type;
			Vorn::KeySym key;
			bool stomps;
		};
		// Down without the action does nothing for a Zelk, the action's own key stomps, and the
		// same key does nothing for a Zivo.
		for (const Case& c : {Case{PlayerType::Zelk, Down, false}, Case{PlayerType::Zelk, Vorn::KeySym::B, true}, Case{PlayerType::Zivo, Vorn::KeySym::B, false}}) {
			SCOPED_TRACE(std::to_string(int(c.type)) + (c.key == Down ? " Down" : " Buttstomp"));
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false, {std::uint8_t(c.type)}));
			remap();
			ASSERT_TRUE(run.settle());
			run.key(Jump, true);
			run.run.step(3);
			// The key has to arrive in the air: on the ground, crouching would set the same flag
			// that is read below as the stomp.
			ASSERT_FALSE(run.player().GetState(ActorState::Grounded));
			run.key(c.key, true);
			run.run.step();
			EXPECT_EQ(run.player()._isCrouching, c.stomps);
		}
	}

	TEST(PlayerMovementTest, AZivoWalksSlowlyAndStandsWhileItsTongueIsOut)
	{
		for (const bool reforged : {false, true}) {
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged, {std::uint8_t(PlayerType::Zivo)}));
			ASSERT_TRUE(run.settle());
			run.key(Right, true);
			run.key(PlayerTesting::Keys::Run, true);
			run.run.step(40);
			// Run is held as well, yet the speed stays at the slow limit under both rule sets.
			EXPECT_FLOAT_EQ(run.player()._velocity.X, SlowWalkSpeed);
			run.key(Right, false);
			run.run.step(40);
			// Standing still first means that any speed after the next keys would be new movement,
			// not what is left of the old.
			ASSERT_EQ(run.player()._velocity.X, 0.0f);
			run.key(Fire, true);
			run.key(Right, true);
			run.run.step(10);
			EXPECT_EQ(run.player()._velocity.X, 0.0f) << "Fire held: no sideways movement";
		}
	}

	TEST(PlayerMovementTest, ALegacyBrixDoubleJumpsOnlyWhenFallingSoonAfterReleasingJump)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false, {std::uint8_t(PlayerType::Brix)}));
		ASSERT_TRUE(run.settle());
		Player& player = run.player();
		run.key(Jump, true);
		run.run.step(6);
		run.key(Jump, false);
		std::int32_t frames = 0;
		// Steps through the rest of the rise until the character falls; the limit of 60 frames
		// ends the loop if it never does.
		while (player._velocity.Y <= 0.0f && frames < 60) {
			run.run.step();
			frames++;
		}
		ASSERT_GT(player._velocity.Y, 0.0f);
		// The time since the release must still be running, as the second press counts only within
		// it.
		ASSERT_GT(player._jumpReleaseTime, 0.0f);
		run.key(Jump, true);
		run.run.step();
		EXPECT_FALSE(player._canDoubleJump);
		EXPECT_NEAR(player._velocity.Y, -Legacy::DoubleJumpSpeed, 0.6f) << "the double jump's speed, less one frame of gravity";
		EXPECT_EQ(run.run.level().countSounds("DoubleJump"), 1u);

		// One that walked off a ledge never released Jump: no double jump.
		PlayerRun falling;
		ASSERT_TRUE(falling.start({"...S....", "........", "........", "........", "........", "........", "########"}, false,
			{std::uint8_t(PlayerType::Brix)}));
		// No settling here: after 12 frames the character must still be falling towards the floor
		// six rows down.
		falling.run.step(12);
		ASSERT_GT(falling.player()._velocity.Y, 0.0f);
		falling.key(Jump, true);
		falling.run.step();
		EXPECT_GT(falling.player()._velocity.Y, 0.0f);
		// The double jump is still unspent, so it was refused for want of a release and not
		// because it had been used.
		EXPECT_TRUE(falling.player()._canDoubleJump);
	}

	/** How high a jump of `heldFrames` with Jump held rises above the standing position. */
	float apex(bool reforged, std::int32_t heldFrames)
	{
		PlayerRun run;
		// EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
		EXPECT_TRUE(run.start(PlayerTesting::flatRows(), reforged));
		EXPECT_TRUE(run.settle());
		const float start = run.player()._position.Y;
		run.key(Jump, true);
		float highest = start;
		for (std::int32_t frame = 0; frame < 90; frame++) {
			// The key is released before the step of this frame, so 1 means one frame held. With
			// 90 the loop, which ends at frame 89, never releases it.
			if (frame == heldFrames) {
				run.key(Jump, false);
			}
			run.run.step();
			// Y grows downwards, so the highest point is the smallest Y.
			highest = std::min(highest, run.player()._position.Y);
		}
		EXPECT_TRUE(run.player().GetState(ActorState::Grounded)) << "landed again";
		return start - highest;
	}

	TEST(PlayerMovementTest, AHeldJumpRisesHigherThanATappedOneByBothRuleSets)
	{
		const float legacyHeld = apex(false, 90);
		const float legacyTapped = apex(false, 1);
		const float reforgedHeld = apex(true, 90);
		const float reforgedTapped = apex(true, 1);
		std::printf("apex: Legacy held %.2f tapped %.2f, Reforged held %.2f tapped %.2f\n", double(legacyHeld), double(legacyTapped),
			double(reforgedHeld), double(reforgedTapped));
		// Legacy: 11.67 up at 0.51 per frame (at most 9.33 a frame) rises about 4 tiles; the cut rise
		// at 1.19 per frame about one and a half.
		EXPECT_GT(legacyHeld, 110.0f);
		// Held: about 4.6 frames capped at 9.33 give 43 pixels and the rest of the rise 9.33² / (2
		// × 0.51) = 85, together 128, or 4 tiles of 32. Tapped, the same sum with 1.19 gives about
		// 55. The bounds leave room around both.
		EXPECT_LT(legacyHeld, 150.0f);
		EXPECT_GT(legacyTapped, 40.0f);
		EXPECT_LT(legacyTapped, 70.0f);
		// Reforged heights are only compared with each other, with no expected height of their
		// own.
		EXPECT_GT(reforgedHeld, reforgedTapped + 20.0f);
		EXPECT_GT(reforgedTapped, 5.0f);
	}

	/** A walk, a run, jumps and a stop on a floor with a step, scripted; the run's digest. */
	std::uint64_t scriptedRun(bool reforged)
	{
		PlayerRun run;
		const std::vector<std::string> rows = {
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"...................##...................",
			"...S...............##..............##...",
			"########################################",
		};
		EXPECT_TRUE(run.start(rows, reforged, {1, 2}));
		// Keys overlap on purpose: Right is held through both jumps, the first long and the second
		// three frames, and Down is pressed while Left is held.
		run.run.script({
			{20, Right, true},
			{60, PlayerTesting::Keys::Run, true},
			{80, Jump, true},
			{100, Jump, false},
			{140, PlayerTesting::Keys::Run, false},
			{150, Jump, true},
			{153, Jump, false},
			{200, Right, false},
			{210, Left, true},
			{230, Down, true},
			{240, Down, false},
			{260, Left, false},
		});
		// Leaves 60 frames after the last key for the character to come to rest.
		run.run.step(320);
		EXPECT_TRUE(run.player().GetState(ActorState::Grounded));
		// The start tile is column 3, which ends at x = 128, so the walk back to the left has not
		// undone the way right.
		EXPECT_GT(run.player()._position.X, 32.0f * 4.0f) << "walked right over the step";
		return run.run.digest();
	}

	// Run by name in the fresh process by the test below. It has to print Legacy first and
	// Reforged second, the order in which that test lists its digests.
	TEST(PlayerMovementTest, DigestOfTheScriptedRuns)
	{
		Testing::PrintDigest(scriptedRun(false));
		Testing::PrintDigest(scriptedRun(true));
	}

	TEST(PlayerMovementTest, TheScriptedRunsAreTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t legacy = scriptedRun(false);
		const std::uint64_t reforged = scriptedRun(true);
		// Equal digests would mean that the rule set did not reach the run or the digest.
		EXPECT_NE(legacy, reforged);
		// Repeating within one process shows whether an earlier run, here also one by the other
		// rules, leaves something behind that changes the next.
		EXPECT_EQ(scriptedRun(false), legacy);
		EXPECT_EQ(scriptedRun(true), reforged);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheScriptedRuns", {legacy, reforged}));
	}
}
