#pragma once

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanShaderProgram;
	class VulkanUniformBlockCache;

	/**
		The Vulkan build's uniform blocks of a material. Not built yet: no program has blocks, so
		nothing is found and a commit copies nothing.
	*/
	class VulkanShaderUniformBlocks
	{
	public:
		VulkanShaderUniformBlocks() noexcept = default;

		VulkanShaderUniformBlocks(const VulkanShaderUniformBlocks&) = delete;
		VulkanShaderUniformBlocks& operator=(const VulkanShaderUniformBlocks&) = delete;

		void SetProgram(VulkanShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr) noexcept;
		/** Always null. */
		VulkanUniformBlockCache* GetUniformBlock(const char* name) noexcept;
		void SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept;
		void CommitUniformBlocks() noexcept;

		VulkanShaderProgram* GetProgram() const noexcept
		{
			return _program;
		}

	private:
		VulkanShaderProgram* _program = nullptr;
	};
}
