// The in-game console as a player meets it in the real program, in both builds: a fixture level
// started from the menu (Play Story, Custom Levels, the level), the back quote opens the console
// over the level, "/clear" typed as text and Return empty the message history, and the command
// stays in the command history. Keys and text go through SDL's own event queue.

#include "../LevelHandler/LevelTestSupport.h"
#include "Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/InGameConsole.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using Testing::DriverContext;
using Zelk2::UI::InGameConsole;
using Zelk2::UI::Menu::MainMenu;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	/** The frame timer has settled by then (see the main menu's program test). */
	constexpr std::int32_t SteadyFrame = 120;

	enum class Step
	{
		Menu,
		Story,
		Custom,
		Level,
		Open,
		Typed,
		Entered,
		Done,
	};
}

TEST(InGameConsoleProgramTest, TheBackQuoteOpensTheConsoleAndClearEmptiesTheHistory)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 3000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::Spring, true);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "Console Hall"));
	// A resume file puts "Continue" first, so that Down reaches "Play Story".
	const std::filesystem::path config = driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";
	std::filesystem::create_directories(config);
	ASSERT_TRUE(Testing::WriteFile((config / "Zelk2.resume").string(), ""));

	Step step = Step::Menu;
	std::int32_t keyAt = -1;
	std::int32_t heldKey = 0;
	std::int32_t stepAt = -1;
	std::int32_t levelAt = -1;
	// Each key is held for two frames and followed by two frames of rest.
	auto press = [&](DriverContext& context, std::int32_t key) {
		context.pressKey(key);
		keyAt = context.frame();
		heldKey = key;
	};
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		if (heldKey != 0) {
			if (context.frame() >= keyAt + 2) {
				context.releaseKey(heldKey);
				heldKey = 0;
			}
			return;
		}
		if (context.frame() < keyAt + 4) {
			return;
		}
		const auto& current = root.GetCurrentHandler();
		switch (step) {
			case Step::Menu: {
				if (MenuProgram::SettledMenu(root) == nullptr || context.frame() < SteadyFrame) {
					return;
				}
				// The first start's question is answered in a test of its own.
				Zelk2::PreferencesCache::FirstRun = false;
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<MainMenu>(&root, true));
				step = Step::Story;
				stepAt = context.frame();
				return;
			}
			case Step::Story:
			case Step::Custom: {
				MainMenu* menu = (current != nullptr ? current->As<MainMenu>() : nullptr);
				if (menu == nullptr || context.frame() - stepAt < 55) {
					return;
				}
				bool chosen = false;
				const std::int32_t key = Testing::MenuProgram::KeyTowardCustomLevel(context, *menu->GetCurrentSection(), chosen);
				if (chosen) {
					step = Step::Level;
				}
				if (key != 0) {
					press(context, key);
				}
				return;
			}
			case Step::Level: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr) {
					// The sections after the list (the character and the difficulty) take their first choice.
					if (current != nullptr && current->As<MainMenu>() != nullptr && context.frame() - keyAt >= 30) {
						press(context, SDLK_RETURN);
					}
					return;
				}
				if (levelAt < 0) {
					levelAt = context.frame();
					context.report("level started");
					return;
				}
				// A second for the level to settle, then the key under Escape.
				if (context.frame() - levelAt >= 60) {
					context.report("history before: " + std::to_string(InGameConsole::GetHistorySize()));
					context.report(std::string("console before: ") + (level->GetConsole()->IsVisible() ? "open" : "closed"));
					step = Step::Open;
					press(context, SDLK_BACKQUOTE);
				}
				return;
			}
			case Step::Open: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr) {
					context.report("left the level");
					context.quit();
					return;
				}
				context.report(std::string("console: ") + (level->GetConsole()->IsVisible() ? "open" : "closed"));
				context.typeText("/clear");
				step = Step::Typed;
				stepAt = context.frame();
				return;
			}
			case Step::Typed: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr || context.frame() - stepAt < 20) {
					return;
				}
				context.report("typed: " + Testing::str(level->GetConsole()->GetCurrentLine()));
				context.capture("typed");
				step = Step::Entered;
				press(context, SDLK_RETURN);
				return;
			}
			case Step::Entered: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr) {
					return;
				}
				context.report("history after: " + std::to_string(InGameConsole::GetHistorySize()));
				context.report("input after: \"" + Testing::str(level->GetConsole()->GetCurrentLine()) + "\"");
				const auto commands = InGameConsole::GetCommandHistory();
				context.report("last command: " + (commands.size() > 0 ? Testing::str(commands[commands.size() - 1]) : std::string("none")));
				step = Step::Done;
				context.quit();
				return;
			}
			case Step::Done: return;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "custom level Console Hall")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "level started")) << result.describe();
	EXPECT_FALSE(MenuProgram::Reported(result, "history before: 0")) << "the level wrote its line " << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "console before: closed")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "console: open")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "typed: /clear")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "history after: 0")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "input after: \"\"")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "last command: /clear")) << result.describe();

	auto found = result.captures.find("typed");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const std::string other = Testing::CompareWithOtherBuild(found->second, "InGameConsoleProgramTest.typed");
	EXPECT_TRUE(other.empty()) << other;
}
