// The gameplay options and the enhancements: toggles and wrapping choices by keys, what the pause
// menu dims or leaves out, when the preferences file is written, browsing the legacy data folder,
// and the enhancements' heading.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/ContentTestSupport.h"
#include "Zelk2/PreferencesTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Options/EnhancementsSection.h>
#include <Zelk2/UI/Menu/Options/GameplayOptionsSection.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::EnhancementsSection;
using Zelk2::UI::Menu::GameplayOptionsSection;
using Zelk2::UI::Menu::MenuChoiceItem;
using Zelk2::UI::Menu::MenuLinkItem;
using Zelk2::UI::Menu::ScrollableMenuSection;

namespace
{
	/** A level that answers whether it is a local game as the test says. */
	class SessionLevel : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		// Reads the flag at each call, so a test can turn the same level from a local into an
		// online session between two sections.
		bool IsLocalSession() const override
		{
			return local;
		}

		bool local = true;
	};

	// Captions in list order, so a position in the result is also the row's index in `Items`. The
	// cast is unchecked: each row must be a `MenuAnimatedItem`.
	std::vector<std::string> captions(ScrollableMenuSection* section)
	{
		std::vector<std::string> result;
		for (const auto& item : section->GetList()->Items) {
			result.push_back(Testing::str(static_cast<Zelk2::UI::Menu::MenuAnimatedItem*>(item.get())->Caption));
		}
		return result;
	}

	// Neither the index nor the type is checked, so the caller must name an existing row that is a
	// `MenuChoiceItem`.
	MenuChoiceItem* choice(ScrollableMenuSection* section, std::size_t index)
	{
		return static_cast<MenuChoiceItem*>(section->GetList()->Items[index].get());
	}

	// The text is asked from the item at the call, so a test may assign a preference directly and
	// see the new text without running a frame.
	std::string value(ScrollableMenuSection* section, std::size_t index)
	{
		return Testing::str(choice(section, index)->GetValueText());
	}

	// Works for both the plain test container and the pause menu. The container owns the section;
	// the returned pointer holds only until the container drops it, for example by
	// `clearSections()`.
	template<class Section, class Container>
	Section* show(Container& container)
	{
		auto section = std::make_unique<Section>();
		// Taken before the move, after which `section` is null.
		Section* raw = section.get();
		container.SwitchToSection(std::move(section));
		container.frame();
		return raw;
	}

	/** Selects `index` and lets the list see it. */
	template<class Container>
	void select(Container& container, ScrollableMenuSection* section, std::int32_t index)
	{
		section->GetList()->SetSelectedIndex(index, false);
		container.frame();
	}

	// Members are destroyed in reverse order, so the container goes before the preferences and
	// content folders that its sections may still use.
	class GameplayOptionsTest : public ::testing::Test
	{
	protected:
		~GameplayOptionsTest() override
		{
			// A section in which something was changed has its preferences file written by the
			// time this returns, so it must run while `folder` still exists.
			container.clearSections();
			// The resolver is shared by the whole process; without the reset, the prebaked flag of
			// one test would take Refresh Cache out of the next one's list.
			Zelk2::ContentResolver::Get().SetPrebaked(false);
		}

		PreferencesTesting::PreferencesFolder folder;
		ContentTesting::ContentFolder content;
		MenuTesting::TestContainer container;
	};
}

// The key taps work on the row chosen by `select`, whose numbers count from the caption list
// checked first: 2 is Continuous Jump, 5 Allow Cheats and 6 Overwrite Episode Completion.
TEST_F(GameplayOptionsTest, TogglesInvertBothWaysAndTheThreeWayChoicesWrap)
{
	GameplayOptionsSection* section = show<GameplayOptionsSection>(container);
	EXPECT_EQ(captions(section), (std::vector<std::string>{"Enhancements", "Language", "Continuous Jump", "Switch To New Weapon", "Show Minimap",
									  "Allow Cheats", "Overwrite Episode Completion", "Razer Chroma\xe2\x84\xa2", "Browse \"Source\" Directory", "Refresh Cache"}));
	EXPECT_EQ(section->GetList()->SelectedIndex, 0);

	// A known start makes the result independent of the default. Left turns false into true and
	// Right turns true into false, so both keys invert instead of one meaning on and the other
	// off.
	PreferencesCache::EnableContinuousJump = false;
	select(container, section, 2);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_TRUE(PreferencesCache::EnableContinuousJump);
	EXPECT_EQ(value(section, 2), "Enabled");
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_FALSE(PreferencesCache::EnableContinuousJump);

	PreferencesCache::AllowCheats = false;
	select(container, section, 5);
	EXPECT_EQ(value(section, 5), "No");
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(value(section, 5), "Yes");

	// The order is Always, No Cheats Only, Higher Score Only. From 0, Left wraps to the last,
	// Right wraps back to the first, and the next Right reaches the second.
	PreferencesCache::OverwriteEpisodeEnd = 0;
	select(container, section, 6);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(value(section, 6), "Higher Score Only");
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(value(section, 6), "Always");
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(value(section, 6), "No Cheats Only");
	// Assigned directly, as a preferences file could hold it; 9 is outside the three choices, and
	// the text must still be a valid one.
	PreferencesCache::OverwriteEpisodeEnd = 9;
	EXPECT_EQ(value(section, 6), "Always") << "another value shows Always";
}

