// Inflates arbitrary bytes as a zlib stream (as the PNG loader does) and as raw deflate data (as
// the pak reader does), with the compressed size known and unknown, and skips forward through the
// output. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the inflater.

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>

#include <cstddef>
#include <cstdint>

namespace
{
	// Inflated bytes read at most per run: deflate expands up to about 1032 times.
	constexpr std::int64_t MaxOutput = std::int64_t{4} << 20;

	void inflate(const std::uint8_t* data, std::size_t size, bool raw, bool sizeKnown)
	{
		Haxel::IO::MemoryStream source(static_cast<const void*>(data), std::int64_t(size));
		Haxel::IO::Compression::DeflateStream inflater(source, sizeKnown ? std::int32_t(size) : -1, raw);
		if (!inflater.IsValid()) {
			return;
		}
		std::uint8_t buffer[8192];
		std::int64_t total = 0;
		bool skipped = false;
		while (total < MaxOutput) {
			const std::int64_t read = inflater.Read(buffer, sizeof(buffer));
			if (read <= 0) {
				break;
			}
			total += read;
			if (!skipped) {
				skipped = true;
				if (inflater.Seek(100, Haxel::IO::SeekOrigin::Current) < 0) {
					break;
				}
			}
		}
		(void)inflater.GetPosition();
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size > (std::size_t{1} << 20)) {
		return 0;
	}
	inflate(data, size, false, true);
	inflate(data, size, true, true);
	inflate(data, size, true, false);
	return 0;
}
