// Episode records and highscores at level changes: the continuation record, the completion record
// under each overwrite rule, and the highscore entry of the series an episode enters.

#include "../Zelk2/ContentTestSupport.h"
#include "../Zelk2/EpisodeTestSupport.h"
#include "ScreenTestSupport.h"

#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/HighscoresSection.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using Testing::str;
using Zelk2::EpisodeEndState;
using Zelk2::LevelInitialization;
using Zelk2::PreferencesCache;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::UI::Menu::HighscoreEntry;
using Zelk2::UI::Menu::HighscoresSection;

namespace
{
	// Builds the record a level change hands over. Players fill the carry-over slots from 0 with
	// types 1, 2 and so on, and the other slots keep their defaults. The fixed values, such as
	// Hard and 123456 ms, are what the tests look for in the stored records.
	LevelInitialization record(const std::string& levelName, const std::string& lastEpisode, std::int32_t players, std::int32_t score = 1000)
	{
		LevelInitialization levelInit;
		levelInit.LevelName = Testing::view(levelName);
		levelInit.LastEpisodeName = Testing::view(lastEpisode);
		levelInit.Difficulty = Zelk2::GameDifficulty::Hard;
		levelInit.ElapsedMilliseconds = 123456;
		for (std::int32_t i = 0; i < players; i++) {
			auto& player = levelInit.PlayerCarryOvers[i];
			player.Type = std::uint8_t(1 + i);
			player.Lives = 4;
			player.Score = score;
			player.Gems[2] = 7;
			player.Ammo[3] = 512;
			player.WeaponUpgrades[1] = 1;
		}
		return levelInit;
	}

	// Two episode files exist in these tests, "prince" and "share". The other names used, such as
	// "monk" and "missing", have no file written for them.
	class GameEventHandlerEpisodeEndTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// These preferences are static and survive from one test to the next, so they are put
			// back here.
			PreferencesCache::TutorialCompleted = false;
			PreferencesCache::OverwriteEpisodeEnd = 0;
			PreferencesCache::RemoveEpisodeContinue("prince");
			for (const char* name : {"prince", "share"}) {
				EpisodeTesting::EpisodeFile episode;
				_content.Write(std::string("Episodes/") + name + ".qze", episode.bytes());
			}
			_root = ScreenTesting::makeRootController();
		}

		/** The highscores shown on top of the current main menu; null when there are none. */
		HighscoresSection* highscores() const
		{
			return ScreenTesting::topSection<HighscoresSection>(*_root);
		}

		ScreenTesting::PreferencesFolder _configFolder;
		ContentTesting::ContentFolder _content;
		std::unique_ptr<GameEventHandler> _root;
	};
}

TEST_F(GameEventHandlerEpisodeEndTest, ReachingALaterLevelAloneRecordsWhereTheGameStands)
{
	_root->RecordEpisodeContinuation(record("prince/01", "", 1));
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("prince"), nullptr);
	EXPECT_FALSE(PreferencesCache::TutorialCompleted);

	_root->RecordEpisodeContinuation(record("prince/02", "prince", 1, 4321));
	const Zelk2::EpisodeContinuationState* state = PreferencesCache::GetEpisodeContinue("prince");
	ASSERT_NE(state, nullptr);
	// "prince/02" is split: the episode is the key of the record and the level is stored without
	// it.
	EXPECT_EQ(str(state->LevelName), "02");
	EXPECT_EQ(int(state->Flags), 0);
	// Player type 1 is in the upper four bits and Hard, which is 3, in the lower: (1 << 4) | 3 =
	// 0x13.
	EXPECT_EQ(int(state->PlayerTypeAndDifficulty), 0x13);
	EXPECT_EQ(int(state->Lives), 4);
	EXPECT_EQ(std::int32_t(state->Score), 4321);
	EXPECT_EQ(std::uint64_t(state->ElapsedMilliseconds), 123456u);
	EXPECT_EQ(std::int32_t(state->Gems[2]), 7);
	EXPECT_EQ(int(state->Ammo[3]), 512);
	EXPECT_EQ(int(state->WeaponUpgrades[1]), 1);
	EXPECT_TRUE(PreferencesCache::TutorialCompleted);
	// The record has to reach the disk at once; holding it in memory until the program ends would
	// fail here.
	EXPECT_TRUE(Testing::PathExists(_configFolder.file("Zelk2.config")));
}

TEST_F(GameEventHandlerEpisodeEndTest, OnlyLocalGamesOfKnownEpisodesAreRecorded)
{
	LevelInitialization online = record("prince/02", "prince", 1);
	online.IsLocalSession = false;
	_root->RecordEpisodeContinuation(online);
	_root->RecordEpisodeContinuation(record("unknown/02", "", 1));
	// "prince" has a file, so a known episode is not enough by itself to get a record.
	_root->RecordEpisodeContinuation(record("prince/trainer", "", 1));
	_root->RecordEpisodeContinuation(record("missing/02", "", 1));
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("prince"), nullptr);
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("missing"), nullptr);
	EXPECT_FALSE(PreferencesCache::TutorialCompleted);
}

