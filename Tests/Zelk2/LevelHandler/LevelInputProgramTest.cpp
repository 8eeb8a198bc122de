// A level in the real program, played through SDL's own event queue and a virtual gamepad, in both
// builds: the program starts with a level file as its argument, and what the first player holds
// (its actions and its axes, as the level's actors read them) follows the arrow keys, the stick
// with its two thresholds and the trigger; the console key opens the console, which silences the
// player's actions; Escape closes it, Escape again opens the pause menu, and a third Escape closes
// the menu and the level goes on.

#include "LevelTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/UI/InGameConsole.h>
#include <Zelk2/UI/Menu/Core/InGameMenu.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Testing::DriverContext;
using Zelk2::PlayerAction;

namespace
{
	/** The first player's Left, Right, Up, Down and Fire as "LRUDF" (a dash for each one not held), and its axes. */
	std::string heldBy(Zelk2::LevelHandler& level)
	{
		if (level.GetPlayers().empty()) {
			return "no player";
		}
		Zelk2::Actors::Player* player = level.GetPlayers()[0];
		std::string held;
		const PlayerAction actions[] = {PlayerAction::Left, PlayerAction::Right, PlayerAction::Up, PlayerAction::Down, PlayerAction::Fire};
		const char letters[] = "LRUDF";
		for (std::size_t i = 0; i < std::size(actions); i++) {
			held += (level.IsActionPressed(player, actions[i], true) ? letters[i] : '-');
		}
		char axes[48];
		std::snprintf(axes, sizeof(axes), " %.2f %.2f", double(level.GetHorizontalAxis(player)), double(level.GetVerticalAxis(player)));
		return held + axes;
	}

	std::string screenOf(GameEventHandler& root)
	{
		const auto& current = root.GetCurrentHandler();
		if (current == nullptr) {
			return "none";
		}
		if (current->As<Zelk2::UI::Menu::MainMenu>() != nullptr) {
			return "main menu";
		}
		return (current->As<Zelk2::LevelHandler>() != nullptr ? "level" : "other");
	}
}

TEST(LevelInputProgramTest, KeysAPadAndTheConsoleReachTheFirstPlayerAndEscapePausesTheLevel)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.arguments = {"/elsewhere/Fixture.qzl"};
	options.maxFrames = 1200;
	Testing::ProgramDriver driver(options);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "Input Hall"));

	std::int32_t entered = -1;
	std::int32_t pad = -1;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		const auto& current = root.GetCurrentHandler();
		Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
		if (entered < 0) {
			if (level != nullptr) {
				entered = context.frame();
			} else if (context.frame() > 900) {
				context.report("the level never started: " + screenOf(root));
				context.quit();
			}
			return;
		}
		// Input queued now reaches the level's input step in the next frame; it is read a frame after that.
		const auto report = [&](const char* what) {
			context.report(std::string(what) + ": " + (level != nullptr ? heldBy(*level) : screenOf(root)));
		};
		switch (context.frame() - entered) {
			case 5: report("at rest"); context.pressKey(SDLK_RIGHT); break;
			case 8: report("Right key"); context.pressKey(SDLK_LEFT); break;
			case 11:
				report("Right and Left keys");
				context.releaseKey(SDLK_RIGHT);
				context.releaseKey(SDLK_LEFT);
				break;
			case 14: pad = context.attachGamepad(); break;
			case 18: context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0.7f); break;
			case 21: report("stick at 0.7 from rest"); context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0.95f); break;
			case 24: report("stick at 0.95"); context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0.7f); break;
			case 27: report("stick back to 0.7"); context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0.3f); break;
			case 30:
				report("stick at 0.3");
				context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0.0f);
				context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -1.0f);
				break;
			case 33:
				report("stick up");
				context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0.0f);
				context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.5f);
				break;
			case 36: report("trigger"); context.pressKey(SDLK_DOWN); break;
			case 39:
				report("trigger and Down key");
				context.report(std::string("console before: ") + (level->GetConsole()->IsVisible() ? "open" : "closed"));
				context.pressKey(SDLK_BACKQUOTE);
				break;
			case 42:
				context.report(std::string("console: ") + (level->GetConsole()->IsVisible() ? "open" : "closed"));
				report("with the console open");
				context.releaseKey(SDLK_BACKQUOTE);
				context.pressKey(SDLK_ESCAPE);
				break;
			case 45:
				context.report(std::string("console: ") + (level->GetConsole()->IsVisible() ? "open" : "closed"));
				context.report("screen: " + screenOf(root));
				context.releaseKey(SDLK_ESCAPE);
				break;
			case 48: report("console closed"); context.pressKey(SDLK_ESCAPE); break;
			case 51: context.releaseKey(SDLK_ESCAPE); break;
			case 54:
				context.report("screen: " + screenOf(root));
				context.report(std::string("pause menu: ") + (level->GetPauseMenu() != nullptr ? "open" : "closed"));
				context.pressKey(SDLK_ESCAPE);
				break;
			case 57: context.releaseKey(SDLK_ESCAPE); break;
			case 60:
				context.report(std::string("pause menu: ") + (level->GetPauseMenu() != nullptr ? "open" : "closed"));
				context.report("screen: " + screenOf(root));
				context.quit();
				break;
			default: break;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	// Sticks count from 0.85 of their travel and keep what they made down to 0.4; past the dead zone of
	// 0.1 the axis spreads over the rest. The Down key also holds Buttstomp, which is not shown.
	EXPECT_EQ(result.reports, (std::vector<std::string>{
								  "at rest: ----- 0.00 0.00",
								  "Right key: -R--- 1.00 0.00",
								  "Right and Left keys: LR--- 1.00 0.00",
								  "stick at 0.7 from rest: ----- 0.75 0.00",
								  "stick at 0.95: -R--- 1.00 0.00",
								  "stick back to 0.7: -R--- 0.75 0.00",
								  "stick at 0.3: ----- 0.25 0.00",
								  "stick up: --U-- 0.00 -1.00",
								  "trigger: ----F 0.00 0.00",
								  "trigger and Down key: ---DF 0.00 1.00",
								  "console before: closed",
								  "console: open",
								  "with the console open: ----- 0.00 0.00",
								  "console: closed",
								  "screen: level",
								  "console closed: ---DF 0.00 1.00",
								  "screen: level",
								  "pause menu: open",
								  "pause menu: closed",
								  "screen: level",
							  }))
		<< result.describe();
}
