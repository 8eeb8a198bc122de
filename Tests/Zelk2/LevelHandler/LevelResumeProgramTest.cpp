// The real program suspended in a level and started again: the level is saved to the resume file
// when the program is suspended, and the next start continues it at the last checkpoint, with the
// player where the checkpoint put it, whatever happened after it.

#include "../UI/Menu/MenuProgramData.h"
#include "LevelTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Testing::DriverContext;

namespace
{
	using Testing::MenuProgram::CurrentLevel;

	std::string describe(Zelk2::LevelHandler& level)
	{
		if (level.GetPlayers().empty()) {
			return Testing::str(level.GetLevelName()) + " without players";
		}
		const Zelk2::Actors::Player* player = level.GetPlayers()[0];
		char text[160];
		std::snprintf(text, sizeof(text), "%s: player at x %d, checkpoint (%.0f, %.0f), coins %d, lives %d",
			Testing::str(level.GetLevelName()).c_str(), int(player->_position.X), double(player->_checkpointPos.X),
			double(player->_checkpointPos.Y), player->_inventory.coins, player->_lives);
		return text;
	}
}

TEST(LevelResumeProgramTest, ASuspendedLevelContinuesAtItsCheckpointAtTheNextStart)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.arguments = {"/elsewhere/Fixture.qzl"};
	options.maxFrames = 1200;
	Testing::ProgramDriver driver(options);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "Resume Hall"));

	std::int32_t entered = -1;
	const Testing::ProgramDriver::Result first = driver.run([&](DriverContext& context) {
		Zelk2::LevelHandler* level = CurrentLevel(context.root());
		if (entered < 0) {
			if (level != nullptr) {
				entered = context.frame();
			} else if (context.frame() > 900) {
				context.report("the level never started");
				context.quit();
			}
			return;
		}
		Zelk2::Actors::Player* player = (level != nullptr && !level->GetPlayers().empty() ? level->GetPlayers()[0] : nullptr);
		if (player == nullptr) {
			context.report("the level has no player");
			context.quit();
			return;
		}
		switch (context.frame() - entered) {
			case 5:
				// What a checkpoint's actor does when the player touches it.
				player->_inventory.coins = 3;
				level->ActivateCheckpoint(player, Vorn::Vector2f(112.0f, 60.0f));
				break;
			case 8:
				// After the checkpoint: elsewhere, richer, a life lost.
				player->WarpToPosition(Vorn::Vector2f(48.0f, 40.0f), Zelk2::WarpFlags::Fast);
				player->_inventory.coins = 30;
				player->_lives = 1;
				context.report("before suspension: " + describe(*level));
				break;
			case 10:
				// What the engine does when the window loses its focus and the program is suspended.
				context.root().OnSuspend();
				context.quit();
				break;
			default:
				break;
		}
	});
	ASSERT_TRUE(first.succeeded()) << first.describe();

	bool reported = false;
	const Testing::ProgramDriver::Result second = driver.run([&](DriverContext& context) {
		Zelk2::LevelHandler* level = CurrentLevel(context.root());
		if (level != nullptr && !reported) {
			reported = true;
			context.report("after the start: " + describe(*level));
			context.quit();
		} else if (context.frame() > 900) {
			context.report("no level was resumed");
			context.quit();
		}
	});
	ASSERT_TRUE(second.succeeded()) << second.describe();
	EXPECT_EQ(first.reports, (std::vector<std::string>{
								 "before suspension: unknown/fixture: player at x 48, checkpoint (112, 40), coins 30, lives 1",
							 }))
		<< first.describe();
	EXPECT_EQ(second.reports, (std::vector<std::string>{
								  "after the start: unknown/fixture: player at x 112, checkpoint (112, 40), coins 3, lives 1",
							  }))
		<< second.describe();
}
