/*
 * Keeps 8-bit pixels in a CPU-side store and brings them to the GPU later, as a Vulkan image, view
 * and shared sampler. AllocateStorage(), UploadSubImage() and the setters touch only the store,
 * the wanted state and the flags `_dirty`, `_viewStale` and `_hasData`. CreateTextureImage() then
 * makes whatever is missing or out of date, and UploadThroughStaging() calls it before recording a
 * copy of the whole store into the image. Replaced images, views and memory go to a deferred
 * queue, because commands already recorded may still use them.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h"

#include <algorithm>
#include <cstring>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		// The id given out last. The constructor increments it first, so the first texture gets 1;
		// the increment is not atomic.
		std::uint32_t lastTextureId = 0;

		/**
			Samplers by what they are made with. A device allows only some thousands of samplers
			(maxSamplerAllocationCount, 4000 at the least), fewer than a level may have textures; there
			are only a dozen kinds, so textures share them. They live until the device is destroyed.
		*/
		HashMap<std::uint32_t, VkSampler> samplers;

		// Packs one byte per setting: min filter 2, mag filter 4 and wrap 3 give 0x020403. Values
		// above 255 would be cut and could share a key with another combination.
		std::uint32_t samplerKey(SamplerFilter minFilter, SamplerFilter magFilter, SamplerWrapping wrap) noexcept
		{
			return (std::uint32_t(minFilter) & 0xFF) << 16 | (std::uint32_t(magFilter) & 0xFF) << 8 | (std::uint32_t(wrap) & 0xFF);
		}

		/** Bytes of a pixel of the 8-bit formats; 0 for every other format. */
		std::uint32_t eightBitPixelSize(PixelFormat format) noexcept
		{
			// The enum value itself serves as the byte count: 3 gives 3 bytes, 5 gives 0.
			// Renumbering these formats would break the size of every upload.
			const std::uint32_t code = std::uint32_t(format);
			return (code >= 1 && code <= 4 ? code : 0);
		}

		bool isFloatFormat(PixelFormat format) noexcept
		{
			return format == PixelFormat::RGBA16F || format == PixelFormat::RGBA32F;
		}

		// Takes the stored format, not the requested one. AllocateStorage() widens 8-bit formats
		// to RGBA8, which is why the default case is enough for them.
		VkFormat imageFormatOf(PixelFormat storedFormat) noexcept
		{
			switch (storedFormat) {
				case PixelFormat::RGBA16F: return VK_FORMAT_R16G16B16A16_SFLOAT;
				case PixelFormat::RGBA32F: return VK_FORMAT_R32G32B32A32_SFLOAT;
				default: return VK_FORMAT_R8G8B8A8_UNORM;
			}
		}

		// The constructor's swizzle of 0, 1, 2, 3 maps each channel to itself; 4 and 5 give the
		// constants zero and one.
		VkComponentSwizzle swizzleOf(std::uint32_t component, VkComponentSwizzle identity) noexcept
		{
			switch (component) {
				case 0: return VK_COMPONENT_SWIZZLE_R;
				case 1: return VK_COMPONENT_SWIZZLE_G;
				case 2: return VK_COMPONENT_SWIZZLE_B;
				case 3: return VK_COMPONENT_SWIZZLE_A;
				case 4: return VK_COMPONENT_SWIZZLE_ZERO;
				case 5: return VK_COMPONENT_SWIZZLE_ONE;
				default: return identity;
			}
		}

		VkFilter filterOf(SamplerFilter filter) noexcept
		{
			// The render core's linear filters (with or without mipmaps) sample linearly within a level.
			const std::uint32_t value = std::uint32_t(filter);
			// The mipmap half of the filter is dropped: the images made here have a single level.
			return (value == 2 || value == 4 || value == 6 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
		}

		// Values other than 2 and 3, an unset wrap among them, clamp to the edge.
		VkSamplerAddressMode addressModeOf(SamplerWrapping wrap) noexcept
		{
			switch (std::uint32_t(wrap)) {
				case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
				case 3: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
				default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			}
		}

		/** The sampler textures sampled alike share, made at its first use; null, logged, when it cannot be made. */
		VkSampler sharedSampler(const VulkanDeviceState& state, SamplerFilter minFilter, SamplerFilter magFilter, SamplerWrapping wrap)
		{
			const std::uint32_t key = samplerKey(minFilter, magFilter, wrap);
			const auto found = samplers.find(key);
			if (found != samplers.end()) {
				return found->second;
			}
			const VkSamplerAddressMode addressMode = addressModeOf(wrap);
			VkSamplerCreateInfo samplerInfo = {};
			samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
			samplerInfo.magFilter = filterOf(magFilter);
			samplerInfo.minFilter = filterOf(minFilter);
			// With one mip level per image, neither this mode nor the wide LOD range below can
			// select another level.
			samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			samplerInfo.addressModeU = addressMode;
			samplerInfo.addressModeV = addressMode;
			samplerInfo.addressModeW = addressMode;
			samplerInfo.anisotropyEnable = VK_FALSE;
			samplerInfo.compareEnable = VK_FALSE;
			samplerInfo.minLod = 0.0f;
			samplerInfo.maxLod = 1000.0f;
			VkSampler sampler = VK_NULL_HANDLE;
			// A failure is not stored in the map, so the next request for the same key tries
			// again.
			if (!CheckVk(state.vkCreateSampler(state.device, &samplerInfo, nullptr, &sampler), "vkCreateSampler(texture)")) {
				return VK_NULL_HANDLE;
			}
			samplers.insertOrAssign(key, sampler);
			return sampler;
		}
	}

	// Makes no device object; the handles stay null until CreateTextureImage() runs.
	VulkanTexture::VulkanTexture() noexcept
		: _id(++lastTextureId), _storedFormat(PixelFormat::Unknown), _format(PixelFormat::Unknown), _width(0), _height(0), _rowPitch(0),
			_minFilter(SamplerFilter::Nearest), _magFilter(SamplerFilter::Nearest), _wrap(SamplerWrapping::ClampToEdge), _swizzle{0, 1, 2, 3},
			_renderTarget(false), _image(VK_NULL_HANDLE), _view(VK_NULL_HANDLE), _sampler(VK_NULL_HANDLE), _layout(VK_IMAGE_LAYOUT_UNDEFINED),
			_vkFormat(VK_FORMAT_R8G8B8A8_UNORM), _dirty(false), _viewStale(false), _hasData(false), _samplerMinFilter(SamplerFilter::Unknown),
			_samplerMagFilter(SamplerFilter::Unknown), _samplerWrap(SamplerWrapping::Unknown), _imageFailureReported(false)
	{
	}

	VulkanTexture::~VulkanTexture()
	{
		// The draw state holds bare pointers to bound textures, which would dangle once this
		// object is gone.
		ForgetBoundTexture(this);
		if (_renderTarget) {
			ForgetRenderTargetAttachment(this);
		}
		DiscardDeviceObjects();
	}

	// Queues the view, image and memory for release and resets the handles, so that
	// CreateTextureImage() builds them anew. The pixel store and the flags `_dirty` and
	// `_viewStale` are left alone: the caller sets them as its case needs.
	void VulkanTexture::DiscardDeviceObjects()
	{
		// Without a device nothing is queued: its teardown released them before it went
		// (ReleaseDeviceObjects()). The sampler is shared and stays.
		QueueDeferredDestruction(DeferredKind::ImageView, HandleValue(_view));
		QueueDeferredDestruction(DeferredKind::Image, HandleValue(_image));
		QueueMemoryRelease(_memory);
		_view = VK_NULL_HANDLE;
		_sampler = VK_NULL_HANDLE;
		_image = VK_NULL_HANDLE;
		_memory = MemoryAllocation{};
		// A new image starts in the undefined layout; keeping the old value would make the next
		// barrier name a layout the image is not in.
		_layout = VK_IMAGE_LAYOUT_UNDEFINED;
		_samplerMinFilter = SamplerFilter::Unknown;
		_samplerMagFilter = SamplerFilter::Unknown;
		_samplerWrap = SamplerWrapping::Unknown;
	}

	// Drops the device objects while the texture lives on. The store survives, so its pixels can
	// be uploaded again to an image made later.
	void VulkanTexture::ReleaseDeviceObjects() noexcept
	{
		DiscardDeviceObjects();
		_viewStale = true;
		// A store that never received pixels has nothing to restore.
		_dirty = _hasData;
		_imageFailureReported = false;
	}

	bool VulkanTexture::IsFormatSupported(PixelFormat format)
	{
		if (eightBitPixelSize(format) != 0 || isFloatFormat(format) || TextureFormat::isCompressed(format)) {
			return true;
		}
		LOGE("Pixel format {} is not supported by the Vulkan renderer", std::uint32_t(format));
		return false;
	}

	// Records size and format and prepares a zeroed store; the image itself waits for
	// CreateTextureImage(). Asking again for the same size and format keeps the present pixels and
	// image.
	bool VulkanTexture::AllocateStorage(PixelFormat format, std::int32_t width, std::int32_t height, bool immutable)
	{
		(void)immutable;
		if (width < 1 || height < 1) {
			LOGE("Texture size {}x{} is not valid", width, height);
			return false;
		}
		// As the OpenGL build leaves the texture bound on unit 0 after giving it storage.
		GetDrawState().boundTextures[0] = this;

		const bool hasStorage = (_width > 0 && _height > 0) || !_pixels.empty();
		// Compares the requested format, not the stored one: going from a 3-byte to a 4-byte
		// format starts afresh although both are stored as RGBA8.
		if (hasStorage && width == _width && height == _height && format == _format) {
			return true;
		}

		DiscardDeviceObjects();
		_format = format;
		_imageFailureReported = false;
		_hasData = false;
		if (TextureFormat::isCompressed(format)) {
			// No pixel store and no image: the texture samples the default image.
			_storedFormat = format;
			_rowPitch = 0;
			// The zero size makes CreateTextureImage() return at once, and the empty store makes
			// UploadSubImage() refuse pixels.
			_width = 0;
			_height = 0;
			_pixels.clear();
			_dirty = false;
			_viewStale = false;
			return true;
		}

		const std::uint32_t pixelSize = eightBitPixelSize(format);
		_storedFormat = (pixelSize != 0 ? PixelFormat::RGBA8 : format);
		// A 3-byte format at 100x50 gets a pitch of 400 and a store of 20000 bytes. A float format
		// gets pitch 0, hence an empty store, and its image is never filled by
		// UploadThroughStaging().
		_rowPitch = (pixelSize != 0 ? std::uint32_t(width) * 4 : 0);
		_width = width;
		_height = height;
		_pixels.clear();
		_pixels.resize(std::size_t(_rowPitch) * std::size_t(height));
		// An upload may cover only part of the texture, yet the whole store is copied to the
		// image, so the rest must hold defined bytes.
		std::memset(_pixels.data(), 0, _pixels.size());
		_vkFormat = imageFormatOf(_storedFormat);
		_dirty = true;
		_viewStale = true;
		return true;
	}

	// Writes a rectangle into the store, clipped to the texture and widened to its pixel size.
	// Source rows are read as tightly packed, `width` pixels each with no padding. A null pointer
	// counts as success and changes nothing.
	bool VulkanTexture::UploadSubImage(PixelFormat format, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const void* pixels)
	{
		if (pixels == nullptr) {
			return true;
		}
		if (_pixels.empty()) {
			LOGE("Pixels of format {} cannot be uploaded to a Vulkan texture of format {}: {}x{} pixels not uploaded", std::uint32_t(format),
				std::uint32_t(_format), width, height);
			return false;
		}
		const std::uint32_t sourceSize = eightBitPixelSize(format);
		const std::uint32_t destinationSize = eightBitPixelSize(_storedFormat);
		const std::uint32_t copied = std::min(sourceSize, destinationSize);
		if (sourceSize == 0 || width < 1 || height < 1) {
			return true;
		}
		// Set before clipping, so even a rectangle wholly outside the texture makes the store
		// count as content to upload.
		_hasData = true;
		_dirty = true;

		// The columns of the source row that land inside the texture.
		const std::int64_t firstColumn = (x < 0 ? -std::int64_t(x) : 0);
		// In a texture 64 wide, 10 columns at x = -3 give the range 3 to 10, landing on columns 0
		// to 6; at x = 60 they give 0 to 4. The 64-bit arithmetic keeps extreme positions from
		// overflowing.
		const std::int64_t lastColumn = std::min<std::int64_t>(width, std::int64_t(_width) - x);
		if (firstColumn >= lastColumn) {
			return true;
		}
		const auto* source = static_cast<const std::uint8_t*>(pixels);
		for (std::int32_t row = 0; row < height; row++) {
			const std::int64_t textureRow = std::int64_t(y) + row;
			if (textureRow < 0 || textureRow >= _height) {
				continue;
			}
			// Steps by the full source width, not the clipped one: row 2 of a 10-wide, 3-byte
			// source with 3 columns cut starts at byte (20 + 3) * 3 = 69.
			const std::uint8_t* from = source + (std::size_t(row) * std::size_t(width) + std::size_t(firstColumn)) * sourceSize;
			std::uint8_t* to = _pixels.data() + std::size_t(textureRow) * _rowPitch + std::size_t(x + firstColumn) * destinationSize;
			const std::size_t count = std::size_t(lastColumn - firstColumn);
			if (sourceSize == destinationSize) {
				std::memcpy(to, from, count * sourceSize);
				continue;
			}
			// Sampled as OpenGL samples a texture of fewer channels: missing colours 0, alpha 1.
			for (std::size_t i = 0; i < count; i++) {
				// A one-byte pixel v becomes v, 0, 0, 255, and a 3-byte pixel only gains the 255.
				// Four-byte pixels took the branch above, so their own alpha is kept.
				std::memcpy(to, from, copied);
				std::memset(to + copied, 0, destinationSize - copied);
				to[destinationSize - 1] = 255;
				from += sourceSize;
				to += destinationSize;
			}
		}
		return true;
	}

	// Like the mag filter and the wrap, this is only recorded; CreateTextureImage() notices the
	// difference and fetches another shared sampler.
	void VulkanTexture::SetMinFilter(SamplerFilter filter) noexcept
	{
		_minFilter = filter;
	}

	void VulkanTexture::SetMagFilter(SamplerFilter filter) noexcept
	{
		_magFilter = filter;
	}

	void VulkanTexture::SetWrap(SamplerWrapping wrapping) noexcept
	{
		_wrap = wrapping;
	}

	void VulkanTexture::SetSwizzle(TextureSwizzle red, TextureSwizzle green, TextureSwizzle blue, TextureSwizzle alpha) noexcept
	{
		const std::uint32_t swizzle[4] = {std::uint32_t(red), std::uint32_t(green), std::uint32_t(blue), std::uint32_t(alpha)};
		// The swizzle is fixed in an image view when it is made, so a real change needs a new
		// view; the image and its pixels stay.
		if (std::memcmp(swizzle, _swizzle, sizeof(swizzle)) != 0) {
			std::memcpy(_swizzle, swizzle, sizeof(swizzle));
			_viewStale = true;
		}
	}

	void VulkanTexture::MakeRenderTarget()
	{
		// A repeated call must not throw away an image that may already have been drawn into.
		if (_renderTarget) {
			return;
		}
		_renderTarget = true;
		// The image was made for sampling only; it is made again with attachment usage.
		DiscardDeviceObjects();
		_viewStale = true;
		_imageFailureReported = false;
	}

	// Brings image, view and sampler up to date in that order, skipping what already fits. It
	// reports nothing to the caller, who has to check the handles; what failed is tried again at
	// the next call.
	void CreateTextureImage(VulkanTexture& texture)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || texture._width < 1 || texture._height < 1) {
			return;
		}

		if (texture._image == VK_NULL_HANDLE) {
			texture._vkFormat = imageFormatOf(texture._storedFormat);
			VkImageCreateInfo imageInfo = {};
			imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			imageInfo.imageType = VK_IMAGE_TYPE_2D;
			imageInfo.format = texture._vkFormat;
			imageInfo.extent = {std::uint32_t(texture._width), std::uint32_t(texture._height), 1};
			imageInfo.mipLevels = 1;
			imageInfo.arrayLayers = 1;
			imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			// Every image can be copied from, as every OpenGL texture can be read back.
			imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
			if (texture._renderTarget) {
				imageInfo.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
			}
			imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			VkImage image = VK_NULL_HANDLE;
			const VkResult created = state.vkCreateImage(state.device, &imageInfo, nullptr, &image);
			if (created != VK_SUCCESS) {
				// Retries may come often, so the failure is logged once until an image succeeds or
				// the storage is changed.
				if (!texture._imageFailureReported) {
					LOGE("Cannot create the {}x{} image of texture {} (VkResult {})", texture._width, texture._height, texture._id, std::int32_t(created));
					texture._imageFailureReported = true;
				}
				return;
			}

			VkMemoryRequirements requirements = {};
			state.vkGetImageMemoryRequirements(state.device, image, &requirements);
			const MemoryAllocation memory = AllocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
			if (!memory) {
				// Said once per texture: it samples the default image until memory can be had.
				if (!texture._imageFailureReported) {
					LOGE("No device memory for the {}x{} image of texture {}; it is drawn with the default image", texture._width,
						texture._height, texture._id);
					texture._imageFailureReported = true;
				}
				// No command has used this image yet, so it can be destroyed at once instead of
				// being queued.
				state.vkDestroyImage(state.device, image, nullptr);
				return;
			}
			state.vkBindImageMemory(state.device, image, memory.memory, memory.offset);
			// Stored only once memory is bound, so a failure above never leaves the texture with a
			// half-made image.
			texture._image = image;
			texture._memory = memory;
			texture._layout = VK_IMAGE_LAYOUT_UNDEFINED;
			texture._viewStale = true;
			texture._imageFailureReported = false;

			// UploadThroughStaging() skips render targets, so their first layout change has to
			// happen here. If no command buffer is to be had, `_layout` stays undefined, as the
			// image does.
			if (texture._renderTarget) {
				if (VkCommandBuffer commandBuffer = BeginOneTimeCommands()) {
					TransitionImageLayout(commandBuffer, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
						VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
					EndOneTimeCommands(commandBuffer);
					texture._layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
				}
			}
		}

		if (texture._viewStale || texture._view == VK_NULL_HANDLE) {
			// The old view may still be referenced by recorded commands, so it is queued rather
			// than destroyed.
			QueueDeferredDestruction(DeferredKind::ImageView, HandleValue(texture._view));
			texture._view = VK_NULL_HANDLE;
			VkImageViewCreateInfo viewInfo = {};
			viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
			viewInfo.image = texture._image;
			viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
			viewInfo.format = texture._vkFormat;
			viewInfo.components.r = swizzleOf(texture._swizzle[0], VK_COMPONENT_SWIZZLE_IDENTITY);
			viewInfo.components.g = swizzleOf(texture._swizzle[1], VK_COMPONENT_SWIZZLE_IDENTITY);
			viewInfo.components.b = swizzleOf(texture._swizzle[2], VK_COMPONENT_SWIZZLE_IDENTITY);
			viewInfo.components.a = swizzleOf(texture._swizzle[3], VK_COMPONENT_SWIZZLE_IDENTITY);
			viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
			// On failure `_viewStale` is left as it was and the null view alone triggers another
			// attempt.
			if (!CheckVk(state.vkCreateImageView(state.device, &viewInfo, nullptr, &texture._view), "vkCreateImageView(texture)")) {
				texture._view = VK_NULL_HANDLE;
			} else {
				texture._viewStale = false;
			}
		}

		if (texture._sampler != VK_NULL_HANDLE && texture._samplerMinFilter == texture._minFilter && texture._samplerMagFilter == texture._magFilter &&
			texture._samplerWrap == texture._wrap) {
			return;
		}
		// The previous sampler is simply let go: other textures may share it, and the map keeps
		// it.
		texture._sampler = sharedSampler(state, texture._minFilter, texture._magFilter, texture._wrap);
		if (texture._sampler == VK_NULL_HANDLE) {
			return;
		}
		texture._samplerMinFilter = texture._minFilter;
		texture._samplerMagFilter = texture._magFilter;
		texture._samplerWrap = texture._wrap;
	}

	// Counts the distinct combinations of filters and wrap made so far, not the textures using
	// them.
	std::uint32_t GetTextureSamplerCount() noexcept
	{
		return std::uint32_t(samplers.size());
	}

	// Destroys the samplers at once, without the deferred queue, so no pending commands may still
	// use them. Textures keep copies of these handles until their own device objects are released.
	void DestroyTextureSamplers() noexcept
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device != VK_NULL_HANDLE) {
			for (const auto& entry : samplers) {
				state.vkDestroySampler(state.device, entry.second, nullptr);
			}
		}
		// Cleared even without a device, so that a later device never finds handles of an earlier
		// one.
		samplers.clear();
	}

	// Records the copy of the whole store into the image. True means a copy was recorded; false
	// covers failures as well as having nothing to upload. The view and sampler are refreshed even
	// when no copy is needed.
	bool UploadThroughStaging(VulkanTexture& texture, VkCommandBuffer commandBuffer)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || commandBuffer == VK_NULL_HANDLE) {
			return false;
		}
		CreateTextureImage(texture);
		// A render target gets its content from drawing, which a copy of the store would
		// overwrite.
		if (texture._image == VK_NULL_HANDLE || !texture._dirty || !texture._hasData || texture._renderTarget || texture._pixels.empty()) {
			return false;
		}

		VkBufferCreateInfo bufferInfo = {};
		bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		bufferInfo.size = texture._pixels.size();
		bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
		bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		VkBuffer staging = VK_NULL_HANDLE;
		if (!CheckVk(state.vkCreateBuffer(state.device, &bufferInfo, nullptr, &staging), "vkCreateBuffer(staging)")) {
			return false;
		}
		VkMemoryRequirements requirements = {};
		state.vkGetBufferMemoryRequirements(state.device, staging, &requirements);
		// Coherent memory lets the GPU see the bytes written below without an explicit flush.
		const MemoryAllocation memory = AllocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
		if (!memory || memory.mapped == nullptr) {
			// The texture stays dirty: the next draw that samples it tries again.
			FreeMemory(memory.id);
			state.vkDestroyBuffer(state.device, staging, nullptr);
			return false;
		}
		state.vkBindBufferMemory(state.device, staging, memory.memory, memory.offset);
		std::memcpy(memory.mapped, texture._pixels.data(), texture._pixels.size());

		// A copy is a transfer: it cannot be recorded inside a render pass.
		if (commandBuffer == state.currentCommandBuffer && state.renderPassOpen) {
			// The flag and `openRenderTarget` are reset along with the pass, so the tracked state
			// matches the command buffer; a later draw needs a render pass begun again.
			state.vkCmdEndRenderPass(commandBuffer);
			state.renderPassOpen = false;
			GetDrawState().openRenderTarget = nullptr;
		}

		// An image sampled before must wait for earlier fragment shader reads before it is
		// overwritten; a fresh one has nothing to wait for.
		const bool wasSampled = (texture._layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		TransitionImageLayout(commandBuffer, texture._image, texture._layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			wasSampled ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
			wasSampled ? VK_ACCESS_SHADER_READ_BIT : 0, VK_ACCESS_TRANSFER_WRITE_BIT);
		// The row length and image height stay 0, which Vulkan reads as tightly packed; that fits
		// the store, whose pitch is exactly width * 4.
		VkBufferImageCopy region = {};
		region.bufferOffset = 0;
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageOffset = {0, 0, 0};
		region.imageExtent = {std::uint32_t(texture._width), std::uint32_t(texture._height), 1};
		state.vkCmdCopyBufferToImage(commandBuffer, staging, texture._image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
		TransitionImageLayout(commandBuffer, texture._image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
		// Layout and `_dirty` change at recording time, not at execution, so the command buffer
		// has to be submitted, and in the order of recording.
		texture._layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
		texture._dirty = false;

		// The frame's command buffer reads the staging bytes until its submission is done.
		FrameContext& frame = state.frames[state.frameIndex];
		frame.transientBuffers.push_back(staging);
		QueueMemoryRelease(memory);
		return true;
	}
}
