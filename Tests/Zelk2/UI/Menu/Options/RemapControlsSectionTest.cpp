// The remapping of one player's bindings: capturing keys, buttons and pushes with the rules for
// bindings in use, the fixed first Back binding, moving between and removing slots, the column
// layout of narrow views, and what bindings from the preferences file draw.

#include "Zelk2/UI/Menu/MenuInputTestSupport.h"
#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/PreferencesTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/Menu/Core/GamepadButtonLabels.h>
#include <Zelk2/UI/Menu/Options/RemapControlsSection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

using Zelk2::PlayerAction;
using Zelk2::UI::ControlScheme;
using Zelk2::UI::MappingTarget;
using Zelk2::UI::Menu::ChangedPreferencesType;
using Zelk2::UI::Menu::RemapControlsSection;

namespace
{
	/** The fourth player: the tests' pads are gamepad 0 and 1, which the fourth player's defaults do not use. */
	constexpr std::int32_t Player = 3;

	// Builds an event for calling OnKeyPressed directly. That bypasses the container's held keys,
	// so a test that needs the key held as well must call hold itself. The braces zero the fields
	// that are not set here.
	Vorn::KeyboardEvent key(Vorn::KeySym sym)
	{
		Vorn::KeyboardEvent event{};
		event.sym = sym;
		return event;
	}

	// Returns the raw codes in slot order, so a comparison checks the order of the bindings as
	// well as their values.
	std::vector<std::uint32_t> codes(PlayerAction action)
	{
		std::vector<std::uint32_t> result;
		for (const MappingTarget& target : ControlScheme::GetMappings(Player, action)) {
			result.push_back(target.Data);
		}
		return result;
	}

	// Replaces the list in place through the reference, past the section's rules for bindings in
	// use and without reporting a change. The position of a value becomes its column.
	void setCodes(PlayerAction action, const std::vector<std::uint32_t>& values)
	{
		ControlScheme::MappingList& list = ControlScheme::GetMappings(Player, action);
		list.clear();
		for (std::uint32_t value : values) {
			list.push_back(MappingTarget{value});
		}
	}

	// Shows the section for a player whose actions are all empty except Menu, so a key counts as
	// in use only where a test has bound it. Tests drive the section through the container's taps
	// and frames or by calling it directly, then read the bindings back from ControlScheme.
	class RemapControlsTest : public ::testing::Test
	{
	protected:
		RemapControlsTest()
		{
			// Every action of the player starts empty but for what a test gives it.
			for (std::int32_t action = 0; action < ControlScheme::PlayerActionsCount; action++) {
				ControlScheme::GetMappings(Player, PlayerAction(action)).clear();
			}
			setCodes(PlayerAction::Menu, {std::uint32_t(Vorn::KeySym::ESCAPE)});
			auto section = std::make_unique<RemapControlsSection>(Player);
			// The local variable hides the member of the same name, hence this->. The pointer is
			// taken before the move empties the local one.
			this->section = section.get();
			container.SwitchToSection(std::move(section));
			container.frame();
		}
		~RemapControlsTest() override
		{
			// The section goes while the container, pads and folder still exist. The reset follows
			// because ControlScheme is static and the next test would otherwise find these
			// bindings.
			container.clearSections();
			ControlScheme::Reset();
		}

		// A row's index is the number of its action. The column is reached by tapping RIGHT, which
		// wraps, so it does not matter where the selection starts. The column must exist in that
		// row, or the loop never ends: with three bindings, 0 to 3 are valid.
		void selectRow(PlayerAction action, std::int32_t column = 0)
		{
			section->GetList()->SetSelectedIndex(std::int32_t(action), false);
			container.frame();
			while (section->GetSelectedColumn() != column) {
				container.tap(Vorn::KeySym::RIGHT);
			}
		}
		// Needs a selected slot that may be changed, so call selectRow first. A failed ASSERT
		// returns only from this helper, and the test itself goes on.
		void startCapture()
		{
			container.tap(Vorn::KeySym::RETURN);
			ASSERT_TRUE(section->IsWaitingForInput());
		}

		// Declared first, so it is there before the section is shown and goes after the container,
		// because leaving the section writes the preferences file.
		PreferencesTesting::PreferencesFolder folder;
		MenuTesting::TestPads pads;
		MenuTesting::TestContainer container;
		RemapControlsSection* section = nullptr;
	};
}

