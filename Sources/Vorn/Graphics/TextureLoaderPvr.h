#pragma once

#include "Vorn/Graphics/ITextureLoader.h"

namespace Vorn
{
	/**
		Reads PowerVR version 3 files: the uncompressed channel layouts of 8-bit and packed 16-bit
		pixels, and the PVRTC, ETC, EAC, S3TC and ASTC compressed formats, with all mip levels.
	*/
	class TextureLoaderPvr final : public ITextureLoader
	{
	public:
		/** The 52-byte file header; the metadata and then the pixel data follow. */
		struct Pvr3Header
		{
			static constexpr std::int32_t Size = 52;
			static constexpr std::uint32_t Version = 0x03525650;
			std::uint32_t version;
			std::uint64_t pixelFormat;
			std::uint32_t height;
			std::uint32_t width;
			std::uint32_t numMipmaps;
			std::uint32_t metaDataSize;
		};

		explicit TextureLoaderPvr(std::unique_ptr<Haxel::IO::Stream> fileHandle);
	};
}
