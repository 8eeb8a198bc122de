/*
 * Checks the record a level is started from: its defaults, how it finds its players and what a
 * move does to both sides. Each test builds its own records, so none depends on another. The move
 * test is one chain, from source to target to assigned, and its later checks rely on the earlier
 * moves.
 */
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using Testing::str;
using Zelk2::LevelInitialization;

namespace
{
	TEST(LevelInitializationTest, ADefaultRecordStartsANormalReforgedLocalGameWithoutPlayers)
	{
		const LevelInitialization record;
		EXPECT_TRUE(record.LevelName.empty());
		EXPECT_TRUE(record.LastEpisodeName.empty());
		EXPECT_TRUE(record.IsLocalSession);
		EXPECT_EQ(record.GameMode, Zelk2::Multiplayer::MpGameMode::None);
		EXPECT_EQ(record.Difficulty, Zelk2::GameDifficulty::Normal);
		// Pins the number behind the enumerator: renumbering the enum fails here, though the
		// comparison by name above would still pass.
		EXPECT_EQ(std::uint8_t(record.Difficulty), 2);
		EXPECT_TRUE(record.IsReforged);
		EXPECT_FALSE(record.CheatsUsed);
		EXPECT_EQ(record.LastExitType, 0);
		EXPECT_EQ(record.ElapsedMilliseconds, 0u);
		for (const Zelk2::PlayerCarryOver& slot : record.PlayerCarryOvers) {
			EXPECT_EQ(slot.Type, 0);
			EXPECT_EQ(slot.Score, 0);
			EXPECT_EQ(slot.Ammo[9], 0);
		}
		EXPECT_EQ(record.PreviousLevelState, nullptr);
		EXPECT_EQ(record.LevelState, nullptr);
		EXPECT_EQ(record.GetPlayerCount(), 0);
		// With no slot in use the index is -1, so a caller must test for it before indexing the
		// slots.
		EXPECT_EQ(record.GetFirstPlayerIndex(), -1);
	}

	TEST(LevelInitializationTest, PlayersAreTheUsedSlotsWhereverTheyAre)
	{
		LevelInitialization record;
		// A non-zero Type makes a slot count as used. Slots 0 and 1 stay empty, so the count is 1
		// while the first index is 2.
		record.PlayerCarryOvers[2].Type = 1;
		EXPECT_EQ(record.GetPlayerCount(), 1);
		EXPECT_EQ(record.GetFirstPlayerIndex(), 2);
		record.PlayerCarryOvers[3].Type = 2;
		EXPECT_EQ(record.GetPlayerCount(), 2);
		EXPECT_EQ(record.GetFirstPlayerIndex(), 2);
	}

	TEST(LevelInitializationTest, MovingTakesTheNamesAndSnapshotsAndCopiesTheRest)
	{
		LevelInitialization source;
		source.LevelName = "prince/02";
		source.LastEpisodeName = "prince";
		source.IsLocalSession = false;
		source.GameMode = Zelk2::Multiplayer::MpGameMode::Cooperation;
		source.Difficulty = Zelk2::GameDifficulty::Hard;
		source.CheatsUsed = true;
		// More than 32 bits can hold (4294967295), so a move that narrowed the time would be
		// caught.
		source.ElapsedMilliseconds = 123456789012ull;
		source.PlayerCarryOvers[1].Type = 3;
		source.PlayerCarryOvers[1].Gems[3] = 7;
		source.PlayerCarryOvers[1].WeaponUpgrades[9] = 0x11;
		auto previous = std::make_shared<Zelk2::LevelStateSnapshot>();
		auto state = std::make_shared<Zelk2::LevelStateSnapshot>();
		source.PreviousLevelState = previous;
		source.LevelState = state;

		LevelInitialization target(std::move(source));
		EXPECT_EQ(str(target.LevelName), "prince/02");
		EXPECT_EQ(str(target.LastEpisodeName), "prince");
		EXPECT_FALSE(target.IsLocalSession);
		EXPECT_EQ(target.GameMode, Zelk2::Multiplayer::MpGameMode::Cooperation);
		EXPECT_EQ(target.Difficulty, Zelk2::GameDifficulty::Hard);
		EXPECT_TRUE(target.CheatsUsed);
		EXPECT_EQ(target.ElapsedMilliseconds, 123456789012ull);
		EXPECT_EQ(target.PlayerCarryOvers[1].Gems[3], 7);
		EXPECT_EQ(target.PlayerCarryOvers[1].WeaponUpgrades[9], 0x11);
		EXPECT_EQ(target.PreviousLevelState, previous);
		EXPECT_EQ(target.LevelState, state);

		// Reading the moved-from record is intended: a move must leave its names empty and its
		// snapshots null.
		EXPECT_TRUE(source.LevelName.empty());
		EXPECT_TRUE(source.LastEpisodeName.empty());
		EXPECT_EQ(source.PreviousLevelState, nullptr);
		EXPECT_EQ(source.LevelState, nullptr);
		// Destroying the source releases nothing the new owner holds.
		{
			LevelInitialization gone(std::move(source));
		}
		// Two owners each: the local pointer and target.
		EXPECT_EQ(state.use_count(), 2);
		EXPECT_EQ(previous.use_count(), 2);

		LevelInitialization assigned;
		assigned.LevelName = "old";
		assigned = std::move(target);
		EXPECT_EQ(str(assigned.LevelName), "prince/02");
		EXPECT_EQ(assigned.LevelState, state);
		EXPECT_TRUE(target.LevelName.empty());
	}
}
