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
		An image file read into memory: its size, its pixel format (with whether blue comes before
		red), its mip-map layout and its pixel bytes. DDS, PVR (version 3) and KTX files are read as
		stored, all levels and compressed formats included; PNG files are decoded into RGBA8. The
		constructors do all the work; callers test HasLoaded() before anything else. A refused file
		leaves an empty loader, the reason logged.

		Sizes are checked before anything is allocated by them: a header larger than the file, a size
		of 0 or one of more than MaxPixelCount pixels, and more mip levels than a 32-bit size can halve
		to are refused. Whether the device can hold the image is for the texture to tell, when one is
		made (the window icon is read before the device exists).
	*/
	class ITextureLoader
	{
	public:
		/** The most pixels an image may claim: 256 Mi (1 GiB of RGBA8). */
		static constexpr std::uint64_t MaxPixelCount = std::uint64_t(1) << 28;
		/** The most mip levels a file may claim. */
		static constexpr std::int32_t MaxMipMapCount = 32;

		virtual ~ITextureLoader();

		ITextureLoader(const ITextureLoader&) = delete;
		ITextureLoader& operator=(const ITextureLoader&) = delete;

		/**
			Reads `fileHandle` with the loader that the extension of `filename` names, in any letter
			case: "dds", "pvr", "ktx" or "png". Any other extension logs "Unknown extension: {}" at the
			Fatal level and gives an empty loader, as does a stream that is null or did not open
			(without a message). Never null.
		*/
		static std::unique_ptr<ITextureLoader> createLoader(std::unique_ptr<Haxel::IO::Stream> fileHandle, Haxel::Containers::StringView filename);

		bool HasLoaded() const noexcept
		{
			return _hasLoaded;
		}
		Haxel::IO::Stream* GetFileHandle() const noexcept
		{
			return _fileHandle.get();
		}
		std::int32_t GetWidth() const noexcept
		{
			return _width;
		}
		std::int32_t GetHeight() const noexcept
		{
			return _height;
		}
		/** Where the pixel data starts in the file (0 for PNG). */
		std::uint32_t GetHeaderSize() const noexcept
		{
			return _headerSize;
		}
		/** The file's pixel-data bytes, all levels (0 for PNG, whose pixels are decoded). */
		std::uint32_t GetDataSize() const noexcept
		{
			return _dataSize;
		}
		std::int32_t GetMipMapCount() const noexcept
		{
			return _mipMapCount;
		}
		/** Each level's offset inside the pixels; null with a single level. */
		const std::uint32_t* GetMipDataOffsets() const noexcept
		{
			return _mipDataOffsets.get();
		}
		/** Each level's size; null with a single level. */
		const std::uint32_t* GetMipDataSizes() const noexcept
		{
			return _mipDataSizes.get();
		}
		TextureFormat GetTextureFormat() const noexcept
		{
			return _texFormat;
		}
		PixelFormat GetPixelFormat() const noexcept
		{
			return _texFormat.format;
		}
		/** Null when loading failed. */
		const std::uint8_t* GetPixels() const noexcept
		{
			return _pixels.get();
		}
		/** How many bytes GetPixels() holds. */
		std::uint64_t GetPixelsSize() const noexcept
		{
			return _pixelsSize;
		}

	protected:
		explicit ITextureLoader(std::unique_ptr<Haxel::IO::Stream> fileHandle) noexcept;

		/**
			Refuses (logged) a size that is not positive or has more than MaxPixelCount pixels, and a
			file that claims more than MaxMipMapCount levels.
		*/
		[[nodiscard]] bool CheckSize(std::int64_t width, std::int64_t height, std::uint32_t mipMapCount = 1);
		/** The little-endian 32-bit word at `bytes`, as the DDS, PVR and KTX headers store them. */
		static std::uint32_t ReadUint32(const std::uint8_t* bytes) noexcept
		{
			return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
		}
		/**
			The pixel step of the files read as stored: records `format` (without swap), then reads the
			file from `_headerSize` to its end into the pixels; bytes the stream does not give stay 0.
			Refuses (logged) a header larger than the file.
		*/
		[[nodiscard]] bool LoadPixels(PixelFormat format);
		/**
			The mip step: with more than one level, the arrays of level offsets and sizes, and a warning
			when their sum differs from the data size. `levelPrefixBytes` is what a file stores before
			each level after the first (a size word), added to the offsets and the sum.
		*/
		void LoadMipMaps(std::uint32_t levelPrefixBytes);

		bool _hasLoaded;
		std::unique_ptr<Haxel::IO::Stream> _fileHandle;
		std::int32_t _width;
		std::int32_t _height;
		std::uint32_t _headerSize;
		std::uint32_t _dataSize;
		std::int32_t _mipMapCount;
		std::unique_ptr<std::uint32_t[]> _mipDataOffsets;
		std::unique_ptr<std::uint32_t[]> _mipDataSizes;
		TextureFormat _texFormat;
		std::unique_ptr<std::uint8_t[]> _pixels;
		std::uint64_t _pixelsSize;

	private:
		friend class EmptyTextureLoader;
	};

	/** What createLoader() gives for a file no loader reads: nothing loaded. */
	class EmptyTextureLoader final : public ITextureLoader
	{
	public:
		EmptyTextureLoader() noexcept : ITextureLoader(nullptr) {}
	};
}
