/*
 * Opens test bytes as a texture through the loader factory and copies a loader's pixels and level
 * tables into standard containers that tests can compare.
 */
#pragma once

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/ITextureLoader.h>

#include <memory>
#include <string>
#include <vector>

namespace TextureFileTesting
{
	/** The loader `name`'s extension picks, over a copy of `bytes`. */
	inline std::unique_ptr<Vorn::ITextureLoader> load(const std::string& bytes, const char* name)
	{
		/* Writing leaves the position at the end, so the stream is rewound before the loader reads
		   it. */
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(std::int64_t(bytes.size()));
		if (!bytes.empty()) {
			(void)stream->Write(bytes.data(), std::int64_t(bytes.size()));
		}
		(void)stream->Seek(0, Haxel::IO::SeekOrigin::Begin);
		return Vorn::ITextureLoader::createLoader(std::move(stream), name);
	}

	inline std::string pixelsOf(const Vorn::ITextureLoader& loader)
	{
		return std::string(reinterpret_cast<const char*>(loader.GetPixels()), std::size_t(loader.GetPixelsSize()));
	}

	/* Needs an image with several levels: the DDS and KTX tests expect a null array for a single
	   one. */
	inline std::vector<std::uint32_t> mipOffsets(const Vorn::ITextureLoader& loader)
	{
		return std::vector<std::uint32_t>(loader.GetMipDataOffsets(), loader.GetMipDataOffsets() + loader.GetMipMapCount());
	}

	inline std::vector<std::uint32_t> mipSizes(const Vorn::ITextureLoader& loader)
	{
		return std::vector<std::uint32_t>(loader.GetMipDataSizes(), loader.GetMipDataSizes() + loader.GetMipMapCount());
	}
}
