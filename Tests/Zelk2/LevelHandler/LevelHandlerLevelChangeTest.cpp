// Level changes, checkpoints and game over: the countdown of a change and the record it hands on,
// the way into a special level and back to the restored level, checkpoints and the return to them.

#include "LevelTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/LevelHandler/LevelStateSnapshot.h>
#include <Zelk2/UI/HUD.h>

#include <gtest/gtest.h>

#include <string>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::textLevel;
using Zelk2::ExitType;
using Zelk2::LevelHandler;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	/** A player whose own state carries its first gem counter, as the player's state does. */
	class GemPlayer : public Player
	{
	public:
		// The counter is written after the base state and must be read back at the same place.
		// Without it, a restored player would not get back the gems it held when the state was
		// saved.
		void OnSerialize(Haxel::IO::Stream& dest) override
		{
			Player::OnSerialize(dest);
			dest.WriteValue<std::int32_t>(_inventory.gems[0]);
		}
		// Reads in the order OnSerialize wrote: base state first, then one 32-bit counter. A
		// change to one method needs the same change in the other.
		void OnDeserialize(Haxel::IO::Stream& src) override
		{
			Player::OnDeserialize(src);
			_inventory.gems[0] = src.ReadValue<std::int32_t>();
		}
	};

	// Opens the handler's inner state to the tests through using declarations and puts GemPlayer
	// in place of the usual player, so that gem counts survive a saved state.
	class ChangingLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		// The handler gets its players from here. The index is not needed, as each player is the
		// same type.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<GemPlayer>();
		}
		using LevelHandler::_checkpointFrames;
		using LevelHandler::_checkpointPending;
		using LevelHandler::_checkpointState;
		using LevelHandler::_elapsedFrames;
		using LevelHandler::_nextLevelName;
		using LevelHandler::_nextLevelTime;
		using LevelHandler::_nextLevelType;
		using LevelHandler::_returnLevelState;
		using LevelHandler::_savedLevelState;
		using LevelHandler::_visitedSpecialLevels;
		using LevelHandler::_waterLevel;
		using LevelHandler::ResolveTargetLevel;
	};

	/** A level of episode "ep" that leads to `nextLevel`, with one start on a floor. */
	Fixtures::LevelFile levelLeadingTo(const std::string& nextLevel, const std::string& secretLevel = "")
	{
		// An empty secretLevel means that the level has no secret exit. The episode is not set
		// here; it comes from the path the level is written under.
		Fixtures::LevelFile level = textLevel({"........", "..S.....", "########"});
		level.nextLevel = nextLevel;
		level.secretLevel = secretLevel;
		return level;
	}

	class LevelHandlerLevelChangeTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// "ep/secret" and "ep/c" are only named and never written. Finding a target works on
			// names, so the tests need no file for a level they don't start.
			_content.writeLevel("ep/a", levelLeadingTo("b", "secret"));
			_content.writeLevel("ep/b", levelLeadingTo("c"));
			// A special level names itself as its next level, here without its episode.
			_content.writeLevel("ep/bonus", levelLeadingTo("bonus"));
			_content.writeLevel("ep/nosecret", levelLeadingTo("b"));
		}

		LevelContent _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
	};
}

TEST_F(LevelHandlerLevelChangeTest, ASecondChangeWhilePendingChangesNothing)
{
	HeadlessLevel<ChangingLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	// The name is given without its episode and is kept that way while the change is pending; the
	// episode is added only when the target is resolved.
	run.level->BeginLevelChange(nullptr, ExitType::Normal, "b");
	run.runFrames(10);
	// Differs from the first change in both exit and name, so a takeover of either would be seen.
	// The countdown also goes on from where it was, 10 frames in, and does not start again.
	run.level->BeginLevelChange(nullptr, ExitType::Warp | ExitType::FastTransition, "other/x");
	EXPECT_EQ(run.level->_nextLevelType, ExitType::Normal);
	EXPECT_EQ(Testing::str(run.level->_nextLevelName), "b");
	EXPECT_FLOAT_EQ(run.level->_nextLevelTime, LevelHandler::LevelChangeFrames - 10.0f);
}