TEST_F(GameEventHandlerEpisodeEndTest, SeveralPlayersOutsideCooperationOnlyCompleteTheTutorial)
{
	LevelInitialization battle = record("prince/02", "prince", 2);
	battle.GameMode = MpGameMode::Battle;
	_root->RecordEpisodeContinuation(battle);
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("prince"), nullptr);
	// The tutorial counts as completed even though no continuation was stored, so the two results
	// must not hang on one condition.
	EXPECT_TRUE(PreferencesCache::TutorialCompleted);

	LevelInitialization cooperation = record("prince/02", "prince", 2);
	cooperation.GameMode = MpGameMode::Cooperation;
	_root->RecordEpisodeContinuation(cooperation);
	EXPECT_NE(PreferencesCache::GetEpisodeContinue("prince"), nullptr);
}

TEST_F(GameEventHandlerEpisodeEndTest, CheatsMarkBothRecords)
{
	LevelInitialization cheated = record("prince/02", "prince", 1);
	cheated.CheatsUsed = true;
	_root->RecordEpisodeContinuation(cheated);
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("prince")->Flags, EpisodeEndState::FlagCheatsUsed);

	LevelInitialization end = record(":end", "prince", 1);
	end.CheatsUsed = true;
	_root->UpdateEpisodeEnd(end);
	// A finished episode has nothing left to continue, so writing its end removes the continuation
	// stored above.
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("prince"), nullptr);
	ASSERT_NE(PreferencesCache::GetEpisodeEnd("prince"), nullptr);
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("prince")->Flags, EpisodeEndState::FlagCompleted | EpisodeEndState::FlagCheatsUsed);
}

TEST_F(GameEventHandlerEpisodeEndTest, TheOverwriteRuleDecidesWhetherACompletionIsReplaced)
{
	// Rule 0 accepts a single player's result whether cheated or not. Rule 1 refuses cheated ones.
	// Rule 2 refuses those too, and also keeps the existing 5000 against a lower score such as 10.
	// Under none of the rules do two players replace a record that exists, even with 9000.
	const struct
	{
		std::uint8_t rule;
		std::int32_t players;
		bool cheats;
		std::int32_t score;
		bool replaced;
	} cases[] = {
		{0, 1, false, 10, true},
		{0, 1, true, 10, true},
		{0, 2, false, 9000, false},
		{1, 1, false, 10, true},
		{1, 1, true, 9000, false},
		{1, 2, false, 9000, false},
		{2, 1, false, 10, false},
		{2, 1, false, 5000, true},
		{2, 1, true, 9000, false},
		{2, 2, false, 9000, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "rule " << int(c.rule) << ", " << c.players << " players, score " << c.score);
		PreferencesCache::OverwriteEpisodeEnd = c.rule;
		// Passing true creates the record when it is missing. It is reset for each row, since the
		// store is shared and the row before may have replaced the contents.
		EpisodeEndState* existing = PreferencesCache::GetEpisodeEnd("prince", true);
		*existing = EpisodeEndState{};
		existing->Score = 5000;
		// The finishing player has type 1 on Hard, which would pack to 0x13, so 0x21 shows whether
		// the field was touched.
		existing->PlayerTypeAndDifficulty = 0x21;

		LevelInitialization end = record(":end", "prince", c.players, c.score);
		end.CheatsUsed = c.cheats;
		_root->UpdateEpisodeEnd(end);
		const EpisodeEndState* after = PreferencesCache::GetEpisodeEnd("prince");
		EXPECT_EQ(std::int32_t(after->Score), c.replaced ? c.score : 5000);
		// The character and difficulty stay as they were, replaced or not.
		EXPECT_EQ(after->PlayerTypeAndDifficulty, 0x21);
	}

	// A missing record is always written, whoever finished.
	PreferencesCache::OverwriteEpisodeEnd = 1;
	_root->UpdateEpisodeEnd(record(":end", "share", 2, 77));
	ASSERT_NE(PreferencesCache::GetEpisodeEnd("share"), nullptr);
	EXPECT_EQ(std::int32_t(PreferencesCache::GetEpisodeEnd("share")->Score), 77);
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("share")->Flags, EpisodeEndState::FlagCompleted);
}

