// The graphics options and the rescale modes: the steps and limits of the choices, what is
// announced to the container, the frame rate and overlay while metrics are on, and when the
// preferences file is written.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/PreferencesTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/FrameStatistics.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Options/GraphicsOptionsSection.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>
#include <Zelk2/UI/Menu/Options/RescaleModeSection.h>

#include <gtest/gtest.h>

#include <filesystem>

using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::ChangedPreferencesType;
using Zelk2::UI::Menu::GraphicsOptionsSection;
using Zelk2::UI::Menu::MenuChoiceItem;
using Zelk2::UI::Menu::RescaleModeSection;

namespace
{
	// Positions in the section's list, to be kept in step with its order. The enum is unscoped, so
	// a row passes directly as an index; rows that no test uses are left out.
	enum Row : std::int32_t
	{
		RescaleModeRow = 0,
		ScreenResolutionRow = 1,
		RenderingResolutionRow = 2,
		AntialiasingRow = 4,
		LightingResolutionRow = 7,
		ParticleQualityRow = 8,
		PerformanceMetricsRow = 16,
	};

	// The container is declared last and so destroyed first, while the preferences folder its
	// sections may write to still exists.
	class GraphicsOptionsTest : public ::testing::Test
	{
	protected:
		~GraphicsOptionsTest() override
		{
			container.clearSections();
			// The preferences and the statistics switch are static and outlive the fixture.
			// Resetting them here also covers a test that stopped at a failed `ASSERT`.
			PreferencesCache::ShowPerformanceMetrics = 0;
			Vorn::FrameStatistics::SetEnabled(false);
			for (std::uint16_t& margin : PreferencesCache::SafeAreaMargins) {
				margin = 0;
			}
		}

		// The container owns the section; the pointer holds until the section is left or cleared.
		// The frame afterwards gives the section its first update.
		GraphicsOptionsSection* show()
		{
			auto section = std::make_unique<GraphicsOptionsSection>();
			GraphicsOptionsSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			container.frame();
			return raw;
		}
		void select(Zelk2::UI::Menu::ScrollableMenuSection* section, std::int32_t row)
		{
			section->GetList()->SetSelectedIndex(row, false);
			container.frame();
		}
		// The row must be a `MenuChoiceItem`, as the cast is unchecked. The text follows the
		// preference at the time of the call, without a frame in between.
		std::string value(GraphicsOptionsSection* section, std::int32_t row)
		{
			return Testing::str(static_cast<MenuChoiceItem*>(section->GetList()->Items[std::size_t(row)].get())->GetValueText());
		}

		PreferencesTesting::PreferencesFolder folder;
		MenuTesting::TestContainer container;
	};
}

// The step functions are static and take the value as an argument, so this test needs neither a
// container nor preferences.
TEST(GraphicsOptionsStepsTest, ResolutionsStepThroughTheirTablesWithoutWrapping)
{
	// One value and direction, with the result expected from the rendering table and from the
	// lighting table.
	struct Case
	{
		std::uint8_t value;
		std::int32_t direction;
		std::uint8_t rendering;
		std::uint8_t lighting;
	};
	// The results fit one rule: start from the first table entry not below the value, move one
	// entry, stop at the ends. For lighting, 30 counts as 50, so +1 gives 75 and -1 gives 25. For
	// rendering, 30 also counts as 50, the lowest entry, so +1 gives 60 and -1 stays at 50.
	for (const Case& c : {Case{100, +1, 100, 100}, Case{50, -1, 50, 25}, Case{30, +1, 60, 75}, Case{30, -1, 50, 25}, Case{60, +1, 75, 100},
			 Case{12, -1, 50, 12}, Case{85, -1, 75, 75}}) {
		// The cast makes a failure print the number; a `std::uint8_t` would be streamed as a
		// character.
		EXPECT_EQ(GraphicsOptionsSection::StepRenderingResolution(c.value, c.direction), c.rendering) << int(c.value) << " " << c.direction;
		EXPECT_EQ(GraphicsOptionsSection::StepLightingResolution(c.value, c.direction), c.lighting) << int(c.value) << " " << c.direction;
	}
}

