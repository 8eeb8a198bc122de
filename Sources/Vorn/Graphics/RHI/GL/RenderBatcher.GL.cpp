// What the render batcher reads of a program's uniforms in the OpenGL build: the blocks and samplers
// a batched command takes over from its first command.

#include "Vorn/Graphics/RenderBatcher.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

namespace Vorn
{
	using namespace RHI::GL;

	// Adds up the bytes a batch needs besides its per-instance data: the batch program's plain
	// uniforms, plus each block of `command` that the batch material also has by name. Plain
	// uniforms of 64 bytes and one shared block of 128 give 192.
	std::uint32_t RenderBatcher::GetNonInstanceUniformsSize(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock)
	{
		const GLShaderProgram* batchProgram = batchCommand.GetMaterial().GetShaderProgram();
		// A missing program or a size of 0 or less counts as 0, so the cast cannot wrap.
		std::uint32_t size = (batchProgram != nullptr && batchProgram->GetUniformsSize() > 0 ? std::uint32_t(batchProgram->GetUniformsSize()) : 0);
		for (auto& entry : command.GetMaterial().shaderUniformBlocks.GetCaches()) {
			GLUniformBlockCache& block = entry.value;
			// Compared by address, so instanceBlock must be one of this command's own caches; null
			// skips nothing.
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
			// Matched by name, because the two materials may use different programs with different
			// block orders.
			GLUniformBlockCache* batchBlock = batchMaterial.shaderUniformBlocks.GetUniformBlock(block.GetUniformBlock()->GetName());
			if (batchBlock == nullptr) {
				continue;
			}
			const bool dataCopied = batchBlock->CopyData(block);
			HX_DEBUG_ASSERT(dataCopied);
			// The used size has to travel with the data: the draw binds that many bytes and
			// advances by them to the next block.
			batchBlock->SetUsedSize(block.GetUsedSize());
		}

		// Of the plain uniforms only 2D samplers are carried over.
		for (auto& entry : material.shaderUniforms.GetCaches()) {
			GLUniformCache& uniform = entry.value;
			const GLUniform* description = uniform.GetUniform();
			// GetType() reports a GL type outside the catalogue's.
			if (description == nullptr || description->GetType() != ShaderCompiler::UniformType::Sampler2D) {
				continue;
			}
			GLUniformCache* batchUniform = batchMaterial.shaderUniforms.GetUniform(description->GetName());
			// SetIntValue() marks the uniform dirty whatever the value, so an equal unit is
			// skipped to spare an upload. With `force` it is written regardless.
			if (batchUniform != nullptr && (force || batchUniform->GetIntValue(0) != uniform.GetIntValue(0))) {
				batchUniform->SetIntValue(uniform.GetIntValue(0));
			}
		}
	}
}
