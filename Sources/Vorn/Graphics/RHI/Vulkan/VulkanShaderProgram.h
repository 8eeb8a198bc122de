#pragma once

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/**
		The Vulkan build's shader program, with what the render core asks of a program. Programs are
		not built yet: none ever links (Vorn::Shader::LoadFromRecord reports it), so materials get no
		uniforms and draws with it draw nothing.
	*/
	class VulkanShaderProgram
	{
	public:
		enum class Status : std::uint32_t
		{
			NotLinked,
			CompilationFailed,
			LinkingFailed,
			Linked,
			LinkedWithIntrospection,
		};

		enum class Introspection : std::uint32_t
		{
			Enabled,
			NoUniformsInBlocks,
			Disabled,
		};

		VulkanShaderProgram() noexcept = default;
		~VulkanShaderProgram();

		VulkanShaderProgram(const VulkanShaderProgram&) = delete;
		VulkanShaderProgram& operator=(const VulkanShaderProgram&) = delete;

		/** Back to a fresh, unlinked program. */
		void Reset() noexcept;

		Status GetStatus() const noexcept
		{
			return _status;
		}
		bool IsLinked() const noexcept
		{
			return _status == Status::Linked || _status == Status::LinkedWithIntrospection;
		}
		Introspection GetIntrospection() const noexcept
		{
			return _introspection;
		}
		void SetIntrospection(Introspection introspection) noexcept
		{
			_introspection = introspection;
		}
		std::int32_t GetBatchSize() const noexcept
		{
			return _batchSize;
		}
		void SetBatchSize(std::int32_t batchSize) noexcept
		{
			_batchSize = batchSize;
		}
		/** Nothing is imported yet: no uniform needs room. */
		std::int32_t GetUniformsSize() const noexcept
		{
			return 0;
		}
		std::int32_t GetUniformBlocksSize() const noexcept
		{
			return 0;
		}

	private:
		Status _status = Status::NotLinked;
		Introspection _introspection = Introspection::Disabled;
		std::int32_t _batchSize = -1;
	};
}
