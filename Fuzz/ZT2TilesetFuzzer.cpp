// Opens arbitrary bytes as a legacy tile set and writes the game's tile set file from what was
// read, as the level conversion does for every tile set a level uses. Any crash, sanitizer report,
// leak, hang or runaway allocation is a fault of the tile set reader or writer.
//
// Input: the whole legacy file. Seeds come from the tile set tests' fixture writer.

#include "Support/FuzzSupport.h"

#include <Zelk2/Compatibility/ZT2Tileset.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>

using Haxel::Containers::StringView;
using Zelk2::Compatibility::ZT2Tileset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string path = Fuzzing::WriteTemporaryFile("ZT2TilesetFuzzer.qzt", data, size);
	if (path.empty()) {
		return 0;
	}
	const std::string output = path + ".out";
	{
		std::unique_ptr<ZT2Tileset> tileset = std::make_unique<ZT2Tileset>();
		if (tileset->Open(StringView(path.data(), path.size()), false)) {
			static_cast<void>(tileset->Convert(StringView(output.data(), output.size())));
		}
	}
	::unlink(path.c_str());
	::unlink(output.c_str());
	return 0;
}
