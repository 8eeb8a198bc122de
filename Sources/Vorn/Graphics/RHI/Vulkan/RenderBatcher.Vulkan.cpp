// What the render batcher reads of a program's uniforms in the Vulkan build. Uniforms are not built
// yet: no program has blocks, attributes or samplers, so there is nothing to read or copy.

#include "Vorn/Graphics/RenderBatcher.h"

#include "Vorn/Graphics/RenderCommand.h"

namespace Vorn
{
	RenderBatcher::InstanceData RenderBatcher::GetInstanceData(RHI::UniformBlockCache* block)
	{
		(void)block;
		return {};
	}

	std::uint32_t RenderBatcher::GetVertexAttributeCount(const RHI::ShaderProgram& program)
	{
		(void)program;
		return 0;
	}

	std::uint32_t RenderBatcher::GetNonInstanceUniformsSize(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock)
	{
		(void)command;
		(void)instanceBlock;
		const RHI::ShaderProgram* batchProgram = batchCommand.GetMaterial().GetShaderProgram();
		return (batchProgram != nullptr && batchProgram->GetUniformsSize() > 0 ? std::uint32_t(batchProgram->GetUniformsSize()) : 0);
	}

	void RenderBatcher::CopyNonInstanceUniforms(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock, bool force)
	{
		(void)batchCommand;
		(void)command;
		(void)instanceBlock;
		(void)force;
	}
}
