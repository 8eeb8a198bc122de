#include "Vorn/Graphics/Shader.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

namespace Vorn
{
	bool Shader::LoadFromRecord(const char* name, Introspection introspection, const ShaderCompiler::ProgramVariant& variant, std::int32_t batchSize)
	{
		// Nothing is compiled in this build: the variant carries both stages as SPIR-V, and the
		// program's messages name it by its id.
		(void)name;
		return _program->Load(variant, RHI::Vulkan::VulkanShaderProgram::Introspection(introspection), batchSize);
	}

	bool Shader::LoadFromCache(const char* name, std::uint64_t version, Introspection introspection, const ShaderCompiler::ProgramVariant& variant)
	{
		// Programs come as SPIR-V in this build: nothing is kept between runs, every load is a miss.
		(void)name;
		(void)version;
		(void)introspection;
		(void)variant;
		_program->Reset();
		return false;
	}

	void Shader::SaveToCache(const char* name, std::uint64_t version)
	{
		(void)name;
		(void)version;
	}
}
