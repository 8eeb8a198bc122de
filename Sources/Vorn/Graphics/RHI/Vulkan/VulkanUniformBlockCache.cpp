#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformBlockCache.h"

namespace Vorn::RHI::Vulkan
{
	VulkanUniformCache* VulkanUniformBlockCache::GetUniform(Haxel::Containers::StringView name) noexcept
	{
		(void)name;
		return nullptr;
	}
}
