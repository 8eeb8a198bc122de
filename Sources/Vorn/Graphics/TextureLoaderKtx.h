#pragma once

#include "Vorn/Graphics/ITextureLoader.h"

namespace Vorn
{
	/**
		Reads KTX 1.1 files of this machine's byte order: the GL internal formats that have a pixel
		format of the same layout, with all mip levels (each stored after its 4-byte image size).
	*/
	class TextureLoaderKtx final : public ITextureLoader
	{
	public:
		/** The 64-byte file header; the key/value data follows. */
		struct KtxHeader
		{
			static constexpr std::int32_t Size = 64;
			std::uint8_t identifier[12];
			std::uint32_t endianness;
			std::uint32_t glInternalFormat;
			std::uint32_t pixelWidth;
			std::uint32_t pixelHeight;
			std::uint32_t numberOfMipmapLevels;
			std::uint32_t bytesOfKeyValueData;
		};

		explicit TextureLoaderKtx(std::unique_ptr<Haxel::IO::Stream> fileHandle);

		/** The pixel format of a GL internal format (or a legacy component count 1 to 4); Unknown, logged at the Fatal level, for any other. */
		static PixelFormat pixelFormatFromCode(std::uint32_t glInternalFormat);
	};
}
