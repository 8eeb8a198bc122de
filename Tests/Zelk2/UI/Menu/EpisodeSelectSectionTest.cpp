// The episode selection: the scan over the content roots with its order and flags, locks, the
// levels of no episode, navigation, the server mode, restarting and continuing an episode, and the
// list without episodes.

#include "../../EpisodeTestSupport.h"
#include "MenuTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Canvas.h>
#include <Zelk2/UI/Menu/Multiplayer/CreateServerOptionsSection.h>
#include <Zelk2/UI/Menu/CustomLevelSelectSection.h>
#include <Zelk2/UI/Menu/EpisodeSelectSection.h>
#include <Zelk2/UI/Menu/StartGameOptionsSection.h>

#include <gtest/gtest.h>

#include <filesystem>

using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::EpisodeSelectMode;
using Zelk2::UI::Menu::EpisodeSelectSection;
using Flags = Zelk2::UI::Menu::EpisodeSelectSection::EpisodeDataFlags;

namespace
{
	/** A container that keeps the texts drawn. */
	class EpisodeContainer final : public MenuTesting::TestContainer
	{
	public:
		// Each text is copied into an owning string, so a test can compare it after the draw call
		// has returned, whatever storage the view pointed to. Position, alignment and colour are
		// dropped, because the tests check wording alone.
		void DrawStringShadow(Haxel::Containers::StringView text, std::int32_t&, float, float, std::uint16_t, Zelk2::UI::Alignment, const Vorn::Colorf&,
			float, float, float, float, float, float, float) override
		{
			texts.emplace_back(text.data(), text.size());
		}

		// Texts in drawing order; nothing here empties the list between frames.
		std::vector<std::string> texts;
	};

	/** Three content roots (user content, content, cache), headless; the episode records the tests make are removed afterwards. */
	class EpisodeSelectTest : public ::testing::Test
	{
	protected:
		// The unlock preference is shared by the whole process, so its value is saved before the
		// body overwrites it and put back by the destructor.
		EpisodeSelectTest() : _unlock(PreferencesCache::AllowCheatsUnlock)
		{
			// Locks must apply by default; the test of the locked episode turns the preference on
			// itself.
			PreferencesCache::AllowCheatsUnlock = false;
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetHeadless(true);
			// The scan test relies on this order of roots: when two hold an episode of the same
			// name, the one under "user" wins over "content".
			resolver.SetContentRoots(Testing::view(_folder.file("user")), Testing::view(_folder.file("content")), Testing::view(_folder.file("cache")),
				Testing::view(_folder.file("source")));
		}

		~EpisodeSelectTest() override
		{
			// The sections go first, while the resolver still has the test's roots. The container
			// is declared before the folder and would otherwise outlive it, along with its
			// sections.
			container.clearSections();
			for (const std::string& name : _records) {
				// Names from both helpers share one list, so a continued episode may have no end
				// record. The lookup must not create one, hence false and the null check. An
				// existing record is reset to its defaults, not removed.
				if (Zelk2::EpisodeEndState* end = PreferencesCache::GetEpisodeEnd(Testing::view(name), false)) {
					*end = Zelk2::EpisodeEndState{};
				}
				PreferencesCache::RemoveEpisodeContinue(Testing::view(name));
			}
			PreferencesCache::AllowCheatsUnlock = _unlock;
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetContentRoots("", "", "", "");
			resolver.SetHeadless(false);
		}

		/** Episode `name` in `root` ("user", "content" or "cache"), with its first level under `levelFolder` (empty: none). */
		void episode(const std::string& root, const std::string& name, std::uint16_t position, const std::string& levelFolder = "own",
			const std::string& previous = "", const std::string& firstLevel = "01_first", const std::string& displayName = "")
		{
			// The episode file goes to the given root, but its level always goes to the cache. For
			// example, episode("user", "alpha", 0) writes user/Episodes/alpha.qze and
			// cache/Episodes/alpha/01_first.qzl, while levelFolder "unknown" puts the level in
			// cache/Episodes/unknown.
			EpisodeTesting::EpisodeFile file;
			file.displayName = (displayName.empty() ? name : displayName);
			file.position = position;
			file.firstLevel = firstLevel;
			file.previousEpisode = previous;
			write(root + "/Episodes/" + name + ".qze", file.bytes());
			if (levelFolder == "own") {
				// The word "level" is enough as content: the tests here need the file to exist,
				// not to load.
				write("cache/Episodes/" + name + "/" + firstLevel + ".qzl", "level");
			} else if (!levelFolder.empty()) {
				write("cache/Episodes/" + levelFolder + "/" + firstLevel + ".qzl", "level");
			}
		}

