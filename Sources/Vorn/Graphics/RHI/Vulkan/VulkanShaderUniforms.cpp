#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderUniforms.h"

namespace Vorn::RHI::Vulkan
{
	void VulkanShaderUniforms::SetProgram(VulkanShaderProgram* program, const char* includeOnly, const char* exclude) noexcept
	{
		(void)includeOnly;
		(void)exclude;
		_program = program;
	}

	VulkanUniformCache* VulkanShaderUniforms::GetUniform(const char* name) noexcept
	{
		(void)name;
		return nullptr;
	}

	void VulkanShaderUniforms::SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept
	{
		(void)dataPointer;
	}

	void VulkanShaderUniforms::CommitUniforms() noexcept {}
}
