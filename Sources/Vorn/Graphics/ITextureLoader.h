#pragma once

#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Graphics/TextureFormat.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/** Bytes per pixel of the uncompressed 8-bit formats (R8 to RGBA8); 0 for every other. */
	std::int32_t bytesPerPixel(PixelFormat format) noexcept;

	/**
		An image file read into memory: its size, its pixel format and the pixels of its first level,
		rows top to bottom without padding. A loader that failed reports HasLoaded() false and has no
		pixels; the reason is logged.
	*/
	class ITextureLoader
	{
	public:
		virtual ~ITextureLoader() = default;

		/**
			Reads the image of `stream` with the loader that the extension of `path` names (".png").
			Null, with an error logged, for an extension no loader reads or a stream that did not open.
		*/
		static std::unique_ptr<ITextureLoader> createLoader(std::unique_ptr<Haxel::IO::Stream> stream, Haxel::Containers::StringView path);

		bool HasLoaded() const noexcept
		{
			return _pixels != nullptr;
		}
		std::int32_t GetWidth() const noexcept
		{
			return _width;
		}
		std::int32_t GetHeight() const noexcept
		{
			return _height;
		}
		PixelFormat GetPixelFormat() const noexcept
		{
			return _pixelFormat;
		}
		/** Width x height pixels of the format; null when loading failed. */
		const std::uint8_t* GetPixels() const noexcept
		{
			return _pixels.get();
		}

	protected:
		ITextureLoader() = default;

		std::int32_t _width = 0;
		std::int32_t _height = 0;
		PixelFormat _pixelFormat = PixelFormat::Unknown;
		std::unique_ptr<std::uint8_t[]> _pixels;
	};
}