TEST_F(LevelHandlerLevelChangeTest, TheCountdownDependsOnTheExitKindAndItsFastBit)
{
	// The fast bit shortens the wait and drops the HUD's fade-out. Warp, Bonus and Boss still take
	// 70 frames with it, while a fast Normal exit has no wait and goes through in the next frame.
	const struct
	{
		ExitType exit;
		std::int32_t frames;
		bool fadesOut;
	} cases[] = {
		{ExitType::Normal, 360, true},
		{ExitType::Warp | ExitType::FastTransition, 70, false},
		{ExitType::Bonus | ExitType::FastTransition, 70, false},
		{ExitType::Boss | ExitType::FastTransition, 70, false},
		{ExitType::Normal | ExitType::FastTransition, 0, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::uint32_t(c.exit));
		HeadlessLevel<ChangingLevel> run;
		ASSERT_TRUE(run.start(levelRecord("ep/a")));
		run.level->BeginLevelChange(nullptr, c.exit, "b");
		EXPECT_EQ(run.level->GetHUD()->GetTransitionState() == Zelk2::UI::HUD::TransitionState::WaitForFadeOut, c.fadesOut);
		// Checks the last frame before the change: for 360, nothing has happened after 359 frames
		// and the 360th brings the change. With 0 there is no earlier frame to check, and the
		// single frame below is enough.
		if (c.frames > 0) {
			run.runFrames(c.frames - 1);
			EXPECT_TRUE(run.root.changedLevels.empty());
		}
		run.runFrames(1);
		ASSERT_EQ(run.root.changedLevels.size(), 1u);
		EXPECT_EQ(run.root.changedLevels[0], "ep/b");
	}
}

TEST_F(LevelHandlerLevelChangeTest, TargetsAreResolvedInTheCurrentEpisode)
{
	HeadlessLevel<ChangingLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	// Resolving is asked for directly and begins no change. A bare name gets the current episode,
	// a name with a slash is kept, and an empty one falls back to the level's own next level, or
	// to its secret level for a Bonus exit.
	ChangingLevel& level = *run.level;
	EXPECT_EQ(Testing::str(level.ResolveTargetLevel(ExitType::Normal, "x")), "ep/x");
	EXPECT_EQ(Testing::str(level.ResolveTargetLevel(ExitType::Normal, "other/x")), "other/x");
	EXPECT_EQ(Testing::str(level.ResolveTargetLevel(ExitType::Normal, "")), "ep/b");
	EXPECT_EQ(Testing::str(level.ResolveTargetLevel(ExitType::Bonus, "")), "ep/secret");
	// A target that would leave the content folders is none.
	EXPECT_EQ(Testing::str(level.ResolveTargetLevel(ExitType::Normal, "../../etc/x")), "");
	EXPECT_EQ(Testing::str(level.ResolveTargetLevel(ExitType::Normal, "/abs/x")), "");

	HeadlessLevel<ChangingLevel> noSecret;
	ASSERT_TRUE(noSecret.start(levelRecord("ep/nosecret")));
	EXPECT_EQ(Testing::str(noSecret.level->ResolveTargetLevel(ExitType::Bonus, "")), "");
	// A missing target does not stop the change. It counts down its 70 frames and hands the root
	// an empty name, but no state is saved, since there is no special level to come back from.
	noSecret.level->BeginLevelChange(nullptr, ExitType::Bonus | ExitType::FastTransition, "");
	EXPECT_EQ(noSecret.level->_savedLevelState, nullptr);
	noSecret.runFrames(70);
	ASSERT_EQ(noSecret.root.changedLevels.size(), 1u);
	EXPECT_EQ(noSecret.root.changedLevels[0], "");
}

TEST_F(LevelHandlerLevelChangeTest, TheRecordCarriesFlagsTimeAndPlayers)
{
	// Flags and time are set to values that are easy to recognise, so the test can follow them
	// from the starting record to the next one.
	Zelk2::LevelInitialization record = levelRecord("ep/a", {1, 3});
	record.Difficulty = Zelk2::GameDifficulty::Hard;
	record.CheatsUsed = true;
	record.ElapsedMilliseconds = 5000;
	HeadlessLevel<ChangingLevel> run;
	ASSERT_TRUE(run.start(record));
	run.level->GetPlayers()[1]->_score = 1234;
	// 60 frames count as one second, which adds 1000 ms to the 5000 in the record. The frame that
	// carries out the change is not included in the expected time.
	run.runFrames(60);
	run.level->BeginLevelChange(nullptr, ExitType::Normal | ExitType::FastTransition, "other/c");
	run.runFrames(1);

	// The record the level handed to the root. Its carry-overs are in player order, so the score
	// set on players[1] is expected in entry 1.
	const Zelk2::LevelInitialization& next = run.root.lastLevelInit;
	EXPECT_EQ(Testing::str(next.LevelName), "other/c");
	EXPECT_EQ(Testing::str(next.LastEpisodeName), "ep");
	EXPECT_EQ(next.Difficulty, Zelk2::GameDifficulty::Hard);
	EXPECT_TRUE(next.CheatsUsed);
	EXPECT_EQ(next.LastExitType, std::uint8_t(ExitType::Normal | ExitType::FastTransition));
	EXPECT_EQ(next.ElapsedMilliseconds, 5000u + 1000u);
	EXPECT_EQ(next.PlayerCarryOvers[0].Type, 1);
	EXPECT_EQ(next.PlayerCarryOvers[1].Type, 3);
	EXPECT_EQ(next.PlayerCarryOvers[1].Score, 1234);
	EXPECT_EQ(next.PreviousLevelState, nullptr);
}

