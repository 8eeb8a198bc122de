/*
 * Builds, tears down and presents the swap chain together with the objects tied to it: per-frame
 * semaphores and fences, per-image semaphores, and an offscreen screen image. Frames are drawn
 * into the screen image, and presenting acquires a swap-chain image only at the end, blits the
 * screen image onto it, submits and presents. When the surface no longer fits, or a submission
 * fails, RecreateSwapchain() submits what was recorded, waits for the device to go idle and builds
 * everything again. All of it works on the one VulkanDeviceState, whose deviceReady flag tells
 * whether the last rebuild succeeded; while it is false, presenting tries again with the current
 * window size.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanSwapchain.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		void sdlDrawableSize(SDL_Window* window, int* width, int* height)
		{
			SDL_Vulkan_GetDrawableSize(window, width, height);
		}

		// Does not become null: SetDrawableSizeQuery() puts the SDL query back when given null, so
		// ReadWindowDrawableSize() calls it unchecked.
		VulkanDevice::DrawableSizeQuery drawableSizeQuery = &sdlDrawableSize;

		/**
			Ends the frame being recorded without presenting it. Its commands are still submitted: what
			it drew is lost with the presentation, but the texture uploads and layout changes it
			recorded are what the textures' records already say happened. The next BeginFrame() waits
			for the submission and resets the command buffer.
		*/
		void dropFrame(VulkanDeviceState& state)
		{
			if (!state.frameBegun) {
				return;
			}
			const VkCommandBuffer commandBuffer = state.currentCommandBuffer;
			// Vulkan does not allow a command buffer to be ended inside a render pass.
			if (state.renderPassOpen) {
				state.vkCmdEndRenderPass(commandBuffer);
				state.renderPassOpen = false;
			}
			state.vkEndCommandBuffer(commandBuffer);
			state.frameBegun = false;

			FrameContext& frame = state.frames[state.frameIndex];
			// A fence must be unsignalled when it is handed to vkQueueSubmit(). The submission has
			// no semaphores, as it touches no swap-chain image.
			state.vkResetFences(state.device, 1, &frame.inFlight);
			VkSubmitInfo submitInfo = {};
			submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
			submitInfo.commandBufferCount = 1;
			submitInfo.pCommandBuffers = &commandBuffer;
			if (state.vkQueueSubmit(state.graphicsQueue, 1, &submitInfo, frame.inFlight) != VK_SUCCESS) {
				LOGE("vkQueueSubmit() failed for an abandoned frame");
				// Nothing will signal the fence: nothing may wait for it.
				for (VkFence& fence : state.imagesInFlight) {
					if (fence == frame.inFlight) {
						fence = VK_NULL_HANDLE;
					}
				}
				frame.fenceSubmitted = false;
				return;
			}
			frame.fenceSubmitted = true;
			// The timestamps of a dropped frame are forgotten, where PresentFrame() would turn
			// them into pending ones.
			frame.timestampsWritten = false;
		}

		// Makes the offscreen image with its memory, view and framebuffer, in the order in which
		// each needs the one before. It stops at the first failure and leaves what was already
		// made in the state. Handles of failed calls are set to null, so that
		// DestroyImageResources() later destroys only what exists.
		bool createScreenTarget(VulkanDeviceState& state, VkExtent2D extent)
		{
			VkImageCreateInfo imageInfo = {};
			imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			imageInfo.imageType = VK_IMAGE_TYPE_2D;
			imageInfo.format = state.swapchainFormat;
			imageInfo.extent = {extent.width, extent.height, 1};
			imageInfo.mipLevels = 1;
			imageInfo.arrayLayers = 1;
			imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			// TRANSFER_SRC is what the blit in PresentFrame() reads with, COLOR_ATTACHMENT what
			// the framebuffer below needs.
			imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
			imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			if (!CheckVk(state.vkCreateImage(state.device, &imageInfo, nullptr, &state.screenImage), "vkCreateImage(screen)")) {
				state.screenImage = VK_NULL_HANDLE;
				return false;
			}
			state.screenExtent = extent;

			VkMemoryRequirements requirements = {};
			// Size and allowed memory types are known only once the image exists.
			state.vkGetImageMemoryRequirements(state.device, state.screenImage, &requirements);
			const std::int32_t memoryType = FindMemoryType(state.memoryProperties, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
			if (memoryType < 0) {
				return false;
			}
			VkMemoryAllocateInfo allocateInfo = {};
			allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			allocateInfo.allocationSize = requirements.size;
			allocateInfo.memoryTypeIndex = std::uint32_t(memoryType);
			if (!CheckVk(state.vkAllocateMemory(state.device, &allocateInfo, nullptr, &state.screenMemory), "vkAllocateMemory(screen)")) {
				state.screenMemory = VK_NULL_HANDLE;
				return false;
			}
			// A view may only be made of an image that already has memory bound.
			state.vkBindImageMemory(state.device, state.screenImage, state.screenMemory, 0);

			VkImageViewCreateInfo viewInfo = {};
			viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
			viewInfo.image = state.screenImage;
			viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
			viewInfo.format = state.swapchainFormat;
			viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
			if (!CheckVk(state.vkCreateImageView(state.device, &viewInfo, nullptr, &state.screenView), "vkCreateImageView(screen)")) {
				state.screenView = VK_NULL_HANDLE;
				return false;
			}

			const VkRenderPass renderPass = GetOrCreateRenderPass(&state.swapchainFormat, 1);
			if (renderPass == VK_NULL_HANDLE) {
				// The render pass cache gives back no VkResult, so a fixed error code stands for
				// the failure.
				CheckVk(VK_ERROR_INITIALIZATION_FAILED, "vkCreateRenderPass(screen)");
				return false;
			}
			VkFramebufferCreateInfo framebufferInfo = {};
			framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
			framebufferInfo.renderPass = renderPass;
			framebufferInfo.attachmentCount = 1;
			framebufferInfo.pAttachments = &state.screenView;
			framebufferInfo.width = extent.width;
			framebufferInfo.height = extent.height;
			framebufferInfo.layers = 1;
			if (!CheckVk(state.vkCreateFramebuffer(state.device, &framebufferInfo, nullptr, &state.screenFramebuffer), "vkCreateFramebuffer(screen)")) {
				state.screenFramebuffer = VK_NULL_HANDLE;
				return false;
			}

			// Gives the image a real layout before its first use, and screenLayout records it for
			// the first transition in PresentFrame(). Without a command buffer the record stays
			// UNDEFINED, which still matches the image and is a legal old layout.
			if (VkCommandBuffer commandBuffer = BeginOneTimeCommands()) {
				TransitionImageLayout(commandBuffer, state.screenImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
					VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
				EndOneTimeCommands(commandBuffer);
				state.screenLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			}
			return true;
		}
	}

	void VulkanDevice::SetDrawableSizeQuery(DrawableSizeQuery query) noexcept
	{
		drawableSizeQuery = (query != nullptr ? query : &sdlDrawableSize);
	}

	void ReadWindowDrawableSize(std::int32_t& width, std::int32_t& height)
	{
		// Without a window both stay 0, which PresentFrame() and RecreateSwapchain() treat as
		// nothing to present to.
		width = 0;
		height = 0;
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.window != nullptr) {
			int w = 0, h = 0;
			drawableSizeQuery(state.window, &w, &h);
			width = w;
			height = h;
		}
	}

	VkSurfaceFormatKHR ChooseSurfaceFormat(const VkSurfaceFormatKHR* formats, std::uint32_t count) noexcept
	{
		if (count == 0) {
			// Also covers a failed query, whose count CreateSwapchainObjects() sets to 0.
			return VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
		}
		for (std::uint32_t i = 0; i < count; i++) {
			// The first match in the surface's own order wins, so neither channel order is
			// preferred. A UNORM format stores colours as they are written, where an SRGB format
			// would encode them once more.
			if ((formats[i].format == VK_FORMAT_B8G8R8A8_UNORM || formats[i].format == VK_FORMAT_R8G8B8A8_UNORM) &&
				formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
				return formats[i];
			}
		}
		return formats[0];
	}

	VkPresentModeKHR ChoosePresentMode(bool vsync, const VkPresentModeKHR* modes, std::uint32_t count) noexcept
	{
		// FIFO needs no look in the list, because Vulkan requires every surface that can present
		// to support it.
		if (vsync) {
			return VK_PRESENT_MODE_FIFO_KHR;
		}
		const VkPresentModeKHR* end = modes + count;
		// Mailbox goes before immediate wherever they stand in the list: both avoid queueing up
		// behind the display, but immediate can tear. With neither in the list, or an empty list,
		// FIFO is left.
		if (std::find(modes, end, VK_PRESENT_MODE_MAILBOX_KHR) != end) {
			return VK_PRESENT_MODE_MAILBOX_KHR;
		}
		if (std::find(modes, end, VK_PRESENT_MODE_IMMEDIATE_KHR) != end) {
			return VK_PRESENT_MODE_IMMEDIATE_KHR;
		}
		return VK_PRESENT_MODE_FIFO_KHR;
	}

	VkExtent2D ChooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, std::int32_t width, std::int32_t height) noexcept
	{
		// A width of 0xFFFFFFFF means the surface takes its size from the swap chain; otherwise
		// the surface dictates the size and the arguments are ignored.
		if (capabilities.currentExtent.width != 0xFFFFFFFFu) {
			return capabilities.currentExtent;
		}
		// Sizes below 1 become 1 before the conversion, since -1 would turn into a huge unsigned
		// value. With limits 1 to 4096, a width of 5000 gives 4096 and a width of 0 gives 1.
		const std::uint32_t w = (width > 0 ? std::uint32_t(width) : 1u);
		const std::uint32_t h = (height > 0 ? std::uint32_t(height) : 1u);
		// std::clamp would require the minimum to be below the maximum, which a surface need not keep.
		return VkExtent2D{std::max(capabilities.minImageExtent.width, std::min(w, capabilities.maxImageExtent.width)),
			std::max(capabilities.minImageExtent.height, std::min(h, capabilities.maxImageExtent.height))};
	}

	std::uint32_t ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities) noexcept
	{
		// One image above the minimum makes it less likely that acquiring has to wait for the
		// driver. A maximum of 0 means no limit: a minimum of 2 gives 3 with maximum 0, but 2 with
		// maximum 2.
		std::uint32_t count = capabilities.minImageCount + 1;
		if (capabilities.maxImageCount != 0 && count > capabilities.maxImageCount) {
			count = capabilities.maxImageCount;
		}
		return count;
	}

	// Creates the swap chain, its synchronisation objects and the screen target for a window of
	// the given size. It expects DestroySwapchainObjects() to have run and the device to be idle,
	// because no old swap chain is handed over and the per-image semaphores are appended to their
	// list. On failure it returns false and leaves the objects made so far in the state, where the
	// next RecreateSwapchain() cleans them up.
	bool CreateSwapchainObjects(std::int32_t width, std::int32_t height)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE) {
			return false;
		}

		VkSurfaceCapabilitiesKHR capabilities = {};
		if (!CheckVk(state.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(state.physicalDevice, state.surface, &capabilities),
				"vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
			return false;
		}

		std::uint32_t formatCount = 0;
		state.vkGetPhysicalDeviceSurfaceFormatsKHR(state.physicalDevice, state.surface, &formatCount, nullptr);
		Haxel::Containers::SmallVector<VkSurfaceFormatKHR, 8> formats(formatCount);
		// Errors are negative, so only they empty the list. VK_INCOMPLETE is positive and passes,
		// as the entries it did write are valid.
		if (formatCount != 0 && state.vkGetPhysicalDeviceSurfaceFormatsKHR(state.physicalDevice, state.surface, &formatCount, formats.data()) < VK_SUCCESS) {
			formatCount = 0;
		}
		const VkSurfaceFormatKHR surfaceFormat = ChooseSurfaceFormat(formats.data(), formatCount);

		VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
		// With vsync the modes are not even queried, since FIFO is the answer in any case.
		if (!state.vsync) {
			std::uint32_t modeCount = 0;
			state.vkGetPhysicalDeviceSurfacePresentModesKHR(state.physicalDevice, state.surface, &modeCount, nullptr);
			Haxel::Containers::SmallVector<VkPresentModeKHR, 8> modes(modeCount);
			if (modeCount != 0 && state.vkGetPhysicalDeviceSurfacePresentModesKHR(state.physicalDevice, state.surface, &modeCount, modes.data()) < VK_SUCCESS) {
				modeCount = 0;
			}
			presentMode = ChoosePresentMode(false, modes.data(), modeCount);
		}

		const VkExtent2D extent = ChooseSwapchainExtent(capabilities, width, height);
		if (extent.width == 0 || extent.height == 0) {
			// A minimised window: nothing to present until it has a size again.
			return false;
		}

		// TRANSFER_DST is needed because PresentFrame() fills these images with a blit.
		VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		if ((capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0) {
			LOGW("Swap-chain images lack TRANSFER_DST usage, the present blit may fail");
			usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
		}

		const std::uint32_t queueFamilies[] = {state.graphicsFamily, state.presentFamily};
		VkSwapchainCreateInfoKHR createInfo = {};
		createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
		createInfo.surface = state.surface;
		createInfo.minImageCount = ChooseImageCount(capabilities);
		createInfo.imageFormat = surfaceFormat.format;
		createInfo.imageColorSpace = surfaceFormat.colorSpace;
		createInfo.imageExtent = extent;
		createInfo.imageArrayLayers = 1;
		createInfo.imageUsage = usage;
		// Images are written on the graphics queue and presented on the present queue. If the two
		// belong to different families, exclusive sharing would need an ownership transfer each
		// frame, which concurrent sharing avoids.
		if (state.graphicsFamily != state.presentFamily) {
			createInfo.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
			createInfo.queueFamilyIndexCount = 2;
			createInfo.pQueueFamilyIndices = queueFamilies;
		} else {
			createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
		}
		// Passing the surface's current transform back asks the presentation engine for no
		// rotation of its own.
		createInfo.preTransform = capabilities.currentTransform;
		createInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
		createInfo.presentMode = presentMode;
		createInfo.clipped = VK_TRUE;
		createInfo.oldSwapchain = VK_NULL_HANDLE;
		if (!CheckVk(state.vkCreateSwapchainKHR(state.device, &createInfo, nullptr, &state.swapchain), "vkCreateSwapchainKHR")) {
			state.swapchain = VK_NULL_HANDLE;
			return false;
		}
		state.swapchainFormat = surfaceFormat.format;
		state.swapchainExtent = extent;

		// The driver may create more images than the minimum asked for, so the lists per image are
		// sized by the real count.
		std::uint32_t imageCount = 0;
		state.vkGetSwapchainImagesKHR(state.device, state.swapchain, &imageCount, nullptr);
		state.swapchainImages.resize(imageCount);
		if (imageCount != 0 && state.vkGetSwapchainImagesKHR(state.device, state.swapchain, &imageCount, state.swapchainImages.data()) < VK_SUCCESS) {
			imageCount = 0;
		}
		// The second call may have returned fewer images than the first announced, or failed and
		// left 0.
		state.swapchainImages.resize(imageCount);

		VkSemaphoreCreateInfo semaphoreInfo = {};
		semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
		VkFenceCreateInfo fenceInfo = {};
		fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
		// Created signalled, so that a wait on a fence no submission has used yet returns at once
		// instead of blocking forever.
		fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
		for (FrameContext& frame : state.frames) {
			if (!CheckVk(state.vkCreateSemaphore(state.device, &semaphoreInfo, nullptr, &frame.imageAvailable), "vkCreateSemaphore(imageAvailable)")) {
				frame.imageAvailable = VK_NULL_HANDLE;
				return false;
			}
			if (!CheckVk(state.vkCreateFence(state.device, &fenceInfo, nullptr, &frame.inFlight), "vkCreateFence(inFlight)")) {
				frame.inFlight = VK_NULL_HANDLE;
				return false;
			}
			frame.fenceSubmitted = false;
		}

		// One semaphore per image: presentation of one image may still wait on its semaphore while
		// the next frame signals another.
		for (std::uint32_t i = 0; i < imageCount; i++) {
			VkSemaphore semaphore = VK_NULL_HANDLE;
			if (!CheckVk(state.vkCreateSemaphore(state.device, &semaphoreInfo, nullptr, &semaphore), "vkCreateSemaphore(renderFinished)")) {
				return false;
			}
			// Pushed in image order, so that the acquired image's index also selects its semaphore
			// in PresentFrame().
			state.renderFinished.push_back(semaphore);
		}
		state.imagesInFlight.clear();
		// A null fence means that no frame has used the image yet.
		state.imagesInFlight.resize(imageCount, VkFence(VK_NULL_HANDLE));

		// The frame contexts start over from the first one. Rewinding their pools and uniform
		// rings relies on no submission still reading them, which the idle wait in
		// RecreateSwapchain() ensures.
		state.frameIndex = 0;
		for (FrameContext& frame : state.frames) {
			frame.descriptorPoolIndex = 0;
			frame.uniformRingOffset = 0;
		}

		// The old screen target lives until here, so a rebuild that fails earlier, as with a
		// minimised window, leaves it in place.
		DestroyImageResources();
		if (!createScreenTarget(state, extent)) {
			return false;
		}

		LOGI("Vulkan swap chain created: {}x{}, {} images, format {}, {} frames in flight", extent.width, extent.height, imageCount,
			std::int32_t(state.swapchainFormat), MaxFramesInFlight);
		return true;
	}

	// Destroys the per-frame and per-image objects and then the swap chain itself, leaving the
	// screen target to DestroyImageResources(). It does not wait, so the caller must have made the
	// device idle. Null handles are skipped and destroyed ones set to null, so a half-built set or
	// a second call is handled.
	void DestroySwapchainObjects()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE) {
			return;
		}
		for (FrameContext& frame : state.frames) {
			if (frame.imageAvailable != VK_NULL_HANDLE) {
				state.vkDestroySemaphore(state.device, frame.imageAvailable, nullptr);
				frame.imageAvailable = VK_NULL_HANDLE;
			}
			if (frame.inFlight != VK_NULL_HANDLE) {
				state.vkDestroyFence(state.device, frame.inFlight, nullptr);
				frame.inFlight = VK_NULL_HANDLE;
			}
			// Nothing is left to wait for once the fence is gone.
			frame.fenceSubmitted = false;
		}
		for (VkSemaphore semaphore : state.renderFinished) {
			state.vkDestroySemaphore(state.device, semaphore, nullptr);
		}
		state.renderFinished.clear();
		state.imagesInFlight.clear();
		for (FrameContext& frame : state.frames) {
			DestroyBufferAndMemory(frame);
		}
		// The images belong to the swap chain and go with it, so only the list is emptied.
		state.swapchainImages.clear();
		if (state.swapchain != VK_NULL_HANDLE) {
			state.vkDestroySwapchainKHR(state.device, state.swapchain, nullptr);
			state.swapchain = VK_NULL_HANDLE;
		}
	}

	// Users are destroyed before what they use: framebuffer, view, image, then the memory. The
	// handles are reset even without a device. The layout returns to UNDEFINED because that is how
	// the next image starts.
	void DestroyImageResources()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device != VK_NULL_HANDLE) {
			if (state.screenFramebuffer != VK_NULL_HANDLE) {
				state.vkDestroyFramebuffer(state.device, state.screenFramebuffer, nullptr);
			}
			if (state.screenView != VK_NULL_HANDLE) {
				state.vkDestroyImageView(state.device, state.screenView, nullptr);
			}
			if (state.screenImage != VK_NULL_HANDLE) {
				state.vkDestroyImage(state.device, state.screenImage, nullptr);
			}
			if (state.screenMemory != VK_NULL_HANDLE) {
				state.vkFreeMemory(state.device, state.screenMemory, nullptr);
			}
		}
		state.screenFramebuffer = VK_NULL_HANDLE;
		state.screenView = VK_NULL_HANDLE;
		state.screenImage = VK_NULL_HANDLE;
		state.screenMemory = VK_NULL_HANDLE;
		state.screenLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	}

	// The order matters: the recorded frame is submitted first so that the idle wait covers it,
	// and objects are destroyed only after that wait. Given a size of 0, it only tears down, and
	// PresentFrame() rebuilds once the window has a size again.
	void VulkanDevice::RecreateSwapchain(std::int32_t width, std::int32_t height)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE) {
			return;
		}
		// A frame being recorded is abandoned: submitted unpresented, then waited for with the rest.
		dropFrame(state);
		state.vkDeviceWaitIdle(state.device);
		// Set here as well, because dropFrame() changes nothing when no frame was begun.
		state.frameBegun = false;
		state.renderPassOpen = false;
		// The frame's start timestamp went with it.
		state.gpuTimingActive = false;

		DestroySwapchainObjects();
		// The device is idle: nothing queued can be in use any more.
		DestroyAllDeferredObjects();

		if (width > 0 && height > 0 && CreateSwapchainObjects(width, height)) {
			// The viewport is reset to cover the whole new size, so one set before the rebuild is
			// lost.
			state.viewportRect[0] = 0;
			state.viewportRect[1] = 0;
			state.viewportRect[2] = width;
			state.viewportRect[3] = height;
			state.deviceReady = true;
		} else {
			// Until a later rebuild or present finds a usable size.
			state.deviceReady = false;
		}
	}

	// Finishes the current frame: ends the open render pass, acquires an image, blits the screen
	// image onto it, submits and presents. The submission waits for imageAvailable and signals
	// renderFinished, which the presentation waits for in turn. Each early return after a frame
	// has begun goes through dropFrame() or RecreateSwapchain(), so that recorded uploads still
	// reach the queue.
	void VulkanDevice::PresentFrame()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE) {
			return;
		}

		if (!state.deviceReady || state.swapchain == VK_NULL_HANDLE) {
			std::int32_t width, height;
			ReadWindowDrawableSize(width, height);
			if (width > 0 && height > 0) {
				RecreateSwapchain(width, height);
			}
			if (!state.deviceReady) {
				// Matters for a window without a size, where no rebuild was tried. After a failed
				// rebuild the frame is already gone and this returns at once.
				dropFrame(state);
				return;
			}
		}

		// Without a recorded frame one is begun now, so that there is a command buffer for the
		// blit.
		if (!state.frameBegun) {
			BeginFrame();
			if (!state.frameBegun) {
				return;
			}
		}

		const VkCommandBuffer commandBuffer = state.currentCommandBuffer;
		if (state.renderPassOpen) {
			state.vkCmdEndRenderPass(commandBuffer);
			state.renderPassOpen = false;
		}

		FrameContext& frame = state.frames[state.frameIndex];
		std::uint32_t imageIndex = 0;
		// Blocks without a timeout until an image is free. The drawing recorded so far did not
		// need it, as it went to the screen image.
		const VkResult acquired = state.vkAcquireNextImageKHR(state.device, state.swapchain, UINT64_MAX, frame.imageAvailable, VK_NULL_HANDLE, &imageIndex);
		if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
			dropFrame(state);
			std::int32_t width, height;
			ReadWindowDrawableSize(width, height);
			RecreateSwapchain(width, height);
			return;
		}
		// A suboptimal image was still acquired and can be shown; the rebuild then follows after
		// the presentation.
		if ((acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) || imageIndex >= state.swapchainImages.size()) {
			dropFrame(state);
			return;
		}

		// The image may still be read by the presentation of an earlier frame's submission.
		if (state.imagesInFlight[imageIndex] != VK_NULL_HANDLE) {
			state.vkWaitForFences(state.device, 1, &state.imagesInFlight[imageIndex], VK_TRUE, UINT64_MAX);
		}
		// The next frame that gets this image waits for this frame's fence.
		state.imagesInFlight[imageIndex] = frame.inFlight;

		const VkImage swapchainImage = state.swapchainImages[imageIndex];
		// Holds the blit back until the colour writes of the render passes have finished.
		TransitionImageLayout(commandBuffer, state.screenImage, state.screenLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
			VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
			VK_ACCESS_TRANSFER_READ_BIT);
		// UNDEFINED as the old layout lets the driver discard the image's old contents, which the
		// blit overwrites in full.
		TransitionImageLayout(commandBuffer, swapchainImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);

		VkImageBlit blit = {};
		blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		// The first offset of each pair stays zero from the initialiser. The screen image was
		// created with the swap chain's extent, so pixels map one to one and nearest filtering
		// changes nothing.
		blit.srcOffsets[1] = {std::int32_t(state.screenExtent.width), std::int32_t(state.screenExtent.height), 1};
		blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		blit.dstOffsets[1] = {std::int32_t(state.swapchainExtent.width), std::int32_t(state.swapchainExtent.height), 1};
		state.vkCmdBlitImage(commandBuffer, state.screenImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, swapchainImage,
			VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);

		// Presentation requires this layout.
		TransitionImageLayout(commandBuffer, swapchainImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, 0);
		// Returned to the layout that the next frame draws in and that screenLayout records.
		TransitionImageLayout(commandBuffer, state.screenImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_TRANSFER_READ_BIT,
			VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
		state.screenLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;

		state.vkEndCommandBuffer(commandBuffer);
		// Must come after the wait above: the image may have been last used with this very fence,
		// and waiting for it once reset would never end.
		state.vkResetFences(state.device, 1, &frame.inFlight);
		state.frameBegun = false;

		// Only the transfer stage waits for the acquired image, so drawing into the screen image
		// can start before the image is available.
		const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
		VkSubmitInfo submitInfo = {};
		submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
		submitInfo.waitSemaphoreCount = 1;
		submitInfo.pWaitSemaphores = &frame.imageAvailable;
		submitInfo.pWaitDstStageMask = &waitStage;
		submitInfo.commandBufferCount = 1;
		submitInfo.pCommandBuffers = &commandBuffer;
		submitInfo.signalSemaphoreCount = 1;
		// Chosen by image, while imageAvailable is chosen by frame, because that one had to be
		// picked before the image was known.
		submitInfo.pSignalSemaphores = &state.renderFinished[imageIndex];
		if (state.vkQueueSubmit(state.graphicsQueue, 1, &submitInfo, frame.inFlight) != VK_SUCCESS) {
			LOGE("vkQueueSubmit() failed, dropping the frame");
			// The fence was reset and will never be signalled, the acquired image is never presented
			// and the frame's semaphore stays signalled, so the next acquisition with it would break
			// the rules: the swap chain is built again, with new semaphores and fences.
			std::int32_t width, height;
			ReadWindowDrawableSize(width, height);
			RecreateSwapchain(width, height);
			return;
		}
		// Timestamps become pending only once the submission that writes them has been accepted.
		frame.timestampsPending = frame.timestampsWritten;
		frame.timestampsWritten = false;
		frame.fenceSubmitted = true;

		VkPresentInfoKHR presentInfo = {};
		presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
		presentInfo.waitSemaphoreCount = 1;
		presentInfo.pWaitSemaphores = &state.renderFinished[imageIndex];
		presentInfo.swapchainCount = 1;
		presentInfo.pSwapchains = &state.swapchain;
		presentInfo.pImageIndices = &imageIndex;
		const VkResult presented = state.vkQueuePresentKHR(state.presentQueue, &presentInfo);
		if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR) {
			state.presentedFrames++;
		}

		// Moves on even when presenting failed, since this frame's fence and command buffer are in
		// use by the submission. dropFrame() does not advance, so the next frame after it takes
		// the same context again.
		state.frameIndex = (state.frameIndex + 1) % MaxFramesInFlight;

		// A rebuild also sets frameIndex back to 0, so it comes after the step above.
		if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
			std::int32_t width, height;
			ReadWindowDrawableSize(width, height);
			RecreateSwapchain(width, height);
		}
	}
}
