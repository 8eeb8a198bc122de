// Opens arbitrary bytes as a legacy episode and writes the game's episode file from what was read,
// with the display-name and link rules of the level conversion. Any crash, sanitizer report, leak,
// hang or runaway allocation is a fault of the episode reader or writer.
//
// Input: the whole legacy file. Seeds come from the episode tests' fixture writer.

#include "Support/FuzzSupport.h"

#include <Zelk2/Compatibility/ZT2Episode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

using Haxel::Containers::StringView;
using Zelk2::Compatibility::ZT2Episode;
using Zelk2::Compatibility::ZT2Level;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string path = Fuzzing::WriteTemporaryFile("ZT2EpisodeFuzzer.qze", data, size);
	if (path.empty()) {
		return 0;
	}
	const std::string output = path + ".out";
	{
		ZT2Episode episode;
		if (episode.Open(StringView(path.data(), path.size()))) {
			ZT2Level::LevelTokenConversion tokens = [](StringView name) { return ZT2Level::LevelToken{{}, Haxel::Containers::String(name)}; };
			static_cast<void>(episode.Convert(StringView(output.data(), output.size()), std::move(tokens),
				[](ZT2Episode* e) { return ZT2Episode::DefaultDisplayName(e); }, [](ZT2Episode* e) { return ZT2Episode::DefaultLinks(e); }));
		}
	}
	::unlink(path.c_str());
	::unlink(output.c_str());
	return 0;
}