TEST_F(GameplayOptionsTest, ThePauseMenuDimsWhatCannotChangeDuringALevel)
{
	// Declared before the menu, which receives a raw pointer to it, so the level is destroyed
	// after the menu.
	auto level = Zelk2::IScreenHandler::Create<SessionLevel>(nullptr);
	MenuTesting::TestInGameMenu pauseMenu(level.get());
	GameplayOptionsSection* section = show<GameplayOptionsSection>(pauseMenu);
	const std::vector<std::string> items = captions(section);
	// One row fewer than the ten in the main menu. The missing row is the last, so the indices
	// below mean the same as there. This is an assertion because the next lines index the list.
	ASSERT_EQ(items.size(), 9u) << "no Refresh Cache in a level";
	EXPECT_TRUE(choice(section, 5)->Disabled);
	EXPECT_TRUE(choice(section, 6)->Disabled);
	EXPECT_FALSE(choice(section, 2)->Disabled);

	// Starts at false so that an accepted key would show: Right would have made it true.
	PreferencesCache::AllowCheats = false;
	select(pauseMenu, section, 5);
	pauseMenu.tap(Vorn::KeySym::RIGHT);
	EXPECT_FALSE(PreferencesCache::AllowCheats) << "a dimmed choice keeps its value";
	EXPECT_EQ(value(section, 5), "No");

	EnhancementsSection* enhancements = show<EnhancementsSection>(pauseMenu);
	EXPECT_TRUE(choice(enhancements, 0)->Disabled) << "Reforged Gameplay";
	EXPECT_FALSE(choice(enhancements, 4)->Disabled) << "Ledge Climbing in a local game";
	// Drops the sections before the session changes; `section` and `enhancements` point to nothing
	// valid from here on.
	pauseMenu.clearSections();

	level->local = false;
	// A new section is built, because the expectation concerns one opened after the session has
	// changed, not one that was already open.
	enhancements = show<EnhancementsSection>(pauseMenu);
	EXPECT_TRUE(choice(enhancements, 4)->Disabled) << "Ledge Climbing online";
	// The fixture's destructor clears its own container, not this local menu, so the test clears
	// it while the level is still there.
	pauseMenu.clearSections();
}

TEST_F(GameplayOptionsTest, PrebakedContentHasNoCacheRefresh)
{
	// Set before the section is created, so that the list is built with the flag in place.
	Zelk2::ContentResolver::Get().SetPrebaked(true);
	GameplayOptionsSection* section = show<GameplayOptionsSection>(container);
	// Refresh Cache would come after this row, so finding Browse at the end shows that it is gone.
	EXPECT_EQ(captions(section).back(), "Browse \"Source\" Directory");
}

TEST_F(GameplayOptionsTest, ThePreferencesAreWrittenOnlyAfterAChange)
{
	const std::string config = folder.file("Zelk2.config");
	// Both sections are shown and dropped without a key, so nothing but opening and leaving them
	// could have created the file.
	show<GameplayOptionsSection>(container);
	show<EnhancementsSection>(container);
	container.clearSections();
	EXPECT_FALSE(std::filesystem::exists(config)) << "only looking writes nothing";

	// The first round changes Switch To New Weapon (gameplay row 3), the second Reforged Camera
	// (enhancements row 1).
	for (int kind = 0; kind < 2; kind++) {
		// One branch is cast to the base class, since the two section pointer types have no common
		// type of their own for the conditional.
		ScrollableMenuSection* section =
			(kind == 0 ? static_cast<ScrollableMenuSection*>(show<GameplayOptionsSection>(container)) : show<EnhancementsSection>(container));
		select(container, section, kind == 0 ? 3 : 1);
		// Two taps bring the toggle back to its starting value, so code that compared the old and
		// new values would find no difference. The file is expected all the same.
		container.tap(Vorn::KeySym::RIGHT);
		container.tap(Vorn::KeySym::RIGHT);
		container.clearSections();
		EXPECT_TRUE(std::filesystem::exists(config)) << "toggled twice, still written (section " << kind << ")";
		// Otherwise the second round would pass on the file left by the first.
		std::filesystem::remove(config);
	}
}

