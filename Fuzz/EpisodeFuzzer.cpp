// Reads arbitrary bytes as an episode file, title images included. Any crash, sanitizer report,
// leak, hang or runaway allocation is a fault of the reader, and so is a level or episode name
// it hands out that would leave the content folders.

#include "Support/LevelFileChecks.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(data, std::int64_t(size));
	Zelk2::EpisodeTitleImage images[2];
	std::optional<Zelk2::Episode> episode = Zelk2::ContentResolver::ReadEpisode(stream, "Episodes/fuzz.qze", images);
	if (episode) {
		for (const Haxel::Containers::String* name : {&episode->FirstLevel, &episode->PreviousEpisode, &episode->NextEpisode}) {
			LevelFileChecks::CheckName(*name);
		}
	}
	if (episode && images[1].Pixels != nullptr) {
		// Every pixel the reader claims to hold must be there.
		volatile std::uint8_t last = images[1].Pixels[std::size_t(images[1].Width) * std::size_t(images[1].Height) * 4 - 1];
		(void)last;
	}
	return 0;
}