		void write(const std::string& relative, const std::string& bytes)
		{
			std::filesystem::create_directories(std::filesystem::path(_folder.file(relative)).parent_path());
			// A failed assertion leaves this helper only; the calling test runs on with the
			// failure recorded.
			ASSERT_TRUE(Testing::WriteFile(_folder.file(relative), bytes));
		}

		// Creates the end record of an episode, which needs no episode file: the lock tests use it
		// for previous episodes that exist as records alone. The name is noted so that the
		// destructor resets the record.
		Zelk2::EpisodeEndState& completion(const std::string& name, std::uint8_t flags)
		{
			_records.push_back(name);
			Zelk2::EpisodeEndState& end = *PreferencesCache::GetEpisodeEnd(Testing::view(name), true);
			end.Flags = flags;
			return end;
		}

		// Returns the record itself, so a test can fill in further fields before it shows the
		// list.
		Zelk2::EpisodeContinuationState& continuation(const std::string& name, const std::string& level)
		{
			_records.push_back(name);
			Zelk2::EpisodeContinuationState& state = *PreferencesCache::GetEpisodeContinue(Testing::view(name), true);
			state.LevelName = Haxel::Containers::StringView(level.data(), level.size());
			return state;
		}

		// Puts a new section into the container and runs one frame. Episode files and records must
		// be written before this call, since the tests read the list right after it. The container
		// owns the section, so the returned pointer is valid until the section is left or cleared.
		EpisodeSelectSection* show(EpisodeSelectMode mode = EpisodeSelectMode::Story)
		{
			auto section = std::make_unique<EpisodeSelectSection>(mode, false);
			EpisodeSelectSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			container.frame();
			return raw;
		}

		static std::vector<std::string> names(const EpisodeSelectSection& section)
		{
			std::vector<std::string> result;
			for (const auto& item : section.GetItems()) {
				// The position is the one the scan assigned, which differs from the file's for
				// unplaced episodes: "alpha" is written with 0 and listed as "alpha@6".
				result.push_back(Testing::str(item.Description.Name) + "@" + std::to_string(item.Description.Position));
			}
			return result;
		}

		static std::uint32_t flagsOf(const EpisodeSelectSection& section, const std::string& name)
		{
			for (const auto& item : section.GetItems()) {
				if (Testing::str(item.Description.Name) == name) {
					return item.Flags;
				}
			}
			// Zero is also the valid result for a locked episode, so an absent name has to be
			// reported as a failure of its own.
			ADD_FAILURE() << name << " is not listed";
			return 0;
		}

		EpisodeContainer container;

	private:
		Testing::TempDir _folder;
		std::vector<std::string> _records;
		bool _unlock;
	};
}

TEST_F(EpisodeSelectTest, TheScanTakesTheFirstFileOfANameAndPlacesUnplacedEpisodesAfterThePlacedOnes)
{
	// Both files named "dup" have the same position, so the display name is what tells which of
	// them was taken.
	episode("user", "dup", 3, "own", "", "01_first", "From User");
	episode("user", "alpha", 0);
	episode("content", "dup", 3, "own", "", "01_first", "From Content");
	episode("content", "beta", 5);
	episode("content", "last", 0xFFFF);
	// This file has another extension, and broken.qze below has the right one with unreadable
	// contents; neither may produce an entry or stop the scan.
	write("content/Episodes/notes.txt", "not an episode");
	episode("cache", "gamma", 0);
	write("cache/Episodes/broken.qze", "not an episode at all");

	EpisodeSelectSection* section = show();
	// Position 0 means unplaced. The highest ordinary position is 5, so "alpha" and "gamma" become
	// 6 and 7. The 0xFFFF of "last" is left out of that count, and its episode stays at the end.
	EXPECT_EQ(names(*section), (std::vector<std::string>{"dup@3", "beta@5", "alpha@6", "gamma@7", "last@65535"}));
	EXPECT_EQ(Testing::str(section->GetItems()[0].Description.DisplayName), "From User");
	EXPECT_EQ(section->GetSelectedIndex(), 0);
}

