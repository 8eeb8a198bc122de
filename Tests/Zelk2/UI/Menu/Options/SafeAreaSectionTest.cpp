// The safe-area editor: margins by keys with their repeat, their texts, dragging an edge, the
// preview's bands and highlight, and what leaving writes and lays out again.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/PreferencesTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>
#include <Zelk2/UI/Menu/Options/SafeAreaSection.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::SafeAreaSection;

namespace
{
	// Runs the safe-area section in a test container and checks the static margins in
	// PreferencesCache that it edits. The margins stand in the order left, top, right, bottom and
	// count thousandths of the view's width or height, so 25 of 1280 is 32 pixels. Most tests set
	// margins, open the section with show(), send keys or touches and read the result back. The
	// margins outlive a test, so the fixture zeroes them before and after. Saving happens when the
	// section leaves, so clearSections() comes before a check for the file.
	class SafeAreaTest : public ::testing::Test
	{
	protected:
		SafeAreaTest()
		{
			setMargins(0, 0, 0, 0);
			container.viewSize = Vorn::Vector2i(1280, 720);
		}
		~SafeAreaTest() override
		{
			// Leaving the section can still write the margins, so it happens before they are
			// zeroed and while the folder member exists.
			container.clearSections();
			setMargins(0, 0, 0, 0);
		}

		static void setMargins(std::uint16_t l, std::uint16_t t, std::uint16_t r, std::uint16_t b)
		{
			PreferencesCache::SafeAreaMargins[0] = l;
			PreferencesCache::SafeAreaMargins[1] = t;
			PreferencesCache::SafeAreaMargins[2] = r;
			PreferencesCache::SafeAreaMargins[3] = b;
		}

		SafeAreaSection* show()
		{
			auto section = std::make_unique<SafeAreaSection>();
			// The container takes ownership, so this pointer is good only until the section leaves
			// or is cleared.
			SafeAreaSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			container.frame();
			return raw;
		}
		void select(SafeAreaSection* section, std::int32_t row)
		{
			section->GetList()->SetSelectedIndex(row, false);
			container.frame();
		}
		static Vorn::TouchEvent touch(Vorn::TouchEventType type, std::int32_t id, float x, float y)
		{
			Vorn::TouchEvent event;
			event.type = type;
			event.count = 1;
			// The action carries the finger's id, not its slot: finger 7 still sits in
			// pointers[0]. The position is a fraction of the view.
			event.actionIndex = id;
			event.pointers[0].id = id;
			event.pointers[0].x = x;
			event.pointers[0].y = y;
			return event;
		}

		PreferencesTesting::PreferencesFolder folder;
		MenuTesting::TestContainer container;
	};
}

TEST_F(SafeAreaTest, MarginTextsAndTheSafeRectangle)
{
	setMargins(25, 25, 0, 300);
	const Vorn::Vector2i view(1280, 720);
	EXPECT_EQ(Testing::str(SafeAreaSection::FormatMarginText(1, view)), "2.5% (18 px)");
	EXPECT_EQ(Testing::str(SafeAreaSection::FormatMarginText(0, view)), "2.5% (32 px)");
	EXPECT_EQ(Testing::str(SafeAreaSection::FormatMarginText(2, view)), "None");
	EXPECT_EQ(Testing::str(SafeAreaSection::FormatMarginText(3, view)), "30.0% (216 px)");
	const Vorn::Vector4f rect = SafeAreaSection::ComputeSafeRect(view);
	EXPECT_EQ(rect.X, 32.0f);
	EXPECT_EQ(rect.Y, 18.0f);
	EXPECT_EQ(rect.Z, 1280.0f);
	EXPECT_EQ(rect.W, 720.0f - 216.0f);
	setMargins(5, 5, 5, 5);
	// 5 × 100 × 0.001 = 0.5 rounds away from zero.
	EXPECT_EQ(SafeAreaSection::ComputeSafeRect(Vorn::Vector2i(100, 100)).X, 1.0f);
}

TEST_F(SafeAreaTest, MarginsStopAtTheirLimitsWithoutAChange)
{
	setMargins(300, 0, 0, 0);
	SafeAreaSection* section = show();
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(PreferencesCache::SafeAreaMargins[0], 300);
	select(section, 1);
	// One step of 5 below 0 would wrap to 65531 in a uint16_t, so the limit must hold before the
	// value is stored.
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(PreferencesCache::SafeAreaMargins[1], 0);
	EXPECT_FALSE(section->IsDirty());
	container.clearSections();
	EXPECT_FALSE(std::filesystem::exists(folder.file("Zelk2.config")));
}

TEST_F(SafeAreaTest, ResetWritesEvenWithoutAChange)
{
	SafeAreaSection* section = show();
	select(section, 4);
	EXPECT_EQ(section->GetCurrentEdge(), -1) << "no edge while Reset is selected";
	container.tap(Vorn::KeySym::RETURN);
	// Emptied after Reset, so that the one change counted below can only come from leaving the
	// section.
	container.changes.clear();
	container.clearSections();
	EXPECT_TRUE(std::filesystem::exists(folder.file("Zelk2.config")));
	ASSERT_EQ(container.changes.size(), 1u) << "the menu lays itself out again";
	EXPECT_EQ(container.changes[0], Zelk2::UI::Menu::ChangedPreferencesType::SafeArea);
}

