// Reads arbitrary bytes as a KTX file. Any crash, sanitizer report, leak, hang or runaway
// allocation, or a loaded image whose pixels or mip levels are not all there, is a fault of the loader.

#include "TextureLoaderChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	(void)FuzzChecks::loadTexture(data, size, "fuzz.ktx");
	return 0;
}
