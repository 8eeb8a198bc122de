// The pause menu in the real program, in both builds, driven through SDL's keys: Escape in a level
// opens the menu over the dimmed level, the held key does not close it again, and "Save & Exit"
// writes the resume file and returns to the main menu, which then offers "Continue". The paused
// frame is compared between the builds. A termination signal while the menu is open ends the
// program cleanly, leaving nothing of the device behind.

#include "Zelk2/UI/Menu/MenuProgramData.h"
#include "Zelk2/LevelHandler/LevelTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/UI/Menu/InGameBeginSection.h>
#include <Zelk2/UI/Menu/Core/InGameMenu.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using Testing::DriverContext;

namespace
{
	using Testing::MenuProgram::CurrentLevel;

	/** The mean of the red, green and blue channels over the whole frame. */
	double brightness(const Testing::DriverImage& image)
	{
		double sum = 0.0;
		for (std::uint32_t pixel : image.pixels) {
			sum += double(pixel & 0xFF) + double((pixel >> 8) & 0xFF) + double((pixel >> 16) & 0xFF);
		}
		return (image.pixels.empty() ? 0.0 : sum / (3.0 * double(image.pixels.size())));
	}
}

TEST(InGameMenuProgramTest, EscapeDimsTheLevelAndSaveAndExitReturnsToTheMenuWithAResumeFile)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.arguments = {"/elsewhere/Fixture.qzl"};
	options.maxFrames = 1500;
	Testing::ProgramDriver driver(options);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "Pause Hall"));

	std::int32_t entered = -1;
	std::int32_t left = -1;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		Zelk2::LevelHandler* level = CurrentLevel(root);
		if (entered < 0) {
			if (level != nullptr) {
				entered = context.frame();
			} else if (context.frame() > 900) {
				context.report("the level never started");
				context.quit();
			}
			return;
		}
		if (left >= 0) {
			if (root.GetCurrentHandler()->As<Zelk2::UI::Menu::MainMenu>() != nullptr) {
				context.report(std::string("main menu, resumable: ") + (root.HasResumableState() ? "yes" : "no"));
				context.quit();
			} else if (context.frame() - left > 120) {
				context.report("the main menu never came");
				context.quit();
			}
			return;
		}
		Zelk2::UI::Menu::InGameMenu* menu = (level != nullptr ? level->GetPauseMenu() : nullptr);
		switch (context.frame() - entered) {
			case 40:
				context.capture("level");
				context.pressKey(SDLK_ESCAPE);
				break;
			case 44: context.report(std::string("held: ") + (menu != nullptr ? "open" : "closed")); break;
			case 46: context.releaseKey(SDLK_ESCAPE); break;
			case 60: {
				context.capture("paused");
				std::string entries = "entries:";
				auto* section = (menu != nullptr && menu->GetCurrentSection() != nullptr
						? menu->GetCurrentSection()->As<Zelk2::UI::Menu::InGameBeginSection>()
						: nullptr);
				if (section != nullptr) {
					for (const auto& item : section->GetItems()) {
						entries += " " + Testing::str(item.Caption);
					}
				}
				context.report(entries);
				context.pressKey(SDLK_UP);
				break;
			}
			case 62: context.releaseKey(SDLK_UP); break;
			case 66: context.pressKey(SDLK_RETURN); break;
			case 68:
				context.releaseKey(SDLK_RETURN);
				left = context.frame();
				break;
			default: break;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_EQ(result.reports, (std::vector<std::string>{
								  "held: open",
								  "entries: Resume Options Save & Exit",
								  "main menu, resumable: yes",
							  }))
		<< result.describe();

	auto level = result.captures.find("level");
	auto paused = result.captures.find("paused");
	ASSERT_NE(level, result.captures.end());
	ASSERT_NE(paused, result.captures.end());
	// The fixture level's floor, left of where "Options" is written over it.
	const double before = brightness(level->second.crop(268, 220, 32, 26));
	const double after = brightness(paused->second.crop(268, 220, 32, 26));
	EXPECT_GT(before, 10.0) << "the level's floor shows";
	EXPECT_LT(after, before * 0.8) << "the paused level is dimmed: " << before << " to " << after;
	EXPECT_EQ(Testing::CompareWithOtherBuild(paused->second, "pause-menu"), "");
}

TEST(InGameMenuProgramTest, ATerminationSignalInThePauseMenuEndsTheProgramCleanly)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.arguments = {"/elsewhere/Fixture.qzl"};
	options.maxFrames = 1200;
	Testing::ProgramDriver driver(options);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "Pause Hall"));

	std::int32_t entered = -1;
	bool signalled = false;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		Zelk2::LevelHandler* level = CurrentLevel(context.root());
		if (signalled) {
			return;
		}
		if (entered < 0) {
			if (level != nullptr) {
				entered = context.frame();
			} else if (context.frame() > 900) {
				context.report("the level never started");
				context.quit();
			}
			return;
		}
		switch (context.frame() - entered) {
			case 30: context.pressKey(SDLK_ESCAPE); break;
			case 32: context.releaseKey(SDLK_ESCAPE); break;
			case 40:
				context.report(std::string("pause menu: ") + (level != nullptr && level->GetPauseMenu() != nullptr ? "open" : "closed"));
				// As the system asks the program to stop: the shutdown that follows is the program's own.
				signalled = true;
				::raise(SIGTERM);
				break;
			default: break;
		}
	});
	// Also fails on any message of the validation layer, such as an object left when the device went.
	ASSERT_TRUE(result.succeeded()) << result.describe();
	EXPECT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_EQ(result.reports, std::vector<std::string>{"pause menu: open"}) << result.describe();
	EXPECT_NE(result.out.find("Received termination signal to shut down the application"), std::string::npos) << result.describe();
}
