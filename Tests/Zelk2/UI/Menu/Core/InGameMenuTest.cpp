// The pause menu over a headless level: the Menu press that opened it closes nothing until pressed
// again; the views dim in about nine frames; the split-screen dividers and the empty quarter for one
// to four views; the title's scale and the version line by the view's height; a language change shows
// a new first section; a touch-controls change lays the HUD out again; the canvases hang under the
// level's active pass.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/LevelHandler/LevelTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/UI/HUD.h>
#include <Zelk2/UI/Menu/InGameBeginSection.h>
#include <Zelk2/UI/Menu/Core/InGameMenu.h>
#include <Zelk2/UI/Menu/Core/MenuContent.h>
#include <Zelk2/UI/Menu/Options/OptionsSection.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::InGameBeginSection;
using Zelk2::UI::Menu::InGameMenu;

namespace
{
	const std::vector<std::string> Floor = {
		"..........",
		"..S..S....",
		"##########",
	};

	/** A level's content with the shipped menu metadata beside it, the resolver headless. */
	class PausedLevelTest : public ::testing::Test
	{
	protected:
		PausedLevelTest() : _vertical(PreferencesCache::PreferVerticalSplitscreen)
		{
			const std::filesystem::path shipped = ZELK2_CONTENT_DIR;
			content.folder().WriteContent("Metadata/UI/MainMenu.res", Testing::ReadFile((shipped / "Metadata/UI/MainMenu.res").string()));
			content.writeLevel("tests/floor", LevelTesting::textLevel(Floor));
		}
		~PausedLevelTest() override
		{
			PreferencesCache::PreferVerticalSplitscreen = _vertical;
		}

		/** A record of `players` players, all of the first type. */
		static Zelk2::LevelInitialization players(std::int32_t count)
		{
			Zelk2::LevelInitialization record = LevelTesting::levelRecord("tests/floor", {});
			for (std::int32_t i = 0; i < count; i++) {
				record.PlayerCarryOvers[i].Type = 1;
			}
			return record;
		}

		/** One frame as the engine runs it: input, the level's begin frame, the scene and the pass the menu hangs under, the end frame. */
		static void frame(HeadlessLevel<>& level)
		{
			level.runFrames(1);
			level.level->GetActiveUpscalePass().GetNode()->OnUpdate(HeadlessLevel<>::TimeMult);
		}

		static void key(HeadlessLevel<>& level, Vorn::KeySym sym, bool down)
		{
			Vorn::KeyboardEvent event{};
			event.sym = sym;
			if (down) {
				level.level->OnKeyPressed(event);
			} else {
				level.level->OnKeyReleased(event);
			}
		}

		/** Not headless: without a rendering device the level still lays its views out. */
		LevelTesting::WithoutTileTextures _withoutTextures;
		LevelContent content{false};

	private:
		bool _vertical;
	};

	/** The solids at `z`, as "x,y wxh alpha". */
	std::vector<std::string> solidsAt(const MenuTesting::TestInGameMenu& menu, std::uint16_t z)
	{
		std::vector<std::string> result;
		for (const MenuTesting::DrawnSolid& solid : menu.solids) {
			if (solid.z == z) {
				char line[96];
				std::snprintf(line, sizeof(line), "%g,%g %gx%g %.2f", double(solid.x), double(solid.y), double(solid.width), double(solid.height),
					double(solid.color.A));
				result.emplace_back(line);
			}
		}
		return result;
	}
}

TEST_F(PausedLevelTest, TheMenuPressThatOpenedTheMenuClosesItOnlyWhenPressedAgain)
{
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(players(1)));
	key(level, Vorn::KeySym::ESCAPE, true);
	frame(level);
	InGameMenu* menu = level.level->GetPauseMenu();
	ASSERT_NE(menu, nullptr);
	ASSERT_NE(menu->GetCurrentSection(), nullptr);
	EXPECT_NE(menu->GetCurrentSection()->As<InGameBeginSection>(), nullptr);
	EXPECT_FALSE(level.level->GetRootNode()->IsUpdateEnabled());
	EXPECT_EQ(menu->GetCanvas(0)->GetParent(), level.level->GetActiveUpscalePass().GetNode());
	EXPECT_EQ(menu->GetCanvas(1)->GetParent(), level.level->GetActiveUpscalePass().GetClippedNode());
	EXPECT_EQ(menu->GetCanvas(2)->GetParent(), level.level->GetActiveUpscalePass().GetOverlayNode());

	// Held through the frame it opened in and the next; let go; still open.
	frame(level);
	EXPECT_NE(level.level->GetPauseMenu(), nullptr) << "the opening press, still held";
	key(level, Vorn::KeySym::ESCAPE, false);
	frame(level);
	EXPECT_NE(level.level->GetPauseMenu(), nullptr);

	// A new press resumes the level, and the press that closed the menu does not open it again.
	key(level, Vorn::KeySym::ESCAPE, true);
	frame(level);
	EXPECT_EQ(level.level->GetPauseMenu(), nullptr);
	EXPECT_TRUE(level.level->GetRootNode()->IsUpdateEnabled());
	frame(level);
	frame(level);
	EXPECT_EQ(level.level->GetPauseMenu(), nullptr);
	key(level, Vorn::KeySym::ESCAPE, false);
	frame(level);
	key(level, Vorn::KeySym::ESCAPE, true);
	frame(level);
	EXPECT_NE(level.level->GetPauseMenu(), nullptr) << "a fresh press pauses again";
}

