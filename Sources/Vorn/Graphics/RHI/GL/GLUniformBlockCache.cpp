/*
 * Keeps per-member caches over a block's bytes in memory owned elsewhere. Construction creates the
 * caches without data; SetDataPointer() must supply the memory before either CopyData() can
 * succeed.
 */
#include "Vorn/Graphics/RHI/GL/GLUniformBlockCache.h"

#include "Shared/Base/Log.h"

#include <cstring>

namespace Vorn::RHI::GL
{
	GLUniformBlockCache::GLUniformBlockCache(GLUniformBlock* uniformBlock) : _uniformBlock(uniformBlock), _dataPointer(nullptr), _usedSize(0)
	{
		HX_DEBUG_ASSERT(uniformBlock);
		if (uniformBlock == nullptr) {
			return;
		}
		_usedSize = uniformBlock->GetSize();
		// Each cache is given the address of a uniform inside the block's own map, so the block
		// must outlive this object.
		_uniformCaches.assign(uniformBlock->GetUniforms(), [](const GLUniform& member) { return GLUniformCache(&member); });
	}

	GLUniformCache* GLUniformBlockCache::GetUniform(Haxel::Containers::StringView name)
	{
		return _uniformCaches.find(name);
	}

	bool GLUniformBlockCache::CopyData(const GLUniformBlockCache& other)
	{
		if (_usedSize <= 0 || _dataPointer == nullptr || other._dataPointer == nullptr || _uniformBlock == nullptr
			|| _uniformBlock->GetSize() < _usedSize) {
			return false;
		}
		// The blocks' padding is not in their owners' memory (blocks are packed by their unpadded
		// sizes): only the bytes both data blocks really have are copied.
		std::int32_t bytes = _usedSize;
		// A block of 100 bytes padded to 256 starts with a used size of 256, but only 100 bytes
		// are copied.
		if (GetDataSize() < bytes) {
			bytes = GetDataSize();
		}
		if (other.GetDataSize() < bytes) {
			bytes = other.GetDataSize();
		}
		if (bytes > 0) {
			std::memmove(_dataPointer, other._dataPointer, std::size_t(bytes));
		}
		return true;
	}

	bool GLUniformBlockCache::CopyData(std::uint32_t destinationOffset, const void* source, std::uint32_t bytes)
	{
		if (bytes == 0 || _dataPointer == nullptr || source == nullptr || _uniformBlock == nullptr
			|| std::uint64_t(destinationOffset) + bytes > std::uint64_t(GetDataSize())) {
			return false;
		}
		std::memcpy(_dataPointer + destinationOffset, source, bytes);
		return true;
	}

	void GLUniformBlockCache::SetDataPointer(std::uint8_t* dataPointer) noexcept
	{
		_dataPointer = dataPointer;
		for (auto& entry : _uniformCaches) {
			const GLUniform* uniform = entry.value.GetUniform();
			// A null pointer is passed on as null, never as null plus an offset.
			entry.value.SetDataPointer(dataPointer != nullptr && uniform != nullptr ? dataPointer + uniform->GetOffset() : nullptr);
		}
	}
}
