// The controls options: the label styles wrap, toggles invert both ways, the PlayStation hint
// follows its item, the reset restores every player, and the file is written only after a change.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/PreferencesTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/Menu/Options/ControlsOptionsSection.h>
#include <Zelk2/UI/Menu/Options/InputDiagnosticsSection.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>
#include <Zelk2/UI/Menu/Options/RemapControlsSection.h>

#include <SDL2/SDL_hints.h>
#include <gtest/gtest.h>

#include <filesystem>

using Zelk2::PreferencesCache;
using Zelk2::UI::ControlScheme;
using Zelk2::UI::Menu::ControlsOptionsSection;
using Zelk2::UI::Menu::MenuChoiceItem;

namespace
{
	// Positions in the section's item list, used both as selection indices and as subscripts into
	// `Items`. They have to follow the order in which the section adds its items: item 0 is player
	// 1's remap entry, so player 3's is 2, and the reset is the last of 11 at 10.
	enum Row : std::int32_t
	{
		RemapPlayer3Row = 2,
		ToggleRunRow = 5,
		LabelsRow = 6,
		RumbleRow = 7,
		ExtendedSupportRow = 8,
		DiagnosticsRow = 9,
		ResetRow = 10,
	};

	class ControlsOptionsTest : public ::testing::Test
	{
	protected:
		// The bindings are static and outlive the fixture, so they go back to the defaults for the
		// next test. The sections are closed first, while the container and the preferences folder
		// still exist.
		~ControlsOptionsTest() override
		{
			container.clearSections();
			ControlScheme::Reset();
		}

		// The container owns the section after the switch. The returned pointer stays usable only
		// until the section leaves the stack, for example through clearSections().
		ControlsOptionsSection* show()
		{
			auto section = std::make_unique<ControlsOptionsSection>();
			ControlsOptionsSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			container.frame();
			return raw;
		}
		void select(ControlsOptionsSection* section, std::int32_t row)
		{
			section->GetList()->SetSelectedIndex(row, false);
			container.frame();
		}
		// The cast is unchecked, so `row` must be that of a choice item, such as `LabelsRow` or
		// `RumbleRow`.
		std::string value(ControlsOptionsSection* section, std::int32_t row)
		{
			return Testing::str(static_cast<MenuChoiceItem*>(section->GetList()->Items[std::size_t(row)].get())->GetValueText());
		}

		// Declared before the container so that it is destroyed after it: sections still open then
		// close with the folder in place.
		PreferencesTesting::PreferencesFolder folder;
		MenuTesting::TestContainer container;
	};
}

TEST_F(ControlsOptionsTest, LabelStylesWrapAndTogglesInvertBothWays)
{
	ControlsOptionsSection* section = show();
	ASSERT_EQ(section->GetList()->Items.size(), 11u);
	EXPECT_EQ(Testing::str(static_cast<Zelk2::UI::Menu::MenuLinkItem*>(section->GetList()->Items[0].get())->Caption), "Remap Controls for Player 1");

	// A known start at the first style: Left from 0 has to wrap to the last one, and Right from
	// there back to 0.
	PreferencesCache::GamepadButtonLabels = 0;
	select(section, LabelsRow);
	EXPECT_EQ(value(section, LabelsRow), "Xbox");
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(value(section, LabelsRow), "Nintendo 64");
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(value(section, LabelsRow), "Xbox");

	PreferencesCache::GamepadRumble = 0;
	select(section, RumbleRow);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(value(section, RumbleRow), "Strong");

	// Left turns the toggle on and Right turns it off again, so neither direction stands for a
	// fixed value.
	PreferencesCache::ToggleRunAction = false;
	select(section, ToggleRunRow);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_TRUE(PreferencesCache::ToggleRunAction);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_FALSE(PreferencesCache::ToggleRunAction);
}

TEST_F(ControlsOptionsTest, TheExtendedSupportItemSetsTheHint)
{
	ControlsOptionsSection* section = show();
	// Starting from off makes the first tap switch the support on, which the hint must show as
	// "1".
	PreferencesCache::PlayStationExtendedSupport = false;
	select(section, ExtendedSupportRow);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_TRUE(PreferencesCache::PlayStationExtendedSupport);
	ASSERT_NE(SDL_GetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE"), nullptr);
	EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE"), "1");
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE"), "0");
}

TEST_F(ControlsOptionsTest, ResetRestoresEveryPlayerAndMarksTheFile)
{
	ControlsOptionsSection* section = show();
	// Emptied first, because untouched default bindings would pass the comparison even if the item
	// did nothing.
	for (std::int32_t player = 0; player < ControlScheme::MaxSupportedPlayers; player++) {
		ControlScheme::GetMappings(player, Zelk2::PlayerAction::Jump).clear();
	}
	section->GetList()->Items[ResetRow]->Activate(&container);
	// The item's result is copied before Reset() refills the live lists. Read afterwards, they
	// would only be compared with themselves.
	ControlScheme::MappingList jumps[ControlScheme::MaxSupportedPlayers];
	for (std::int32_t player = 0; player < ControlScheme::MaxSupportedPlayers; player++) {
		jumps[player] = ControlScheme::GetMappings(player, Zelk2::PlayerAction::Jump);
	}
	ControlScheme::Reset();
	for (std::int32_t player = 0; player < ControlScheme::MaxSupportedPlayers; player++) {
		// Two empty lists would also match in size, so emptiness is checked separately.
		EXPECT_FALSE(jumps[player].empty()) << "player " << player;
		const ControlScheme::MappingList& defaults = ControlScheme::GetMappings(player, Zelk2::PlayerAction::Jump);
		ASSERT_EQ(jumps[player].size(), defaults.size()) << "player " << player;
		for (std::size_t i = 0; i < defaults.size(); i++) {
			EXPECT_EQ(jumps[player][i].Data, defaults[i].Data) << "player " << player;
		}
	}
	container.clearSections();
	EXPECT_TRUE(std::filesystem::exists(folder.file("Zelk2.config")));
}

TEST_F(ControlsOptionsTest, OnlyLookingWritesNothingAndSubsectionsKeepTheSelection)
{
	ControlsOptionsSection* section = show();
	select(section, RemapPlayer3Row);
	section->GetList()->Items[RemapPlayer3Row]->Activate(&container);
	ASSERT_NE(container.GetCurrentSection()->As<Zelk2::UI::Menu::RemapControlsSection>(), nullptr);
	container.tap(Vorn::KeySym::ESCAPE);
	// Gives the return from the subsection time to finish before the current section is compared.
	for (int i = 0; i < 20; i++) {
		container.frame();
	}
	// The same object must be back on top, not a new one, with its selection still on row 2.
	ASSERT_EQ(container.GetCurrentSection(), section);
	EXPECT_EQ(section->GetList()->SelectedIndex, RemapPlayer3Row);
	section->GetList()->Items[DiagnosticsRow]->Activate(&container);
	EXPECT_NE(container.GetCurrentSection()->As<Zelk2::UI::Menu::InputDiagnosticsSection>(), nullptr);
	// Closes the diagnostics and the options beneath it. Moving the selection and opening
	// subsections changed no preference, so no file may appear.
	container.clearSections();
	EXPECT_FALSE(std::filesystem::exists(folder.file("Zelk2.config")));
}
