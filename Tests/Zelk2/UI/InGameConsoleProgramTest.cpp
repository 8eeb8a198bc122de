// The in-game console as a player meets it in the real program, in both builds: a fixture level
// started from the menu (Play Story, Custom Levels, the level), the back quote opens the console
// over the level, "/clear" typed as text and Return empty the message history, and the command
// stays in the command history. Keys and text go through SDL's own event queue.

#include "../LevelHandler/LevelTestSupport.h"
#include "Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/UI/InGameConsole.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using Testing::DriverContext;
using Zelk2::UI::InGameConsole;

namespace MenuProgram = Testing::MenuProgram;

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

	Testing::ProgramWalk walk;
	MenuProgram::IntoCustomLevel(walk, {}, [](DriverContext& context, Zelk2::LevelHandler&) { context.report("level started"); });
	// A second for the level to settle, then the key under Escape.
	MenuProgram::InLevelAfter(walk, "a second in the level", 60, [](DriverContext& context, Zelk2::LevelHandler& level) {
		context.report("history before: " + std::to_string(InGameConsole::GetHistorySize()));
		context.report(std::string("console before: ") + (level.GetConsole()->IsVisible() ? "open" : "closed"));
		context.pressKey(SDLK_BACKQUOTE);
	});
	walk.release(SDLK_BACKQUOTE);
	walk.act([](DriverContext& context) {
		Zelk2::LevelHandler* level = MenuProgram::CurrentLevel(context.root());
		if (level == nullptr) {
			context.report("left the level");
			context.quit();
			return;
		}
		context.report(std::string("console: ") + (level->GetConsole()->IsVisible() ? "open" : "closed"));
		context.typeText("/clear");
	});
	MenuProgram::InLevelAfter(walk, "the typed command", 20, [](DriverContext& context, Zelk2::LevelHandler& level) {
		context.report("typed: " + Testing::str(level.GetConsole()->GetCurrentLine()));
		context.capture("typed");
		context.pressKey(SDLK_RETURN);
	});
	walk.release(SDLK_RETURN);
	MenuProgram::InLevelAfter(walk, "the entered command", 0, [](DriverContext& context, Zelk2::LevelHandler& level) {
		context.report("history after: " + std::to_string(InGameConsole::GetHistorySize()));
		context.report("input after: \"" + Testing::str(level.GetConsole()->GetCurrentLine()) + "\"");
		const auto commands = InGameConsole::GetCommandHistory();
		context.report("last command: " + (commands.size() > 0 ? Testing::str(commands[commands.size() - 1]) : std::string("none")));
		context.quit();
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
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
