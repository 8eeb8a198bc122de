// The first start's question: when the main menu asks it, the entry selected at first, moving
// between the entries as a preview of the menu's style, what choosing saves for each view width,
// going back refused, and the two layouts by view height.

#include "MainMenuTestSupport.h"
#include "MenuTestSupport.h"

#include "../../PreferencesTestSupport.h"

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/FirstRunSection.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>

#include <gtest/gtest.h>

#include <filesystem>

using MenuScreenTesting::MenuScreenTest;
using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::FirstRunSection;

namespace
{
	/** The five preferences the choice sets, saved and restored around each test. */
	class FirstRunSectionTest : public ::testing::Test
	{
	protected:
		// The braces read the preferences in the order in which the destructor writes them back by
		// index, from EnableReforgedGameplay at 0 to FirstRun at 5. A preference added here needs
		// a larger `_saved` and a line of its own there.
		FirstRunSectionTest()
			: _saved{PreferencesCache::EnableReforgedGameplay, PreferencesCache::EnableReforgedCamera, PreferencesCache::EnableReforgedHUD,
				  PreferencesCache::EnableLedgeClimbing, PreferencesCache::EnableReforgedMainMenu, PreferencesCache::FirstRun}
		{
		}
		~FirstRunSectionTest() override
		{
			// Members are destroyed in reverse order, so `journal` would go before `container`.
			// Clearing here ends the sections while the journal they were given still exists, and
			// before the preferences are put back.
			container.clearSections();
			PreferencesCache::EnableReforgedGameplay = _saved[0];
			PreferencesCache::EnableReforgedCamera = _saved[1];
			PreferencesCache::EnableReforgedHUD = _saved[2];
			PreferencesCache::EnableLedgeClimbing = _saved[3];
			PreferencesCache::EnableReforgedMainMenu = _saved[4];
			PreferencesCache::FirstRun = _saved[5];
		}

		// Puts the question over a begin section, so that answering it has something to uncover.
		// The container owns both sections; the returned pointer holds until the question is left
		// or the sections are cleared.
		FirstRunSection* show()
		{
			auto section = std::make_unique<FirstRunSection>();
			// Taken before the move below, after which `section` is empty.
			FirstRunSection* raw = section.get();
			container.SwitchToSection(std::make_unique<MenuTesting::JournalSection>(journal, "begin"));
			container.SwitchToSection(std::move(section));
			return raw;
		}

		// Judges by the file's existence alone, so a test that looks more than once has to remove
		// the file in between.
		bool saved() const
		{
			return std::filesystem::exists(_preferences.file("Zelk2.config"));
		}

		PreferencesTesting::PreferencesFolder _preferences;
		MenuTesting::TestContainer container;
		std::vector<std::string> journal;

	private:
		bool _saved[6];
	};
}

TEST_F(MenuScreenTest, TheFirstStartAsksOnlyWithPlayableContent)
{
	// Each of the last two rows changes one condition of the first: one lacks the IsPlayable flag,
	// the other has FirstRun off. Either is enough for the question not to be asked.
	const struct
	{
		bool firstRun;
		std::uint32_t flags;
		bool asked;
	} cases[] = {
		{true, Zelk2::RootControllerFlags::Initialized | Zelk2::RootControllerFlags::IsVerified | Zelk2::RootControllerFlags::IsPlayable, true},
		{true, Zelk2::RootControllerFlags::Initialized | Zelk2::RootControllerFlags::IsVerified, false},
		{false, Zelk2::RootControllerFlags::Initialized | Zelk2::RootControllerFlags::IsVerified | Zelk2::RootControllerFlags::IsPlayable, false},
	};
	for (const auto& c : cases) {
		Zelk2::PreferencesCache::FirstRun = c.firstRun;
		root.flags = c.flags;
		open();
		EXPECT_EQ(top<FirstRunSection>() != nullptr, c.asked) << c.firstRun << " " << c.flags;
		if (c.asked) {
			// The Menu action leaves nothing: the question stays until it is answered.
			tap(Vorn::KeySym::ESCAPE);
			EXPECT_NE(top<FirstRunSection>(), nullptr);
		}
		// Ends this menu, so that the next case opens a new one under its own flags and
		// preference.
		menu.reset();
	}
}

