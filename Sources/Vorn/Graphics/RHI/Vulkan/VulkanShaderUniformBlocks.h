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
			Copies the used bytes of every block into one range of the streaming uniform buffer, from the
			installed allocator; nothing without a loaded program, an allocator or bytes to copy.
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
		Haxel::Containers::SmallVector<VulkanUniformBlockCache, 4>& GetCaches() noexcept
		{
			return _caches;
		}

		/** Installed by the render resources; null removes it, and commits then copy nothing. */
		static void SetUniformRangeAllocator(UniformRangeAllocator allocator) noexcept;
		static UniformRangeAllocator GetUniformRangeAllocator() noexcept;

	private:
		VulkanShaderProgram* _program;
		std::uint8_t* _dataPointer;
		VulkanBufferRange _uniformRange;
		Haxel::Containers::SmallVector<VulkanUniformBlockCache, 4> _caches;
	};

	/**
		When a command is issued: the bytes of each of `blocks`' blocks, laid out one after the other
		from `range`'s offset in its buffer object's host bytes, become the draw state's bound range of
		the block's index (indexes above 7 are left out), cut to what the buffer holds; each block's
		binding index becomes its block index. Nothing for a range without object.
	*/
	void SetBoundUniformRanges(VulkanShaderUniformBlocks& blocks, const VulkanBufferRange& range) noexcept;
}
