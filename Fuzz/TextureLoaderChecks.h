#pragma once

// What the fuzz targets of the texture file loaders ask of every loader that accepted its input:
// the pixels it claims are there, its size is positive, and its mip arrays come together with more
// than one level (KTX files may say 0 levels: the device makes them).

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/ITextureLoader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace FuzzChecks
{
	/** Reads `data` as the file `name` through the loader its extension chooses, checks what it claims and returns it. */
	inline std::unique_ptr<Vorn::ITextureLoader> loadTexture(const std::uint8_t* data, std::size_t size, const char* name)
	{
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(static_cast<const void*>(data), std::int64_t(size));
		std::unique_ptr<Vorn::ITextureLoader> loader = Vorn::ITextureLoader::createLoader(std::move(stream), name);
		if (!loader->HasLoaded()) {
			return loader;
		}
		const std::uint64_t pixelsSize = loader->GetPixelsSize();
		if (pixelsSize > 0) {
			// Touch both ends: the sanitizer reports a buffer shorter than its claimed size.
			volatile std::uint8_t first = loader->GetPixels()[0];
			volatile std::uint8_t last = loader->GetPixels()[pixelsSize - 1];
			(void)first, (void)last;
		}
		if (loader->GetWidth() < 1 || loader->GetHeight() < 1 || loader->GetMipMapCount() < 0) {
			std::abort();
		}
		const std::uint32_t* offsets = loader->GetMipDataOffsets();
		const std::uint32_t* sizes = loader->GetMipDataSizes();
		if ((offsets == nullptr) != (sizes == nullptr) || (offsets != nullptr && loader->GetMipMapCount() < 2)) {
			std::abort();
		}
		if (offsets != nullptr) {
			std::uint64_t sum = 0;
			for (std::int32_t level = 0; level < loader->GetMipMapCount(); level++) {
				sum += std::uint64_t(offsets[level]) + sizes[level];
			}
			volatile std::uint64_t keep = sum;
			(void)keep;
		}
		return loader;
	}
}
