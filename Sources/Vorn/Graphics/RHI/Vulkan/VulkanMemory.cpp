/*
 * Takes device memory in blocks and hands out aligned ranges of them. AllocateMemory() picks a
 * memory type, searches the matching blocks first-fit and creates a block when none has room;
 * FreeMemory() looks the range up by its id, merges it into its block's free list and may give the
 * block back to the device. Each block keeps its free ranges and a count of those handed out, and
 * the map from id to range is the way back from an allocation to its block. None of this shared
 * state is locked.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"

#include <memory>

using Haxel::Containers::SmallVector;

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		struct FreeRange
		{
			VkDeviceSize offset;
			VkDeviceSize size;
		};

		struct Block
		{
			VkDeviceMemory memory = VK_NULL_HANDLE;
			VkDeviceSize size = 0;
			std::uint32_t memoryType = 0;
			bool linear = false;
			/** Made for one request too large to share a block: freed as soon as that range is. */
			bool dedicated = false;
			/** Host address of byte 0 for a host-visible block. */
			std::uint8_t* mapped = nullptr;
			/** Ranges not handed out, by offset, never adjacent to one another. */
			SmallVector<FreeRange, 8> freeRanges;
			// Entries of the map that point at this block; it may be released only when this is 0,
			// or they would dangle.
			std::uint32_t liveRanges = 0;
		};

		// What FreeMemory() needs to undo an allocation. The block pointer survives growth of the
		// block list, because that list holds owning pointers and the Block itself does not move.
		struct LiveRange
		{
			Block* block;
			VkDeviceSize offset;
			VkDeviceSize size;
		};

		SmallVector<std::unique_ptr<Block>, 8> blocks;
		HashMap<std::uint64_t, LiveRange> liveRanges;
		// Raised before use, so the first id is 1 and 0 stays free to mean no memory.
		// DestroyMemoryBlocks() does not reset it, so an id from before cannot name a later range.
		std::uint64_t lastId = 0;
		PFN_vkAllocateMemory allocateOverride = nullptr;

		// Rounds up by division, so the alignment need not be a power of two: 100 aligned to 64
		// gives 163 / 64 * 64 = 128.
		VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) noexcept
		{
			return (alignment > 1 ? (value + alignment - 1) / alignment * alignment : value);
		}

		/** Takes `size` bytes aligned to `alignment` from the first free range that holds them; false when none does. */
		bool takeRange(Block& block, VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize& offset)
		{
			for (std::size_t i = 0; i < block.freeRanges.size(); i++) {
				FreeRange range = block.freeRanges[i];
				const VkDeviceSize start = alignUp(range.offset, alignment);
				const VkDeviceSize end = range.offset + range.size;
				// Aligning can push the start past the end of a small range; that is tested first
				// because the unsigned subtraction would wrap to a huge size.
				if (start > end || end - start < size) {
					continue;
				}
				offset = start;
				// What is left before and after the taken bytes stays free.
				const FreeRange before = {range.offset, start - range.offset};
				const FreeRange after = {start + size, end - (start + size)};
				// The remainders go back at the same index, the lower one first, which keeps the
				// list sorted. Taking 200 bytes aligned to 64 from {100, 400} starts at 128 and
				// leaves {100, 28} and {328, 172}.
				block.freeRanges.erase(&block.freeRanges[i]);
				std::size_t at = i;
				if (before.size > 0) {
					block.freeRanges.insert(block.freeRanges.begin() + at, before);
					at++;
				}
				if (after.size > 0) {
					block.freeRanges.insert(block.freeRanges.begin() + at, after);
				}
				return true;
			}
			return false;
		}

		/** Gives `size` bytes at `offset` back, merged with the free neighbours. */
		void returnRange(Block& block, VkDeviceSize offset, VkDeviceSize size)
		{
			// Finds the first free range above the returned one; `at - 1` is then the neighbour
			// below.
			std::size_t at = 0;
			while (at < block.freeRanges.size() && block.freeRanges[at].offset < offset) {
				at++;
			}
			FreeRange range = {offset, size};
			// The upper neighbour is merged first, so that a range closing a gap joins both sides.
			// With {0, 100} and {300, 50} free, returning {100, 200} first grows to {100, 250} and
			// then makes the lower range {0, 350}.
			if (at < block.freeRanges.size() && range.offset + range.size == block.freeRanges[at].offset) {
				range.size += block.freeRanges[at].size;
				block.freeRanges.erase(&block.freeRanges[at]);
			}
			if (at > 0 && block.freeRanges[at - 1].offset + block.freeRanges[at - 1].size == range.offset) {
				block.freeRanges[at - 1].size += range.size;
				return;
			}
			block.freeRanges.insert(block.freeRanges.begin() + at, range);
		}

		// Leaves the handles in the block as they are, so the caller must drop the block right
		// after.
		void destroyBlock(const VulkanDeviceState& state, Block& block) noexcept
		{
			if (state.device == VK_NULL_HANDLE || block.memory == VK_NULL_HANDLE) {
				return;
			}
			if (block.mapped != nullptr) {
				state.vkUnmapMemory(state.device, block.memory);
			}
			state.vkFreeMemory(state.device, block.memory, nullptr);
		}

		// The new block is one free range and is owned by the block list; the returned pointer is
		// only borrowed. Null, with nothing kept, when allocation or mapping fails.
		Block* createBlock(const VulkanDeviceState& state, VkDeviceSize size, std::uint32_t memoryType, bool linear, bool dedicated)
		{
			VkMemoryAllocateInfo allocateInfo = {};
			allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			allocateInfo.allocationSize = size;
			allocateInfo.memoryTypeIndex = memoryType;
			VkDeviceMemory memory = VK_NULL_HANDLE;
			const PFN_vkAllocateMemory allocate = (allocateOverride != nullptr ? allocateOverride : state.vkAllocateMemory);
			const VkResult result = allocate(state.device, &allocateInfo, nullptr, &memory);
			if (result != VK_SUCCESS) {
				LOGE("Cannot allocate a block of {} bytes of Vulkan memory type {} (VkResult {})", size, memoryType, std::int32_t(result));
				return nullptr;
			}

			auto block = std::make_unique<Block>();
			block->memory = memory;
			block->size = size;
			block->memoryType = memoryType;
			block->linear = linear;
			block->dedicated = dedicated;
			block->freeRanges.push_back(FreeRange{0, size});
			// Mapped whole here because Vulkan does not let one memory object be mapped twice,
			// while many ranges of it need host addresses.
			if ((state.memoryProperties.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
				void* mapped = nullptr;
				if (state.vkMapMemory(state.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS || mapped == nullptr) {
					LOGE("Cannot map a block of {} bytes of Vulkan memory type {}", size, memoryType);
					state.vkFreeMemory(state.device, memory, nullptr);
					return nullptr;
				}
				block->mapped = static_cast<std::uint8_t*>(mapped);
			}
			blocks.push_back(std::move(block));
			return blocks.back().get();
		}

		void releaseBlock(Block* block)
		{
			const VulkanDeviceState& state = VulkanDevice::GetState();
			for (std::size_t i = 0; i < blocks.size(); i++) {
				if (blocks[i].get() == block) {
					destroyBlock(state, *block);
					blocks.erase(&blocks[i]);
					return;
				}
			}
		}

		/** An empty block of the same kind besides `block`, so that one stays ready for the next request. */
		bool hasOtherEmptyBlock(const Block& block) noexcept
		{
			for (const std::unique_ptr<Block>& other : blocks) {
				// Type and linearity must both match, since AllocateMemory() could not use the
				// block for the same requests otherwise.
				if (other.get() != &block && !other->dedicated && other->liveRanges == 0 && other->memoryType == block.memoryType && other->linear == block.linear) {
					return true;
				}
			}
			return false;
		}
	}

	MemoryAllocation AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags properties, bool linear)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE) {
			return {};
		}
		const std::int32_t memoryType = FindMemoryType(state.memoryProperties, requirements.memoryTypeBits, properties);
		if (memoryType < 0) {
			LOGE("No Vulkan memory type with properties 0x{:x} for {} bytes", std::uint32_t(properties), requirements.size);
			return {};
		}
		const VkDeviceSize size = (requirements.size > 0 ? requirements.size : 1);
		const VkDeviceSize alignment = (requirements.alignment > 0 ? requirements.alignment : 1);

		Block* chosen = nullptr;
		VkDeviceSize offset = 0;
		// A request of exactly half a block, 16 MiB, still shares; anything above skips the
		// search.
		if (size <= MemoryBlockSize / 2) {
			for (const std::unique_ptr<Block>& block : blocks) {
				if (block->memoryType == std::uint32_t(memoryType) && block->linear == linear && takeRange(*block, size, alignment, offset)) {
					chosen = block.get();
					break;
				}
			}
		}
		if (chosen == nullptr) {
			const bool dedicated = (size > MemoryBlockSize / 2);
			chosen = createBlock(state, dedicated ? alignUp(size, alignment) : MemoryBlockSize, std::uint32_t(memoryType), linear, dedicated);
			// Cannot fail for lack of room: a fresh block starts at offset 0, which suits any
			// alignment, and is at least as large as the request.
			if (chosen == nullptr || !takeRange(*chosen, size, alignment, offset)) {
				return {};
			}
		}

		chosen->liveRanges++;
		MemoryAllocation allocation;
		allocation.id = ++lastId;
		allocation.memory = chosen->memory;
		allocation.offset = offset;
		allocation.size = size;
		allocation.mapped = (chosen->mapped != nullptr ? chosen->mapped + offset : nullptr);
		liveRanges.insertOrAssign(allocation.id, LiveRange{chosen, offset, size});
		return allocation;
	}

	void FreeMemory(std::uint64_t id) noexcept
	{
		auto found = liveRanges.find(id);
		if (id == 0 || found == liveRanges.end()) {
			return;
		}
		// Copied, because erasing the entry ends the life of what `found` refers to.
		const LiveRange range = found->second;
		liveRanges.erase(found);
		Block& block = *range.block;
		returnRange(block, range.offset, range.size);
		block.liveRanges--;
		// Blocks of their own go as soon as they are empty; of the ordinary ones, one empty block of each
		// kind stays for what comes next, so that a level's churn does not allocate and free every frame.
		if (block.liveRanges == 0 && (block.dedicated || hasOtherEmptyBlock(block))) {
			releaseBlock(&block);
		}
	}

	void QueueMemoryRelease(const MemoryAllocation& allocation)
	{
		if (allocation.id != 0) {
			QueueDeferredDestruction(DeferredKind::Allocation, allocation.id);
		}
	}

	// Allocations still held by callers lose their memory here, and their mapped addresses become
	// invalid. A later FreeMemory() with one of their ids finds no entry and does nothing.
	void DestroyMemoryBlocks() noexcept
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		for (std::unique_ptr<Block>& block : blocks) {
			destroyBlock(state, *block);
		}
		blocks.clear();
		liveRanges.clear();
	}

	std::uint32_t GetMemoryBlockCount() noexcept
	{
		return std::uint32_t(blocks.size());
	}

	std::uint32_t GetLiveAllocationCount() noexcept
	{
		return std::uint32_t(liveRanges.size());
	}

	void SetAllocateMemoryFunction(PFN_vkAllocateMemory allocate) noexcept
	{
		allocateOverride = allocate;
	}
}