TEST_F(SafeAreaTest, AHeldDirectionRepeatsFasterTheLongerItIsHeld)
{
	SafeAreaSection* section = show();
	select(section, 1);
	std::vector<std::int32_t> stepFrames;
	container.hold(Vorn::KeySym::RIGHT);
	// Read before the first frame runs, so that the immediate step is recorded as frame 0.
	std::uint16_t last = PreferencesCache::SafeAreaMargins[1];
	// Steps at 0, 26, 31 and on to 56 already make eight, then come the fast ones. About 23 steps
	// of 5 reach some 115, so the limit of 300 does not cut the series short.
	for (std::int32_t frame = 0; frame < 90; frame++) {
		container.frame();
		if (PreferencesCache::SafeAreaMargins[1] != last) {
			stepFrames.push_back(frame);
			last = PreferencesCache::SafeAreaMargins[1];
		}
	}
	container.hold(Vorn::KeySym::RIGHT, false);
	// At once, after 26 frames, every 5, and every 2 once held for 60.
	ASSERT_GE(stepFrames.size(), 8u);
	EXPECT_EQ(stepFrames[0], 0);
	EXPECT_EQ(stepFrames[1], 26);
	EXPECT_EQ(stepFrames[2], 31);
	EXPECT_EQ(stepFrames[3] - stepFrames[2], 5);
	EXPECT_EQ(stepFrames.back() - stepFrames[stepFrames.size() - 2], 2);
	EXPECT_EQ(PreferencesCache::SafeAreaMargins[1] % 5, 0);

	const std::uint16_t before = PreferencesCache::SafeAreaMargins[1];
	container.hold(Vorn::KeySym::RIGHT);
	container.hold(Vorn::KeySym::LEFT);
	// 40 frames outlast the first wait of 26: a running repeat would step at 0, 26, 31 and 36 and
	// add 20, where the check allows one step of 5.
	for (int i = 0; i < 40; i++) {
		container.frame();
	}
	EXPECT_LE(PreferencesCache::SafeAreaMargins[1], before + 5) << "both held stop the repeat";
}

TEST_F(SafeAreaTest, AFingerDragsTheNearestEdge)
{
	SafeAreaSection* section = show();
	const Vorn::Vector2i view(1280, 720);
	// The finger is one pixel from the right edge, which lies at 1280 with a margin of 0; top and
	// bottom are 360 pixels away.
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 7, 1279.0f / 1280.0f, 0.5f), view);
	EXPECT_EQ(section->GetCurrentEdge(), 2);
	EXPECT_EQ(section->GetList()->SelectedIndex, 2);
	// The edge moves to x = 1000, leaving 280 of 1280 pixels, which is 218.75 thousandths and
	// rounds to 219. Dragging is not bound to the key step of 5.
	section->OnTouchEvent(touch(Vorn::TouchEventType::Move, 7, 1000.0f / 1280.0f, 0.5f), view);
	EXPECT_EQ(PreferencesCache::SafeAreaMargins[2], 219);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Up, 7, 1000.0f / 1280.0f, 0.5f), view);
	EXPECT_EQ(section->GetCurrentEdge(), 2) << "the selected row is the edge once the finger lifts";
	EXPECT_TRUE(section->IsDirty());

	// A finger far from every edge goes to the list: in the top strip it goes back.
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 8, 0.5f, 40.0f / 720.0f), view);
	// The finger went down at (640, 40), 40 pixels from the top edge and 360 from the right one,
	// so no edge was grabbed.
	EXPECT_EQ(PreferencesCache::SafeAreaMargins[2], 219);
	for (int i = 0; i < 20; i++) {
		container.frame();
	}
	EXPECT_EQ(container.GetSectionCount(), 0u);
}

TEST_F(SafeAreaTest, ThePreviewTintsOutsideTheSafeRectangleAndHighlightsTheEdge)
{
	container.makeCanvases();
	setMargins(100, 50, 0, 0);
	SafeAreaSection* section = show();
	Zelk2::UI::Menu::MenuCanvas* canvas = container.GetCanvas(0);
	// 100 thousandths of 1000 make a left margin of 100 pixels, and 50 thousandths of 600 a top
	// margin of 30.
	canvas->ViewSize = Vorn::Vector2i(1000, 600);
	container.solids.clear();
	section->OnDraw(canvas);
	std::vector<MenuTesting::DrawnSolid> tint, highlight;
	for (const MenuTesting::DrawnSolid& solid : container.solids) {
		if (solid.z == 570) {
			tint.push_back(solid);
		} else if (solid.z == 804) {
			highlight.push_back(solid);
		}
	}
	ASSERT_EQ(tint.size(), 2u) << "the top band and the left band";
	EXPECT_EQ((std::array<float, 4>{tint[0].x, tint[0].y, tint[0].width, tint[0].height}), (std::array<float, 4>{0.0f, 0.0f, 1000.0f, 30.0f}));
	// The left band starts under the top one and is 600 - 30 = 570 high, so the corner is not
	// tinted twice. Margins of 0 add no band.
	EXPECT_EQ((std::array<float, 4>{tint[1].x, tint[1].y, tint[1].width, tint[1].height}), (std::array<float, 4>{0.0f, 30.0f, 100.0f, 570.0f}));
	ASSERT_EQ(highlight.size(), 1u) << "the left edge, selected";
	EXPECT_EQ((std::array<float, 4>{highlight[0].x, highlight[0].y, highlight[0].width, highlight[0].height}),
		(std::array<float, 4>{100.0f, 30.0f, 2.0f, 570.0f}));

	select(section, 4);
	container.solids.clear();
	section->OnDraw(canvas);
	for (const MenuTesting::DrawnSolid& solid : container.solids) {
		EXPECT_NE(solid.z, 804) << "no highlight with Reset selected";
	}
}
