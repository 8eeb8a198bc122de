// The options in the real program, in both builds, driven through SDL's keys, a finger and a
// virtual gamepad: from the main menu the graphics options switch to full screen and back, shrink
// the rendering resolution and lower the particles, the safe area's right edge is dragged by a
// finger, the performance metrics come on, Jump is remapped to a key and to a button of the virtual
// gamepad, and the diagnostics show the virtual gamepad. A second run of the program reads all of it
// back. The safe-area frame is compared between the builds.

#include "Zelk2/UI/Menu/MenuProgramData.h"

#include "Zelk2/LevelHandler/LevelTestSupport.h"
#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Application.h>
#include <Vorn/Graphics/IGfxDevice.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/Rendering/UpscaleRenderPass.h>
#include <Zelk2/UI/Menu/Core/InGameMenu.h>
#include <Zelk2/UI/Menu/Options/InputDiagnosticsSection.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>
#include <Zelk2/UI/Menu/Options/OptionsSection.h>
#include <Zelk2/UI/Menu/Options/SafeAreaSection.h>
#include <Zelk2/UI/Menu/Options/RemapControlsSection.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Testing::DriverContext;
using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::MainMenu;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	/** The frame from which the test's menu opens, once the frame timer has settled (as in the main menu's program test). */
	constexpr std::int32_t SteadyFrame = 120;

	/** What the test does, by frame counted from the menu's opening; `Menu` is the menu container the steps see. */
	template<class Menu>
	class Timeline
	{
	public:
		using Action = std::function<void(DriverContext&, Menu&)>;

		void act(Action action)
		{
			_steps.emplace(_cursor++, std::move(action));
		}
		void wait(std::int32_t frames)
		{
			_cursor += frames;
		}
		/** Presses `key` for two frames; the next step comes two frames later. */
		void tap(std::int32_t key, std::int32_t times = 1)
		{
			for (std::int32_t i = 0; i < times; i++) {
				_steps.emplace(_cursor, [key](DriverContext& context, Menu&) { context.pressKey(key); });
				_steps.emplace(_cursor + 2, [key](DriverContext& context, Menu&) { context.releaseKey(key); });
				_cursor += 4;
			}
		}
		/** A section change: the key and the transition's frames. */
		void open(std::int32_t key)
		{
			tap(key);
			wait(24);
		}
		void run(std::int32_t frame, DriverContext& context, Menu& menu) const
		{
			auto range = _steps.equal_range(frame);
			for (auto it = range.first; it != range.second; ++it) {
				it->second(context, menu);
			}
		}

	private:
		std::multimap<std::int32_t, Action> _steps;
		std::int32_t _cursor = 1;
	};

	std::filesystem::path configFile(const Testing::ProgramDriver& driver)
	{
		return driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane" / "Zelk2.config";
	}
}

