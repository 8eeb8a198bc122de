#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/Object.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/TextureFormat.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class ITextureLoader;

	/**
		A two-dimensional texture on the rendering device: its size, pixel format, filtering and
		wrapping, with pixel rectangles uploaded into its one mip level. Sprite sheets, tile sets,
		fonts, palettes and every off-screen render target are textures; their owners (the content
		caches, the UI, the render passes) create and destroy them. Main thread only.

		The device side is the backend's texture (RHI::Texture), which materials store and render
		commands bind; it is replaced when storage that cannot be resized must change.
	*/
	class Texture : public Object
	{
	public:
		/** No storage yet: 0 × 0, format Unknown, filters Nearest and wrapping ClampToEdge recorded. */
		Texture();
		/** Destroys the backend texture, which unbinds it wherever it is bound. */
		~Texture() override;

		/**
			Gives the texture storage for one mip level of `format`, `width` × `height`, without pixels,
			then samples it linearly and clamps it to its edges. Nothing happens when it has exactly
			this storage already. False, logged, when the size is not positive or above the device's
			maximum, the format cannot be used on the device, or the device refuses the storage; a
			texture refused before its storage was touched keeps what it had, otherwise it is left
			without storage. `name` is for diagnostics only.
		*/
		[[nodiscard]] bool Initialize(Haxel::Containers::StringView name, PixelFormat format, std::int32_t width, std::int32_t height);
		/**
			Copies a `width` × `height` rectangle of tightly packed pixels of the texture's format into
			mip level 0 at (x, y). True when the device reported no error.
		*/
		[[nodiscard]] bool UploadSubImage(const void* pixels, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
		/**
			Initialize() with the loaded image's format and size, then the upload of its first level
			(blue and red put in order for the 8-bit formats that store them swapped). False, logged,
			for a loader that did not load, a level the loaded data does not hold whole, or what
			Initialize() and the upload refuse (formats the device cannot take among them).
		*/
		[[nodiscard]] bool InitializeFromLoader(Haxel::Containers::StringView name, const ITextureLoader& loader);

		/** These do nothing when the value is already recorded, and accept only the named values. */
		void SetMinFiltering(SamplerFilter filter);
		void SetMagFiltering(SamplerFilter filter);
		void SetWrap(SamplerWrapping wrapMode);
		/**
			What the red, green, blue and alpha channels of a sampled texel read (the two-channel
			index textures read alpha from green). Kept when the storage is given again; does nothing
			when it is recorded already.
		*/
		void SetSwizzle(TextureSwizzle red, TextureSwizzle green, TextureSwizzle blue, TextureSwizzle alpha);

		/** The backend's texture; never null. */
		RHI::Texture* GetGLTexture() const noexcept
		{
			return _glTexture.get();
		}
		std::int32_t GetWidth() const noexcept
		{
			return _width;
		}
		std::int32_t GetHeight() const noexcept
		{
			return _height;
		}
		std::int32_t GetMipMapLevels() const noexcept
		{
			return _mipMapLevels;
		}
		bool IsCompressed() const noexcept
		{
			return _isCompressed;
		}
		PixelFormat GetFormat() const noexcept
		{
			return _format;
		}
		/** Width × height × channels: an estimate of the memory the texture takes. */
		std::uint32_t GetDataSize() const noexcept
		{
			return _dataSize;
		}
		SamplerFilter GetMinFiltering() const noexcept
		{
			return _minFiltering;
		}
		SamplerFilter GetMagFiltering() const noexcept
		{
			return _magFiltering;
		}
		SamplerWrapping GetWrap() const noexcept
		{
			return _wrapMode;
		}
		/** What channel `channel` (0 red to 3 alpha) reads. */
		TextureSwizzle GetSwizzle(std::uint32_t channel) const noexcept
		{
			return (channel < 4 ? _swizzle[channel] : TextureSwizzle::Zero);
		}

	private:
		std::unique_ptr<RHI::Texture> _glTexture;
		std::int32_t _width;
		std::int32_t _height;
		std::int32_t _mipMapLevels;
		bool _isCompressed;
		PixelFormat _format;
		std::uint32_t _dataSize;
		SamplerFilter _minFiltering;
		SamplerFilter _magFiltering;
		SamplerWrapping _wrapMode;
		TextureSwizzle _swizzle[4];

		bool HasIdentitySwizzle() const noexcept;
		/** No storage recorded: what a texture is after its storage could not be given. */
		void ForgetStorage() noexcept;
	};
}
