// Opens arbitrary bytes as a legacy data library and converts its known items (sound-effect lists
// and menu pictures) into a pak, as the first conversion step does. Any crash, sanitizer report,
// leak, hang or runaway allocation is a fault of the data library reader or its conversion.
//
// Input: the whole library file. Seeds come from the data library tests' fixture writer.

#include "Support/FuzzSupport.h"

#include <Shared/IO/PakWriter.h>
#include <Zelk2/Compatibility/ZT2Data.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

using Haxel::Containers::StringView;
using Zelk2::Compatibility::ZT2Data;
using Zelk2::Compatibility::ZT2Version;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string path = Fuzzing::WriteTemporaryFile("ZT2DataFuzzer.qzd", data, size);
	if (path.empty()) {
		return 0;
	}
	const std::string pakPath = path + ".pak";
	{
		ZT2Data library;
		if (library.Open(StringView(path.data(), path.size()), false)) {
			Haxel::IO::PakWriter pak(StringView(pakPath.data(), pakPath.size()), false, false, false);
			library.Convert(pak, ZT2Version::BaseGame);
			static_cast<void>(pak.Finalize());
		}
	}
	::unlink(path.c_str());
	::unlink(pakPath.c_str());
	return 0;
}