TEST_F(RemapControlsTest, TheFirstBackBindingIsFixed)
{
	selectRow(PlayerAction::Menu, 0);
	container.sounds.clear();
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_FALSE(section->IsWaitingForInput());
	EXPECT_FALSE(container.sounds.empty()) << "the list still sounds the activation";
	// The fixed binding must withstand removal as well as capture.
	container.tap(Vorn::KeySym::DELETE);
	EXPECT_EQ(codes(PlayerAction::Menu), (std::vector<std::uint32_t>{std::uint32_t(Vorn::KeySym::ESCAPE)}));
}

TEST_F(RemapControlsTest, AKeyInUseIsIgnoredUnlessDownAndButtstompShareIt)
{
	setCodes(PlayerAction::Fire, {std::uint32_t(Vorn::KeySym::SPACE)});
	setCodes(PlayerAction::Down, {std::uint32_t(Vorn::KeySym::S)});
	selectRow(PlayerAction::Jump);
	startCapture();
	section->OnKeyPressed(key(Vorn::KeySym::SPACE));
	EXPECT_TRUE(section->IsWaitingForInput()) << "in use by Fire: the wait goes on";
	EXPECT_TRUE(codes(PlayerAction::Jump).empty());
	section->OnKeyPressed(key(Vorn::KeySym::UNKNOWN));
	EXPECT_TRUE(section->IsWaitingForInput()) << "a code that names no key is refused";
	// Emptied here so that the single change counted below belongs to the accepted key and not to
	// the refused ones.
	container.changes.clear();
	section->OnKeyPressed(key(Vorn::KeySym::J));
	EXPECT_FALSE(section->IsWaitingForInput());
	EXPECT_EQ(codes(PlayerAction::Jump), (std::vector<std::uint32_t>{std::uint32_t(Vorn::KeySym::J)}));
	ASSERT_EQ(container.changes.size(), 1u);
	EXPECT_EQ(container.changes[0], ChangedPreferencesType::ControlScheme);
	container.frame();
	EXPECT_FALSE(section->IsWaitingForInput()) << "the captured key does not act as a menu action";

	// The key already in the slot ends the capture without change.
	startCapture();
	// J is now in use, but by the very slot being captured, so it must end the wait instead of
	// being ignored like SPACE above.
	section->OnKeyPressed(key(Vorn::KeySym::J));
	EXPECT_FALSE(section->IsWaitingForInput());
	EXPECT_EQ(codes(PlayerAction::Jump), (std::vector<std::uint32_t>{std::uint32_t(Vorn::KeySym::J)}));

	selectRow(PlayerAction::Buttstomp);
	startCapture();
	// S belongs to Down. Unlike Fire's SPACE, it is accepted, because these two actions may share
	// a key.
	section->OnKeyPressed(key(Vorn::KeySym::S));
	EXPECT_EQ(codes(PlayerAction::Buttstomp), (std::vector<std::uint32_t>{std::uint32_t(Vorn::KeySym::S)})) << "Down's key may also stomp";

	container.clearSections();
	EXPECT_TRUE(std::filesystem::exists(folder.file("Zelk2.config"))) << "saved on leaving";
}

TEST_F(RemapControlsTest, AKeyThatIsAnotherPlayersDownDoesNotMoveTheSelectionWhenCaptured)
{
	// As in the program: the menu holds the key in its key set before the section hears of it. Player 1
	// walks down with J, so the held key is the menu's Down as well until it is let go.
	ControlScheme::GetMappings(0, PlayerAction::Down).push_back(MappingTarget{std::uint32_t(Vorn::KeySym::J)});
	selectRow(PlayerAction::Jump);
	startCapture();
	container.hold(Vorn::KeySym::J);
	section->OnKeyPressed(key(Vorn::KeySym::J));
	EXPECT_EQ(codes(PlayerAction::Jump), (std::vector<std::uint32_t>{std::uint32_t(Vorn::KeySym::J)}));
	// Long enough for a held key to start repeating, which would move the selection if the
	// captured key still counted as Down.
	for (std::int32_t i = 0; i < 40; i++) {
		container.frame();
	}
	// The release needs a frame of its own before the next tap can count as a new press.
	container.hold(Vorn::KeySym::J, false);
	container.frame();
	EXPECT_EQ(section->GetList()->SelectedIndex, std::int32_t(PlayerAction::Jump)) << "neither at once nor by repeat";
	EXPECT_FALSE(section->IsWaitingForInput());
	container.tap(Vorn::KeySym::J);
	EXPECT_EQ(section->GetList()->SelectedIndex, std::int32_t(PlayerAction::Jump) + 1) << "pressed again, it is Down";
}