TEST_F(LevelHandlerLevelChangeTest, GameOverKeepsTheRecordUnderItsOwnName)
{
	Zelk2::LevelInitialization record = levelRecord("ep/a", {2});
	record.CheatsUsed = true;
	record.IsReforged = false;
	record.ElapsedMilliseconds = 700;
	HeadlessLevel<ChangingLevel> run;
	ASSERT_TRUE(run.start(record));
	run.level->GetPlayers()[0]->_lives = 3;
	// Takes effect during the call: there is no countdown and no frame is run. The elapsed time
	// therefore stays at the 700 ms it started with.
	run.level->HandleGameOver(run.level->GetPlayers()[0]);

	const Zelk2::LevelInitialization& next = run.root.lastLevelInit;
	EXPECT_EQ(Testing::str(next.LevelName), ":gameover");
	EXPECT_TRUE(next.CheatsUsed);
	EXPECT_FALSE(next.IsReforged);
	EXPECT_EQ(next.ElapsedMilliseconds, 700u);
	EXPECT_EQ(next.PlayerCarryOvers[0].Type, 2);
	EXPECT_EQ(next.PlayerCarryOvers[0].Lives, 3);
}

TEST_F(LevelHandlerLevelChangeTest, ACheckpointRecordsEveryPlayerAboveThePlace)
{
	HeadlessLevel<ChangingLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a", {1, 2})));
	run.runFrames(30);
	Player* zivo = run.level->GetPlayers()[1];
	// Sets up a temporary change of type: the current type is Zivo and the original one Brix. The
	// checkpoint has to record the original.
	zivo->_playerTypeOriginal = PlayerType::Brix;
	zivo->_playerType = PlayerType::Zivo;
	zivo->_inventory.coins = 7;
	zivo->_inventory.weaponAmmo[3] = 40;
	Player* first = run.level->GetPlayers()[0];
	// Only the first player gets this light. The checkpoint hands the activating player's value to
	// all players, so the second is expected to have 0.25 too.
	first->_ambientLightTarget = 0.25f;

	// The stored position lies 20 above the given one, 200 - 20 = 180, and is the same for both
	// players. Frames and inventories are noted at once; the level's state is only marked as
	// pending.
	run.level->ActivateCheckpoint(first, Vorn::Vector2f(100.0f, 200.0f));
	EXPECT_FLOAT_EQ(run.level->_checkpointFrames, 30.0f);
	EXPECT_TRUE(run.level->_checkpointPending);
	for (Player* player : run.level->GetPlayers()) {
		EXPECT_EQ(player->_checkpointPos, Vorn::Vector2f(100.0f, 180.0f));
		EXPECT_FLOAT_EQ(player->_checkpointAmbientLight, 0.25f);
	}
	EXPECT_EQ(first->_playerTypeInitial, PlayerType::Zelk);
	// A zivo comes back as what it was before.
	EXPECT_EQ(zivo->_playerTypeInitial, PlayerType::Brix);
	EXPECT_EQ(zivo->_checkpointInventory.coins, 7);
	EXPECT_EQ(zivo->_checkpointInventory.weaponAmmo[3], 40);

	// The end of the frame captures the level's state.
	run.runFrames(1);
	EXPECT_FALSE(run.level->_checkpointPending);
	EXPECT_FALSE(run.level->_checkpointState.empty());
}

