// The start-game options by keys: focus, character and difficulty, starting the level, and what
// the level change carries over from the previous episode's record.

#include "MenuTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/StartGameOptionsSection.h>

#include <gtest/gtest.h>

using MenuTesting::PlayedSound;
using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::StartGameOptionsSection;

namespace
{
	// Sends keys to the start-game options and checks the LevelInitialization they produce. The
	// section gets the level and the name of the previous episode; starting it hands the result to
	// the container, which collects it in `levels`, while the carry-over test calls
	// BuildLevelInitialization() directly. Episode records live in the static PreferencesCache, so
	// a test that creates them leaves them for the next one unless the fixture blanks them.
	class StartGameOptionsTest : public ::testing::Test
	{
	protected:
		~StartGameOptionsTest() override
		{
			container.clearSections();
			// Passing false looks a record up without creating it, so null is normal here for
			// tests that made none. A found record is blanked in place.
			for (const char* name : {"clean", "cheated"}) {
				if (Zelk2::EpisodeEndState* end = PreferencesCache::GetEpisodeEnd(name, false)) {
					*end = Zelk2::EpisodeEndState{};
				}
			}
		}

		StartGameOptionsSection* show(const char* level, const char* previous)
		{
			auto section = std::make_unique<StartGameOptionsSection>(level, previous);
			StartGameOptionsSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			return raw;
		}

		MenuTesting::TestContainer container;
	};
}

TEST_F(StartGameOptionsTest, KeysChooseTheCharacterAndDifficultyAndStartTheLevel)
{
	StartGameOptionsSection* section = show("prince/01_first", "");
	EXPECT_EQ(section->GetFocusedRow(), StartGameOptionsSection::StartRow);
	// The rows run Character, Difficulty, Start, so the two later taps of Down lead from Character
	// through Difficulty back to Start.
	container.tap(Vorn::KeySym::DOWN);
	EXPECT_EQ(section->GetFocusedRow(), StartGameOptionsSection::CharacterRow) << "Down from Start wraps to Character";
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_TRUE(container.levels.empty()) << "Fire starts only from the Start row";
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(section->GetChosenCharacter(), section->GetCharacterCount() - 1) << "Left on the first character wraps";
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(section->GetChosenCharacter(), 0);

	container.tap(Vorn::KeySym::DOWN);
	container.tap(Vorn::KeySym::RIGHT);
	// The first Right has already reached difficulty 2, the last one. Its sound is dropped here,
	// so the silence below belongs to the second Right alone.
	container.sounds.clear();
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(section->GetChosenDifficulty(), 2);
	EXPECT_TRUE(container.sounds.empty()) << "difficulty does not wrap";
	container.tap(Vorn::KeySym::DOWN);
	container.tap(Vorn::KeySym::RETURN);
	ASSERT_EQ(container.levels.size(), 1u);
	EXPECT_EQ(container.sounds.back(), (PlayedSound{"MenuSelect", 0.6f}));

	const Zelk2::LevelInitialization& level = container.levels[0];
	EXPECT_EQ(Testing::str(level.LevelName), "prince/01_first");
	EXPECT_EQ(level.Difficulty, Zelk2::GameDifficulty::Hard);
	EXPECT_EQ(level.IsReforged, PreferencesCache::EnableReforgedGameplay);
	// Character 0 arrives as Type 1, while the second player's slot stays at Type 0.
	EXPECT_EQ(level.PlayerCarryOvers[0].Type, 1);
	EXPECT_EQ(level.PlayerCarryOvers[0].Lives, 3);
	EXPECT_EQ(level.PlayerCarryOvers[1].Type, 0);
	EXPECT_FALSE(level.CheatsUsed);
	EXPECT_EQ(level.ElapsedMilliseconds, 0u);

	container.tap(Vorn::KeySym::RETURN);
	EXPECT_EQ(container.levels.size(), 1u) << "input is ignored once started";
}

TEST_F(StartGameOptionsTest, ThePreviousEpisodesRecordIsCarriedOverOnlyWhenClean)
{
	Zelk2::EpisodeEndState& clean = *PreferencesCache::GetEpisodeEnd("clean", true);
	clean.Flags = Zelk2::EpisodeEndState::FlagCompleted;
	clean.Lives = 5;
	clean.Score = 4200;
	clean.ElapsedMilliseconds = 60000;
	clean.Gems[2] = 9;
	clean.Ammo[4] = 512;
	clean.WeaponUpgrades[4] = 1;
	Zelk2::EpisodeEndState& cheated = *PreferencesCache::GetEpisodeEnd("cheated", true);
	// Only the flags are set, so this record also serves as the one with 0 lives.
	cheated.Flags = Zelk2::EpisodeEndState::FlagCompleted | Zelk2::EpisodeEndState::FlagCheatsUsed;

	struct Case
	{
		const char* previous;
		bool cheats;
		std::uint8_t lives;
		std::int32_t score;
	};
	// A name without a record counts as cheated, since nothing shows that the earlier episode was
	// finished cleanly, whereas an empty name means no previous episode and stays clean. Only the
	// clean record passes on its 5 lives and 4200 points; the other cases start with 3 lives and
	// no score.
	for (const Case& c : {Case{"clean", false, 5, 4200}, Case{"cheated", true, 3, 0}, Case{"absent", true, 3, 0}, Case{"", false, 3, 0}}) {
		SCOPED_TRACE(c.previous);
		const Zelk2::LevelInitialization level = show("second/01_first", c.previous)->BuildLevelInitialization();
		EXPECT_EQ(level.CheatsUsed, c.cheats);
		EXPECT_EQ(level.PlayerCarryOvers[0].Lives, c.lives) << "lives of 0 in a record keep the default 3";
		EXPECT_EQ(level.PlayerCarryOvers[0].Score, c.score);
	}
	// Built again from the clean record to check the time and the single gem, ammo and upgrade
	// slots that were filled above.
	const Zelk2::LevelInitialization level = show("second/01_first", "clean")->BuildLevelInitialization();
	EXPECT_EQ(level.ElapsedMilliseconds, 60000u);
	EXPECT_EQ(level.PlayerCarryOvers[0].Gems[2], 9);
	EXPECT_EQ(level.PlayerCarryOvers[0].Ammo[4], 512);
	EXPECT_EQ(level.PlayerCarryOvers[0].WeaponUpgrades[4], 1);
	EXPECT_EQ(level.PlayerCarryOvers[0].CurrentWeapon, 0) << "the current weapon is not carried";
}