TEST(OptionsProgramTest, OptionsChangedByKeysFingersAndAGamepadLastIntoTheNextRun)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 2400;
	Testing::ProgramDriver driver(options);

	Timeline<MainMenu> timeline;
	std::int32_t pad = -1;
	auto viewSize = [](DriverContext& context, MainMenu& menu) {
		const Vorn::Vector2i size = menu.GetViewSize();
		context.report("view " + std::to_string(size.X) + "x" + std::to_string(size.Y));
	};
	// The options, as the begin section's "Options" opens them.
	timeline.act([](DriverContext&, MainMenu& menu) { menu.SwitchToSection(std::make_unique<Zelk2::UI::Menu::OptionsSection>()); });
	timeline.wait(24);
	timeline.tap(SDLK_DOWN);
	timeline.open(SDLK_RETURN);
	// Graphics: Fullscreen resizes the window and hides the cursor, and back.
	auto windowState = [](DriverContext& context, MainMenu&) {
		const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice();
		context.report("window " + std::to_string(device->drawableWidth()) + "x" + std::to_string(device->drawableHeight()) + " cursor " +
			std::to_string(SDL_ShowCursor(SDL_QUERY)));
	};
	timeline.act(windowState);
	timeline.tap(SDLK_DOWN, 3);
	timeline.tap(SDLK_RIGHT);
	timeline.wait(30);
	timeline.act(windowState);
	timeline.tap(SDLK_RIGHT);
	timeline.wait(30);
	timeline.act(windowState);
	// Rendering Resolution from 100 % to 85 %, the picture shrinks.
	timeline.tap(SDLK_UP);
	timeline.act(viewSize);
	timeline.tap(SDLK_LEFT);
	timeline.wait(4);
	timeline.act(viewSize);
	// Particle Quality one lower.
	timeline.tap(SDLK_DOWN, 6);
	timeline.tap(SDLK_LEFT);
	// The safe area's right edge dragged to 78.125 % of the width: a right margin of 21.9 %.
	timeline.tap(SDLK_DOWN, 5);
	timeline.open(SDLK_RETURN);
	timeline.act([](DriverContext& context, MainMenu&) { context.touchDown(0, 0.999f, 0.5f); });
	timeline.wait(2);
	timeline.act([](DriverContext& context, MainMenu&) { context.touchMove(0, 0.9f, 0.5f); });
	timeline.wait(2);
	timeline.act([](DriverContext& context, MainMenu&) { context.touchMove(0, 0.78125f, 0.5f); });
	timeline.wait(2);
	timeline.act([](DriverContext& context, MainMenu&) { context.touchUp(0, 0.78125f, 0.5f); });
	timeline.wait(10);
	timeline.act([](DriverContext& context, MainMenu&) {
		context.capture("safe-area");
		context.report("right margin " + std::to_string(PreferencesCache::SafeAreaMargins[2]));
	});
	timeline.open(SDLK_ESCAPE);
	// Performance Metrics on Basic.
	timeline.tap(SDLK_DOWN, 3);
	timeline.tap(SDLK_RIGHT);
	timeline.act([](DriverContext& context, MainMenu&) { context.report("metrics " + std::to_string(PreferencesCache::ShowPerformanceMetrics)); });
	timeline.open(SDLK_ESCAPE);
	// Controls, then the remapping of the first player: Jump's first slot to J (the fourth player's Down,
	// which must not move the selection), its "+" to the pad's right shoulder.
	timeline.tap(SDLK_DOWN, 2);
	timeline.open(SDLK_RETURN);
	timeline.open(SDLK_RETURN);
	timeline.tap(SDLK_DOWN, 6);
	timeline.tap(SDLK_RETURN);
	timeline.tap(SDLK_j);
	timeline.tap(SDLK_RIGHT, 2);
	timeline.tap(SDLK_RETURN);
	timeline.act([&pad](DriverContext& context, MainMenu&) { context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true); });
	timeline.wait(3);
	timeline.act([&pad](DriverContext& context, MainMenu&) { context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false); });
	timeline.wait(3);
	timeline.act([](DriverContext& context, MainMenu& menu) {
		auto* remap = menu.GetCurrentSection()->As<Zelk2::UI::Menu::RemapControlsSection>();
		context.report(remap != nullptr ? "remapping row " + std::to_string(remap->GetList()->SelectedIndex) + " slot " +
				std::to_string(remap->GetSelectedColumn()) + (remap->IsWaitingForInput() ? " waiting" : "")
										: "no remapping");
	});
	timeline.open(SDLK_ESCAPE);
	// The input diagnostics show the virtual gamepad.
	timeline.tap(SDLK_DOWN, 9);
	timeline.open(SDLK_RETURN);
	timeline.act([](DriverContext& context, MainMenu& menu) {
		auto* diagnostics = menu.GetCurrentSection()->As<Zelk2::UI::Menu::InputDiagnosticsSection>();
		context.report(diagnostics != nullptr ? "pads " + std::to_string(diagnostics->GetPadCount()) : "no diagnostics");
		context.report(Testing::str(Zelk2::UI::Menu::InputDiagnosticsSection::FormatGuidLine(0)));
	});
	timeline.open(SDLK_ESCAPE);
	timeline.open(SDLK_ESCAPE);
	timeline.act([](DriverContext& context, MainMenu&) { context.quit(); });

	std::int32_t opened = -1;
	const Testing::ProgramDriver::Result first = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		// Once the program runs, as a player plugs it in, well before the remapping needs it.
		if (pad < 0 && context.frame() == 60) {
			pad = context.attachGamepad();
		}
		if (opened < 0) {
			if (MenuProgram::SettledMenu(root) != nullptr && context.frame() >= SteadyFrame) {
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<MainMenu>(&root, true));
				opened = context.frame();
			}
			return;
		}
		if (MainMenu* menu = root.GetCurrentHandler()->As<MainMenu>()) {
			timeline.run(context.frame() - opened, context, *menu);
		}
	});
	ASSERT_TRUE(first.succeeded()) << first.describe();
	ASSERT_GE(first.reports.size(), 5u) << first.describe();
	EXPECT_EQ(first.reports[0], "window 720x405 cursor 1") << first.describe();
	EXPECT_NE(first.reports[1], first.reports[0]) << "full screen takes the X server's screen";
	EXPECT_NE(first.reports[1].find("cursor 0"), std::string::npos) << first.describe();
	EXPECT_EQ(first.reports[2], first.reports[0]) << "windowed again";
	EXPECT_NE(first.reports[3], first.reports[4]) << "the rendering resolution shrinks the picture";
	EXPECT_TRUE(MenuProgram::Reported(first, "right margin 219")) << first.describe();
	EXPECT_TRUE(MenuProgram::Reported(first, "metrics 1")) << first.describe();
	EXPECT_TRUE(MenuProgram::Reported(first, "remapping row 6 slot 2")) << first.describe();
	EXPECT_TRUE(MenuProgram::Reported(first, "pads 1")) << first.describe();
	EXPECT_TRUE(std::any_of(first.reports.begin(), first.reports.end(), [](const std::string& line) { return line.rfind("GUID: ", 0) == 0; }))
		<< first.describe();
	auto frame = first.captures.find("safe-area");
	ASSERT_NE(frame, first.captures.end());
	EXPECT_EQ(Testing::CompareWithOtherBuild(frame->second, "options-safe-area"), "");

	// A new process reads the preferences the first one wrote, and its level's player jumps with J.
	Testing::ProgramDriver::Options levelOptions = options;
	levelOptions.arguments = {"/elsewhere/Fixture.qzl"};
	Testing::ProgramDriver again(levelOptions);
	ASSERT_TRUE(LevelTesting::writeContentLevel((again.workFolder() / "Content").string(), "unknown/fixture", "Jump Hall"));
	std::filesystem::create_directories(configFile(again).parent_path());
	std::filesystem::copy_file(configFile(driver), configFile(again));
	std::int32_t entered = -1;
	float restingY = 0.0f;
	const Testing::ProgramDriver::Result second = again.run([&](DriverContext& context) {
		if (context.frame() == 5) {
			context.report("resolution " + std::to_string(PreferencesCache::RenderingResolution));
			context.report("particles " + std::to_string(PreferencesCache::ParticleQuality));
			context.report("metrics " + std::to_string(PreferencesCache::ShowPerformanceMetrics));
			context.report("right margin " + std::to_string(PreferencesCache::SafeAreaMargins[2]));
			std::string jump = "jump";
			for (const Zelk2::UI::MappingTarget& target : Zelk2::UI::ControlScheme::GetMappings(0, Zelk2::PlayerAction::Jump)) {
				jump += " " + std::to_string(target.Data);
			}
			context.report(jump);
		}
		const auto& current = context.root().GetCurrentHandler();
		Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
		if (level == nullptr || level->GetPlayers().empty()) {
			if (context.frame() > 900) {
				context.report("the level never started");
				context.quit();
			}
			return;
		}
		if (entered < 0) {
			entered = context.frame();
		}
		const Zelk2::Actors::Player* player = level->GetPlayers()[0];
		switch (context.frame() - entered) {
			case 40:
				restingY = player->_position.Y;
				context.pressKey(SDLK_j);
				break;
			case 50: context.releaseKey(SDLK_j); break;
			case 52:
				context.report(std::string("J ") + (player->_position.Y < restingY - 8.0f ? "jumps" : "does not jump"));
				context.quit();
				break;
			default: break;
		}
	});
	ASSERT_TRUE(second.succeeded()) << second.describe();
	EXPECT_TRUE(MenuProgram::Reported(second, "resolution 85")) << second.describe();
	EXPECT_TRUE(MenuProgram::Reported(second, "particles 1")) << second.describe();
	EXPECT_TRUE(MenuProgram::Reported(second, "metrics 1")) << second.describe();
	EXPECT_TRUE(MenuProgram::Reported(second, "right margin 219")) << second.describe();
	const std::string jump = "jump " + std::to_string(std::int32_t(Vorn::KeySym::J)) + " " + std::to_string(0x80000000u) + " " +
		std::to_string(0x80000000u | 10u);
	EXPECT_TRUE(MenuProgram::Reported(second, jump)) << second.describe();
	EXPECT_TRUE(MenuProgram::Reported(second, "J jumps")) << second.describe();
}

