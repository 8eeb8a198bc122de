#pragma once

// For the actors' program tests: a level started in the real program once its start-up has settled
// on the main menu, to take the menu's place with the scene a test builds in it.

#include "../LevelHandler/LevelTestSupport.h"
#include "../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <memory>
#include <string>

namespace ActorPrograms
{
	/**
		The level `levelName` ("episode/level") started, not yet installed, once the start-up has
		settled on the main menu; null before then, and null with "the level did not start" reported
		and the run ending when it does not start.
	*/
	inline std::shared_ptr<Zelk2::LevelHandler> startLevelOnSettledMenu(Testing::DriverContext& context, const std::string& levelName)
	{
		GameEventHandler& root = context.root();
		if (Testing::MenuProgram::SettledMenu(root) == nullptr) {
			return nullptr;
		}
		auto level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
		if (!level->Initialize(LevelTesting::levelRecord(levelName, {}))) {
			context.report("the level did not start");
			context.quit();
			return nullptr;
		}
		return level;
	}
}
