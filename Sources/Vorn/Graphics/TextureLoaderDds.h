#pragma once

#include "Vorn/Graphics/ITextureLoader.h"

namespace Vorn
{
	/**
		Reads DirectDraw Surface files: the S3TC, ETC1 and ATC formats by their FourCC code, and
		uncompressed 24- and 32-bit RGB(A), luminance (RG8) and alpha-only (R8) pixels, with all mip levels.
	*/
	class TextureLoaderDds final : public ITextureLoader
	{
	public:
		/** The 128-byte file header, magic included. */
		struct DdsHeader
		{
			static constexpr std::int32_t Size = 128;
			std::uint32_t magic;
			std::uint32_t height;
			std::uint32_t width;
			std::uint32_t mipMapCount;
			std::uint32_t pixelFormatFlags;
			std::uint32_t fourCC;
			std::uint32_t rgbBitCount;
			std::uint32_t redMask;
			std::uint32_t greenMask;
			std::uint32_t blueMask;
			std::uint32_t alphaMask;
		};

		explicit TextureLoaderDds(std::unique_ptr<Haxel::IO::Stream> fileHandle);
	};
}
