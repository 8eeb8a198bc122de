#include "Vorn/Graphics/Shader.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

namespace Vorn
{
	bool Shader::LoadFromRecord(const char* name, Introspection introspection, const ShaderCompiler::ProgramVariant& variant, std::int32_t batchSize)
	{
		(void)variant;
		_program->Reset();
		_program->SetBatchSize(batchSize);
		_program->SetIntrospection(RHI::Vulkan::VulkanShaderProgram::Introspection(introspection));
		LOGE("Vulkan shader programs are not built yet: \"{}\" is not loaded", name != nullptr ? name : "");
		return false;
	}
}
