// Decodes arbitrary bytes as a PNG image. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the loader (or of the inflater it reads the image data with).

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/TextureLoaderPng.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(static_cast<const void*>(data), std::int64_t(size));
	Vorn::TextureLoaderPng loader(stream, "fuzz.png");
	if (loader.HasLoaded()) {
		// Every pixel of the claimed size must be there: touch the last one.
		const std::size_t pixels = std::size_t(loader.GetWidth()) * std::size_t(loader.GetHeight());
		volatile std::uint8_t last = loader.GetPixels()[pixels - 1];
		(void)last;
	}
	return 0;
}
