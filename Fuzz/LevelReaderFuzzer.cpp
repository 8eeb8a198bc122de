// Reads arbitrary bytes as a level file of the game, section by section as level loading does,
// and checks what the reader hands out. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the level reader.
//
// Input: a mode byte. With bit 0 clear the rest is a whole level file. With bit 0 set, the next two
// bytes are the level flags and the rest is the uncompressed body, which is packed here behind a
// valid prefix, so that mutations reach the sections rather than only the inflater. Seeds come
// from the level file reader's tests (the fixture writer's files).

#include "Support/LevelFileChecks.h"
#include "Support/LevelFileInput.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelReader.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	std::string file;
	if (!LevelFileInput::MakeLevelFile(data, size, file)) {
		return 0;
	}

	Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
	LevelFileChecks::ReadLevel(stream, nullptr);
	return 0;
}
