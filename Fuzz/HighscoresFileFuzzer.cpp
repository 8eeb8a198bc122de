// Reads arbitrary bytes as a highscores file, as the highscores section loads it, and writes what
// was read again. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the
// highscores reader; what it keeps must obey its limits and write back.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/HighscoresFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(static_cast<const void*>(data), std::int64_t(size));
	Zelk2::Formats::HighscoreSeries series[Zelk2::Formats::HighscoreSeriesCount];
	if (!Zelk2::Formats::ReadHighscores(stream, series)) {
		return 0;
	}
	for (const auto& entries : series) {
		if (entries.size() > Zelk2::Formats::MaxHighscoreEntries) {
			std::abort();
		}
	}
	Haxel::IO::MemoryStream written(1024);
	if (!Zelk2::Formats::WriteHighscores(written, series)) {
		std::abort();
	}
	return 0;
}
