// Reads arbitrary bytes as the resume file: its header, the compressed body with the multiplayer
// byte, and the level's part as the level screen reads it. Whatever level the part names is the
// fuzzer's own fixture level, laid out as the resume tests' levels are (6 x 3 tiles), so that their
// written files (the seeds) reach the tile map, the event layout, the players, the checkpoint state
// and the way back. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the
// readers.

#include "Support/LevelContentSupport.h"
#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/Random.h>
#include <Zelk2/Formats/ResumeFile.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/UI/InGameConsole.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
	constexpr const char* FuzzerName = "ResumeFileFuzzer";
	constexpr std::int32_t Width = 6;
	constexpr std::int32_t Height = 3;

	/** Every level name is answered with a 6 x 3 level: a floor and a start at (2, 1). */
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
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	std::uint16_t version = 0;
	if (Zelk2::Formats::ReadResumeHeader(stream, version) != Zelk2::Formats::ResumeFileState::Accepted) {
		return 0;
	}
	Haxel::IO::Compression::DeflateStream body(stream, -1, true);
	if (version >= 4) {
		static_cast<void>(body.ReadValue<std::uint8_t>());
	}
	{
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
		if (level->Initialize(body, version) && !level->GetPlayers().empty()) {
			// The restored checkpoint once more, as a dying player returns to it.
			level->ReturnToCheckpoint(level->GetPlayers()[0]);
		}
	}
	Zelk2::UI::InGameConsole::ClearHistory();
	return 0;
}
