#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformCache.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanUniformBlock;

	/**
		A material's copy of one uniform block: a window onto the block's bytes inside the material's
		data block, with a cache per member uniform ("color", "texRect", ...). The used size says how
		many bytes a draw reads (the batcher lowers it to the instances of a batch). Main thread only.
	*/
	class VulkanUniformBlockCache
	{
	public:
		/** A member's cache; its name is its uniform's, which the program holds. */
		using Member = VulkanUniformCache;

		explicit VulkanUniformBlockCache(VulkanUniformBlock* uniformBlock);
		VulkanUniformBlockCache(const VulkanUniformBlockCache&) = delete;
		VulkanUniformBlockCache& operator=(const VulkanUniformBlockCache&) = delete;
		VulkanUniformBlockCache(VulkanUniformBlockCache&&) = default;
		VulkanUniformBlockCache& operator=(VulkanUniformBlockCache&&) = default;

		/** The member's cache (same length and bytes), or null. */
		VulkanUniformCache* GetUniform(Haxel::Containers::StringView name) noexcept;
		/**
			Copies the used bytes of this cache from `other`, a cache of the same block (the batcher takes
			the data of a command over). False when there is nothing to copy or a data pointer is missing.
		*/
		bool CopyData(const VulkanUniformBlockCache& other) noexcept;
		/** Copies `bytes` from `source` to `destinationOffset` of the block's data; false when it does not fit. */
		bool CopyData(std::uint32_t destinationOffset, const void* source, std::uint32_t bytes) noexcept;

		/** Bytes a draw reads; initially the block's size. */
		std::int32_t GetUsedSize() const noexcept
		{
			return _usedSize;
		}
		/** Negative values are ignored. */
		void SetUsedSize(std::int32_t usedSize) noexcept
		{
			if (usedSize >= 0) {
				_usedSize = usedSize;
			}
		}
		/** Bytes of the block in its owner's data block. */
		std::int32_t GetDataSize() const noexcept;
		VulkanUniformBlock* GetUniformBlock() const noexcept
		{
			return _uniformBlock;
		}
		std::uint32_t GetIndex() const noexcept;
		std::uint8_t* GetDataPointer() const noexcept
		{
			return _dataPointer;
		}
		/** Where the block's bytes live from now on; the member caches follow at their offsets. */
		void SetDataPointer(std::uint8_t* dataPointer) noexcept;
		/**
			One per member of the block, exactly as many as it declares (batched programs' blocks have
			none), without the names: every render command holds such a list, and a frame of thousands
			of them reads their memory.
		*/
		using Members = Haxel::Containers::SmallVector<Member, 0>;
		Members& GetMembers() noexcept
		{
			return _members;
		}

	private:
		VulkanUniformBlock* _uniformBlock;
		std::uint8_t* _dataPointer;
		std::int32_t _usedSize;
		Members _members;
	};
}
