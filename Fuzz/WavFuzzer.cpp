// Opens arbitrary bytes as a WAV file and decodes every sample the header promises. Any crash,
// sanitizer report, leak, hang or runaway allocation is a fault of the loader or its reader.

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Audio/AudioLoaderWav.h>
#include <Vorn/Audio/IAudioReader.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	auto stream = std::make_unique<Haxel::IO::MemoryStream>(static_cast<const void*>(data), std::int64_t(size));
	Vorn::AudioLoaderWav loader(std::move(stream));
	if (!loader.hasLoaded()) {
		return 0;
	}
	(void)loader.bufferSize();
	(void)loader.duration();
	std::unique_ptr<Vorn::IAudioReader> reader = loader.createReader();
	if (reader == nullptr) {
		return 0;
	}
	std::uint8_t buffer[4096];
	// Twice through, to cover the rewind: a file holds at most `size` bytes of samples.
	for (int pass = 0; pass < 2; pass++) {
		std::size_t total = 0;
		while (total <= size) {
			const std::int32_t read = reader->read(buffer, std::int32_t(sizeof(buffer)));
			if (read <= 0) {
				break;
			}
			total += std::size_t(read);
		}
		reader->rewind();
	}
	return 0;
}
