// Decodes arbitrary bytes as a PNG image. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the loader (or of the inflater it reads the image data with).

#include "TextureLoaderChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const auto loader = FuzzChecks::loadTexture(data, size, "fuzz.png");
	// Decoded images are always four bytes per pixel, every pixel present.
	if (loader->HasLoaded()
		&& (loader->GetPixelFormat() != Vorn::PixelFormat::RGBA8
			|| loader->GetPixelsSize() != std::uint64_t(loader->GetWidth()) * std::uint64_t(loader->GetHeight()) * 4)) {
		std::abort();
	}
	return 0;
}
