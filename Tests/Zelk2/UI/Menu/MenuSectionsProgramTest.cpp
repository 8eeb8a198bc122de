// The first start's question, the highscores and the credits in the real program, in both builds,
// over legacy data written by the fixture writers: the first start asks the play style, Down moves
// to the other style and Return chooses it, which saves the preferences and uncovers the begin
// section; "Highscores" shows the built-in series and Right the next one; "About" scrolls the
// credits up by itself. Frames are compared between the builds. At the end of a game the highscores
// open with the new row named by typing, and Return writes the file.

#include "MenuProgramData.h"
#include "../../Compatibility/Fixtures/AnimLibraryWriter.h"
#include "../../Compatibility/Fixtures/DataLibraryWriter.h"
#include "../../Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "../../Compatibility/Fixtures/LegacyLevelWriter.h"
#include "../../Compatibility/Fixtures/LegacyTilesetWriter.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/AboutSection.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/FirstRunSection.h>
#include <Zelk2/UI/Menu/HighscoresSection.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Zelk2::UI::Menu::BeginSection;
using Zelk2::UI::Menu::MainMenu;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	/** The frame timer has settled by then, so that the menus move alike in both builds. */
	constexpr std::int32_t SteadyFrame = 120;
}

TEST(MenuSectionsProgramTest, TheFirstStartAsksThePlayStyleAndTheHighscoresAndCreditsShowFromTheMenu)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 3000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::None);
	const std::filesystem::path config = driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";

	// The steps after the menu opened, each waiting its frames: a key held for one frame and let go in the next.
	std::vector<std::pair<std::int32_t, std::function<void(DriverContext&)>>> steps;
	auto key = [&](std::int32_t wait, std::int32_t sym) {
		steps.push_back({wait, [sym](DriverContext& context) { context.pressKey(sym); }});
		steps.push_back({2, [sym](DriverContext& context) { context.releaseKey(sym); }});
	};
	auto step = [&](std::int32_t wait, std::function<void(DriverContext&)> action) { steps.push_back({wait, std::move(action)}); };

	step(2, [](DriverContext& context) {
		auto* firstRun = MenuProgram::TopSection<Zelk2::UI::Menu::FirstRunSection>(context.root());
		context.report(firstRun != nullptr ? "asked" : "not asked");
		context.report("style " + std::to_string(firstRun != nullptr ? firstRun->GetList()->SelectedIndex : -1));
	});
	step(40, [](DriverContext& context) { context.capture("firstrun"); });
	key(2, SDLK_DOWN);
	step(4, [](DriverContext& context) {
		context.report(std::string("menu ") + (Zelk2::PreferencesCache::EnableReforgedMainMenu ? "reforged" : "legacy"));
	});
	key(2, SDLK_RETURN);
	step(30, [&](DriverContext& context) {
		auto* begin = MenuProgram::TopSection<BeginSection>(context.root());
		context.report(begin != nullptr ? "begin" : "no begin");
		context.report(std::string("first run ") + (Zelk2::PreferencesCache::FirstRun ? "still" : "answered"));
		context.report(std::string("saved ") + (std::filesystem::exists(config / "Zelk2.config") ? "yes" : "no"));
		context.report(std::string("gameplay ") + (Zelk2::PreferencesCache::EnableReforgedGameplay ? "reforged" : "legacy"));
	});
	// Down to "Highscores", then to "About": a key only while the entry is not reached yet.
	auto downTo = [&](BeginSection::ItemType type) {
		for (std::int32_t i = 0; i < 6; i++) {
			step(12, [type](DriverContext& context) {
				auto* begin = MenuProgram::TopSection<BeginSection>(context.root());
				if (begin != nullptr && begin->GetItems()[std::size_t(begin->GetSelectedIndex())].Type != type) {
					context.pressKey(SDLK_DOWN);
				}
			});
			step(2, [](DriverContext& context) { context.releaseKey(SDLK_DOWN); });
		}
	};
	downTo(BeginSection::ItemType::Highscores);
	key(2, SDLK_RETURN);
	step(40, [](DriverContext& context) {
		auto* highscores = MenuProgram::TopSection<Zelk2::UI::Menu::HighscoresSection>(context.root());
		context.report(highscores != nullptr ? "highscores " + std::to_string(highscores->GetSeries(0).size()) : "no highscores");
		context.capture("highscores");
	});
	key(2, SDLK_RIGHT);
	step(4, [](DriverContext& context) {
		auto* highscores = MenuProgram::TopSection<Zelk2::UI::Menu::HighscoresSection>(context.root());
		context.report("series " + std::to_string(highscores != nullptr ? highscores->GetSelectedSeries() : -1));
	});
	key(2, SDLK_ESCAPE);
	step(30, [](DriverContext&) {});
	downTo(BeginSection::ItemType::About);
	key(2, SDLK_RETURN);
	step(100, [](DriverContext& context) {
		auto* about = MenuProgram::TopSection<Zelk2::UI::Menu::AboutSection>(context.root());
		context.report(about != nullptr && about->IsAutoScrolling() && about->GetScrollOffset() > 30.0f ? "credits rising" : "credits still");
		context.capture("about");
	});
	key(2, SDLK_ESCAPE);
	step(30, [](DriverContext& context) {
		context.report(MenuProgram::TopSection<BeginSection>(context.root()) != nullptr ? "back" : "not back");
		context.quit();
	});

	std::int32_t opened = -1;
	std::size_t next = 0;
	std::int32_t due = 0;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		if (opened < 0) {
			const auto& current = root.GetCurrentHandler();
			if ((root.GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) != 0 && current != nullptr && current->As<MainMenu>() != nullptr &&
				context.frame() >= SteadyFrame) {
				// A menu of its own, whose age is the same at each step in both builds.
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<MainMenu>(&root, false));
				opened = context.frame();
				due = opened + steps[0].first;
			}
			return;
		}
		while (next < steps.size() && context.frame() >= due) {
			steps[next].second(context);
			next++;
			due = context.frame() + (next < steps.size() ? std::max(steps[next].first, 1) : 0);
			break;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	for (const char* line : {"asked", "menu reforged", "begin", "first run answered", "saved yes", "gameplay reforged", "highscores 10", "series 1",
			 "credits rising", "back"}) {
		EXPECT_TRUE(MenuProgram::Reported(result, line)) << line << "\n" << result.describe();
	}
	EXPECT_TRUE(MenuProgram::Reported(result, "style 0")) << "Legacy is selected while Reforged gameplay is off\n" << result.describe();
	for (const char* name : {"firstrun", "highscores", "about"}) {
		const auto found = result.captures.find(name);
		ASSERT_NE(found, result.captures.end()) << name;
		const std::string other = Testing::CompareWithOtherBuild(found->second, std::string("MenuSectionsProgramTest.") + name);
		EXPECT_TRUE(other.empty()) << other;
	}
}

