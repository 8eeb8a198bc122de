/*
 * Manages a device texture with one mip level together with a record of its size, format and
 * sampling state. Initialize() checks the request, allocates storage through the backend texture
 * and only then records it; UploadSubImage() fills it, and InitializeFromLoader() runs both for a
 * decoded image. A _dataSize of 0 marks a texture without storage. The sampling setters compare
 * with the recorded state and skip the device call when nothing changes, so the record has to
 * match what the device object really has.
 */
#include "Vorn/Graphics/Texture.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/ITextureLoader.h"
#include "Vorn/ServiceLocator.h"

#include <cstring>
#include <limits>
#include <new>

namespace Vorn
{
	namespace
	{
		// Computed in 64 bits and clamped, so a huge texture does not wrap to a small number or to
		// 0, which would read as "no storage". It counts channels, not stored bytes: a 256 × 256
		// RGB565 texture gives 196608, though its texels take two bytes each.
		std::uint32_t estimatedSize(std::int32_t width, std::int32_t height, PixelFormat format) noexcept
		{
			const std::uint64_t size = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(TextureFormat::numChannels(format));
			return (size > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(size));
		}
	}

	Texture::Texture()
		: Object(ObjectType::Texture), _glTexture(std::make_unique<RHI::Texture>()), _width(0), _height(0), _mipMapLevels(0),
			_isCompressed(false), _format(PixelFormat::Unknown), _dataSize(0), _minFiltering(SamplerFilter::Nearest),
			_magFiltering(SamplerFilter::Nearest), _wrapMode(SamplerWrapping::ClampToEdge),
			_swizzle{TextureSwizzle::Red, TextureSwizzle::Green, TextureSwizzle::Blue, TextureSwizzle::Alpha}
	{
	}

	Texture::~Texture() = default;

	bool Texture::Initialize(Haxel::Containers::StringView name, PixelFormat format, std::int32_t width, std::int32_t height)
	{
		(void)name;
		// The level count keeps a texture without storage, recorded as 0 × 0 and Unknown, from
		// matching a request for just that. On a match the filters and wrapping chosen since then
		// are kept too.
		if (width == _width && height == _height && format == _format && _mipMapLevels == 1) {
			return true;
		}
		if (width < 1 || height < 1) {
			LOGE("Texture size {}x{} is not valid", width, height);
			return false;
		}

		const RHI::RhiCapabilitiesBase& capabilities = ServiceLocator::Get().GetRhiCapabilities();
		const std::int32_t maxTextureSize = capabilities.GetValue(RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize);
		// The device would refuse such storage, or give a texture nothing can be drawn with.
		bool fits = true;
		// Both sides are tested before returning, so each one that is too large gets its own
		// message. Nothing has been changed up to here, and a refused request leaves the old
		// storage in use.
		if (width > maxTextureSize) {
			LOGF("Texture width {} is bigger than device maximum {}", width, maxTextureSize);
			fits = false;
		}
		if (height > maxTextureSize) {
			LOGF("Texture height {} is bigger than device maximum {}", height, maxTextureSize);
			fits = false;
		}
		if (!fits || !RHI::Texture::IsFormatSupported(format)) {
			return false;
		}

		const bool immutable = capabilities.HasExtension(RHI::RhiCapabilitiesBase::Extension::ArbTextureStorage);
		const bool sameStorage = (_dataSize != 0 && width == _width && height == _height && format == _format);
		if (!sameStorage) {
			// Immutable storage cannot be resized: the backend texture gives itself a new object for
			// it (emptying every unit that held the old one) and stays the one materials point to;
			// the backend notes the new name, whose hash the materials then compute again.
			const bool renamed = (_dataSize != 0 && immutable);
			// The fields are still those of the old storage here; they are replaced only after
			// success. On failure the old storage can no longer be relied on, so the record is
			// emptied.
			const bool allocated = _glTexture->AllocateStorage(format, width, height, immutable);
			if (!allocated) {
				ForgetStorage();
				return false;
			}
			// A new device object starts with every channel reading itself.
			if (renamed && !HasIdentitySwizzle()) {
				// Goes straight to the backend: this class's own SetSwizzle() would find the
				// values already recorded and do nothing. A first allocation needs no repeat, as
				// it does not replace an earlier device object.
				_glTexture->SetSwizzle(_swizzle[0], _swizzle[1], _swizzle[2], _swizzle[3]);
			}
		}

		_mipMapLevels = 1;
		_format = format;
		_isCompressed = TextureFormat::isCompressed(format);
		_width = width;
		_height = height;
		_dataSize = estimatedSize(width, height, format);

		// Set on the backend without comparing, because a new device object may not have the
		// recorded values. Filters or wrapping set before new storage is given are overwritten, so
		// callers choose them after Initialize().
		_glTexture->SetWrap(SamplerWrapping::ClampToEdge);
		_wrapMode = SamplerWrapping::ClampToEdge;
		_glTexture->SetMagFilter(SamplerFilter::Linear);
		_glTexture->SetMinFilter(SamplerFilter::Linear);
		_magFiltering = SamplerFilter::Linear;
		_minFiltering = SamplerFilter::Linear;
		return true;
	}