TEST_F(EpisodeSelectTest, EachEpisodeIsPlayableLockedMissingCompletedOrContinuable)
{
	// With an empty level folder no level file is written, which is what makes this episode
	// missing.
	episode("cache", "missing", 1, "");
	episode("cache", "unknownonly", 2, "unknown", "", "orphan");
	episode("cache", "locked", 3, "own", "prev1");
	episode("cache", "chained", 4, "own", "prev2");
	episode("cache", "completed", 5);
	episode("cache", "continued", 6);
	episode("cache", "unsafe", 7, "", "", "../../outside");
	episode("cache", "badcontinue", 8);
	episode("cache", "custom", 9, "", "", ":custom-levels");
	// Bit 0x01 marks completion and 0x02 the use of cheats. So 0x02 alone keeps "locked" locked,
	// 0x01 opens "chained", and 0x03 gives "completed" both marks.
	completion("prev1", 0x02);
	completion("prev2", 0x01);
	completion("completed", 0x03);
	continuation("continued", "02_second");
	continuation("badcontinue", "../../outside");

	EpisodeSelectSection* section = show();
	// The flags are compared as whole values, so an unexpected extra flag fails as surely as an
	// absent one.
	EXPECT_EQ(flagsOf(*section, "missing"), std::uint32_t(Flags::IsMissing));
	EXPECT_EQ(flagsOf(*section, "unknownonly"), std::uint32_t(Flags::IsAvailable | Flags::LevelsInUnknown));
	EXPECT_EQ(flagsOf(*section, "locked"), 0u) << "the previous episode's record lacks its completed bit";
	EXPECT_EQ(flagsOf(*section, "chained"), std::uint32_t(Flags::IsAvailable));
	EXPECT_EQ(flagsOf(*section, "completed"), std::uint32_t(Flags::IsAvailable | Flags::IsCompleted | Flags::CompletedWithCheats));
	EXPECT_EQ(flagsOf(*section, "continued"), std::uint32_t(Flags::IsAvailable | Flags::CanContinue));
	EXPECT_EQ(flagsOf(*section, "unsafe"), std::uint32_t(Flags::IsMissing)) << "a first level outside the episode folders is not looked up";
	EXPECT_EQ(flagsOf(*section, "badcontinue"), std::uint32_t(Flags::IsAvailable)) << "a continuation outside the episodes is not offered";
	// The special first level needs no level file to be available, and it replaces the display
	// name from the episode file, as the check below shows.
	EXPECT_EQ(flagsOf(*section, "custom"), std::uint32_t(Flags::IsAvailable | Flags::IsCustomLevels));
	EXPECT_EQ(Testing::str(section->GetItems()[8].Description.DisplayName), "Play Custom Levels");
	// This needs a name for which no test makes a record, because the destructor leaves reset
	// records in place.
	EXPECT_EQ(PreferencesCache::GetEpisodeEnd("missing", false), nullptr) << "the scan creates no record";
}

TEST_F(EpisodeSelectTest, ALockedEpisodeStartsOnlyWithEverythingUnlockedAndTheUnknownFolderHoldsLevelsOfNoEpisode)
{
	episode("cache", "locked", 1, "own", "prev1");
	episode("cache", "unknownonly", 2, "unknown");
	completion("prev1", 0x00);
	EpisodeSelectSection* section = show();
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_EQ(container.GetCurrentSection(), section) << "locked";
	EXPECT_TRUE(container.sounds.empty());

	// The list is already open, so the next key press shows that the preference is read when the
	// episode is started, not just during the scan.
	PreferencesCache::AllowCheatsUnlock = true;
	container.tap(Vorn::KeySym::RETURN);
	auto* options = static_cast<Zelk2::UI::Menu::StartGameOptionsSection*>(container.GetCurrentSection());
	// The cast above is unchecked; this assertion must pass before the pointer is used as the
	// options section.
	ASSERT_NE(container.GetCurrentSection(), section);
	EXPECT_EQ(Testing::str(options->GetLevelName()), "locked/01_first");
	container.LeaveSection();
	container.frame();

	// The selection was still on the first entry after the return, so one Down reaches
	// "unknownonly". Its level name takes the folder that holds the file, "unknown", instead of
	// the episode's name.
	container.tap(Vorn::KeySym::DOWN);
	container.tap(Vorn::KeySym::RETURN);
	options = static_cast<Zelk2::UI::Menu::StartGameOptionsSection*>(container.GetCurrentSection());
	EXPECT_EQ(Testing::str(options->GetLevelName()), "unknown/01_first");
}

