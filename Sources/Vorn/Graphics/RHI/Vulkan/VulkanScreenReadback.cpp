/*
 * Copies a GPU image into a byte array through a temporary host-visible buffer, and on top of that
 * reads the screen as RGBA. ReadBackScreen() checks the shared device state, picks the layouts and
 * hands the copy to ReadBackImage(), then reorders the channels when the swapchain stores blue
 * first. ReadBackImage() records a single command buffer (layout transition, copy, transition
 * back, host barrier), submits it and maps the result. The state's screenLayout must keep matching
 * the image's real layout, because later transitions start from it.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanScreenReadback.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"

#include <cstring>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		/** Whether red and blue swap places in memory; false for formats that are not four 8-bit channels. */
		bool readFormat(VkFormat format, bool& swapRedBlue)
		{
			// UNORM and SRGB variants share a case because the copy moves raw bytes: the encoding
			// differs, the channel order does not.
			switch (format) {
				case VK_FORMAT_R8G8B8A8_UNORM:
				case VK_FORMAT_R8G8B8A8_SRGB:
					swapRedBlue = false;
					return true;
				case VK_FORMAT_B8G8R8A8_UNORM:
				case VK_FORMAT_B8G8R8A8_SRGB:
					swapRedBlue = true;
					return true;
				// Leaves swapRedBlue as the caller set it.
				default:
					return false;
			}
		}

		// Owns the temporary buffer and its memory, so that each early return in ReadBackImage()
		// releases whatever was made up to that point.
		struct StagingBuffer
		{
			VkBuffer buffer = VK_NULL_HANDLE;
			VkDeviceMemory memory = VK_NULL_HANDLE;

			// Runs after a partial setup too, hence the separate null checks. The buffer goes
			// before the memory bound to it.
			~StagingBuffer()
			{
				const VulkanDeviceState& state = VulkanDevice::GetState();
				if (buffer != VK_NULL_HANDLE) {
					state.vkDestroyBuffer(state.device, buffer, nullptr);
				}
				if (memory != VK_NULL_HANDLE) {
					state.vkFreeMemory(state.device, memory, nullptr);
				}
			}
		};
	}

	bool ReadBackImage(VkImage image, VkExtent2D extent, VkImageLayout layout, VkImageLayout layoutAfter, Haxel::Containers::SmallVector<std::uint8_t, 0>& rgba)
	{
		// Emptied first, so a failed call leaves no pixels of an earlier one behind.
		rgba.clear();
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || image == VK_NULL_HANDLE) {
			LOGE("There is no image to read back");
			return false;
		}
		// Not among the entry points the renderer itself uses, so fetched here.
		const auto copyImageToBuffer = reinterpret_cast<PFN_vkCmdCopyImageToBuffer>(state.vkGetDeviceProcAddr(state.device, "vkCmdCopyImageToBuffer"));
		if (copyImageToBuffer == nullptr) {
			LOGE("Failed to load vkCmdCopyImageToBuffer() from Vulkan driver");
			return false;
		}

		// Widened to 64 bits before multiplying, so a large extent does not wrap in 32 bits. 1920
		// x 1080 gives 8294400 bytes.
		const VkDeviceSize size = VkDeviceSize(extent.width) * extent.height * 4;
		StagingBuffer staging;
		VkBufferCreateInfo bufferInfo = {};
		bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		bufferInfo.size = size;
		bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		if (!CheckVk(state.vkCreateBuffer(state.device, &bufferInfo, nullptr, &staging.buffer), "vkCreateBuffer(readback)")) {
			// Keeps the destructor from destroying a handle that a failed call may have left
			// undefined.
			staging.buffer = VK_NULL_HANDLE;
			return false;
		}
		VkMemoryRequirements requirements = {};
		state.vkGetBufferMemoryRequirements(state.device, staging.buffer, &requirements);
		// Host-coherent memory needs no vkInvalidateMappedMemoryRanges() before the CPU reads it.
		const std::int32_t memoryType = FindMemoryType(state.memoryProperties, requirements.memoryTypeBits,
			VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
		if (memoryType < 0) {
			LOGE("No host-visible memory to read an image back into");
			return false;
		}
		VkMemoryAllocateInfo allocateInfo = {};
		allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
		// The driver's figure, which may be larger than the pixel data because of alignment.
		allocateInfo.allocationSize = requirements.size;
		allocateInfo.memoryTypeIndex = std::uint32_t(memoryType);
		if (!CheckVk(state.vkAllocateMemory(state.device, &allocateInfo, nullptr, &staging.memory), "vkAllocateMemory(readback)")) {
			staging.memory = VK_NULL_HANDLE;
			return false;
		}
		state.vkBindBufferMemory(state.device, staging.buffer, staging.memory, 0);

		const VkCommandBuffer commandBuffer = BeginOneTimeCommands();
		if (commandBuffer == VK_NULL_HANDLE) {
			LOGE("No command buffer to read an image back with");
			return false;
		}
		// Submitted after the last frame, so the barrier orders the copy after whatever wrote the image.
		TransitionImageLayout(commandBuffer, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
		VkBufferImageCopy region = {};
		// Mip level 0 and one array layer from 0. The row length and image height left at 0 mean
		// tightly packed rows, which the single memcpy below depends on.
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageExtent = {extent.width, extent.height, 1};
		copyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer, 1, &region);
		TransitionImageLayout(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layoutAfter, VK_PIPELINE_STAGE_TRANSFER_BIT,
			VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
		// Makes the copy's writes available to CPU reads; waiting for the submission does not do
		// that by itself.
		VkBufferMemoryBarrier toHost = {};
		toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
		toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
		toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
		toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		toHost.buffer = staging.buffer;
		toHost.size = VK_WHOLE_SIZE;
		state.vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0, nullptr);
		// The mapping below reads the copy's result, so the GPU has to be finished once this call
		// returns.
		EndOneTimeCommands(commandBuffer);

		void* mapped = nullptr;
		if (!CheckVk(state.vkMapMemory(state.device, staging.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory(readback)")) {
			return false;
		}
		// Sized only once the mapping has succeeded, so rgba stays empty on failure.
		rgba.resize(std::size_t(size));
		std::memcpy(rgba.data(), mapped, std::size_t(size));
		state.vkUnmapMemory(state.device, staging.memory);
		return true;
	}

	bool ReadBackScreen(ScreenPixels& pixels)
	{
		pixels.width = 0;
		pixels.height = 0;
		pixels.rgba.clear();

		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || state.screenImage == VK_NULL_HANDLE) {
			LOGE("There is no screen to read back");
			return false;
		}
		if (state.frameBegun) {
			// Its commands have not run: the screen target does not hold the frame yet.
			LOGE("Cannot read the screen back while a frame is being recorded");
			return false;
		}
		bool swapRedBlue = false;
		if (!readFormat(state.swapchainFormat, swapRedBlue)) {
			LOGE("Cannot read back a screen of format {}", std::int32_t(state.swapchainFormat));
			return false;
		}
		// Vulkan does not accept UNDEFINED as the layout to move to, so a screen without a known
		// layout ends as a colour attachment instead.
		const VkImageLayout layout = (state.screenLayout != VK_IMAGE_LAYOUT_UNDEFINED ? state.screenLayout : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		if (!ReadBackImage(state.screenImage, state.screenExtent, state.screenLayout, layout, pixels.rgba)) {
			return false;
		}
		// Differs from the old value only when that was UNDEFINED.
		state.screenLayout = layout;
		if (swapRedBlue) {
			// Swaps bytes 0 and 2 of each pixel: a stored 10, 20, 30, 255 (blue first) becomes 30,
			// 20, 10, 255. Green and alpha keep their places.
			for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
				const std::uint8_t blue = pixels.rgba[i];
				pixels.rgba[i] = pixels.rgba[i + 2];
				pixels.rgba[i + 2] = blue;
			}
		}
		// Set last, so a failed call reports a size of 0 x 0.
		pixels.width = state.screenExtent.width;
		pixels.height = state.screenExtent.height;
		return true;
	}
}