TEST_F(GameEventHandlerEpisodeEndTest, HighscoresOpenForTheSeriesOfTheCase)
{
	// Series -1 stands for no highscore section. "prince" and "monk" both enter series 0, but
	// "prince" does so on game over: its normal end opens nothing, while that of "monk" does. The
	// rows with two players or an unknown episode enter no series.
	const struct
	{
		const char* episode;
		bool gameOver;
		std::int32_t players;
		std::int32_t series;
	} cases[] = {
		{"prince", true, 1, 0},
		{"prince", false, 1, -1},
		{"monk", false, 1, 0},
		{"share", false, 1, 1},
		{"quieta", true, 1, 2},
		{"share", false, 2, -1},
		{"unknown", true, 1, -1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.episode << (c.gameOver ? " game over" : " end") << ", " << c.players << " players");
		_root->HandleEndOfEpisode(record(":end", c.episode, c.players, 2500), c.gameOver);
		ASSERT_NE(_root->GetCurrentHandler()->As<Zelk2::UI::Menu::MainMenu>(), nullptr);
		HighscoresSection* section = highscores();
		if (c.series < 0) {
			EXPECT_EQ(section, nullptr);
			continue;
		}
		ASSERT_NE(section, nullptr);
		EXPECT_EQ(section->GetSelectedSeries(), c.series);
		// Below every built-in entry: the eleventh row, named by the player.
		ASSERT_EQ(section->GetSeries(c.series).size(), 11u);
		// Ten built-in rows and the new one make 11, so the new index is 10. Series 0 is entered
		// twice in this loop and must show eleven rows both times, so an earlier entry must not
		// add to the count.
		EXPECT_EQ(section->GetNewEntryIndex(), 10);
		const HighscoreEntry& entry = section->GetSeries(c.series)[10];
		EXPECT_EQ(entry.Score, 2500);
		EXPECT_EQ(entry.Difficulty, 3);
		EXPECT_EQ(entry.Flags, HighscoreEntry::FlagIsReforged);
		EXPECT_EQ(entry.ElapsedMilliseconds, 123456u);
		EXPECT_TRUE(section->IsEditing());
		// Editing starts behind the last character of the preset name, so typing appends to it.
		EXPECT_EQ(section->GetCursorPosition(), entry.Name.size());
	}
}

TEST_F(GameEventHandlerEpisodeEndTest, ACheatedEntryIsOnlyShownWhenCheatsDoNotCount)
{
	// Under rule 1 a cheated result does not count. The score of 700000 still places it above the
	// built-in rows, at index 0, which is reported as position 1.
	PreferencesCache::OverwriteEpisodeEnd = 1;
	LevelInitialization end = record(":end", "monk", 1, 700000);
	end.CheatsUsed = true;
	_root->HandleEndOfEpisode(end, false);
	ASSERT_NE(highscores(), nullptr);
	EXPECT_EQ(highscores()->GetUnrankedPosition(), 1);
	EXPECT_FALSE(highscores()->IsEditing());
	EXPECT_EQ(highscores()->GetSeries(0).size(), 11u) << "an unranked entry removes none";
	EXPECT_EQ(highscores()->GetSeries(0)[0].Flags, HighscoreEntry::FlagIsReforged | HighscoreEntry::FlagCheatsUsed);
}

TEST_F(GameEventHandlerEpisodeEndTest, LongNamesAreShortenedWithoutBreakingCharacters)
{
	// The limit of 24 is in bytes, not characters. A name of up to 24 stays whole; a longer one is
	// cut to 23, or to less where a character would be split. After 22 plain bytes, byte 23 would
	// be the first part of a longer character, so the result ends at 22. The 0x80 bytes have no
	// lead byte before them, so there the cut stays at 23.
	const struct
	{
		std::string name;
		std::string shortened;
	} cases[] = {
		{std::string(30, 'a'), std::string(23, 'a')},
		{std::string(24, 'b'), std::string(24, 'b')},
		{"", ""},
		// A two-byte character ending at byte 24 goes whole.
		{std::string(22, 'c') + "\xc3\xa9" + "xyz", std::string(22, 'c')},
		// A three-byte character across the cut goes whole too, never half of it.
		{std::string(22, 'd') + "\xe2\x82\xac" + "xyz", std::string(22, 'd')},
		// Bytes that are no character are cut like plain ones.
		{std::string(22, 'e') + "\x80\x80\x80\x80", std::string(22, 'e') + "\x80"},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(str(GameEventHandler::ShortenPlayerName(Testing::view(c.name), 24)), c.shortened) << c.name;
	}

	// The name goes through the same shortening on its way into the entry: 30 bytes come out as
	// 23.
	PreferencesCache::PlayerName = Testing::view(std::string(30, 'N'));
	_root->HandleEndOfEpisode(record(":end", "monk", 1), false);
	ASSERT_NE(highscores(), nullptr);
	EXPECT_EQ(str(highscores()->GetSeries(0)[highscores()->GetNewEntryIndex()].Name), std::string(23, 'N'));
}
