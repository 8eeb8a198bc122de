/*
 * Picks a texture loader by file extension and provides the steps the loaders share: checking the
 * claimed size, reading the pixel bytes and laying out the mip levels. The steps pass their
 * results through the protected members, so order matters. LoadPixels() needs _headerSize, and
 * LoadMipMaps() needs the format and _dataSize that LoadPixels() sets, besides the image size and
 * level count.
 */
#include "Vorn/Graphics/ITextureLoader.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Graphics/TextureLoaderDds.h"
#include "Vorn/Graphics/TextureLoaderKtx.h"
#include "Vorn/Graphics/TextureLoaderPng.h"
#include "Vorn/Graphics/TextureLoaderPvr.h"

#include <cstring>
#include <limits>
#include <new>

namespace Vorn
{
	std::int32_t bytesPerPixel(PixelFormat format) noexcept
	{
		switch (format) {
			case PixelFormat::R8: return 1;
			case PixelFormat::RG8: return 2;
			case PixelFormat::RGB8: return 3;
			case PixelFormat::RGBA8: return 4;
			default: return 0;
		}
	}

	// Starts as a failed load with one mip level: unless _hasLoaded is set later, callers see a
	// refused file.
	ITextureLoader::ITextureLoader(std::unique_ptr<Haxel::IO::Stream> fileHandle) noexcept
		: _hasLoaded(false), _fileHandle(std::move(fileHandle)), _width(0), _height(0), _headerSize(0), _dataSize(0), _mipMapCount(1),
			_pixelsSize(0)
	{
	}

	ITextureLoader::~ITextureLoader() = default;

	std::unique_ptr<ITextureLoader> ITextureLoader::createLoader(std::unique_ptr<Haxel::IO::Stream> fileHandle, Haxel::Containers::StringView filename)
	{
		const Haxel::Containers::String extension = Haxel::IO::FileSystem::GetExtension(filename);
		// Only a view: `extension` has to stay alive while `ext` is compared and logged.
		const Haxel::Containers::StringView ext(extension);
		if (ext == "dds") {
			return std::make_unique<TextureLoaderDds>(std::move(fileHandle));
		}
		if (ext == "pvr") {
			return std::make_unique<TextureLoaderPvr>(std::move(fileHandle));
		}
		if (ext == "ktx") {
			return std::make_unique<TextureLoaderKtx>(std::move(fileHandle));
		}
		if (ext == "png") {
			return std::make_unique<TextureLoaderPng>(std::move(fileHandle));
		}
		LOGF("Unknown extension: {}", ext);
		fileHandle.reset();
		return std::make_unique<EmptyTextureLoader>();
	}

	bool ITextureLoader::CheckSize(std::int64_t width, std::int64_t height, std::uint32_t mipMapCount)
	{
		// The 32-bit limits are tested first, so the 64-bit product cannot overflow. 16384x16384
		// is exactly 2^28 pixels and passes; 16385x16384 is refused.
		if (width < 1 || height < 1 || width > std::numeric_limits<std::int32_t>::max() || height > std::numeric_limits<std::int32_t>::max()
			|| std::uint64_t(width) * std::uint64_t(height) > MaxPixelCount) {
			LOGE("Unsupported texture size {}x{}", width, height);
			return false;
		}
		if (mipMapCount > std::uint32_t(MaxMipMapCount)) {
			LOGE("Unsupported MIP map count: {}", mipMapCount);
			return false;
		}
		return true;
	}

	bool ITextureLoader::LoadPixels(PixelFormat format)
	{
		_texFormat = TextureFormat{format, false};
		const std::int64_t fileSize = _fileHandle->GetSize();
		// _headerSize is unsigned, so a negative file size is refused here too.
		if (fileSize < std::int64_t(_headerSize)) {
			LOGE("Texture header of {} bytes is larger than the file of {} bytes", _headerSize, fileSize);
			return false;
		}
		const std::int64_t dataSize = fileSize - std::int64_t(_headerSize);
		if (dataSize > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
			LOGE("Texture data of {} bytes is too large", dataSize);
			return false;
		}
		_dataSize = std::uint32_t(dataSize);
		// The buffer is zeroed and one byte longer than the data; _pixelsSize does not count that
		// extra byte.
		_pixels.reset(new (std::nothrow) std::uint8_t[std::size_t(_dataSize) + 1]());
		if (_pixels == nullptr) {
			LOGE("Out of memory for {} bytes of texture data", _dataSize);
			_dataSize = 0;
			return false;
		}
		_pixelsSize = _dataSize;
		// A failed seek or a short read does not fail the load: the bytes not read stay zero.
		if (_fileHandle->Seek(std::int64_t(_headerSize), Haxel::IO::SeekOrigin::Begin) == std::int64_t(_headerSize)) {
			(void)_fileHandle->ReadFully(_pixels.get(), std::int64_t(_dataSize));
		}
		return true;
	}

	void ITextureLoader::LoadMipMaps(std::uint32_t levelPrefixBytes)
	{
		// With a single level both arrays stay null, so users of the offsets must check the level
		// count first.
		if (_mipMapCount <= 1) {
			return;
		}
		LOGI("MIP Maps: {}", _mipMapCount);
		_mipDataOffsets.reset(new std::uint32_t[std::size_t(_mipMapCount)]());
		_mipDataSizes.reset(new std::uint32_t[std::size_t(_mipMapCount)]());
		std::uint64_t total = TextureFormat::calculateMipSizes(_texFormat.format, _width, _height, _mipMapCount, _mipDataOffsets.get(), _mipDataSizes.get());
		if (levelPrefixBytes > 0) {
			// Each further level is preceded by its size word.
			for (std::int32_t level = 1; level < _mipMapCount; level++) {
				// A level lies behind the prefixes of all further levels up to its own: with
				// 4-byte prefixes, level 1 moves by 4 bytes and level 2 by 8, while level 0 stays
				// put.
				_mipDataOffsets[level] += levelPrefixBytes * std::uint32_t(level);
			}
			total += std::uint64_t(levelPrefixBytes) * std::uint64_t(_mipMapCount);
		}
		// A mismatch is only logged; the computed offsets and sizes are kept and the load goes on.
		if (total != _dataSize) {
			LOGW("The sum of MIP maps size ({}) is different than texture total data ({})", total, _dataSize);
		}
	}
}
