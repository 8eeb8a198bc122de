#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformBlockCache.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanShaderProgram;

	/**
		A material's uniform blocks of one program: a cache per block in the program's block order,
		each pointing into the material's data block. The commit copies the blocks' used bytes into one
		range of the streaming uniform buffer; issuing the command then tells the draw where each
		block's bytes are (SetBoundUniformRanges()), and the draw copies them into the uniform ring.
		Main thread only.
	*/
	class VulkanShaderUniformBlocks
	{
	public:
		/** Hands out `bytes` of the streaming uniform buffer, aligned for a uniform-buffer range. */
		using UniformRangeAllocator = VulkanBufferRange (*)(std::uint32_t bytes);

		VulkanShaderUniformBlocks() noexcept;
		explicit VulkanShaderUniformBlocks(VulkanShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);

		VulkanShaderUniformBlocks(const VulkanShaderUniformBlocks&) = delete;
		VulkanShaderUniformBlocks& operator=(const VulkanShaderUniformBlocks&) = delete;

		/** Uses `program` from now on: the caches are made again when the program is loaded, emptied otherwise. */
		void SetProgram(VulkanShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);
		/** A cache for each of the program's blocks that the packed name lists let through (see VulkanShaderUniforms). */
		void ImportUniformBlocks(const char* includeOnly, const char* exclude);
		/** The cache of exactly that name, or null. */
		VulkanUniformBlockCache* GetUniformBlock(const char* name) noexcept;
		/** Gives the block caches consecutive slices of `dataPointer`, in block order, each as large as its block. */
		void SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept;
		/**
			Lays the blocks out in `range` of the streaming uniform buffer where the commit would copy
			them, each after the used sizes of those before it, so that what is written into the blocks
			from now on is in place already: the next commit then keeps the range and copies nothing.
			The used sizes must be final (a change makes that commit copy as usual). False, and nothing
			changed, for a range without memory or too small for the blocks.
		*/
		bool PlaceInRange(const VulkanBufferRange& range) noexcept;
		/**
			Copies the used bytes of every block into one range of the streaming uniform buffer, from the
			installed allocator; nothing without a loaded program, an allocator or bytes to copy. Blocks
			placed in a range (PlaceInRange()) keep it instead.
		*/
		void CommitUniformBlocks();

		VulkanShaderProgram* GetProgram() const noexcept
		{
			return _program;
		}
		std::uint8_t* GetDataPointer() const noexcept
		{
			return _dataPointer;
		}
		/** The range of the last commit; its object is null before the first. */
		const VulkanBufferRange& GetUniformRange() const noexcept
		{
			return _uniformRange;
		}
		std::uint32_t GetUniformBlockCount() const noexcept
		{
			return std::uint32_t(_caches.size());
		}
		/** The cache whose bytes start the data block (the first in block order); null without blocks. */
		VulkanUniformBlockCache* GetFirstUniformBlock() noexcept
		{
			return (_caches.empty() ? nullptr : &_caches[0]);
		}
		/**
			In block order; every render command holds one such list, so it keeps as many caches as the
			program declares, the first inside the list (the engine's programs have one block each).
		*/
		using Caches = Haxel::Containers::SmallVector<VulkanUniformBlockCache, 1>;
		Caches& GetCaches() noexcept
		{
			return _caches;
		}

		/** Installed by the render resources; null removes it, and commits then copy nothing. */
		static void SetUniformRangeAllocator(UniformRangeAllocator allocator) noexcept;
		static UniformRangeAllocator GetUniformRangeAllocator() noexcept;

	private:
		// The caches first: the batcher reads the first one's data pointer for every command.
		Caches _caches;
		VulkanShaderProgram* _program;
		std::uint8_t* _dataPointer;
		VulkanBufferRange _uniformRange;
		/** The range PlaceInRange() laid the blocks out in, until the next commit takes it. */
		VulkanBufferRange _placedRange;
	};

	/**
		When a command is issued: the bytes of each of `blocks`' blocks, laid out one after the other
		from `range`'s offset in its buffer object's host bytes, become the draw state's bound range of
		the block's index (indexes above 7 are left out), cut to what the buffer holds; each block's
		binding index becomes its block index. Nothing for a range without object.
	*/
	void SetBoundUniformRanges(VulkanShaderUniformBlocks& blocks, const VulkanBufferRange& range) noexcept;
}