TEST_F(GraphicsOptionsTest, ChoicesStopOrWrapAndAnnounceWhatTheyChange)
{
	GraphicsOptionsSection* section = show();
	// With 17 rows the last index is 16, which is the Performance Metrics row.
	EXPECT_EQ(section->GetList()->Items.size(), 17u);
	EXPECT_EQ(section->GetList()->SelectedIndex, RescaleModeRow);

	// 30 is not in the table, so the tap also shows that a value from elsewhere finds its way back
	// to a table entry, here 60.
	PreferencesCache::RenderingResolution = 30;
	select(section, RenderingResolutionRow);
	container.changes.clear();
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(PreferencesCache::RenderingResolution, 60);
	EXPECT_EQ(value(section, RenderingResolutionRow), "60% (640x360)");
	ASSERT_EQ(container.changes.size(), 1u);
	// Both flags come in a single announcement, so the container reacts once to a step that
	// affects the graphics and the safe area.
	EXPECT_EQ(container.changes[0], ChangedPreferencesType::Graphics | ChangedPreferencesType::SafeArea);

	// The size in brackets is half of the 640x360 shown for the rendering resolution, each way.
	PreferencesCache::LightingResolution = 50;
	EXPECT_EQ(value(section, LightingResolutionRow), "50% (320x180)");

	PreferencesCache::ParticleQuality = 0;
	select(section, ParticleQualityRow);
	// Cleared before the first of the four taps, so the emptiness checked below covers the refused
	// step as well as the accepted ones.
	container.changes.clear();
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(PreferencesCache::ParticleQuality, 0) << "no wrap";
	container.tap(Vorn::KeySym::RIGHT);
	container.tap(Vorn::KeySym::RIGHT);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(value(section, ParticleQualityRow), "High");
	EXPECT_TRUE(container.changes.empty()) << "particles are no graphics change";

	// Unlike the particles, this choice wraps: Left from Off lands on Detailed, and Right returns
	// to Off. The statistics switch has to follow in both directions.
	PreferencesCache::ShowPerformanceMetrics = 0;
	select(section, PerformanceMetricsRow);
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(value(section, PerformanceMetricsRow), "Detailed");
	EXPECT_TRUE(Vorn::FrameStatistics::IsEnabled()) << "the detailed statistics run while Detailed";
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(value(section, PerformanceMetricsRow), "Off");
	EXPECT_FALSE(Vorn::FrameStatistics::IsEnabled());

	MenuChoiceItem* screen = static_cast<MenuChoiceItem*>(section->GetList()->Items[ScreenResolutionRow].get());
	EXPECT_FALSE(screen->Change) << "Screen Resolution has no arrows and ignores Left and Right";
}

TEST_F(GraphicsOptionsTest, MetricsShowTheFrameRateInTheSafeCornerAndTheOverlayWhileDetailed)
{
	// The canvases must exist before the draws below, which fetch canvas 0 from the container.
	container.makeCanvases();
	GraphicsOptionsSection* section = show();
	Zelk2::UI::Menu::MenuCanvas* canvas = container.GetCanvas(0);
	// A fixed size, from which the expected corner positions below are worked out.
	canvas->ViewSize = Vorn::Vector2i(1280, 720);
	// Draws the section once and picks out the frame rate by its layer and alignment, since its
	// text varies. The pointer leads into `container.texts`, which the next call clears, so
	// `shown` must be read before that and assigned anew afterwards.
	auto frameRateText = [&]() -> const MenuTesting::DrawnText* {
		container.texts.clear();
		section->OnDraw(canvas);
		for (const MenuTesting::DrawnText& text : container.texts) {
			if (text.z == 700 && text.alignment == Zelk2::UI::Alignment::TopRight) {
				return &text;
			}
		}
		return nullptr;
	};

	PreferencesCache::ShowPerformanceMetrics = 0;
	EXPECT_EQ(frameRateText(), nullptr);
	PreferencesCache::ShowPerformanceMetrics = 1;
	const MenuTesting::DrawnText* shown = frameRateText();
	ASSERT_NE(shown, nullptr);
	// 4 left of the right edge: 1280 - 4 = 1276.
	EXPECT_EQ(shown->x, 1276.0f);
	EXPECT_EQ(shown->y, 1.0f);
	// Margins count in thousandths of the view: index 1 is the top, 25 of 720 making 18, and index
	// 2 the right, 25 of 1280 making 32. The text moves to x 1244 and y 19.
	PreferencesCache::SafeAreaMargins[1] = 25;
	PreferencesCache::SafeAreaMargins[2] = 25;
	shown = frameRateText();
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->x, 1280.0f - 32.0f - 4.0f);
	EXPECT_EQ(shown->y, 18.0f + 1.0f);

	// The draws with Basic have not laid out the overlay, so it belongs to Detailed alone.
	EXPECT_FALSE(section->GetPerformanceOverlay().HasTarget());
	PreferencesCache::ShowPerformanceMetrics = 2;
	// The overlay follows the preference during an update, so a frame has to run between the
	// assignment and the check.
	container.frame();
	EXPECT_TRUE(section->GetPerformanceOverlay().HasTarget()) << "Detailed lays the overlay out";
	PreferencesCache::ShowPerformanceMetrics = 0;
	container.frame();
	EXPECT_FALSE(section->GetPerformanceOverlay().HasTarget()) << "Off releases it at the next update";
}