TEST_F(RemapControlsTest, AStickPushedBeforeTheCaptureWaitsForItsRelease)
{
	pads.plug(0);
	// Pushed before the capture starts, so this push must not be taken as the binding.
	pads.axis(0, 0, 1.0f);
	selectRow(PlayerAction::Jump);
	startCapture();
	container.frame();
	EXPECT_TRUE(section->IsWaitingForInput());
	// The stick has to be seen at rest for a frame; only then does a new push count.
	pads.axis(0, 0, 0.0f);
	container.frame();
	pads.axis(0, 0, -1.0f);
	container.frame();
	EXPECT_FALSE(section->IsWaitingForInput());
	// The code is that of the second push, to -1 on axis 0 of pad 0.
	EXPECT_EQ(codes(PlayerAction::Jump), (std::vector<std::uint32_t>{0xE0000000u}));
	pads.axis(0, 0, 0.0f);
}

TEST_F(RemapControlsTest, ASecondPadIsStoredAsPadOneAndDrawnWithTwoMarks)
{
	pads.plug(0);
	pads.plug(1);
	container.makeCanvases();
	selectRow(PlayerAction::Jump);
	startCapture();
	pads.button(1, 0, true);
	// Buttons are read from the pads during a frame, so the button must still be down when it
	// runs.
	container.frame();
	pads.button(1, 0, false);
	// The pad's number sits above the low 16 bits: pad 1 adds 0x00010000, and button 0 adds
	// nothing.
	ASSERT_EQ(codes(PlayerAction::Jump), (std::vector<std::uint32_t>{0x80010000u}));

	Zelk2::UI::Menu::MenuCanvas* canvas = container.GetCanvas(1);
	// The row is drawn by a direct call, so the canvas gets its size by hand, and the records are
	// emptied to hold this row's drawing alone.
	canvas->ViewSize = container.viewSize;
	container.texts.clear();
	container.elements.clear();
	std::int32_t charOffset = 0;
	section->GetList()->Items[std::size_t(PlayerAction::Jump)]->OnDraw(&container, canvas, Vorn::Rectf(0.0f, 100.0f, 640.0f, 25.0f), charOffset);
	// The mark is repeated once more than the pad's number, so pad 1 shows two.
	EXPECT_TRUE(std::any_of(container.texts.begin(), container.texts.end(), [](const MenuTesting::DrawnText& t) { return t.text == "11"; }));
	EXPECT_TRUE(std::any_of(container.elements.begin(), container.elements.end(), [](const MenuTesting::DrawnElement& e) { return e.state == 40; }))
		<< "the A glyph of the Xbox style";
}

TEST_F(RemapControlsTest, TheCaptureGivesUpAfter1200Frames)
{
	selectRow(PlayerAction::Jump);
	startCapture();
	container.sounds.clear();
	// The capture started in the first frame of the tap, whose second frame counted one already.
	for (int i = 0; i < 1199; i++) {
		container.frame();
	}
	EXPECT_TRUE(section->IsWaitingForInput());
	container.frame();
	EXPECT_FALSE(section->IsWaitingForInput());
	// Giving up makes a sound but leaves the slot as it was.
	EXPECT_EQ(container.sounds.size(), 1u);
	EXPECT_TRUE(codes(PlayerAction::Jump).empty());
}

TEST_F(RemapControlsTest, SlotsWrapOverThePlusAndRemovingMovesTheRestUp)
{
	// Three bindings fill columns 0 to 2, which puts the plus in column 3.
	setCodes(PlayerAction::Jump, {26, 27, 28});
	selectRow(PlayerAction::Jump, 0);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(section->GetSelectedColumn(), 3) << "the \"+\"";
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(section->GetSelectedColumn(), 0);

	// Moves to column 1, which holds 27. Once that is removed, 28 moves from column 2 to column 1.
	container.tap(Vorn::KeySym::RIGHT);
	container.changes.clear();
	container.tap(Vorn::KeySym::DELETE);
	EXPECT_EQ(codes(PlayerAction::Jump), (std::vector<std::uint32_t>{26, 28}));
	EXPECT_EQ(container.changes.size(), 1u);

	// Seven codes, 29 to 35, clear of those given to Jump. The row has only six columns, so LEFT
	// from 0 ends at 5 and not at the seventh binding or a plus.
	setCodes(PlayerAction::Run, {26 + 3, 26 + 4, 26 + 5, 26 + 6, 26 + 7, 26 + 8, 26 + 9});
	selectRow(PlayerAction::Run, 0);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(section->GetSelectedColumn(), 5) << "six or more bindings wrap between 0 and 5";
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(section->GetSelectedColumn(), 0);
}