TEST_F(LevelHandlerLevelChangeTest, ReturningToTheCheckpointRestoresTimeAndWater)
{
	HeadlessLevel<ChangingLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	run.runFrames(20);
	run.level->_waterLevel = 300.0f;
	// Notes 20 elapsed frames now. The water level is part of the state captured at the end of the
	// next frame, so it has to be 300 before that frame runs.
	run.level->ActivateCheckpoint(run.level->GetPlayers()[0], Vorn::Vector2f(64.0f, 64.0f));
	run.runFrames(40);
	// Moves the water away from the captured value, so that 300 afterwards can only come from the
	// checkpoint. The 40 frames played since are dropped from the time as well.
	run.level->_waterLevel = 10.0f;
	run.level->ReturnToCheckpoint(run.level->GetPlayers()[0]);
	EXPECT_FLOAT_EQ(run.level->_elapsedFrames, 20.0f);
	EXPECT_FLOAT_EQ(run.level->_waterLevel, 300.0f);
}

TEST_F(LevelHandlerLevelChangeTest, ASpecialLevelReturnsToTheRestoredLevel)
{
	// Three levels run one after the other, each started from the record that the one before
	// handed to its root: the first level, the special one, and the first again.
	HeadlessLevel<ChangingLevel> first;
	ASSERT_TRUE(first.start(levelRecord("ep/a")));
	first.runFrames(30);
	Player* player = first.level->GetPlayers()[0];
	player->_inventory.gems[0] = 10;
	const Vorn::Vector2f position = player->_position;
	// Into the special level: this level's state is kept for the way back.
	first.level->BeginLevelChange(nullptr, ExitType::Warp | ExitType::FastTransition, "bonus");
	// The state is saved when the change begins and not when the countdown ends. That is why the
	// restored level later stands at 30 frames and not at 100.
	ASSERT_NE(first.level->_savedLevelState, nullptr);
	first.runFrames(70);
	ASSERT_EQ(first.root.changedLevels.size(), 1u);
	// Moved out of the root, which is not asked for this record again. PreviousLevelState holds
	// the level to return to, while LevelState would be one to resume; it is null, so the special
	// level starts fresh.
	Zelk2::LevelInitialization intoSpecial = std::move(first.root.lastLevelInit);
	EXPECT_EQ(Testing::str(intoSpecial.LevelName), "ep/bonus");
	ASSERT_EQ(intoSpecial.PreviousLevelState, first.level->_savedLevelState);
	EXPECT_EQ(intoSpecial.LevelState, nullptr);

	HeadlessLevel<ChangingLevel> special;
	// Starting with a PreviousLevelState makes the level keep it as _returnLevelState, which marks
	// it as a special level with a way back.
	ASSERT_TRUE(special.start(intoSpecial));
	EXPECT_NE(special.level->_returnLevelState, nullptr);
	special.runFrames(10);
	// 15 gems gained there: 25 are carried out.
	special.level->GetPlayers()[0]->_inventory.gems[0] = 15;
	// The special level names itself: the way leads back.
	special.level->BeginLevelChange(nullptr, ExitType::Normal | ExitType::FastTransition, "");
	// Entering a level already running never keeps a state.
	EXPECT_EQ(special.level->_savedLevelState, nullptr);
	// One frame is enough, as a fast Normal exit has no countdown.
	special.runFrames(1);
	Zelk2::LevelInitialization back = std::move(special.root.lastLevelInit);
	// The name is that of the saved level and not "ep/bonus", and the saved state has moved into
	// LevelState, so the next start resumes it.
	EXPECT_EQ(Testing::str(back.LevelName), "ep/a");
	ASSERT_NE(back.LevelState, nullptr);

	HeadlessLevel<ChangingLevel> restored;
	ASSERT_TRUE(restored.start(back));
	ASSERT_EQ(restored.level->GetPlayers().size(), 1u);
	// The player comes from the saved state, at its old position and with its 10 gems. Of the 25
	// carried out, 25 - 10 = 15 are new.
	Player* returned = restored.level->GetPlayers()[0];
	EXPECT_EQ(returned->_position, position);
	// The gems gained in the special level wait to be added.
	EXPECT_EQ(returned->_levelStartGems[0], 15);
	EXPECT_FLOAT_EQ(restored.level->_elapsedFrames, 30.0f);
	// The special level is noted as visited on the return, so a second warp into it is refused. An
	// ordinary exit to "b" is still allowed.
	ASSERT_EQ(restored.level->_visitedSpecialLevels.size(), 1u);
	EXPECT_EQ(Testing::str(restored.level->_visitedSpecialLevels[0]), "ep/bonus");
	EXPECT_FALSE(restored.level->CanChangeToLevel(ExitType::Warp, "bonus"));
	EXPECT_TRUE(restored.level->CanChangeToLevel(ExitType::Normal, "b"));
}
