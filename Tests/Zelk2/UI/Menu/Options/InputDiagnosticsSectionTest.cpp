// The input diagnostics: with no, one and several gamepads, leaving with Back and Start on any of
// them, a gamepad going away, the raw state's rows and the identity line's mapping note.

#include "Zelk2/UI/Menu/MenuInputTestSupport.h"
#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/UI/Menu/Options/InputDiagnosticsSection.h>

#include <gtest/gtest.h>

#include <algorithm>

using Zelk2::UI::Menu::InputDiagnosticsSection;

namespace
{
	// `pads` is declared before `container`, so the gamepads outlast the sections that read them.
	class InputDiagnosticsTest : public ::testing::Test
	{
	protected:
		~InputDiagnosticsTest() override
		{
			container.clearSections();
		}

		// Runs one frame, in which the section sees the gamepads. Tests therefore plug them in
		// before calling this.
		InputDiagnosticsSection* show()
		{
			auto section = std::make_unique<InputDiagnosticsSection>();
			InputDiagnosticsSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			container.frame();
			return raw;
		}
		/** The texts of one draw. */
		std::vector<MenuTesting::DrawnText> draw(InputDiagnosticsSection* section)
		{
			// Forgets the texts of earlier frames and draws. `makeCanvases()` must have been
			// called before, since the section draws on canvas 0. The result is a copy, so it
			// stays as it was through later frames.
			container.texts.clear();
			section->OnDraw(container.GetCanvas(0));
			return container.texts;
		}
		// Gives the first text that starts with `prefix`, or null. The pointer leads into `texts`,
		// so the caller has to keep that vector and not pass a temporary.
		static const MenuTesting::DrawnText* find(const std::vector<MenuTesting::DrawnText>& texts, const std::string& prefix)
		{
			// `rfind` with position 0 can match only at the very start, so a prefix further inside
			// a text does not count.
			auto found = std::find_if(texts.begin(), texts.end(), [&](const MenuTesting::DrawnText& t) { return t.text.rfind(prefix, 0) == 0; });
			return (found != texts.end() ? &*found : nullptr);
		}
		// Enough frames for a section's closing transition to end, after which the container no
		// longer counts it.
		void settle()
		{
			for (int i = 0; i < 20; i++) {
				container.frame();
			}
		}

		MenuTesting::TestPads pads;
		MenuTesting::TestContainer container;
	};
}

TEST_F(InputDiagnosticsTest, WithoutGamepadsOnlyTheMessageShowsAndEscapeLeaves)
{
	container.makeCanvases();
	InputDiagnosticsSection* section = show();
	EXPECT_EQ(section->GetPadCount(), 0);
	const std::vector<MenuTesting::DrawnText> texts = draw(section);
	// Exactly two texts, the heading and the message, so no arrows, identity line or raw state are
	// drawn.
	ASSERT_EQ(texts.size(), 2u);
	EXPECT_EQ(texts[0].text, "Input Diagnostics");
	EXPECT_EQ(texts[1].text, "No gamepads are detected!");
	// With a count of zero there is nothing to wrap around, and the selection has to stay at 0.
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(section->GetSelectedPad(), 0);
	container.tap(Vorn::KeySym::ESCAPE);
	settle();
	EXPECT_EQ(container.GetSectionCount(), 0u);
}

TEST_F(InputDiagnosticsTest, OneGamepadDimsTheArrowsAndStaysShown)
{
	container.makeCanvases();
	pads.plug(0);
	InputDiagnosticsSection* section = show();
	EXPECT_EQ(section->GetPadCount(), 1);
	const std::vector<MenuTesting::DrawnText> texts = draw(section);
	const MenuTesting::DrawnText* left = find(texts, "<");
	ASSERT_NE(left, nullptr);
	// The arrow is still drawn, but faintly, because there is no other gamepad to go to.
	EXPECT_FLOAT_EQ(left->color.A, 0.36f);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(section->GetSelectedPad(), 0);
	// Looks in the draw made before the tap. Comparing the whole line shows that no note follows
	// the GUID.
	const MenuTesting::DrawnText* guid = find(texts, "GUID: ");
	ASSERT_NE(guid, nullptr);
	EXPECT_EQ(guid->text, std::string("GUID: ") + MenuTesting::TestPads::MappedGuid) << "a known model has no note";
}