TEST_F(GameplayOptionsTest, BrowsingCreatesAMissingSourceFolderAndOpensIt)
{
	Testing::TempDir temp;
	// None of the three nested folders exists yet, so the whole chain has to be created, not just
	// the last folder.
	const std::string source = temp.file("not/yet/Source");
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	// The content and cache paths are handed back as they were; the source path is the one under
	// test.
	resolver.SetContentRoots("", resolver.GetContentPath(), resolver.GetCachePath(), Testing::view(source));
	// Static so that the lambda can reach it without a capture. It therefore outlives one run of
	// the test and has to be emptied first.
	static std::vector<std::string> opened;
	opened.clear();
	GameplayOptionsSection::SetDirectoryOpener([](Haxel::Containers::StringView path) {
		opened.push_back(Testing::str(path));
		return true;
	});
	GameplayOptionsSection* section = show<GameplayOptionsSection>(container);
	// Row 8 is the Browse entry; it is activated directly instead of through the Return key.
	section->GetList()->Items[8]->Activate(&container);
	// Taken back before the checks, because a failed `ASSERT` leaves the test early and the opener
	// would stay set for later tests.
	GameplayOptionsSection::SetDirectoryOpener(nullptr);
	EXPECT_TRUE(std::filesystem::is_directory(source));
	ASSERT_EQ(opened.size(), 1u);
	// Normalising evens out doubled separators but keeps a trailing one, so the opener must be
	// given the folder with its final slash.
	EXPECT_EQ(std::filesystem::path(opened[0]).lexically_normal(), std::filesystem::path(source + "/").lexically_normal());
	EXPECT_EQ(container.GetCurrentSection(), section) << "the section stays";
}

TEST_F(GameplayOptionsTest, TheEnhancementsHeadingSlidesInOnEveryVisit)
{
	EnhancementsSection* section = show<EnhancementsSection>(container);
	EXPECT_EQ(captions(section),
		(std::vector<std::string>{"Reforged Gameplay", "Reforged Camera", "Reforged HUD", "Reforged Main Menu", "Ledge Climbing", "Weapon Wheel",
			"Show All Weapon Wheel Slots"}));
	// The first and third numbers stay. The second grows by 58 (20 to 78) and the fourth shrinks
	// by 99 (200 to 101), which makes room for the heading.
	const Vorn::Recti clip = section->GetClipRectangle(Vorn::Recti(10, 20, 300, 200));
	EXPECT_EQ(clip, Vorn::Recti(10, 78, 300, 101));
	// Together with the frame run by `show`, these are enough for the animation to reach its end
	// value.
	for (int i = 0; i < 10; i++) {
		container.frame();
	}
	EXPECT_FLOAT_EQ(section->GetHeaderAnimation(), 1.0f);

	PreferencesCache::EnableReforgedMainMenu = false;
	select(container, section, 3);
	// Forgets earlier announcements, so the count below covers this tap alone.
	container.changes.clear();
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_TRUE(PreferencesCache::EnableReforgedMainMenu);
	ASSERT_EQ(container.changes.size(), 1u);
	EXPECT_EQ(container.changes[0], Zelk2::UI::Menu::ChangedPreferencesType::MainMenu);
	EXPECT_FLOAT_EQ(section->GetHeaderAnimation(), 1.0f) << "a change does not restart the heading";

	// 0 is Disabled: Left wraps to the last choice, and Right wraps back.
	PreferencesCache::WeaponWheel = 0;
	select(container, section, 5);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(value(section, 5), "Enabled With Ammo Count");
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(value(section, 5), "Disabled");

	container.tap(Vorn::KeySym::ESCAPE);
	// Lets the transition started by Escape finish, so the section is gone and the next `show`
	// begins a new visit.
	for (int i = 0; i < 20; i++) {
		container.frame();
	}
	section = show<EnhancementsSection>(container);
	// `show` has already run one frame, so the bound leaves room for the first step of the
	// animation instead of expecting exactly 0.
	EXPECT_LT(section->GetHeaderAnimation(), 0.2f) << "a new visit starts the heading again";
}