	bool Texture::UploadSubImage(const void* pixels, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
	{
		// Only the presence of storage is tested here; the rectangle and the pixels go to the
		// backend as given, read in the format recorded by Initialize().
		if (_dataSize == 0) {
			LOGE("The texture has no storage to upload {}x{} pixels into", width, height);
			return false;
		}
		return _glTexture->UploadSubImage(_format, x, y, width, height, pixels);
	}

	bool Texture::InitializeFromLoader(Haxel::Containers::StringView name, const ITextureLoader& loader)
	{
		if (!loader.HasLoaded()) {
			LOGE("Texture \"{}\" has no image to load", name);
			return false;
		}
		const PixelFormat format = loader.GetPixelFormat();
		const std::int32_t width = loader.GetWidth();
		const std::int32_t height = loader.GetHeight();
		std::uint64_t offset = 0;
		std::uint64_t size;
		// The size of level 0 comes from the loader's own tables if it has them, in which case it
		// must supply offsets as well; otherwise from the bytes per pixel, or from the block
		// layout for formats without such a count.
		if (loader.GetMipDataSizes() != nullptr) {
			offset = loader.GetMipDataOffsets()[0];
			size = loader.GetMipDataSizes()[0];
		} else if (bytesPerPixel(format) != 0) {
			size = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(bytesPerPixel(format));
		} else {
			std::uint32_t levelOffset = 0, levelSize = 0;
			size = TextureFormat::calculateMipSizes(format, width, height, 1, &levelOffset, &levelSize);
		}
		// Tested before Initialize(), so an image that is too short leaves the texture as it was.
		if (offset + size > loader.GetPixelsSize()) {
			LOGE("Texture \"{}\" needs {} bytes for its first level, the image holds {}", name, offset + size, loader.GetPixelsSize());
			return false;
		}

		const std::uint8_t* pixels = loader.GetPixels() + offset;
		std::unique_ptr<std::uint8_t[]> swapped;
		const std::int32_t pixelBytes = bytesPerPixel(format);
		if (loader.GetTextureFormat().swapRedBlue && pixelBytes >= 3) {
			// The loader's pixels are read-only, so the swap works on a copy. The copy is owned by
			// this function and outlives the upload below. The non-throwing new turns lack of
			// memory into a logged failure.
			swapped.reset(new (std::nothrow) std::uint8_t[std::size_t(size)]);
			if (swapped == nullptr) {
				LOGE("Texture \"{}\": Out of memory for {} bytes", name, size);
				return false;
			}
			std::memcpy(swapped.get(), pixels, std::size_t(size));
			// Exchanges the first and third byte of each pixel: with four bytes per pixel, 10 20
			// 30 40 becomes 30 20 10 40. The bound i + 2 < size keeps the third byte inside the
			// copy.
			for (std::uint64_t i = 0; i + 2 < size; i += std::uint64_t(pixelBytes)) {
				const std::uint8_t blue = swapped[i];
				swapped[i] = swapped[i + 2];
				swapped[i + 2] = blue;
			}
			pixels = swapped.get();
		}
		// The upload runs only if the storage is there. For an image of the same size and format
		// Initialize() changes nothing, and just the pixels are replaced.
		return Initialize(name, format, width, height) && UploadSubImage(pixels, 0, 0, width, height);
	}

	void Texture::SetMinFiltering(SamplerFilter filter)
	{
		if (filter == _minFiltering) {
			return;
		}
		// An unknown value is logged and dropped before device or record is touched, so the
		// previous filter stays in force.
		if (filter != SamplerFilter::Nearest && filter != SamplerFilter::Linear) {
			LOGW("Sampler filter {} is not known", std::uint32_t(filter));
			return;
		}
		_glTexture->SetMinFilter(filter);
		_minFiltering = filter;
	}

	void Texture::SetMagFiltering(SamplerFilter filter)
	{
		if (filter == _magFiltering) {
			return;
		}
		if (filter != SamplerFilter::Nearest && filter != SamplerFilter::Linear) {
			LOGW("Sampler filter {} is not known", std::uint32_t(filter));
			return;
		}
		_glTexture->SetMagFilter(filter);
		_magFiltering = filter;
	}

	void Texture::SetWrap(SamplerWrapping wrapMode)
	{
		if (wrapMode == _wrapMode) {
			return;
		}
		if (wrapMode != SamplerWrapping::ClampToEdge && wrapMode != SamplerWrapping::Repeat) {
			LOGW("Wrapping mode {} is not known", std::uint32_t(wrapMode));
			return;
		}
		_glTexture->SetWrap(wrapMode);
		_wrapMode = wrapMode;
	}

	void Texture::SetSwizzle(TextureSwizzle red, TextureSwizzle green, TextureSwizzle blue, TextureSwizzle alpha)
	{
		const TextureSwizzle swizzle[4] = {red, green, blue, alpha};
		bool changed = false;
		for (std::uint32_t i = 0; i < 4; i++) {
			// Relies on One being the last enumerator. All four values are checked before the
			// device is called, so one bad channel leaves the whole swizzle unchanged.
			if (std::uint32_t(swizzle[i]) > std::uint32_t(TextureSwizzle::One)) {
				LOGW("Texture swizzle {} is not known", std::uint32_t(swizzle[i]));
				return;
			}
			changed = changed || swizzle[i] != _swizzle[i];
		}
		if (!changed) {
			return;
		}
		_glTexture->SetSwizzle(red, green, blue, alpha);
		for (std::uint32_t i = 0; i < 4; i++) {
			_swizzle[i] = swizzle[i];
		}
	}

	bool Texture::HasIdentitySwizzle() const noexcept
	{
		return _swizzle[0] == TextureSwizzle::Red && _swizzle[1] == TextureSwizzle::Green && _swizzle[2] == TextureSwizzle::Blue
			&& _swizzle[3] == TextureSwizzle::Alpha;
	}

	// Clearing _dataSize makes UploadSubImage() refuse, and clearing the level count makes the
	// next Initialize() allocate. Filters, wrapping and swizzle are not part of the storage and
	// stay recorded.
	void Texture::ForgetStorage() noexcept
	{
		_width = 0;
		_height = 0;
		_mipMapLevels = 0;
		_isCompressed = false;
		_format = PixelFormat::Unknown;
		_dataSize = 0;
	}
}
