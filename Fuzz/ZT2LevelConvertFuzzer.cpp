// Opens arbitrary bytes as a legacy level file, converts what was read into the game's level file
// and reads that back through the game's level reader. Any crash, sanitizer report, leak, hang or
// runaway allocation is a fault of the conversion (or of the legacy reader before it); so is a
// converted file that the level reader does not read to its end without failure.
//
// Input: as for ZT2LevelFuzzer (LegacyLevelInput.h): a flags byte, then the whole legacy file or
// its structured parts. Seeds come from the level conversion's tests.

#include "LegacyLevelChecks.h"
#include "Support/FuzzSupport.h"
#include "Support/LegacyLevelInput.h"
#include "Support/LevelFileChecks.h"

#include <Shared/IO/FileStream.h>
#include <Shared/IO/FileSystem.h>
#include <Zelk2/Compatibility/EventConverter.h>
#include <Zelk2/Compatibility/ZT2Level.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Zelk2::Compatibility::EventConverter;
using Zelk2::Compatibility::ZT2Level;

namespace
{
	const std::string& folder()
	{
		return Fuzzing::ScratchFolder("ZT2LevelConvertFuzzer");
	}

	Haxel::Containers::StringView view(const std::string& text)
	{
		return Haxel::Containers::StringView(text.data(), text.size());
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	const std::uint8_t flags = data[0];
	std::string dataFile;
	const std::string file = LegacyLevelInput::Build(data + 1, size - 1, flags, dataFile);

	const std::string path = folder() + "/Fuzz.qzl";
	const std::string dataPath = folder() + "/fuzz-mlle-data-1.QZL";
	const std::string output = folder() + "/converted.qzl";
	Fuzzing::WriteFile(path, file);
	if (dataFile.empty()) {
		::unlink(dataPath.c_str());
	} else {
		Fuzzing::WriteFile(dataPath, dataFile);
	}

	{
		static EventConverter converter;
		ZT2Level level;
		if (level.Open(view(path), (flags & 1) != 0)) {
			FuzzChecks::CheckLevel(level);
			const bool converted = level.Convert(view(output), converter, [](Haxel::Containers::BasicStringView<const char> name) {
				return ZT2Level::LevelToken{"episode", Haxel::Containers::String(name)};
			});
			LevelFileChecks::Require(::access((output + ".part").c_str(), F_OK) != 0);
			if (converted) {
				std::unique_ptr<Haxel::IO::FileStream> stream = Haxel::IO::FileSystem::OpenRead(view(output), 8192);
				LevelFileChecks::Require(stream != nullptr && stream->IsValid());
				const LevelFileChecks::Summary summary = LevelFileChecks::ReadLevel(*stream, nullptr);
				LevelFileChecks::Require(summary.HeaderAccepted && !summary.Failed);
				LevelFileChecks::Require(summary.OffGridCount == level._offGridEvents.size());
				// Nothing follows the last section.
				LevelFileChecks::Require(stream->GetPosition() == stream->GetSize());
			}
		}
	}
	// Removed after every input: libFuzzer may end the process without running exit handlers.
	::unlink(path.c_str());
	::unlink(dataPath.c_str());
	::unlink(output.c_str());
	return 0;
}