TEST_F(EpisodeSelectTest, UpAndDownWrapAndASingleEpisodeDoesNotMove)
{
	episode("cache", "one", 1);
	EpisodeSelectSection* single = show();
	container.tap(Vorn::KeySym::UP);
	container.tap(Vorn::KeySym::DOWN);
	EXPECT_EQ(single->GetSelectedIndex(), 0);
	EXPECT_TRUE(container.sounds.empty());
	// Destroys the first list, so `single` must not be used from here on. A new section is needed
	// for the added episodes to be scanned.
	container.clearSections();

	episode("cache", "two", 2);
	episode("cache", "three", 3);
	EpisodeSelectSection* section = show();
	container.tap(Vorn::KeySym::UP);
	EXPECT_EQ(section->GetSelectedIndex(), 2) << "from the first to the last";
	// The offset is still close to -1 because the slide has just begun; the Down that follows is
	// accepted without waiting for it to end.
	EXPECT_LT(section->GetSlideOffset(), -0.9f) << "the picture slides in from the left";
	container.tap(Vorn::KeySym::DOWN);
	EXPECT_EQ(section->GetSelectedIndex(), 0) << "from the last to the first";
	// One sound per move; the single-episode list before added none to the same container.
	EXPECT_EQ(container.sounds.size(), 2u);
}

TEST_F(EpisodeSelectTest, TheServerModeIgnoresLeftAndRightAndLeavesTheContinuationAlone)
{
	episode("cache", "continued", 1);
	continuation("continued", "02_second");
	EpisodeSelectSection* section = show(EpisodeSelectMode::CreateServer);
	// In story mode this key expands an episode that can be continued, as the restart test shows.
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_FALSE(section->IsExpanded());
	EXPECT_TRUE(container.sounds.empty());
	container.tap(Vorn::KeySym::RETURN);
	auto* options = container.GetCurrentSection()->As<Zelk2::UI::Menu::CreateServerOptionsSection>();
	ASSERT_NE(options, nullptr);
	// The server starts at the first level although the record names "02_second", and the record
	// must survive for the story mode.
	EXPECT_EQ(Testing::str(options->GetLevelName()), "continued/01_first");
	EXPECT_NE(PreferencesCache::GetEpisodeContinue("continued", false), nullptr);
}

TEST_F(EpisodeSelectTest, RestartingRemovesTheContinuationBeforeTheOptionsOpen)
{
	episode("cache", "continued", 1);
	continuation("continued", "02_second");
	EpisodeSelectSection* section = show();
	container.tap(Vorn::KeySym::RIGHT);
	ASSERT_TRUE(section->IsExpanded());
	// With the entry expanded, Fire restarts the episode; without the Right before it, the same
	// key would continue it.
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_EQ(PreferencesCache::GetEpisodeContinue("continued", false), nullptr);
	EXPECT_NE(container.GetCurrentSection(), section);
	container.LeaveSection();
	container.frame();
	EXPECT_EQ(section->GetItems()[0].Flags & Flags::CanContinue, 0u) << "back in the list, the entry lost its continue mark";
	EXPECT_FALSE(section->IsExpanded());
}

