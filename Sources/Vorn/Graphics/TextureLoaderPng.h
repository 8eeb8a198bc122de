#pragma once

#include "Vorn/Graphics/ITextureLoader.h"

namespace Vorn
{
	/**
		Reads non-interlaced PNG images of every colour type and bit depth: grey gives R8, grey with
		alpha RG8, RGB RGB8, RGBA and palette images RGBA8 (palette transparency applied); 16-bit
		samples keep their high byte, 1- to 4-bit grey is scaled to 0-255. Ancillary chunks are skipped.
		Interlaced images, images above 16384 pixels a side and damaged files fail with the reason logged.
	*/
	class TextureLoaderPng final : public ITextureLoader
	{
	public:
		static constexpr std::int32_t MaxSide = 16384;

		/** Reads the whole image from `stream`; `path` only names it in messages. */
		TextureLoaderPng(Haxel::IO::Stream& stream, Haxel::Containers::StringView path);
	};
}