TEST_F(PausedLevelTest, AFireButtonHeldWhilePausingDoesNotResume)
{
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(players(1)));
	// The first player's Fire key, held while Escape pauses: the first entry, Resume, must wait for a new press.
	key(level, Vorn::KeySym::V, true);
	frame(level);
	key(level, Vorn::KeySym::ESCAPE, true);
	frame(level);
	ASSERT_NE(level.level->GetPauseMenu(), nullptr);
	frame(level);
	frame(level);
	EXPECT_NE(level.level->GetPauseMenu(), nullptr) << "the held fire button does not resume";
	key(level, Vorn::KeySym::V, false);
	frame(level);
	key(level, Vorn::KeySym::V, true);
	frame(level);
	EXPECT_EQ(level.level->GetPauseMenu(), nullptr) << "pressed again, it resumes";
}

TEST_F(PausedLevelTest, TheViewsDimInAboutNineFrames)
{
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(players(1)));
	MenuTesting::TestInGameMenu menu(level.level.get());
	Zelk2::UI::Canvas* canvas = menu.GetCanvas(0);
	canvas->ViewSize = level.level->GetViewSize();
	std::vector<float> alphas;
	for (std::int32_t i = 0; i < 10; i++) {
		menu.solids.clear();
		menu.DrawOverlayAndTitle(canvas);
		ASSERT_EQ(solidsAt(menu, 500).size(), 1u);
		alphas.push_back(menu.solids[0].color.A);
		canvas->OnUpdate(1.0f);
	}
	// Without a blurred picture (headless) the veil is black and stops at 0.7: 8 × 0.014 per frame.
	EXPECT_FLOAT_EQ(alphas[0], 0.0f);
	EXPECT_NEAR(alphas[1], 0.112f, 1e-5f);
	EXPECT_NEAR(alphas[5], 0.56f, 1e-5f);
	EXPECT_FLOAT_EQ(alphas[7], 0.7f);
	EXPECT_FLOAT_EQ(alphas[9], 0.7f);
	EXPECT_NEAR(canvas->AnimTime * 8.0f, 1.12f, 1e-5f) << "a picture would be fully shown after nine frames";
}

TEST_F(PausedLevelTest, DividersAndTheEmptyQuarterFollowTheViews)
{
	struct Case
	{
		std::int32_t players;
		bool vertical;
		std::vector<std::string> dividers;
	};
	// The level is rendered at 320 × 200 here.
	const Case cases[] = {
		{1, false, {}},
		{2, false, {"0,99 320x1 0.02", "0,100 320x1 0.20"}},
		{2, true, {"159,0 1x200 0.20", "160,0 1x200 0.02"}},
		{3, false, {"160,100 160x100 1.00", "159,0 1x200 0.20", "160,0 1x200 0.02", "0,99 320x1 0.02", "0,100 320x1 0.20"}},
		{4, false, {"159,0 1x200 0.20", "160,0 1x200 0.02", "0,99 320x1 0.02", "0,100 320x1 0.20"}},
	};
	for (const Case& c : cases) {
		PreferencesCache::PreferVerticalSplitscreen = c.vertical;
		HeadlessLevel<> level;
		ASSERT_TRUE(level.start(players(c.players)));
		ASSERT_EQ(level.level->GetViewports().size(), std::size_t(c.players));
		MenuTesting::TestInGameMenu menu(level.level.get());
		Zelk2::UI::Canvas* canvas = menu.GetCanvas(0);
		canvas->ViewSize = level.level->GetViewSize();
		ASSERT_EQ(canvas->ViewSize, Vorn::Vector2i(320, 200));
		menu.DrawOverlayAndTitle(canvas);
		EXPECT_EQ(solidsAt(menu, 580), c.dividers) << c.players << " views";
		EXPECT_EQ(solidsAt(menu, 500).size(), std::size_t(c.players)) << "each view is dimmed";
	}
}

