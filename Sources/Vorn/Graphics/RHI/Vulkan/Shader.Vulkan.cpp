#include "Vorn/Graphics/Shader.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

namespace Vorn
{
	bool Shader::LoadProgram(RHI::ShaderProgram& program, const char* name, Introspection introspection, const ShaderCompiler::ProgramVariant& variant,
		std::int32_t batchSize)
	{
		// Nothing is compiled in this build: the variant carries both stages as SPIR-V, and the
		// program's messages name it by its id.
		(void)name;
		ResetProgram(program);
		return program.Load(variant, RHI::Vulkan::VulkanShaderProgram::Introspection(introspection), batchSize);
	}

	bool Shader::LoadProgramFromCache(RHI::ShaderProgram& program, const char* name, std::uint64_t version, Introspection introspection,
		const ShaderCompiler::ProgramVariant& variant)
	{
		// The SPIR-V in the variant is all there is to load: this build keeps no binaries.
		(void)program;
		(void)name;
		(void)version;
		(void)introspection;
		(void)variant;
		return false;
	}

	bool Shader::LoadFromCache(const char* name, std::uint64_t version, Introspection introspection, const ShaderCompiler::ProgramVariant& variant)
	{
		// Programs come as SPIR-V in this build: nothing is kept between runs, every load is a miss.
		(void)name;
		(void)version;
		(void)introspection;
		(void)variant;
		ResetProgram(*_program);
		return false;
	}

	void Shader::SaveToCache(const char* name, std::uint64_t version)
	{
		(void)name;
		(void)version;
	}
}
