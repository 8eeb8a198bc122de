// Reads arbitrary bytes as the preferences' configuration file. Any crash, sanitizer report, leak,
// hang or runaway allocation is a fault of the reader.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/PreferencesCache.h>

#include <cstddef>
#include <cstdint>

using Zelk2::PreferencesCache;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	if (PreferencesCache::ReadConfiguration(stream, "fuzz")) {
		// What was read must look up without harm.
		PreferencesCache::GetLanguage();
		PreferencesCache::GetEpisodeEnd("prince");
		PreferencesCache::GetEpisodeContinue("Prince");
	}
	return 0;
}
