#pragma once

#include "Vorn/Graphics/ITextureLoader.h"

namespace Vorn
{
	/**
		Decodes non-interlaced PNG images of every colour type and bit depth into RGBA8: grey becomes
		(v, v, v, 255), grey with alpha (v, v, v, a), RGB gets alpha 255 and palette images take their
		palette's colours and transparency; 16-bit samples keep their high byte, 1- to 4-bit grey is
		scaled to 0-255. Ancillary chunks are skipped and CRCs are not checked. Image data that ends
		early leaves the rest of the image zero; a row with an unknown filter becomes zeros.
	*/
	class TextureLoaderPng final : public ITextureLoader
	{
	public:
		/** Larger files are not read. */
		static constexpr std::int64_t MaxFileSize = 256 * 1024 * 1024;

		explicit TextureLoaderPng(std::unique_ptr<Haxel::IO::Stream> fileHandle);
	};
}
