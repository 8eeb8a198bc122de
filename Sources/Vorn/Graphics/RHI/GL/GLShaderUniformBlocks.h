#pragma once

#include "Shared/Containers/String.h"
#include "Vorn/Base/StaticHashMap.h"
#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"
#include "Vorn/Graphics/RHI/GL/GLNamedCaches.h"
#include "Vorn/Graphics/RHI/GL/GLUniformBlockCache.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	class GLShaderProgram;

	/**
		A material's uniform blocks of one program: a cache per block, found by name, each pointing
		into the material's data block. The commit copies the blocks' data into one range of the
		streaming uniform buffer, which the render command then binds block by block. Main thread only.
	*/
	class GLShaderUniformBlocks
	{
	public:
		/** Block caches one material holds; further blocks are reported and left out. */
		static constexpr std::uint32_t UniformBlockCachesHashSize = 4;

		/** The name a block's cache is found by: its block's. */
		struct BlockNameOf
		{
			const char* operator()(const GLUniformBlockCache& cache) const noexcept { return cache.GetUniformBlock()->GetName(); }
		};
		/** The map that files the block names: it decides which caches are kept and their order. */
		using UniformBlockNameMap = StaticHashMap<Haxel::Containers::String, GLUniformBlock*, UniformBlockCachesHashSize, xxHash32Func>;
		/** The caches kept, in the name map's slot order; the engine's programs have one block each. */
		using UniformBlockCacheMap = GLNamedCaches<GLUniformBlockCache, 1, BlockNameOf>;
		/** Hands out `bytes` of the streaming uniform buffer, aligned for a uniform-buffer range. */
		using UniformRangeAllocator = GLBufferRange (*)(std::uint32_t bytes);

		GLShaderUniformBlocks() noexcept;
		explicit GLShaderUniformBlocks(GLShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);

		GLShaderUniformBlocks(const GLShaderUniformBlocks&) = delete;
		GLShaderUniformBlocks& operator=(const GLShaderUniformBlocks&) = delete;

		/** Uses `program` from now on: the caches are made again (when the program has its interface imported). */
		void SetProgram(GLShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);
		/** A cache for each of the program's blocks that the packed name lists let through (see GLShaderUniforms). */
		void ImportUniformBlocks(const char* includeOnly, const char* exclude);
		/** The cache of `name`; null when the program has no such block (silently) or there is no program (logged). */
		GLUniformBlockCache* GetUniformBlock(const char* name);
		/** Gives the block caches consecutive slices of `dataPointer` in slot order, packed by their unpadded sizes. */
		void SetUniformsDataPointer(std::uint8_t* dataPointer);
		/**
			Lays the blocks out in `range` of the streaming uniform buffer where the commit would copy
			them, each after the used sizes of those before it, so that what is written into the blocks
			from now on is in place already: the next commit then keeps the range and copies nothing.
			The used sizes must be final (a change makes that commit copy as usual). False, and nothing
			changed, for a range without mapped memory or too small for the blocks.
		*/
		bool PlaceInRange(const GLBufferRange& range);
		/** Copies the used bytes of every block into one range of the streaming uniform buffer (see PlaceInRange()). */
		void CommitUniformBlocks();

		GLShaderProgram* GetProgram() const noexcept { return _program; }
		std::uint8_t* GetDataPointer() const noexcept { return _dataPointer; }
		/** The range of the last commit; its object is null before the first. */
		const GLBufferRange& GetUniformRange() const noexcept { return _uniformRange; }
		std::uint32_t GetUniformBlockCount() const noexcept { return _uniformBlockCaches.size(); }
		/** The cache whose bytes start the data block (the first in slot order); null without blocks. */
		GLUniformBlockCache* GetFirstUniformBlock() noexcept { return _uniformBlockCaches.empty() ? nullptr : &_uniformBlockCaches.begin()->value; }
		UniformBlockCacheMap& GetCaches() noexcept { return _uniformBlockCaches; }

		/** Installed by the render resources; null removes it, and commits then copy nothing. */
		static void SetUniformRangeAllocator(UniformRangeAllocator allocator) noexcept;
		static UniformRangeAllocator GetUniformRangeAllocator() noexcept;

	private:
		// The caches first: the batcher reads the first one's data pointer for every command.
		UniformBlockCacheMap _uniformBlockCaches;
		GLShaderProgram* _program;
		std::uint8_t* _dataPointer;
		GLBufferRange _uniformRange;
		/** The range PlaceInRange() laid the blocks out in, until the next commit takes it. */
		GLBufferRange _placedRange;
	};
}
