#pragma once

// For the actors' program tests: a scene of the test's own in the real program, a level started in
// place of the main menu once the start-up has settled on it, as the steps of a ProgramWalk
// (Support/ProgramWalk.h):
//
//   SceneInProgram scene;                       // { std::shared_ptr<Zelk2::LevelHandler> level; ... }
//   Testing::ProgramWalk walk;
//   ActorPrograms::startScene(walk, "actors/scene", scene.level, [&](DriverContext&, Zelk2::LevelHandler& level) {
//       scene.actors = ActorScene::Start(level);
//       return true;
//   });
//   walk.add("the scene", [&](DriverContext& context, std::int32_t frame) {
//       if (frame == CaptureFrame) {
//           context.capture("actors");
//       }
//       if (frame < CaptureFrame + 2) {
//           return false;
//       }
//       ActorPrograms::endScene(context, scene);
//       return true;
//   });

#include "../LevelHandler/LevelTestSupport.h"
#include "../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Application.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ActorPrograms
{
	/**
		Once the start-up has settled on the main menu, from frame `from` of the run on: the level
		`levelName` ("episode/level") started without players into `level`, handed to `place` for the
		scene's actors, and made the current screen, drawn by the window's camera. The run ends with
		"the level did not start" reported when it does not start, and when `place` returns false
		(having reported why) before the level is shown.
	*/
	inline void startScene(Testing::ProgramWalk& walk, const std::string& levelName, std::shared_ptr<Zelk2::LevelHandler>& level,
		std::function<bool(Testing::DriverContext&, Zelk2::LevelHandler&)> place, std::int32_t from = 0)
	{
		Testing::MenuProgram::OnSettledMenu(walk, from, [levelName, &level, place = std::move(place)](Testing::DriverContext& context) {
			GameEventHandler& root = context.root();
			level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
			if (!level->Initialize(LevelTesting::levelRecord(levelName, {}))) {
				context.report("the level did not start");
				context.quit();
				return;
			}
			if (!place(context, *level)) {
				context.quit();
				return;
			}
			root.SetCurrentHandler(std::shared_ptr<Zelk2::IScreenHandler>(level));
			// A level without players has no views of its own: its scene is drawn by the window's camera.
			level->GetRootNode()->SetParent(Vorn::GetApplication().GetRootNode());
		});
	}

	/**
		Ends the run of a scene that `startScene` showed: its level's passes hang under the window's root,
		so the level leaves it and goes with everything of the scene (`scene = {}`) while the program
		still runs, before the window's root does.
	*/
	template<class Scene>
	void endScene(Testing::DriverContext& context, Scene& scene)
	{
		scene.level->GetRootNode()->RemoveFromParent();
		scene = {};
		context.quit();
	}
}
