/*
 * Points a material's view of one uniform block, and of the uniforms in it, at memory its owner
 * supplies. Construction sets up the member caches without memory; SetDataPointer() then gives the
 * block and its members their addresses together, and both CopyData() overloads refuse until then.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformBlockCache.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

#include <algorithm>
#include <cstring>

namespace Vorn::RHI::Vulkan
{
	VulkanUniformBlockCache::VulkanUniformBlockCache(VulkanUniformBlock* uniformBlock)
		: _uniformBlock(uniformBlock), _dataPointer(nullptr), _usedSize(0)
	{
		if (uniformBlock == nullptr) {
			return;
		}
		_usedSize = uniformBlock->GetSize();
		_members.reserve(uniformBlock->GetMembers().size());
		for (const VulkanUniform& member : uniformBlock->GetMembers()) {
			// The cache keeps this address, so the block's member list must stay in place while
			// the cache is used.
			_members.push_back(VulkanUniformCache(&member));
		}
	}

	VulkanUniformCache* VulkanUniformBlockCache::GetUniform(Haxel::Containers::StringView name) noexcept
	{
		for (VulkanUniformCache& member : _members) {
			if (member.GetUniform() != nullptr && Haxel::Containers::StringView(member.GetUniform()->GetName()) == name) {
				return &member;
			}
		}
		return nullptr;
	}

	std::int32_t VulkanUniformBlockCache::GetDataSize() const noexcept
	{
		// The align amount is taken off the block's size: 256 with an align amount of 192 gives
		// 64.
		return (_uniformBlock != nullptr ? _uniformBlock->GetSize() - std::int32_t(_uniformBlock->GetAlignAmount()) : 0);
	}

	std::uint32_t VulkanUniformBlockCache::GetIndex() const noexcept
	{
		return (_uniformBlock != nullptr ? _uniformBlock->GetIndex() : 0);
	}

	bool VulkanUniformBlockCache::CopyData(const VulkanUniformBlockCache& other) noexcept
	{
		if (_usedSize <= 0 || _dataPointer == nullptr || other._dataPointer == nullptr) {
			return false;
		}
		// Only the bytes both data blocks really have are copied.
		const std::int32_t bytes = std::min({_usedSize, GetDataSize(), other.GetDataSize()});
		if (bytes > 0) {
			std::memmove(_dataPointer, other._dataPointer, std::size_t(bytes));
		}
		return true;
	}

	bool VulkanUniformBlockCache::CopyData(std::uint32_t destinationOffset, const void* source, std::uint32_t bytes) noexcept
	{
		// Summed in 64 bits, since offset 4294967280 plus 32 bytes would wrap to 16 in 32 bits and
		// pass; a negative data size counts as 0.
		if (bytes == 0 || _dataPointer == nullptr || source == nullptr || std::uint64_t(destinationOffset) + bytes > std::uint64_t(std::max(GetDataSize(), 0))) {
			return false;
		}
		std::memcpy(_dataPointer + destinationOffset, source, bytes);
		return true;
	}

	void VulkanUniformBlockCache::SetDataPointer(std::uint8_t* dataPointer) noexcept
	{
		_dataPointer = dataPointer;
		for (VulkanUniformCache& member : _members) {
			const VulkanUniform* uniform = member.GetUniform();
			// Without a base the members get null too, as an offset added to null could pass their
			// null checks.
			member.SetDataPointer(dataPointer != nullptr && uniform != nullptr ? dataPointer + uniform->GetOffset() : nullptr);
		}
	}
}