TEST_F(PausedLevelTest, TheTitleAndTheVersionLineFollowTheViewHeight)
{
	struct Case
	{
		std::int32_t height;
		bool subsection;
		float scale;
		float offset;
		bool versionShown;
	};
	const Case cases[] = {
		{270, false, 0.85f, 12.0f, true},
		{270, true, 0.85f, 12.0f, false},
		{299, true, 0.85f + 0.15f * 27.0f / 128.0f, 12.0f + 18.0f * 27.0f / 128.0f, false},
		{300, true, 0.85f + 0.15f * 28.0f / 128.0f, 12.0f + 18.0f * 28.0f / 128.0f, true},
		{400, true, 1.0f, 30.0f, true},
		{720, false, 1.0f, 30.0f, true},
	};
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(players(1)));
	for (const Case& c : cases) {
		MenuTesting::TestInGameMenu menu(level.level.get());
		ASSERT_EQ(menu.GetSectionCount(), 1u);
		if (c.subsection) {
			menu.SwitchToSection(std::make_unique<Zelk2::UI::Menu::OptionsSection>());
		}
		const Vorn::Vector2i view(c.height * 16 / 9, c.height);
		menu.ComputeUiViewSize(view);
		Zelk2::UI::Canvas* canvas = menu.GetCanvas(0);
		canvas->ViewSize = view;
		menu.DrawOverlayAndTitle(canvas);
		const Vorn::Recti bounds = menu.GetContentBounds();
		const float centerX = float(bounds.X + bounds.W / 2);
		std::vector<MenuTesting::DrawnElement> logos;
		for (const MenuTesting::DrawnElement& element : menu.elements) {
			if (element.state == std::uint32_t(Zelk2::UI::Menu::MenuElement::Logo)) {
				logos.push_back(element);
			}
		}
		ASSERT_EQ(logos.size(), 2u) << "the logo and its shadow";
		EXPECT_NEAR(logos[1].x, centerX - 76.0f * c.scale, 1e-3f) << c.height;
		EXPECT_NEAR(logos[1].y, float(bounds.Y) - c.offset - 6.0f, 1e-3f) << c.height;
		EXPECT_EQ(logos[1].z, 800);
		bool version = false;
		bool notice = false;
		for (const MenuTesting::DrawnText& text : menu.texts) {
			version = version || text.text == "v3.9.0";
			notice = notice || text.text == Testing::str(InGameMenu::NoticeText);
		}
		EXPECT_EQ(version, c.versionShown) << c.height << (c.subsection ? " with a subsection" : "");
		EXPECT_EQ(notice, c.versionShown) << c.height;
		menu.clearSections();
	}
}

TEST_F(PausedLevelTest, ALanguageChangeShowsANewFirstSection)
{
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(players(1)));
	MenuTesting::TestInGameMenu menu(level.level.get());
	InGameBeginSection* first = menu.GetCurrentSection()->As<InGameBeginSection>();
	ASSERT_NE(first, nullptr);
	menu.SwitchToSection(std::make_unique<Zelk2::UI::Menu::OptionsSection>());
	menu.InGameMenu::ApplyPreferencesChanged(Zelk2::UI::Menu::ChangedPreferencesType::Language);
	EXPECT_EQ(menu.resets, 1) << "every text is translated anew by new sections";
	menu.InGameMenu::ResetSections();
	ASSERT_EQ(menu.GetSectionCount(), 1u);
	EXPECT_NE(menu.GetCurrentSection()->As<InGameBeginSection>(), nullptr);
	menu.clearSections();
}

TEST(InGameMenuTest, WithoutTheMenuMetadataThePauseMenuHasNoSection)
{
	LevelContent content;
	content.writeLevel("tests/floor", LevelTesting::textLevel(Floor));
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor")));
	Testing::LogCapture log;
	level.level->PauseGame();
	ASSERT_NE(level.level->GetPauseMenu(), nullptr);
	EXPECT_EQ(level.level->GetPauseMenu()->GetSectionCount(), 0u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Assert, "Cannot load required metadata"));
	// Nothing could resume the level but the Menu action, pressed anew.
	Vorn::KeyboardEvent event{};
	event.sym = Vorn::KeySym::ESCAPE;
	level.level->GetActiveUpscalePass().GetNode()->OnUpdate(1.0f);
	EXPECT_NE(level.level->GetPauseMenu(), nullptr);
	level.level->OnKeyPressed(event);
	level.level->GetActiveUpscalePass().GetNode()->OnUpdate(1.0f);
	EXPECT_EQ(level.level->GetPauseMenu(), nullptr);
}

TEST_F(PausedLevelTest, ATouchControlsChangeLaysTheHudsButtonsOutAgain)
{
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(players(1)));
	Zelk2::UI::HUD* hud = level.level->GetHUD();
	ASSERT_NE(hud, nullptr);
	MenuTesting::TestInGameMenu menu(level.level.get());
	auto widths = [hud]() {
		std::vector<float> result;
		for (std::int32_t i = 0; i < Zelk2::UI::HUD::TouchButtonCount; i++) {
			result.push_back(hud->GetTouchButton(i).Width);
		}
		return result;
	};
	const std::vector<float> before = widths();
	const Zelk2::TouchButtonInfo kept = PreferencesCache::TouchButtons[0];
	PreferencesCache::TouchButtons[0].Scale = kept.Scale * 2.0f;
	EXPECT_EQ(widths(), before) << "nothing changes before the menu says so";
	menu.InGameMenu::ApplyPreferencesChanged(Zelk2::UI::Menu::ChangedPreferencesType::TouchControls);
	EXPECT_NE(widths(), before) << "the d-pad's buttons grow";
	PreferencesCache::TouchButtons[0] = kept;
	hud->UpdateTouchControlsLayout();
	EXPECT_EQ(widths(), before);
	menu.clearSections();
}
