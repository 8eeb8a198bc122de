// Reads arbitrary bytes as the content cache's index. Any crash, sanitizer report or hang is a fault
// of the reader; it never reads beyond the index's 30 bytes.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/CacheIndex.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	Zelk2::Formats::CacheIndex index;
	const Zelk2::Formats::CacheIndexState state = Zelk2::Formats::ReadCacheIndex(stream, index);
	if (state != Zelk2::Formats::CacheIndexState::Missing && stream.GetPosition() > 30) {
		__builtin_trap();
	}
	return 0;
}