TEST_F(FirstRunSectionTest, TheCurrentPlayStyleIsSelectedAndMovingPreviewsTheMenuWithoutSaving)
{
	for (bool reforged : {false, true}) {
		PreferencesCache::EnableReforgedGameplay = reforged;
		FirstRunSection* section = show();
		ASSERT_NE(section->GetList(), nullptr);
		// Legacy is entry 0 and Reforged entry 1; the gameplay preference alone is varied here to
		// pick between them.
		EXPECT_EQ(section->GetList()->SelectedIndex, reforged ? 1 : 0);
		container.clearSections();
	}

	// With gameplay off the selection starts at entry 0, so Down goes to Reforged and Up comes
	// back. The menu style starts off as well, so that the first move has a visible effect.
	PreferencesCache::EnableReforgedGameplay = false;
	PreferencesCache::EnableReforgedMainMenu = false;
	show();
	// Drops whatever showing the section reported, leaving the notices of the two moves to be
	// compared.
	container.changes.clear();
	container.tap(Vorn::KeySym::DOWN);
	EXPECT_TRUE(PreferencesCache::EnableReforgedMainMenu) << "Reforged previews its menu";
	container.tap(Vorn::KeySym::UP);
	EXPECT_FALSE(PreferencesCache::EnableReforgedMainMenu);
	using Zelk2::UI::Menu::ChangedPreferencesType;
	EXPECT_EQ(container.changes, (std::vector<ChangedPreferencesType>{ChangedPreferencesType::MainMenu, ChangedPreferencesType::MainMenu}))
		<< "the menu switches its style each time";
	EXPECT_FALSE(saved()) << "only choosing saves";
}

TEST_F(FirstRunSectionTest, ChoosingSavesTheStyleAndLegacyKeepsTheReforgedCameraOnlyInNarrowViews)
{
	// 360 is the widest view in which Legacy keeps the Reforged camera, and 361 the first that
	// loses it. Reforged turns the camera on at 640 and at 200 alike, so the width matters for
	// Legacy alone.
	const struct
	{
		std::int32_t viewWidth;
		bool reforged;
		bool camera;
	} cases[] = {{360, false, true}, {361, false, false}, {640, true, true}, {200, true, true}};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.viewWidth << (c.reforged ? " Reforged" : " Legacy"));
		// The case before has written this file; left in place, it would make `saved()` true
		// without a new save.
		std::filesystem::remove(_preferences.file("Zelk2.config"));
		// Starts from the opposite style, so the key below really moves the selection and the
		// checked values have to change. For Reforged, gameplay is off, entry 0 is selected and
		// Down reaches entry 1.
		PreferencesCache::EnableReforgedGameplay = !c.reforged;
		PreferencesCache::FirstRun = true;
		container.viewSize = Vorn::Vector2i(c.viewWidth, 360);
		show();
		container.tap(c.reforged ? Vorn::KeySym::DOWN : Vorn::KeySym::UP);
		container.tap(Vorn::KeySym::RETURN);
		EXPECT_EQ(PreferencesCache::EnableReforgedGameplay, c.reforged);
		EXPECT_EQ(PreferencesCache::EnableReforgedHUD, c.reforged);
		EXPECT_EQ(PreferencesCache::EnableLedgeClimbing, c.reforged);
		EXPECT_EQ(PreferencesCache::EnableReforgedCamera, c.camera);
		EXPECT_FALSE(PreferencesCache::FirstRun);
		EXPECT_TRUE(saved());
		ASSERT_NE(container.GetCurrentSection(), nullptr);
		EXPECT_EQ(container.GetCurrentSection()->As<FirstRunSection>(), nullptr) << "the begin section is uncovered";
		container.clearSections();
	}
}

TEST_F(FirstRunSectionTest, MenuAndTouchesAtTheTopDoNothing)
{
	FirstRunSection* section = show();
	container.tap(Vorn::KeySym::ESCAPE);
	EXPECT_EQ(container.GetCurrentSection(), section);
	Vorn::TouchEvent touch;
	touch.type = Vorn::TouchEventType::Down;
	touch.count = 1;
	touch.actionIndex = 0;
	// Touch positions are fractions of the view, so this finger is in the middle and 5 % down from
	// the top.
	touch.pointers[0] = {0, 0.5f, 0.05f, 1.0f};
	section->OnTouchEvent(touch, container.viewSize);
	EXPECT_EQ(container.GetCurrentSection(), section);
	EXPECT_TRUE(container.sounds.empty());
	EXPECT_FALSE(saved());
}

TEST_F(FirstRunSectionTest, AViewLowerThan300IsLaidOutCompact)
{
	// The two heights lie on either side of the limit: 299 still gets the low rows and the smaller
	// top margin, 300 the full ones.
	const struct
	{
		std::int32_t height;
		float rowHeight;
		std::int32_t clipTop;
	} cases[] = {{299, 52.0f, 74}, {300, 68.0f, 96}};
	for (const auto& c : cases) {
		container.viewSize = Vorn::Vector2i(640, c.height);
		FirstRunSection* section = show();
		ASSERT_EQ(section->GetList()->Items.size(), 2u);
		EXPECT_EQ(section->GetList()->Items[0]->GetHeight(), c.rowHeight) << c.height;
		// The bounds start at 40 rather than 0, to show that the clip's top is counted from them:
		// 40 + 74 = 114 when compact, 40 + 96 = 136 otherwise.
		const Vorn::Recti bounds(0, 40, 640, 200);
		EXPECT_EQ(section->GetClipRectangle(bounds).Y, 40 + c.clipTop) << c.height;
		container.clearSections();
	}
}
