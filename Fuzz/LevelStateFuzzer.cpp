// Reads arbitrary bytes as a level-state snapshot: a level is restored from them (its tiles, events,
// players, actors, checkpoint state and way back), runs a few frames and returns once to the
// restored checkpoint, so that the checkpoint state embedded in the snapshot is read too. The level
// file the snapshot names is always the fuzzer's own fixture level, laid out as the level tests'
// levels are, so that their written snapshots (the seeds) pass the layout checks. Any crash,
// sanitizer report, leak, hang or runaway allocation is a fault of the snapshot's readers.

#include "Support/LevelContentSupport.h"
#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"

#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelHandler/LevelStateSnapshot.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/UI/InGameConsole.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
	constexpr const char* FuzzerName = "LevelStateFuzzer";
	constexpr std::int32_t Width = 10;
	constexpr std::int32_t Height = 3;

	/** Every level name is answered with a 10 x 3 level: a floor, a start at (2, 1) and a gem at (7, 1). */
	void installContent()
	{
		static const bool installed = [] {
			LevelFuzzing::InstallContent(FuzzerName);
			const std::string folder = Fuzzing::ScratchFolder(FuzzerName);
			std::vector<LevelFuzzing::Cell> cells(std::size_t(Width * Height));
			for (std::int32_t x = 0; x < Width; x++) {
				cells[std::size_t(2 * Width + x)].Tile = 1;
			}
			cells[std::size_t(Width + 2)].Event = Zelk2::EventType::PlayerStart;
			cells[std::size_t(Width + 2)].Params[0] = 0x0F;
			cells[std::size_t(Width + 7)].Event = Zelk2::EventType::GemCollectible;
			const std::string level = folder + "/Level.qzl";
			Fuzzing::WriteFile(level, LevelFuzzing::writeLevel(Width, Height, cells.data(), LevelFuzzing::Motion()));
			const std::string tileSet = folder + "/Tiles.qzt";
			Zelk2::ContentResolver::Get().SetContentPathOverride([tileSet, level](Haxel::Containers::StringView name) {
				const std::string& path = (name.hasSuffix(".qzl") ? level : tileSet);
				return (name.hasSuffix(".qzl") || name.hasSuffix(".qzt")) ? Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()))
																		  : Haxel::Containers::String();
			});
			return true;
		}();
		static_cast<void>(installed);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	installContent();
	Zelk2::ContentResolver::Get().SetHeadless(true);
	Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
	{
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = "ep/bonus";
		levelInit.PlayerCarryOvers[0].Type = 1;
		levelInit.PlayerCarryOvers[0].Gems[0] = 3;
		levelInit.LevelState = std::make_shared<Zelk2::LevelStateSnapshot>();
		levelInit.LevelState->append(data, data + size);
		if (level->Initialize(levelInit)) {
			level->OnInitializeViewport(320, 200);
			for (std::int32_t frame = 0; frame < 4; frame++) {
				level->OnBeginFrame();
				if (Vorn::SceneNode* node = level->GetRootNode()) {
					node->OnUpdate(1.0f);
				}
				level->OnEndFrame();
			}
			if (!level->GetPlayers().empty()) {
				level->ReturnToCheckpoint(level->GetPlayers()[0]);
			}
		}
	}
	Zelk2::UI::InGameConsole::ClearHistory();
	return 0;
}
