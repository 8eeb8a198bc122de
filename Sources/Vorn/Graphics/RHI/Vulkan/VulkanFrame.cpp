/*
 * Starts frames and decides when GPU objects may be destroyed. BeginFrame() waits for the last
 * submission of the current frame slot, then takes back everything that slot used: transient
 * buffers, the uniform ring, descriptor pools and the command buffer. Objects queued for
 * destruction carry one bit per frame slot and are destroyed once each slot has passed that wait.
 * Separate helpers run one-time commands that block until the GPU is finished, and record the
 * image barriers used here and in draw recording.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		template<class Handle>
		Handle handleFrom(std::uint64_t value) noexcept
		{
			// Handles of several Vulkan types share one list as 64-bit integers. The step through
			// uintptr_t gives the cast an integer as wide as a pointer.
			return reinterpret_cast<Handle>(std::uintptr_t(value));
		}

		/** Clears the screen target at the start of a frame and leaves it ready to be drawn into. */
		void clearScreenTarget(VulkanDeviceState& state, VkCommandBuffer commandBuffer)
		{
			// Waits for earlier drawing into the image and copies out of it, which may belong to a
			// previous frame still running on the queue. The old layout comes from the state, as
			// it depends on what was last done with the image.
			TransitionImageLayout(commandBuffer, state.screenImage, state.screenLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
				VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
				VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);

			const VkClearColorValue transparentBlack = {};
			const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
			state.vkCmdClearColorImage(commandBuffer, state.screenImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &transparentBlack, 1, &range);

			TransitionImageLayout(commandBuffer, state.screenImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
				VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
				VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
			// Keeps the noted layout equal to the real one; the next frame's first barrier uses it
			// as its old layout.
			state.screenLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		}
	}

	void BeginFrame()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		// A second call while a frame is being recorded does nothing, so callers may ask for a
		// frame whenever they need one.
		if (state.frameBegun || !state.deviceReady || state.device == VK_NULL_HANDLE) {
			return;
		}

		FrameContext& frame = state.frames[state.frameIndex];
		// Everything below reuses what the frame's last submission used: wait until the GPU is done with it.
		if (frame.fenceSubmitted) {
			state.vkWaitForFences(state.device, 1, &frame.inFlight, VK_TRUE, UINT64_MAX);
			frame.fenceSubmitted = false;
		}

		// Destroyed at once rather than queued: only this slot's submission used them, and the
		// wait above has covered it.
		DestroyBufferAndMemory(frame);

		// Each entry loses this frame's bit; an entry no frame can use any more is destroyed and
		// replaced by the last one, which is then looked at in the same position.
		const std::uint32_t frameBit = 1u << state.frameIndex;
		auto& entries = state.deferredDestructions;
		for (std::size_t i = 0; i < entries.size();) {
			// With two slots, for example, an entry starts as binary 11. Slot 0 beginning leaves
			// 10, slot 1 beginning leaves 00, and the object is destroyed then, when neither
			// slot's commands can still refer to it.
			entries[i].pendingFrames &= ~frameBit;
			if (entries[i].pendingFrames != 0) {
				i++;
				continue;
			}
			DestroyDeferredObject(entries[i]);
			// The last entry needs no copy onto itself; it is just removed. The order of the list
			// is not kept.
			if (i + 1 != entries.size()) {
				entries[i] = entries.back();
			}
			entries.pop_back();
		}

		frame.uniformRingOffset = 0;
		for (VkDescriptorPool pool : frame.descriptorPools) {
			// Returns all sets of the pool at once, so none is freed singly. Sets from this slot's
			// earlier frame are invalid from here on.
			state.vkResetDescriptorPool(state.device, pool, 0);
		}
		frame.descriptorPoolIndex = 0;
		// Nothing bound in an earlier command buffer is bound in this one, and the frame's uniform
		// bytes and descriptor sets start afresh.
		ForgetFrameDrawState();

		state.currentCommandBuffer = frame.commandBuffer;
		// Resetting a single command buffer requires a pool created with
		// VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT.
		state.vkResetCommandBuffer(frame.commandBuffer, 0);
		VkCommandBufferBeginInfo beginInfo = {};
		beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		state.vkBeginCommandBuffer(frame.commandBuffer, &beginInfo);

		frame.timestampsWritten = false;
		state.frameBegun = true;
		// The frame's first draw binds everything again.
		state.renderPassOpen = false;

		// The clear has to be recorded here, before any pass opens, as vkCmdClearColorImage is not
		// allowed inside one. Without a screen image the frame still begins.
		if (state.screenImage != VK_NULL_HANDLE) {
			clearScreenTarget(state, frame.commandBuffer);
		}
	}

	void QueueDeferredDestruction(DeferredKind kind, std::uint64_t handle)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (handle == 0 || state.device == VK_NULL_HANDLE) {
			return;
		}
		// Starts with every slot's bit set, since it is not known which slots' commands use the
		// object.
		state.deferredDestructions.push_back(DeferredDestruction{std::uint32_t(kind), handle, AllFramesMask});
	}

	void DestroyDeferredObject(const DeferredDestruction& entry)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || entry.handle == 0) {
			return;
		}
		switch (DeferredKind(entry.kind)) {
			case DeferredKind::Image:
				state.vkDestroyImage(state.device, handleFrom<VkImage>(entry.handle), nullptr);
				break;
			case DeferredKind::ImageView:
				state.vkDestroyImageView(state.device, handleFrom<VkImageView>(entry.handle), nullptr);
				break;
			case DeferredKind::Sampler:
				state.vkDestroySampler(state.device, handleFrom<VkSampler>(entry.handle), nullptr);
				break;
			case DeferredKind::Buffer:
				state.vkDestroyBuffer(state.device, handleFrom<VkBuffer>(entry.handle), nullptr);
				break;
			case DeferredKind::Memory:
				state.vkFreeMemory(state.device, handleFrom<VkDeviceMemory>(entry.handle), nullptr);
				break;
			case DeferredKind::Framebuffer:
				state.vkDestroyFramebuffer(state.device, handleFrom<VkFramebuffer>(entry.handle), nullptr);
				break;
			// This handle belongs to the backend's own memory allocator, not to Vulkan, so it must
			// not reach vkFreeMemory.
			case DeferredKind::Allocation:
				FreeMemory(entry.handle);
				break;
			default:
				// Nothing of an unknown kind is destroyed: its handle could be anything.
				break;
		}
	}

	// Ignores the pending bits, so the GPU must be idle. It must also run while the device exists:
	// without one nothing is destroyed, yet the list is still emptied.
	void DestroyAllDeferredObjects()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		for (const DeferredDestruction& entry : state.deferredDestructions) {
			DestroyDeferredObject(entry);
		}
		state.deferredDestructions.clear();
	}

	// The GPU must be finished with the frame's commands. Buffers go before the memory they are
	// bound to, and the lists are emptied even without a device, so no handle is destroyed twice.
	void DestroyBufferAndMemory(FrameContext& frame)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device != VK_NULL_HANDLE) {
			for (VkBuffer buffer : frame.transientBuffers) {
				if (buffer != VK_NULL_HANDLE) {
					state.vkDestroyBuffer(state.device, buffer, nullptr);
				}
			}
			for (VkDeviceMemory memory : frame.transientMemories) {
				if (memory != VK_NULL_HANDLE) {
					state.vkFreeMemory(state.device, memory, nullptr);
				}
			}
		}
		frame.transientBuffers.clear();
		frame.transientMemories.clear();
	}

	// Returns null when there is no device or pool, or when allocation fails. A buffer that is
	// returned must go to EndOneTimeCommands(), which submits and frees it.
	VkCommandBuffer BeginOneTimeCommands()
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || state.commandPool == VK_NULL_HANDLE) {
			return VK_NULL_HANDLE;
		}

		VkCommandBufferAllocateInfo allocateInfo = {};
		allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
		allocateInfo.commandPool = state.commandPool;
		allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
		allocateInfo.commandBufferCount = 1;
		VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
		if (state.vkAllocateCommandBuffers(state.device, &allocateInfo, &commandBuffer) != VK_SUCCESS) {
			return VK_NULL_HANDLE;
		}

		VkCommandBufferBeginInfo beginInfo = {};
		beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		state.vkBeginCommandBuffer(commandBuffer, &beginInfo);
		return commandBuffer;
	}

	void EndOneTimeCommands(VkCommandBuffer commandBuffer)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (commandBuffer == VK_NULL_HANDLE || state.device == VK_NULL_HANDLE) {
			return;
		}
		state.vkEndCommandBuffer(commandBuffer);

		VkSubmitInfo submitInfo = {};
		submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
		submitInfo.commandBufferCount = 1;
		submitInfo.pCommandBuffers = &commandBuffer;
		state.vkQueueSubmit(state.graphicsQueue, 1, &submitInfo, VK_NULL_HANDLE);
		// Waits for the whole queue, including frames submitted earlier, so the command buffer can
		// be freed straight away. These commands run ahead of a frame that is still being
		// recorded, as that one is not submitted yet.
		state.vkQueueWaitIdle(state.graphicsQueue);
		state.vkFreeCommandBuffers(state.device, state.commandPool, 1, &commandBuffer);
	}

	// Only records the barrier. The caller must pass the image's real old layout and update its
	// own note of the layout afterwards.
	void TransitionImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
		VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages, VkAccessFlags sourceAccess, VkAccessFlags destinationAccess)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (commandBuffer == VK_NULL_HANDLE || state.device == VK_NULL_HANDLE) {
			return;
		}
		VkImageMemoryBarrier barrier = {};
		barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
		barrier.srcAccessMask = sourceAccess;
		barrier.dstAccessMask = destinationAccess;
		barrier.oldLayout = oldLayout;
		barrier.newLayout = newLayout;
		// Both set to ignored: the image stays with its queue family and only the layout and
		// access change.
		barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		barrier.image = image;
		// Covers the colour aspect of mip 0 and layer 0 only; other levels or layers would keep
		// their old layout.
		barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		state.vkCmdPipelineBarrier(commandBuffer, sourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
	}
}
