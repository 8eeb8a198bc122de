// The built program started as a user starts it, with a level file as its argument: the level
// loads, its players spawn and the window is titled after it.

#include "../Compatibility/Fixtures/LegacyInstallation.h"
#include "LevelTestSupport.h"

#include <Support/BackgroundProgram.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>
#include <Zelk2/EventType.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <string>
#include <vector>

using Testing::BackgroundProgram;
using Testing::describe;
using Testing::TempDir;

namespace
{
	const std::string Program = ZELK2_PROGRAM;

	/** Long enough for a sanitized build on a loaded machine; a start that works takes seconds. */
	constexpr int StartSeconds = 180;

	/**
		The titles of the windows named after the program, read from the X server. Other program tests
		of the run open windows of their own on the same server: every one is listed.
	*/
	std::vector<std::string> windowTitles()
	{
		const Testing::ChildResult tree = Testing::RunProgram({"/usr/bin/xwininfo", "-root", "-tree"});
		std::vector<std::string> titles;
		// A line of the tree: "     0x1400002 "<name>": (...)"; the program's window is named after the program.
		for (std::size_t at = tree.out.find("Solvane"); at != std::string::npos; at = tree.out.find("Solvane", tree.out.find('\n', at))) {
			const std::size_t idStart = tree.out.find_first_not_of(' ', tree.out.rfind('\n', at) + 1);
			const std::string id = tree.out.substr(idStart, tree.out.find(' ', idStart) - idStart);
			const Testing::ChildResult name = Testing::RunProgram({"/usr/bin/xprop", "-id", id, "_NET_WM_NAME"});
			const std::size_t open = name.out.find('"');
			const std::size_t close = name.out.rfind('"');
			if (open != std::string::npos && close > open) {
				titles.push_back(name.out.substr(open + 1, close - open - 1));
			}
		}
		return titles;
	}

	class LevelStartProgramTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ZELK2_REQUIRE_DISPLAY();
			// A legacy folder, so that the start-up's cache check has something to convert.
			std::filesystem::create_directories(_work.file("Source"));
			Fixtures::writeLegacyInstallation(_work.file("Source"));
		}

		TempDir _work;
		TempDir _home;
	};

	TEST_F(LevelStartProgramTest, ALevelFileAsArgumentIsLoadedAndTitlesTheWindow)
	{
		// The content folder's level and tile set, beside the common metadata the level asks for.
		ASSERT_TRUE(LevelTesting::writeContentLevel(_work.file("Content"), "unknown/fixture", "Dune Tower"));
		// Mesa leaves allocations behind when its driver is unloaded at exit, beyond this program's reach.
		BackgroundProgram program(Program, {"/elsewhere/Fixture.qzl"}, {"SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0",
			"HOME=" + _home.path(), "XDG_CONFIG_HOME=" + _home.file("config"), "XDG_DATA_HOME=" + _home.file("data")}, _work.path());
		const bool loaded = program.waitForOutput("Level \"Dune Tower\" (from \"unknown/fixture.qzl\") loaded", StartSeconds);

		// The title is set right after the line above: wait for it to reach the X server.
		const std::string expected = "Zelk\xc2\xb2 Solvane - Dune Tower";
		std::vector<std::string> titles;
		for (int attempt = 0; loaded && attempt < 200; attempt++) {
			titles = windowTitles();
			if (std::find(titles.begin(), titles.end(), expected) != titles.end()) {
				break;
			}
			::poll(nullptr, 0, 50);
		}
		program.signal(SIGTERM);
		const Testing::ChildResult result = program.finish(60);
		ASSERT_TRUE(loaded) << describe(result);
		EXPECT_NE(std::find(titles.begin(), titles.end(), expected), titles.end()) << "the windows' titles: " << ::testing::PrintToString(titles);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		// The player found its start: no warning about a missing one.
		EXPECT_EQ((result.out + result.err).find("Level has no start position"), std::string::npos) << describe(result);
	}

	TEST_F(LevelStartProgramTest, AFloodedLevelTellsWhatItDropsInOneLineAndTheProgramEndsOnTheFirstTermination)
	{
		// A million events, sixteen times what a level's event map can number: each one dropped was a
		// line written and flushed before the next event was read, for many minutes, and the first
		// termination signal waited for the load to end.
		const std::string content = _work.file("Content");
		ASSERT_TRUE(LevelTesting::writeContentLevel(content, "unknown/fixture"));
		std::vector<std::string> rows(1024, std::string(1024, 'x'));
		rows[1].replace(2, 1, "S");
		rows.back() = std::string(1024, '#');
		Fixtures::LevelFile flood = LevelTesting::textLevel(rows, {{'x', LevelTesting::event(Zelk2::EventType::StopEnemy)}});
		flood.displayName = "Flood";
		ASSERT_TRUE(Testing::WriteFile(content + "/Episodes/unknown/flood.qzl", Fixtures::LevelFileWriter::Write(flood)));

		BackgroundProgram program(Program, {"/elsewhere/Flood.qzl"}, {"SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0",
			"HOME=" + _home.path(), "XDG_CONFIG_HOME=" + _home.file("config"), "XDG_DATA_HOME=" + _home.file("data")}, _work.path());
		const bool flooded = program.waitForOutput("Too many event tiles", StartSeconds);
		program.signal(SIGTERM);
		// The only bound is the test's own: the program ends by itself, or the test fails.
		const Testing::ChildResult result = program.finish(StartSeconds);
		ASSERT_TRUE(flooded) << describe(result);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		const std::string output = result.out + result.err;
		std::size_t lines = 0;
		for (std::size_t at = output.find("Too many event tiles"); at != std::string::npos; at = output.find("Too many event tiles", at + 1)) {
			lines++;
		}
		EXPECT_EQ(lines, 1u) << describe(result);
		EXPECT_NE(output.find("Too many event tiles: 982016 events were dropped"), std::string::npos) << describe(result);
		EXPECT_NE(output.find("Received termination signal to shut down the application"), std::string::npos) << describe(result);
	}
}
