#pragma once

#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanUniformCache;

	/** The Vulkan build's copy of one uniform block. Not built yet: no program has blocks, so none is ever made. */
	class VulkanUniformBlockCache
	{
	public:
		VulkanUniformBlockCache() noexcept = default;

		VulkanUniformBlockCache(const VulkanUniformBlockCache&) = delete;
		VulkanUniformBlockCache& operator=(const VulkanUniformBlockCache&) = delete;

		/** Always null. */
		VulkanUniformCache* GetUniform(Haxel::Containers::StringView name) noexcept;
		std::int32_t GetUsedSize() const noexcept
		{
			return 0;
		}
		void SetUsedSize(std::int32_t usedSize) noexcept
		{
			(void)usedSize;
		}
	};
}