TEST_F(EpisodeSelectTest, ContinuingFillsTheLevelChangeFromTheContinuationAfterTheViewCloses)
{
	episode("cache", "continued", 1);
	Zelk2::EpisodeContinuationState& state = continuation("continued", "02_second");
	state.Flags = Zelk2::EpisodeEndState::FlagCheatsUsed;
	// The high four bits hold the player type and the low four the difficulty: 0x23 gives type 2
	// and difficulty 3, which is Hard.
	state.PlayerTypeAndDifficulty = 0x23;
	state.Lives = 7;
	state.Score = 12345;
	state.ElapsedMilliseconds = 987654;
	for (int i = 0; i < 4; i++) {
		state.Gems[i] = 10 + i;
	}
	for (int i = 0; i < 10; i++) {
		// Multiples of 256 do not fit in a byte: 256 * 9 is 2304, and a copy cut to eight bits
		// would arrive as 0.
		state.Ammo[i] = std::uint16_t(256 * i);
		state.WeaponUpgrades[i] = std::uint8_t(i & 1);
	}
	// The continuation is not given this setting, so the level change is expected to take it from
	// the current preferences.
	const bool reforged = PreferencesCache::EnableReforgedGameplay;
	EpisodeSelectSection* section = show();
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_TRUE(section->IsContinuing());
	container.hold(Vorn::KeySym::ESCAPE);
	// The tap counts as one frame, these make 39, and the single frame further down is the 40th,
	// on which the level change is due.
	for (int i = 0; i < 38; i++) {
		container.frame();
	}
	EXPECT_EQ(container.GetCurrentSection(), section) << "Back is ignored while the view closes";
	EXPECT_TRUE(container.levels.empty());
	container.frame();
	ASSERT_EQ(container.levels.size(), 1u) << "40 frames after Fire";
	container.hold(Vorn::KeySym::ESCAPE, false);
	// Further frames show that the section, still present after the request, does not send it
	// again.
	for (int i = 0; i < 10; i++) {
		container.frame();
	}
	ASSERT_EQ(container.levels.size(), 1u) << "once";

	const Zelk2::LevelInitialization& level = container.levels[0];
	EXPECT_EQ(Testing::str(level.LevelName), "continued/02_second");
	EXPECT_TRUE(level.LastEpisodeName.empty());
	EXPECT_TRUE(level.IsLocalSession);
	EXPECT_EQ(level.GameMode, Zelk2::Multiplayer::MpGameMode::None);
	EXPECT_EQ(level.Difficulty, Zelk2::GameDifficulty::Hard);
	EXPECT_EQ(level.IsReforged, reforged);
	EXPECT_TRUE(level.CheatsUsed);
	EXPECT_EQ(level.ElapsedMilliseconds, 987654u);
	const Zelk2::PlayerCarryOver& player = level.PlayerCarryOvers[0];
	EXPECT_EQ(player.Type, 2);
	EXPECT_EQ(player.Lives, 7);
	EXPECT_EQ(player.Score, 12345);
	EXPECT_EQ(player.Gems[3], 13);
	EXPECT_EQ(player.Ammo[9], 256 * 9);
	EXPECT_EQ(player.WeaponUpgrades[1], 1);
	EXPECT_EQ(player.CurrentWeapon, 0) << "every other field keeps its default";
	EXPECT_EQ(level.LastExitType, 0);
	// The continuation fills the first player's slot; the second keeps its defaults.
	EXPECT_EQ(level.PlayerCarryOvers[1].Type, 0);
}

TEST_F(EpisodeSelectTest, AContinuationGoneWhenTheViewClosesReturnsToTheList)
{
	episode("cache", "continued", 1);
	continuation("continued", "02_second");
	EpisodeSelectSection* section = show();
	container.tap(Vorn::KeySym::RETURN);
	// The record disappears after Fire but before the view has closed, so the section has to look
	// it up again at the end instead of relying on the flag from the scan.
	PreferencesCache::RemoveEpisodeContinue("continued");
	// 45 frames go past the 40 after which the level change would have been requested.
	for (int i = 0; i < 45; i++) {
		container.frame();
	}
	EXPECT_TRUE(container.levels.empty());
	EXPECT_FALSE(section->IsContinuing());
	EXPECT_EQ(section->GetItems()[0].Flags & Flags::CanContinue, 0u);
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_NE(container.GetCurrentSection(), section) << "the list works again: the episode starts afresh";
}

TEST_F(EpisodeSelectTest, WithoutEpisodesTheListSaysSoAndOnlyBackWorks)
{
	EpisodeSelectSection* section = show();
	Zelk2::UI::Canvas canvas;
	canvas.ViewSize = Vorn::Vector2i(640, 360);
	// The section is drawn by hand here, so the container must be told which canvas is current
	// before the clipped drawing starts.
	container.SetCurrentCanvas(Zelk2::UI::Menu::MenuContainerBase::ClippedCanvas);
	section->OnDrawClipped(&canvas);
	EXPECT_EQ(container.texts, (std::vector<std::string>{"No episode found!"}));
	// The list is empty, so Fire has no entry to act on and must leave the section where it is.
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_EQ(container.GetCurrentSection(), section);
	container.tap(Vorn::KeySym::ESCAPE);
	// The list was the container's sole section, so leaving it leaves no current section.
	EXPECT_EQ(container.GetCurrentSection(), nullptr);
}
