#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"
#include "Vorn/Graphics/TextureFormat.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanTexture;

	/** Makes sure the texture's image, view and sampler exist; see VulkanTexture. */
	void CreateTextureImage(VulkanTexture& texture);
	/** Samplers the textures share, one per filters and wrap in use. */
	std::uint32_t GetTextureSamplerCount() noexcept;
	/** Destroys the shared samplers; at device destruction, after the device went idle. */
	void DestroyTextureSamplers() noexcept;
	/**
		Records the copy of the texture's pixels into its image into `commandBuffer`, when they changed
		since the last copy, through a staging buffer that the frame releases at its next start. Ends a
		render pass open in the frame first. False when nothing was recorded.
	*/
	bool UploadThroughStaging(VulkanTexture& texture, VkCommandBuffer commandBuffer);

	/**
		The Vulkan build's texture. Vorn::Texture drives it through the same storage, upload and
		sampling operations as the OpenGL build's; nothing reaches the device then. The pixels stay
		on the host (8-bit formats stored as four channels, the missing colours at 0 and alpha at
		255, as OpenGL samples them) and are marked dirty; the image, its view and sampler are made
		at first use (CreateTextureImage()) and the pixels are copied into it right before a draw
		samples it (UploadThroughStaging()). Replaced
		images and views go to deferred destruction; samplers are shared by every texture sampled
		alike and live as long as the device. A texture that a viewport renders into becomes a
		render target: its image is made again for drawing into, and is never uploaded to.

		The floating-point formats get an image but no pixel store (they are drawn into, never
		uploaded); the block-compressed formats get neither and sample the default image. Main thread only.
	*/
	class VulkanTexture final : public DeviceObjectHolder
	{
	public:
		/** With the next id of the process's texture counter (the first is 1); no storage yet. */
		VulkanTexture() noexcept;
		/** Empties every unit and render target that holds it; its device objects go to deferred destruction. */
		~VulkanTexture();

		VulkanTexture(const VulkanTexture&) = delete;
		VulkanTexture& operator=(const VulkanTexture&) = delete;

		// ---- What Vorn::Texture asks of the backend ----

		/** RGBA8 and the 8-bit formats with fewer channels, RGBA16F, RGBA32F and the block-compressed ones; others are refused, logged. */
		[[nodiscard]] static bool IsFormatSupported(PixelFormat format);
		/**
			A pixel store of `width` × `height` zeroed pixels when the format, width or height changed;
			the old image goes. The texture becomes the one unit 0 holds, as in the OpenGL build.
			`immutable` plays no part. False only for a size that is not positive.
		*/
		[[nodiscard]] bool AllocateStorage(PixelFormat format, std::int32_t width, std::int32_t height, bool immutable);
		/**
			Copies a rectangle of tightly packed pixels of `format` (1 to 4 bytes each) into the pixel
			store at (x, y), clipped to the texture. True with nothing to do for null pixels; false,
			logged, for a texture without pixel store (compressed or floating-point data cannot be uploaded).
		*/
		[[nodiscard]] bool UploadSubImage(PixelFormat format, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
			const void* pixels);
		/** Each takes effect at the texture's next use; the sampler keeps the two filters apart as OpenGL does. */
		void SetMinFilter(SamplerFilter filter) noexcept;
		void SetMagFilter(SamplerFilter filter) noexcept;
		void SetWrap(SamplerWrapping wrapping) noexcept;
		/** The component each channel reads, through the image view's component mapping (made again at the next use). */
		void SetSwizzle(TextureSwizzle red, TextureSwizzle green, TextureSwizzle blue, TextureSwizzle alpha) noexcept;
		/** What channel `channel` (0 red to 3 alpha) reads. */
		TextureSwizzle GetSwizzle(std::uint32_t channel) const noexcept
		{
			return (channel < 4 ? TextureSwizzle(_swizzle[channel]) : TextureSwizzle::Zero);
		}

		// ---- What the backend reads and changes ----

		/**
			Makes the texture something a viewport draws into, once: its image is discarded (deferred)
			and made again with colour-attachment usage at its next use. Its pixels are never uploaded again.
		*/
		void MakeRenderTarget();

		std::uint32_t GetId() const noexcept
		{
			return _id;
		}
		/** The format asked for. */
		PixelFormat GetFormat() const noexcept
		{
			return _format;
		}
		/** The format of the pixel store: RGBA8 for the 8-bit formats, the format itself otherwise. */
		PixelFormat GetStoredFormat() const noexcept
		{
			return _storedFormat;
		}
		std::int32_t GetWidth() const noexcept
		{
			return _width;
		}
		std::int32_t GetHeight() const noexcept
		{
			return _height;
		}
		/** Bytes of a row of the pixel store; 0 without one. */
		std::uint32_t GetRowPitch() const noexcept
		{
			return _rowPitch;
		}
		const Haxel::Containers::SmallVector<std::uint8_t, 0>& GetPixels() const noexcept
		{
			return _pixels;
		}
		SamplerFilter GetMinFilter() const noexcept
		{
			return _minFilter;
		}
		SamplerFilter GetMagFilter() const noexcept
		{
			return _magFilter;
		}
		SamplerWrapping GetWrap() const noexcept
		{
			return _wrap;
		}
		bool IsRenderTarget() const noexcept
		{
			return _renderTarget;
		}
		bool IsDirty() const noexcept
		{
			return _dirty;
		}
		bool HasData() const noexcept
		{
			return _hasData;
		}
		VkImage GetImage() const noexcept
		{
			return _image;
		}
		VkImageView GetView() const noexcept
		{
			return _view;
		}
		VkSampler GetSampler() const noexcept
		{
			return _sampler;
		}
		VkFormat GetVkFormat() const noexcept
		{
			return _vkFormat;
		}
		/** The image's layout as last recorded. */
		VkImageLayout GetLayout() const noexcept
		{
			return _layout;
		}
		/** After a barrier recorded by someone else (draw recording's transition of a target for sampling). */
		void SetLayout(VkImageLayout layout) noexcept
		{
			_layout = layout;
		}

	private:
		friend void CreateTextureImage(VulkanTexture& texture);

		/** At device teardown: the image and view go, and a later device gets the pixels again. */
		void ReleaseDeviceObjects() noexcept override;
		friend bool UploadThroughStaging(VulkanTexture& texture, VkCommandBuffer commandBuffer);

		std::uint32_t _id;
		PixelFormat _storedFormat;
		PixelFormat _format;
		std::int32_t _width;
		std::int32_t _height;
		std::uint32_t _rowPitch;
		SamplerFilter _minFilter;
		SamplerFilter _magFilter;
		SamplerWrapping _wrap;
		std::uint32_t _swizzle[4];
		Haxel::Containers::SmallVector<std::uint8_t, 0> _pixels;
		bool _renderTarget;
		VkImage _image;
		MemoryAllocation _memory;
		VkImageView _view;
		VkSampler _sampler;
		VkImageLayout _layout;
		VkFormat _vkFormat;
		bool _dirty;
		bool _viewStale;
		bool _hasData;
		/** What the sampler was made with. */
		SamplerFilter _samplerMinFilter;
		SamplerFilter _samplerMagFilter;
		SamplerWrapping _samplerWrap;
		/** Making the image failed and was reported; reported again only after the storage changes. */
		bool _imageFailureReported;

		/** Queues the image, its memory and view for deferred destruction and forgets them and the sampler. */
		void DiscardDeviceObjects();
	};
}
