#pragma once

// The frame lifecycle of the Vulkan build. Every frame is recorded into the one command buffer of
// its frame record, begun lazily by the first operation that records a command and ended by
// VulkanDevice::PresentFrame(). One frame is in flight: the CPU records frame N+1 while the GPU runs
// frame N, and waits for frame N's fence only when frame N+1 records its first command.
//
// Objects that the frame being recorded may use are never destroyed at once: they are queued for
// deferred destruction and destroyed at the next BeginFrame(), after its fence wait. Main thread only.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

namespace Vorn::RHI::Vulkan
{
	/**
		Starts the frame when none is being recorded: waits for the frame record's last submission,
		releases what that submission kept alive, resets the record's command buffer, descriptor pools
		and uniform-ring share, and clears the screen target to transparent black. Nothing when a frame
		is being recorded already, when the device is not ready or when there is none.
	*/
	void BeginFrame();

	/** Queues `handle` for destruction once no frame in flight can use it; nothing for a null handle or without a device. */
	void QueueDeferredDestruction(DeferredKind kind, std::uint64_t handle);
	/** Destroys the entry's object by its kind; nothing without a device, for a null handle or an unknown kind. */
	void DestroyDeferredObject(const DeferredDestruction& entry);
	/** Destroys every queued object at once, whatever frames it waits for; only after the device went idle. */
	void DestroyAllDeferredObjects();
	/** Destroys the frame's transient staging buffers and memories and empties both lists. */
	void DestroyBufferAndMemory(FrameContext& frame);

	/**
		A new primary command buffer, begun for one-time submission, for work outside a frame; null
		without a device or command pool, or when allocation fails. Callers skip their work on null.
	*/
	VkCommandBuffer BeginOneTimeCommands();
	/** Ends, submits and frees `commandBuffer`, blocking until the GPU has run it; nothing for null. */
	void EndOneTimeCommands(VkCommandBuffer commandBuffer);

	/** Records one image-layout barrier over the colour aspect of mip 0 and layer 0. */
	void TransitionImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
		VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages, VkAccessFlags sourceAccess, VkAccessFlags destinationAccess);

	/** The 64-bit value of a non-dispatchable handle, as deferred entries keep it. */
	template<class Handle>
	std::uint64_t HandleValue(Handle handle) noexcept
	{
		return std::uint64_t(reinterpret_cast<std::uintptr_t>(handle));
	}
}