TEST(RemapControlsLayoutTest, NarrowViewsSqueezeTheSlots)
{
	// Here the positions are plain shares of the width: 15 percent for the caption, 40.5 for the
	// first column and 10 for each column.
	const auto wide = RemapControlsSection::ComputeLayout(1280.0f, 100.0f);
	EXPECT_FLOAT_EQ(wide.CaptionX, 192.0f);
	EXPECT_FLOAT_EQ(wide.FirstColumnX, 518.4f);
	EXPECT_FLOAT_EQ(wide.ColumnWidth, 128.0f);

	const auto narrow = RemapControlsSection::ComputeLayout(400.0f, 150.0f);
	EXPECT_FLOAT_EQ(narrow.CaptionX, 10.0f);
	// The slots share what is left after the caption: (400 - 10 - 166) / 6 is about 37.33, where
	// 166 is the caption's width of 150 plus 16.
	EXPECT_NEAR(narrow.ColumnWidth, (400.0f - 10.0f - 166.0f) / 6.0f, 1e-4f);
	// FirstColumnX is the middle of the first slot, so the right edge of the sixth lies 5.5 widths
	// further: about 184.67 + 205.33 = 390.
	EXPECT_NEAR(narrow.FirstColumnX + 5.5f * narrow.ColumnWidth, 390.0f, 1e-3f) << "the sixth slot ends 10 pixels from the edge";

	// The same sum would give (300 - 10 - 216) / 6, about 12.3, so the lower limit takes over.
	const auto tight = RemapControlsSection::ComputeLayout(300.0f, 200.0f);
	EXPECT_FLOAT_EQ(tight.ColumnWidth, 28.0f) << "never narrower than 28";
}

TEST(RemapControlsLookTest, BindingsWithoutNameOrGlyphDrawNothing)
{
	using Zelk2::UI::Menu::DescribeMappingTarget;
	using Zelk2::UI::Menu::GamepadButtonLabels;
	using Kind = Zelk2::UI::Menu::MappingTargetLook::Kind;
	// No pad is plugged in, so the looks have to be found without one.
	MenuTesting::TestPads pads;
	EXPECT_EQ(DescribeMappingTarget({26}, GamepadButtonLabels::Xbox, &pads).Type, Kind::Key);
	// A preferences file can hold any number, so codes outside the known keys, buttons and axes
	// must give None.
	EXPECT_EQ(DescribeMappingTarget({200}, GamepadButtonLabels::Xbox, &pads).Type, Kind::None);
	EXPECT_EQ(DescribeMappingTarget({0x80000000u | 30}, GamepadButtonLabels::Xbox, &pads).Type, Kind::None);
	EXPECT_EQ(DescribeMappingTarget({0x80000000u | 16}, GamepadButtonLabels::Xbox, &pads).Type, Kind::None) << "paddles have no glyph";
	EXPECT_EQ(DescribeMappingTarget({0xC0000000u | 9}, GamepadButtonLabels::Xbox, &pads).Type, Kind::None);

	// The pad comes from the bits above the low 16, here 2, and the low bits name axis 0, drawn as
	// X with the sign of the push.
	const auto leftX = DescribeMappingTarget({0xE0020000u}, GamepadButtonLabels::Xbox, &pads);
	EXPECT_EQ(leftX.Glyph, 52);
	EXPECT_EQ(leftX.Pad, 2);
	EXPECT_STREQ(leftX.SignText, "- X");
	const auto trigger = DescribeMappingTarget({0xC0000000u | 5}, GamepadButtonLabels::PlayStation, &pads);
	EXPECT_EQ(trigger.Glyph, 72);
	// A trigger has no axis letter, so only the sign and its space remain.
	EXPECT_STREQ(trigger.SignText, "+ ");
	const auto n64Right = DescribeMappingTarget({0xE0000000u | 2}, GamepadButtonLabels::Nintendo64, &pads);
	EXPECT_EQ(n64Right.Glyph, 153);
	EXPECT_STREQ(n64Right.SignText, "") << "a glyph for each side needs no sign";
	// The cast makes a style outside the known ones, which must still yield a glyph.
	EXPECT_EQ(DescribeMappingTarget({0x80000000u | 6}, GamepadButtonLabels(9), &pads).Glyph, 50) << "an unknown style draws like Xbox";
}
