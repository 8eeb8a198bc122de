#pragma once

// Device memory of the Vulkan build's buffers and images, sub-allocated from larger blocks.
//
// A device allows only a few thousand memory allocations at once (maxMemoryAllocationCount, 4096 on
// most drivers), and a level loads far more textures and meshes than that. So memory is taken from
// the device in blocks, one memory type each, and handed out in aligned ranges. Linear resources
// (buffers) and optimal-tiling ones (images) never share a block, so the device's buffer-image
// granularity can never make two neighbours alias. A request larger than half a block gets a block
// of its own. Host-visible blocks are mapped once, whole, for their life.
//
// An allocation is released at once with FreeMemory() when no submitted frame can use it, otherwise
// through deferred destruction (QueueMemoryRelease()). Main thread only.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/** A range of a memory block; `id` 0 means no memory. */
	struct MemoryAllocation
	{
		/** Names the range for its release; never reused within a process. */
		std::uint64_t id = 0;
		VkDeviceMemory memory = VK_NULL_HANDLE;
		VkDeviceSize offset = 0;
		VkDeviceSize size = 0;
		/** The range's host address when its block is host-visible; null otherwise. */
		std::uint8_t* mapped = nullptr;

		explicit operator bool() const noexcept
		{
			return id != 0;
		}
	};

	/** Bytes of an ordinary block; larger requests get one of their own. */
	constexpr VkDeviceSize MemoryBlockSize = 32 * 1024 * 1024;

	/**
		A range for a resource with `requirements`, from the first memory type they allow whose
		properties include `properties`. `linear` is true for buffers, false for optimal-tiling images.
		Empty, logged at the Error level, when no type fits or the device refuses a new block; nothing
		without a device.
	*/
	MemoryAllocation AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags properties, bool linear);
	/** Returns the range to its block at once; the device must be done with it. Nothing for an unknown or empty id. */
	void FreeMemory(std::uint64_t id) noexcept;
	/** Returns the range to its block once no frame in flight can use it; nothing for an empty allocation. */
	void QueueMemoryRelease(const MemoryAllocation& allocation);
	/** Frees every block and forgets every range; at device destruction, after the deferred objects were destroyed. */
	void DestroyMemoryBlocks() noexcept;

	/** Device memory allocations made for blocks and alive now. */
	std::uint32_t GetMemoryBlockCount() noexcept;
	/** Ranges handed out and not released. */
	std::uint32_t GetLiveAllocationCount() noexcept;

	/** Test seam: how blocks are taken from the device (vkAllocateMemory of the device's state); null restores it. */
	void SetAllocateMemoryFunction(PFN_vkAllocateMemory allocate) noexcept;
}
