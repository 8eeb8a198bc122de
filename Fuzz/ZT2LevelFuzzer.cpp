// Opens arbitrary bytes as a legacy level file, with its extension stream and a data file of extra
// layers beside it, and walks what was read. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the level reader.
//
// Input: a flags byte (bit 0 strict, bit 1 structured, bit 2 keep the header's block lengths),
// then either the whole file, or chunks of a uint32 size and that many bytes: the 82-byte header,
// the four unpacked blocks, optionally the extension stream (uint32 version, then the unpacked
// stream) and the bytes of the data file "-MLLE-Data-1". Structured inputs are packed here, so
// that mutations reach the reader's decoding rather than only the inflater. Seeds come from the
// level reader's tests.

#include "LegacyLevelChecks.h"
#include "Support/FuzzSupport.h"
#include "Support/LegacyLevelInput.h"

#include <Zelk2/Compatibility/ZT2Level.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Zelk2::Compatibility::ZT2Level;

namespace
{
	const std::string& folder()
	{
		return Fuzzing::ScratchFolder("ZT2LevelFuzzer");
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	const std::uint8_t flags = data[0];
	const bool strict = (flags & 1) != 0;
	std::string file;
	std::string dataFile;
	file = LegacyLevelInput::Build(data + 1, size - 1, flags, dataFile);

	const std::string path = folder() + "/Fuzz.qzl";
	const std::string dataPath = folder() + "/fuzz-mlle-data-1.QZL";
	Fuzzing::WriteFile(path, file);
	if (dataFile.empty()) {
		::unlink(dataPath.c_str());
	} else {
		Fuzzing::WriteFile(dataPath, dataFile);
	}

	{
		ZT2Level level;
		if (level.Open(Haxel::Containers::StringView(path.data(), path.size()), strict)) {
			FuzzChecks::CheckLevel(level);
		}
	}
	// Removed after every input: libFuzzer may end the process without running exit handlers.
	::unlink(path.c_str());
	::unlink(dataPath.c_str());
	return 0;
}
