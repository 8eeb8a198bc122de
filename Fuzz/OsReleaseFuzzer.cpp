// Reads arbitrary bytes as an os-release file for the device description. Any crash, sanitizer
// report, leak or hang is a fault of the reader.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	const Haxel::Containers::String name = Zelk2::PreferencesCache::ReadOperatingSystemName(stream);
	if (!name.empty() && name.size() < 2) {
		__builtin_trap();
	}
	return 0;
}