TEST(MenuSectionsProgramTest, TheEndOfAGameOpensTheHighscoresWhereATypedNameAndReturnWriteTheFile)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 2000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::None);
	const std::filesystem::path config = driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";

	std::vector<std::pair<std::int32_t, std::function<void(DriverContext&)>>> steps;
	auto key = [&](std::int32_t wait, std::int32_t sym) {
		steps.push_back({wait, [sym](DriverContext& context) { context.pressKey(sym); }});
		steps.push_back({2, [sym](DriverContext& context) { context.releaseKey(sym); }});
	};
	auto step = [&](std::int32_t wait, std::function<void(DriverContext&)> action) { steps.push_back({wait, std::move(action)}); };

	// The first start's question answered, then a single-player game of the shareware demo ends.
	key(40, SDLK_RETURN);
	step(30, [](DriverContext& context) {
		Zelk2::LevelInitialization levelInit;
		levelInit.LastEpisodeName = "share";
		levelInit.ElapsedMilliseconds = 3723000;
		levelInit.PlayerCarryOvers[0].Type = 1;
		levelInit.PlayerCarryOvers[0].Lives = 3;
		levelInit.PlayerCarryOvers[0].Score = 60000;
		context.root().HandleEndOfEpisode(levelInit, false);
	});
	step(30, [](DriverContext& context) {
		auto* highscores = MenuProgram::TopSection<Zelk2::UI::Menu::HighscoresSection>(context.root());
		context.report(highscores != nullptr && highscores->IsEditing() ? "editing" : "not editing");
		context.report("series " + std::to_string(highscores != nullptr ? highscores->GetSelectedSeries() : -1));
		context.report("row " + std::to_string(highscores != nullptr ? highscores->GetList()->SelectedIndex : -1));
	});
	// The name the game proposed is cleared by Backspace, a new one typed and Return finishes it.
	for (std::int32_t i = 0; i < 25; i++) {
		key(2, SDLK_BACKSPACE);
	}
	step(2, [](DriverContext& context) { context.typeText("Ana"); });
	key(4, SDLK_RETURN);
	step(10, [&config](DriverContext& context) {
		auto* highscores = MenuProgram::TopSection<Zelk2::UI::Menu::HighscoresSection>(context.root());
		context.report(highscores != nullptr && !highscores->IsEditing() ? "finished" : "still editing");
		context.report(std::string("file ") + (std::filesystem::exists(config / "Highscores.list") ? "written" : "missing"));
		// What a later start reads back.
		Zelk2::UI::Menu::HighscoresSection reread;
		reread.Load();
		const auto& series = reread.GetSeries(1);
		context.report("first " + (series.empty() ? std::string("none") : Testing::str(series[0].Name) + " " + std::to_string(series[0].Score)));
		context.report("kept " + std::to_string(series.size()));
		context.quit();
	});

	std::int32_t opened = -1;
	std::size_t next = 0;
	std::int32_t due = 0;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		if (opened < 0) {
			const auto& current = root.GetCurrentHandler();
			if ((root.GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) != 0 && current != nullptr && current->As<MainMenu>() != nullptr &&
				context.frame() >= SteadyFrame) {
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<MainMenu>(&root, false));
				opened = context.frame();
				due = opened + steps[0].first;
			}
			return;
		}
		while (next < steps.size() && context.frame() >= due) {
			steps[next].second(context);
			next++;
			due = context.frame() + (next < steps.size() ? std::max(steps[next].first, 1) : 0);
			break;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	for (const char* line : {"editing", "series 1", "row 0", "finished", "file written", "first Ana 60000", "kept 10"}) {
		EXPECT_TRUE(MenuProgram::Reported(result, line)) << line << "\n" << result.describe();
	}
}