TEST(OptionsProgramTest, ThePauseMenuReachesTheSameOptionsAndDimsWhatALevelCannotChange)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.arguments = {"/elsewhere/Fixture.qzl"};
	options.maxFrames = 2400;
	Testing::ProgramDriver driver(options);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "Options Hall"));

	using Zelk2::UI::Menu::InGameMenu;
	using Zelk2::UI::Menu::MenuChoiceItem;
	Timeline<InGameMenu> timeline;
	auto choiceOf = [](InGameMenu& menu, std::size_t index) -> MenuChoiceItem* {
		auto* section = static_cast<Zelk2::UI::Menu::ScrollableMenuSection*>(menu.GetCurrentSection());
		return (index < section->GetList()->Items.size() ? static_cast<MenuChoiceItem*>(section->GetList()->Items[index].get()) : nullptr);
	};
	auto dimmed = [](MenuChoiceItem* item) { return std::string(item != nullptr && item->Disabled ? "dimmed" : "enabled"); };
	auto viewSize = [](DriverContext& context, InGameMenu& menu) {
		const Vorn::Vector2i level = menu.GetLevelHandler()->GetViewSize();
		const Vorn::Vector2i own = menu.GetViewSize();
		context.report("view " + std::to_string(level.X) + "x" + std::to_string(level.Y) + (own == level ? ", the menu's too" : ", the menu's differs"));
	};
	// The options, as the first section's "Options" opens them.
	timeline.tap(SDLK_DOWN);
	timeline.open(SDLK_RETURN);
	timeline.act([](DriverContext& context, InGameMenu& menu) {
		auto* options = menu.GetCurrentSection()->As<Zelk2::UI::Menu::OptionsSection>();
		context.report(options != nullptr ? "options: " + std::to_string(options->GetList()->Items.size()) + " links" : "no options");
	});
	// Gameplay: what the level fixed is dimmed, and there is nothing to refresh.
	timeline.open(SDLK_RETURN);
	timeline.act([&](DriverContext& context, InGameMenu& menu) {
		auto* section = static_cast<Zelk2::UI::Menu::ScrollableMenuSection*>(menu.GetCurrentSection());
		const auto& items = section->GetList()->Items;
		const std::string last = Testing::str(static_cast<Zelk2::UI::Menu::MenuAnimatedItem*>(items.back().get())->Caption);
		context.report("gameplay: " + std::to_string(items.size()) + " items, the last " + last + ", cheats " + dimmed(choiceOf(menu, 5)) +
			", episode completion " + dimmed(choiceOf(menu, 6)));
	});
	timeline.open(SDLK_RETURN);
	timeline.act([&](DriverContext& context, InGameMenu& menu) {
		context.report("enhancements: reforged " + dimmed(choiceOf(menu, 0)) + ", ledge climbing " + dimmed(choiceOf(menu, 4)));
	});
	timeline.open(SDLK_ESCAPE);
	timeline.open(SDLK_ESCAPE);
	// Graphics: the screen resolution follows the window.
	timeline.tap(SDLK_DOWN);
	timeline.open(SDLK_RETURN);
	auto screen = [&](DriverContext& context, InGameMenu& menu) {
		MenuChoiceItem* item = choiceOf(menu, 1);
		Zelk2::Rendering::UpscaleRenderPassWithLayers& pass = menu.GetLevelHandler()->GetActiveUpscalePass();
		const bool attached = menu.GetCanvas(0)->GetParent() == pass.GetNode() && menu.GetCanvas(1)->GetParent() == pass.GetClippedNode() &&
			menu.GetCanvas(2)->GetParent() == pass.GetOverlayNode();
		context.report("screen " + (item != nullptr ? Testing::str(item->GetValueText()) : std::string("?")) + (item->Change ? " with" : " without") +
			" arrows, canvases " + (attached ? "under the pass" : "elsewhere"));
	};
	timeline.act(screen);
	timeline.act([](DriverContext&, InGameMenu&) { Vorn::GetApplication().GetGfxDevice()->setWindowSize(800, 450); });
	timeline.wait(20);
	timeline.act(screen);
	timeline.act([](DriverContext&, InGameMenu&) { Vorn::GetApplication().GetGfxDevice()->setWindowSize(720, 405); });
	timeline.wait(20);
	// The safe area's right edge dragged to 78.125 % of the width, over the paused level.
	timeline.tap(SDLK_DOWN, 13);
	timeline.open(SDLK_RETURN);
	timeline.act([](DriverContext& context, InGameMenu&) { context.touchDown(0, 0.999f, 0.5f); });
	timeline.wait(2);
	timeline.act([](DriverContext& context, InGameMenu&) { context.touchMove(0, 0.9f, 0.5f); });
	timeline.wait(2);
	timeline.act([](DriverContext& context, InGameMenu&) { context.touchMove(0, 0.78125f, 0.5f); });
	timeline.wait(2);
	timeline.act([](DriverContext& context, InGameMenu&) { context.touchUp(0, 0.78125f, 0.5f); });
	timeline.wait(10);
	timeline.act([](DriverContext& context, InGameMenu&) {
		context.capture("pause-safe-area");
		context.report("right margin " + std::to_string(PreferencesCache::SafeAreaMargins[2]));
	});
	timeline.open(SDLK_ESCAPE);
	// Rendering Resolution from 100 % to 85 %: the level's picture shrinks, and the menu's with it.
	timeline.tap(SDLK_UP, 11);
	timeline.act(viewSize);
	timeline.tap(SDLK_LEFT);
	timeline.wait(4);
	timeline.act(viewSize);
	// Particle Quality one lower.
	timeline.tap(SDLK_DOWN, 6);
	timeline.tap(SDLK_LEFT);
	timeline.act([](DriverContext& context, InGameMenu&) { context.report("particles " + std::to_string(PreferencesCache::ParticleQuality)); });
	// Performance Metrics on Basic: the frame rate shows in the safe corner.
	timeline.tap(SDLK_DOWN, 8);
	timeline.act([](DriverContext& context, InGameMenu&) { context.capture("metrics-off"); });
	timeline.tap(SDLK_RIGHT);
	timeline.wait(4);
	timeline.act([](DriverContext& context, InGameMenu&) {
		context.capture("metrics-on");
		context.report("metrics " + std::to_string(PreferencesCache::ShowPerformanceMetrics));
	});
	// Back to the level.
	timeline.open(SDLK_ESCAPE);
	timeline.open(SDLK_ESCAPE);
	timeline.tap(SDLK_ESCAPE);
	timeline.wait(4);
	timeline.act([](DriverContext& context, InGameMenu&) { context.quit(); });

	std::int32_t opened = -1;
	bool resumed = false;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		const auto& current = context.root().GetCurrentHandler();
		Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
		if (level == nullptr) {
			if (context.frame() > 900) {
				context.report("the level never started");
				context.quit();
			}
			return;
		}
		if (opened < 0) {
			if (context.frame() >= SteadyFrame) {
				context.pressKey(SDLK_ESCAPE);
			}
			if (level->GetPauseMenu() != nullptr) {
				context.releaseKey(SDLK_ESCAPE);
				opened = context.frame();
			}
			return;
		}
		if (InGameMenu* menu = level->GetPauseMenu()) {
			timeline.run(context.frame() - opened, context, *menu);
		} else if (!resumed) {
			resumed = true;
			context.report("the level goes on");
			context.quit();
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_EQ(result.reports, (std::vector<std::string>{
								  "options: 5 links",
								  "gameplay: 9 items, the last Browse \"Source\" Directory, cheats dimmed, episode completion dimmed",
								  "enhancements: reforged dimmed, ledge climbing enabled",
								  "screen 720x405 without arrows, canvases under the pass",
								  "screen 800x450 without arrows, canvases under the pass",
								  "right margin 219",
								  "view 720x405, the menu's too",
								  "view 612x344, the menu's too",
								  "particles 1",
								  "metrics 1",
								  "the level goes on",
							  }))
		<< result.describe();

	// The band right of the safe area (from x 562) over the dark level, left of the touch preview of the
	// pause button and above the panel: the tint alone, (0.32, 0, 0) at 0.45 over black.
	auto safeArea = result.captures.find("pause-safe-area");
	ASSERT_NE(safeArea, result.captures.end());
	const Testing::DriverImage band = safeArea->second.crop(566, 4, 100, 90);
	EXPECT_EQ(Testing::CompareFrames(band, Testing::DriverImage(100, 90, Testing::rgb(37, 0, 0)), "pause-safe-area-band", 2), 0u);
	EXPECT_EQ(Testing::CompareWithOtherBuild(safeArea->second, "pause-safe-area"), "");

	auto off = result.captures.find("metrics-off");
	auto on = result.captures.find("metrics-on");
	ASSERT_NE(off, result.captures.end());
	ASSERT_NE(on, result.captures.end());
	// Right of the view's own safe corner shrunk by the margin: x up to 0.781 of the picture, the first lines.
	const std::int32_t cornerX = std::int32_t(0.78f * float(on->second.width));
	EXPECT_GT(Testing::CompareFrames(on->second.crop(cornerX - 60, 0, 60, 24), off->second.crop(cornerX - 60, 0, 60, 24), "pause-metrics"), 20u)
		<< "the frame rate shows";
}
