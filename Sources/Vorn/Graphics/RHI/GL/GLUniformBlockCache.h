#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/RHI/GL/GLNamedCaches.h"
#include "Vorn/Graphics/RHI/GL/GLUniformCache.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		A material's copy of one uniform block: a window onto the block's bytes inside the material's
		data block, with a cache per member uniform ("color", "texRect", ...). The commit copies the
		block's used bytes into the streaming uniform buffer. Main thread only.
	*/
	namespace Implementation
	{
		/** The name a member's cache is found by: its uniform's. */
		struct UniformNameOf
		{
			const char* operator()(const GLUniformCache& cache) const noexcept { return cache.GetUniform()->GetName(); }
		};
	}

	class GLUniformBlockCache
	{
	public:
		/** One cache per member the block's map holds, in its slot order; only batched programs' blocks have none. */
		using UniformCacheMap = GLNamedCaches<GLUniformCache, 0, Implementation::UniformNameOf>;

		explicit GLUniformBlockCache(GLUniformBlock* uniformBlock);

		GLUniformBlockCache(const GLUniformBlockCache&) = delete;
		GLUniformBlockCache& operator=(const GLUniformBlockCache&) = delete;
		GLUniformBlockCache(GLUniformBlockCache&&) = default;
		GLUniformBlockCache& operator=(GLUniformBlockCache&&) = default;

		/** The member's cache, or null. */
		GLUniformCache* GetUniform(Haxel::Containers::StringView name);

		/**
			Copies the used bytes of this cache from `other`, a cache of the same block (the batcher
			takes the data of a command over). False when there is nothing to copy, a data pointer is
			missing or this block is smaller than the bytes.
		*/
		bool CopyData(const GLUniformBlockCache& other);
		/** Copies `bytes` from `source` to `destinationOffset` of the block's data; false when it does not fit. */
		bool CopyData(std::uint32_t destinationOffset, const void* source, std::uint32_t bytes);

		/** Bytes the commit uploads; initially the block's aligned size. */
		std::int32_t GetUsedSize() const noexcept { return _usedSize; }
		/** Negative values are ignored. */
		void SetUsedSize(std::int32_t usedSize) noexcept
		{
			if (usedSize >= 0) {
				_usedSize = usedSize;
			}
		}
		/** Bytes of real data the block has in its owner's data block (its size before alignment). */
		std::int32_t GetDataSize() const noexcept
		{
			return (_uniformBlock != nullptr ? _uniformBlock->GetSize() - std::int32_t(_uniformBlock->GetAlignAmount()) : 0);
		}

		GLUniformBlock* GetUniformBlock() const noexcept { return _uniformBlock; }
		std::uint32_t GetIndex() const noexcept { return _uniformBlock->GetIndex(); }
		std::uint8_t* GetDataPointer() const noexcept { return _dataPointer; }
		/** Where the block's bytes live from now on; the member caches follow at their offsets. */
		void SetDataPointer(std::uint8_t* dataPointer) noexcept;
		UniformCacheMap& GetCaches() noexcept { return _uniformCaches; }

	private:
		GLUniformBlock* _uniformBlock;
		std::uint8_t* _dataPointer;
		std::int32_t _usedSize;
		UniformCacheMap _uniformCaches;
	};
}
