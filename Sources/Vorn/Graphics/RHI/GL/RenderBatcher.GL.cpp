// What the render batcher reads of a program's uniforms in the OpenGL build: block bytes, the
// vertex attributes, and the blocks and samplers a batched command takes over from its first
// command.

#include "Vorn/Graphics/RenderBatcher.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

#include <epoxy/gl.h>

namespace Vorn
{
	using namespace RHI::GL;

	RenderBatcher::InstanceData RenderBatcher::GetInstanceData(RHI::UniformBlockCache* block)
	{
		if (block == nullptr) {
			return {};
		}
		const std::int32_t size = block->GetDataSize();
		return InstanceData{block->GetDataPointer(), size > 0 ? std::uint32_t(size) : 0};
	}

	std::uint32_t RenderBatcher::GetVertexAttributeCount(const RHI::ShaderProgram& program)
	{
		return std::uint32_t(program.GetAttributes().size());
	}

	std::uint32_t RenderBatcher::GetNonInstanceUniformsSize(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock)
	{
		const GLShaderProgram* batchProgram = batchCommand.GetMaterial().GetShaderProgram();
		std::uint32_t size = (batchProgram != nullptr && batchProgram->GetUniformsSize() > 0 ? std::uint32_t(batchProgram->GetUniformsSize()) : 0);
		for (auto& entry : command.GetMaterial().shaderUniformBlocks.GetCaches()) {
			GLUniformBlockCache& block = entry.value;
			if (&block == instanceBlock) {
				continue;
			}
			const GLUniformBlockCache* batchBlock = batchCommand.GetMaterial().shaderUniformBlocks.GetUniformBlock(block.GetUniformBlock()->GetName());
			HX_DEBUG_ASSERT(batchBlock);
			if (batchBlock != nullptr) {
				size += std::uint32_t(block.GetDataSize());
			}
		}
		return size;
	}

	void RenderBatcher::CopyNonInstanceUniforms(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock, bool force)
	{
		Material& batchMaterial = batchCommand.GetMaterial();
		Material& material = command.GetMaterial();
		for (auto& entry : material.shaderUniformBlocks.GetCaches()) {
			GLUniformBlockCache& block = entry.value;
			if (&block == instanceBlock) {
				continue;
			}
			GLUniformBlockCache* batchBlock = batchMaterial.shaderUniformBlocks.GetUniformBlock(block.GetUniformBlock()->GetName());
			if (batchBlock == nullptr) {
				continue;
			}
			const bool dataCopied = batchBlock->CopyData(block);
			HX_DEBUG_ASSERT(dataCopied);
			batchBlock->SetUsedSize(block.GetUsedSize());
		}

		for (auto& entry : material.shaderUniforms.GetCaches()) {
			GLUniformCache& uniform = entry.value;
			const GLUniform* description = uniform.GetUniform();
			if (description == nullptr) {
				continue;
			}
			switch (description->GetGLType()) {
				case GL_SAMPLER_2D: {
					GLUniformCache* batchUniform = batchMaterial.shaderUniforms.GetUniform(description->GetName());
					if (batchUniform != nullptr && (force || batchUniform->GetIntValue(0) != uniform.GetIntValue(0))) {
						batchUniform->SetIntValue(uniform.GetIntValue(0));
					}
					break;
				}
				case GL_INT:
				case GL_UNSIGNED_INT:
				case GL_FLOAT:
				case GL_FLOAT_VEC2:
				case GL_FLOAT_VEC3:
				case GL_FLOAT_VEC4:
				case GL_INT_VEC2:
				case GL_INT_VEC3:
				case GL_INT_VEC4:
				case GL_BOOL:
				case GL_BOOL_VEC2:
				case GL_BOOL_VEC3:
				case GL_BOOL_VEC4:
				case GL_FLOAT_MAT2:
				case GL_FLOAT_MAT3:
				case GL_FLOAT_MAT4:
				case GL_SAMPLER_3D:
				case GL_SAMPLER_CUBE:
				case GL_UNSIGNED_INT_VEC2:
				case GL_UNSIGNED_INT_VEC3:
				case GL_UNSIGNED_INT_VEC4: break;
				default: LOGW("No available case to handle GL type: {}", description->GetGLType()); break;
			}
		}
	}
}
