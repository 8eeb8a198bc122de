#pragma once

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanShaderProgram;
	class VulkanUniformCache;

	/**
		The Vulkan build's plain uniforms of a material. Uniforms are not built yet: no program has any,
		so nothing is found and a commit does nothing.
	*/
	class VulkanShaderUniforms
	{
	public:
		VulkanShaderUniforms() noexcept = default;

		VulkanShaderUniforms(const VulkanShaderUniforms&) = delete;
		VulkanShaderUniforms& operator=(const VulkanShaderUniforms&) = delete;

		void SetProgram(VulkanShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr) noexcept;
		/** Always null. */
		VulkanUniformCache* GetUniform(const char* name) noexcept;
		void SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept;
		void CommitUniforms() noexcept;

		VulkanShaderProgram* GetProgram() const noexcept
		{
			return _program;
		}

	private:
		VulkanShaderProgram* _program = nullptr;
	};
}
