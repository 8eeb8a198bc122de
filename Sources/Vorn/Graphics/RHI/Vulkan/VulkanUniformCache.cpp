#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformCache.h"

namespace Vorn::RHI::Vulkan
{
	bool VulkanUniformCache::SetFloatVector(const float* values) noexcept
	{
		(void)values;
		return false;
	}

	bool VulkanUniformCache::SetFloatValue(float v0) noexcept
	{
		(void)v0;
		return false;
	}

	bool VulkanUniformCache::SetFloatValue(float v0, float v1) noexcept
	{
		(void)v0;
		(void)v1;
		return false;
	}

	bool VulkanUniformCache::SetFloatValue(float v0, float v1, float v2, float v3) noexcept
	{
		(void)v0;
		(void)v1;
		(void)v2;
		(void)v3;
		return false;
	}

	bool VulkanUniformCache::SetIntValue(std::int32_t v0) noexcept
	{
		(void)v0;
		return false;
	}

	std::int32_t VulkanUniformCache::GetIntValue(std::uint32_t index) const noexcept
	{
		(void)index;
		return 0;
	}
}
