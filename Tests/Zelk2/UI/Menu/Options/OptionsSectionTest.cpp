// The options menu: its five links open fresh sections, the same in the pause menu, and its rows
// grow with the view's height without the list being built again.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Options/ControlsOptionsSection.h>
#include <Zelk2/UI/Menu/Options/GameplayOptionsSection.h>
#include <Zelk2/UI/Menu/Options/GraphicsOptionsSection.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>
#include <Zelk2/UI/Menu/Options/OptionsSection.h>
#include <Zelk2/UI/Menu/Options/SoundsSection.h>
#include <Zelk2/UI/Menu/Options/UserProfileSection.h>

#include <gtest/gtest.h>

using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::MenuLinkItem;
using Zelk2::UI::Menu::OptionsSection;

namespace
{
	// Hands a new section to the container and returns a raw pointer to it, taken before the move
	// because the unique_ptr is empty afterwards. The container owns the section, so the pointer
	// is dead once clearSections has run. It is a template so that TestContainer and
	// TestInGameMenu can both be passed.
	template<class Container>
	OptionsSection* showOptions(Container& container)
	{
		auto section = std::make_unique<OptionsSection>();
		OptionsSection* raw = section.get();
		container.SwitchToSection(std::move(section));
		return raw;
	}

	// The cast is unchecked: it holds only for rows that are MenuLinkItem, and row must be below
	// the size of the list.
	float rowHeight(OptionsSection* section, std::size_t row)
	{
		return static_cast<MenuLinkItem*>(section->GetList()->Items[row].get())->Height;
	}
}

TEST(OptionsSectionTest, RowsGrowWithTheViewHeight)
{
	struct Case
	{
		std::int32_t height;
		float row;
	};
	// Between 272 and 400 the expected row gains 1 for every 16 of view height: 336 is 64 above
	// 272, so 32 + 64 / 16 = 36. 200 and 720 lie outside that range and pin the limits of 32 and
	// 40.
	for (const Case& c : {Case{200, 32.0f}, Case{272, 32.0f}, Case{336, 36.0f}, Case{400, 40.0f}, Case{720, 40.0f}}) {
		MenuTesting::TestContainer container;
		// Set before the section is shown, since no layout change is sent afterwards.
		container.viewSize = Vorn::Vector2i(640, c.height);
		OptionsSection* section = showOptions(container);
		ASSERT_EQ(section->GetList()->Items.size(), 5u);
		for (std::size_t i = 0; i < 5; i++) {
			EXPECT_EQ(rowHeight(section, i), c.row) << "view height " << c.height;
		}
		container.clearSections();
	}
}

TEST(OptionsSectionTest, ALayoutChangeResizesTheRowsAndKeepsTheSelection)
{
	MenuTesting::TestContainer container;
	container.viewSize = Vorn::Vector2i(640, 272);
	OptionsSection* section = showOptions(container);
	container.frame();
	container.tap(Vorn::KeySym::DOWN);
	container.tap(Vorn::KeySym::DOWN);
	ASSERT_EQ(section->GetList()->SelectedIndex, 2);
	// The address stands for the item's identity: a list built anew would hold other objects.
	Zelk2::UI::Menu::MenuListItem* third = section->GetList()->Items[2].get();

	container.viewSize = Vorn::Vector2i(640, 336);
	// Changing viewSize tells the section nothing by itself, so the test makes the call that a
	// resize would bring.
	section->OnLayoutChanged(&container);
	EXPECT_EQ(rowHeight(section, 0), 36.0f);
	EXPECT_EQ(section->GetList()->Items[2].get(), third) << "the list is not built again";
	EXPECT_EQ(section->GetList()->SelectedIndex, 2);

	// Coming back from a subsection keeps the list too.
	section->OnShow(&container);
	EXPECT_EQ(section->GetList()->Items[2].get(), third);
	container.clearSections();
}

TEST(OptionsSectionTest, EveryLinkOpensItsSectionInTheMainAndThePauseMenu)
{
	// An ASSERT in here returns from the lambda alone, so the pause menu is still checked when the
	// main menu fails.
	auto check = [](auto& container, const char* where) {
		OptionsSection* section = showOptions(container);
		// In the order of the rows: link 2, for example, has to open SoundsSection.
		const std::uint64_t opened[] = {Zelk2::UI::Menu::GameplayOptionsSection::TypeId, Zelk2::UI::Menu::GraphicsOptionsSection::TypeId,
			Zelk2::UI::Menu::SoundsSection::TypeId, Zelk2::UI::Menu::ControlsOptionsSection::TypeId, Zelk2::UI::Menu::UserProfileSection::TypeId};
		ASSERT_EQ(section->GetList()->Items.size(), 5u) << where;
		for (std::size_t i = 0; i < 5; i++) {
			EXPECT_TRUE(section->GetList()->Items[i]->Selectable) << where;
			section->GetList()->Items[i]->Activate(&container);
			ASSERT_NE(container.GetCurrentSection()->RuntimeCast(opened[i]), nullptr) << where << ", link " << i;
			// Goes back to the options section, whose list the next round uses again.
			container.LeaveSection();
			container.frame();
		}
		container.clearSections();
	};
	MenuTesting::TestContainer mainMenu;
	check(mainMenu, "main menu");
	MenuTesting::TestInGameMenu pauseMenu(nullptr);
	check(pauseMenu, "pause menu");
}

TEST(OptionsSectionTest, TheProfileIsSeededFromThePreferences)
{
	MenuTesting::TestContainer container;
	// The preferences are static and outlive the test, so the name is kept to be put back.
	const Haxel::Containers::String savedName = PreferencesCache::PlayerName;
	PreferencesCache::PlayerName = "Rabbit";
	// Four different bytes, so a swapped or lost one would show.
	PreferencesCache::PlayerColors = 0x04030201u;
	PreferencesCache::ApplyCustomColors = 2;
	OptionsSection* section = showOptions(container);
	section->GetList()->Items[4]->Activate(&container);
	auto* profile = container.GetCurrentSection()->As<Zelk2::UI::Menu::UserProfileSection>();
	ASSERT_NE(profile, nullptr);
	EXPECT_EQ(Testing::str(profile->GetPlayerName()), "Rabbit");
	EXPECT_EQ(profile->GetPlayerColors(), 0x04030201u);
	EXPECT_EQ(profile->GetCustomColorMode(), 2);
	PreferencesCache::PlayerName = savedName;
	container.clearSections();
}

TEST(OptionsSectionTest, AnEmptyNameFallsBackToTheUserNameThenUnknown)
{
	// Both names are passed in, so the result does not depend on the account that runs the test.
	EXPECT_EQ(Testing::str(OptionsSection::SeedPlayerName("Rabbit", "login")), "Rabbit");
	EXPECT_EQ(Testing::str(OptionsSection::SeedPlayerName("", "login")), "login");
	EXPECT_EQ(Testing::str(OptionsSection::SeedPlayerName("", "")), "Unknown");
}
