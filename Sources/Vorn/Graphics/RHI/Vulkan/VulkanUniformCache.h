#pragma once

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/**
		The Vulkan build's value of one uniform. Uniforms are not built yet: no program has any, so a
		cache is always empty and every setter refuses (false).
	*/
	class VulkanUniformCache
	{
	public:
		VulkanUniformCache() noexcept = default;

		bool SetFloatVector(const float* values) noexcept;
		bool SetFloatValue(float v0) noexcept;
		bool SetFloatValue(float v0, float v1) noexcept;
		bool SetFloatValue(float v0, float v1, float v2, float v3) noexcept;
		bool SetIntValue(std::int32_t v0) noexcept;
		std::int32_t GetIntValue(std::uint32_t index) const noexcept;
	};
}