TEST_F(InputDiagnosticsTest, BackAndStartOnAnyGamepadLeave)
{
	pads.plug(0);
	pads.plug(1);
	show();
	// Gamepad 1 is not the one shown, since the section opens on gamepad 0. Both buttons are down
	// together when the next frame runs.
	pads.button(1, 4, true);
	pads.button(1, 6, true);
	container.frame();
	settle();
	EXPECT_EQ(container.GetSectionCount(), 0u);
	pads.button(1, 4, false);
	pads.button(1, 6, false);
}

TEST_F(InputDiagnosticsTest, UnpluggingTheShownLastGamepadShowsTheNewLast)
{
	pads.plug(0);
	pads.plug(1);
	pads.plug(2);
	InputDiagnosticsSection* section = show();
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(section->GetSelectedPad(), 2) << "Left from the first wraps to the last";
	// Leaves two gamepads, so the selected index 2 is past the end and has to fall back to 1.
	pads.unplug(2);
	container.frame();
	EXPECT_EQ(section->GetSelectedPad(), 1);
}

TEST_F(InputDiagnosticsTest, FourRawAxesFillARowAndTheButtonsStartTheNext)
{
	container.makeCanvases();
	pads.plug(0);
	InputDiagnosticsSection* section = show();
	const std::vector<MenuTesting::DrawnText> texts = draw(section);
	const MenuTesting::DrawnText* a0 = find(texts, "a0: ");
	const MenuTesting::DrawnText* a3 = find(texts, "a3: ");
	const MenuTesting::DrawnText* b0 = find(texts, "b0: ");
	const MenuTesting::DrawnText* h0 = find(texts, "h0: ");
	ASSERT_TRUE(a0 != nullptr && a3 != nullptr && b0 != nullptr && h0 != nullptr);
	// Three columns of 110 lie between the first and the fourth axis, which share a row.
	EXPECT_EQ(a3->x - a0->x, 330.0f);
	EXPECT_EQ(a3->y, a0->y);
	EXPECT_EQ(b0->x, a0->x) << "the buttons start a row";
	// The fourth axis ends its row exactly. If that and the start of the buttons both moved down,
	// the distance would be 30 instead of 15.
	EXPECT_EQ(b0->y - a0->y, 15.0f) << "without an empty row between";
	// 15 buttons of 55 make three rows (7, 7, 1); the hat starts the next.
	EXPECT_EQ(h0->y - b0->y, 45.0f);
}

TEST_F(InputDiagnosticsTest, TheIdentityLineTellsHowTheModelIsMapped)
{
	// `FormatGuidLine` is static and takes the gamepad's index, so plugging the gamepads in is
	// enough and no section is shown.
	pads.plug(0, "03000000aa11000022330000bb000000", MenuTesting::TestPads::MappedName);
	pads.plug(1, "03000000aa11000022330000cc000000", "Nobody's Pad");
	EXPECT_EQ(Testing::str(InputDiagnosticsSection::FormatGuidLine(0)), "GUID: 03000000aa11000022330000bb000000 (similar mapping)");
	EXPECT_EQ(Testing::str(InputDiagnosticsSection::FormatGuidLine(1)), "GUID: 03000000aa11000022330000cc000000 (no mapping)");
	// An identity that is not a GUID in the usual form gets no mapping note at all, though its
	// name is unknown too.
	pads.plug(2, "xinput", "Any");
	EXPECT_EQ(Testing::str(InputDiagnosticsSection::FormatGuidLine(2)), "GUID: xinput");
}