TEST_F(GraphicsOptionsTest, ACrtModeClearsAntialiasingWhichMayComeBack)
{
	// The preference holds the mode's number and the antialiasing flag in one value; the flag is
	// set here so that its removal can be seen.
	PreferencesCache::RescaleMode = 0 | PreferencesCache::RescaleModeUseAntialiasing;
	GraphicsOptionsSection* section = show();
	section->GetList()->Items[RescaleModeRow]->Activate(&container);
	container.frame();
	auto* modes = container.GetCurrentSection()->As<RescaleModeSection>();
	ASSERT_NE(modes, nullptr);
	EXPECT_EQ(modes->GetList()->SelectedIndex, 0);
	EXPECT_TRUE(modes->GetList()->ScrollToSelection) << "the current mode is centred";

	container.changes.clear();
	// Called directly in place of activating a row. The argument is the mode's number, not its
	// position in the list.
	modes->OnModeSelected(3);
	EXPECT_EQ(PreferencesCache::RescaleMode, 3) << "CRT scanlines without antialiasing";
	EXPECT_TRUE(std::filesystem::exists(folder.file("Zelk2.config"))) << "the mode is written at once";
	ASSERT_EQ(container.changes.size(), 1u);
	EXPECT_EQ(container.changes[0], ChangedPreferencesType::Graphics);
	// Lets the way back finish. The section found afterwards must be the same object as before,
	// which was kept while the modes were open.
	for (int i = 0; i < 20; i++) {
		container.frame();
	}
	ASSERT_EQ(container.GetCurrentSection(), section) << "choosing goes back";

	// The flag was cleared by choosing the mode but is not locked: the Antialiasing row adds it to
	// mode 3 again.
	select(section, AntialiasingRow);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(PreferencesCache::RescaleMode, 3 | PreferencesCache::RescaleModeUseAntialiasing);
	EXPECT_EQ(value(section, AntialiasingRow), "Enabled");
}

TEST_F(GraphicsOptionsTest, TheCurrentModeAndOnlyLookingWriteNothing)
{
	// Mode 8 stands in row 1, so the preselection has to look the mode up with the flag masked
	// out; neither the stored value nor 8 itself is an index.
	PreferencesCache::RescaleMode = 8 | PreferencesCache::RescaleModeUseAntialiasing;
	show();
	auto modes = std::make_unique<RescaleModeSection>();
	RescaleModeSection* raw = modes.get();
	container.SwitchToSection(std::move(modes));
	container.frame();
	EXPECT_EQ(raw->GetList()->SelectedIndex, 1) << "CleanEdge is second";
	container.changes.clear();
	// Choosing the mode already in use must leave the flag alone, where a real change to mode 3
	// removes it in the test above.
	raw->OnModeSelected(8);
	EXPECT_EQ(PreferencesCache::RescaleMode, 8 | PreferencesCache::RescaleModeUseAntialiasing);
	EXPECT_TRUE(container.changes.empty());
	// The sections are dropped before the check, so a write made on leaving would be noticed too.
	container.clearSections();
	EXPECT_FALSE(std::filesystem::exists(folder.file("Zelk2.config")));
}
