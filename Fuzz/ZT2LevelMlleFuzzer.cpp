// Reads arbitrary bytes as the extension stream of a legacy level, with a data file of extra layers
// beside the level, and walks what was read. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the extension stream reader.
//
// Input: uint32 version, uint32 stream size, the unpacked stream, then (when anything is left) the
// bytes of the data file "<level>-MLLE-Data-1.qzl". Seeds come from the extension stream's tests.

#include "LegacyLevelChecks.h"
#include "Support/FuzzSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Compatibility/ZT2Block.h>
#include <Zelk2/Compatibility/ZT2Level.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Haxel::IO::MemoryStream;
using Haxel::IO::Stream;
using Zelk2::Compatibility::ZT2Block;
using Zelk2::Compatibility::ZT2Level;

namespace
{
	const std::string& folder()
	{
		return Fuzzing::ScratchFolder("ZT2LevelMlleFuzzer");
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 8) {
		return 0;
	}
	std::uint32_t version;
	std::uint32_t streamSize;
	std::memcpy(&version, data, 4);
	std::memcpy(&streamSize, data + 4, 4);
	const std::size_t n = std::min<std::size_t>(streamSize, size - 8);
	const std::uint8_t* dataFile = data + 8 + n;
	const std::size_t dataFileSize = size - 8 - n;

	const std::string levelPath = folder() + "/Fuzz.qzl";
	const std::string dataPath = folder() + "/Fuzz-MLLE-Data-1.qzl";
	if (dataFileSize > 0) {
		FILE* out = std::fopen(dataPath.c_str(), "wb");
		if (out != nullptr) {
			std::fwrite(dataFile, 1, dataFileSize, out);
			std::fclose(out);
		}
	}

	{
		std::unique_ptr<Stream> stream = std::make_unique<MemoryStream>(static_cast<const void*>(data + 8), std::int64_t(n));
		ZT2Block block(stream, std::int32_t(n), 0);
		ZT2Level level;
		level.LoadMlleData(block, version, Haxel::Containers::StringView(levelPath.data(), levelPath.size()), false);
		FuzzChecks::CheckLevel(level);
	}
	// Removed after every input: libFuzzer may end the process without running exit handlers.
	::unlink(dataPath.c_str());
	return 0;
}
