#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderUniformBlocks.h"

namespace Vorn::RHI::Vulkan
{
	void VulkanShaderUniformBlocks::SetProgram(VulkanShaderProgram* program, const char* includeOnly, const char* exclude) noexcept
	{
		(void)includeOnly;
		(void)exclude;
		_program = program;
	}

	VulkanUniformBlockCache* VulkanShaderUniformBlocks::GetUniformBlock(const char* name) noexcept
	{
		(void)name;
		return nullptr;
	}

	void VulkanShaderUniformBlocks::SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept
	{
		(void)dataPointer;
	}

	void VulkanShaderUniformBlocks::CommitUniformBlocks() noexcept {}
}
