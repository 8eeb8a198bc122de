// Reads arbitrary bytes as the sound-effect list of a cinematic. Any crash, sanitizer report, leak,
// hang or runaway allocation is a fault of the reader; so is a sound path it keeps that could leave
// the content folders. Seeds: the sound-effect list fixture writer's files.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/ContentNames.h>
#include <Zelk2/Formats/SfxList.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	Zelk2::Formats::SfxListContent content;
	if (!Zelk2::Formats::ReadSfxList(stream, std::int64_t(size), "fuzz", content)) {
		return 0;
	}
	for (const auto& path : content.Sounds) {
		if (!Zelk2::IsSafeContentName(path) || path.contains('\\')) {
			__builtin_trap();
		}
	}
	return 0;
}
