// What the render batcher reads of a program's uniforms in the Vulkan build: the blocks and samplers
// a batched command takes over from its first command. Blocks are matched by their exact names.

#include "Vorn/Graphics/RenderBatcher.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

namespace Vorn
{
	using namespace RHI::Vulkan;

	// Adds up the bytes a batched command needs besides its instance block: the batch program's
	// own uniforms size, where a missing program or a negative size counts as 0, plus the data
	// size of each of the command's blocks that the batch material also has.
	std::uint32_t RenderBatcher::GetNonInstanceUniformsSize(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock)
	{
		const VulkanShaderProgram* batchProgram = batchCommand.GetMaterial().GetShaderProgram();
		std::uint32_t size = (batchProgram != nullptr && batchProgram->GetUniformsSize() > 0 ? std::uint32_t(batchProgram->GetUniformsSize()) : 0);
		for (VulkanUniformBlockCache& block : command.GetMaterial().shaderUniformBlocks.GetCaches()) {
			// The instance block is recognised by address, so it must be a cache of `command`'s
			// material. A cache without a block description has no name to match.
			if (&block == instanceBlock || block.GetUniformBlock() == nullptr) {
				continue;
			}
			const VulkanUniformBlockCache* batchBlock = batchCommand.GetMaterial().shaderUniformBlocks.GetUniformBlock(block.GetUniformBlock()->GetName());
			HX_DEBUG_ASSERT(batchBlock);
			// An unmatched block adds nothing, in step with CopyNonInstanceUniforms(), which skips
			// it too.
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
		for (VulkanUniformBlockCache& block : material.shaderUniformBlocks.GetCaches()) {
			if (&block == instanceBlock || block.GetUniformBlock() == nullptr) {
				continue;
			}
			VulkanUniformBlockCache* batchBlock = batchMaterial.shaderUniformBlocks.GetUniformBlock(block.GetUniformBlock()->GetName());
			if (batchBlock == nullptr) {
				continue;
			}
			// The copy stays outside the assert so that it runs even if the assert is compiled
			// out.
			const bool dataCopied = batchBlock->CopyData(block);
			HX_DEBUG_ASSERT(dataCopied);
			batchBlock->SetUsedSize(block.GetUsedSize());
		}

		for (VulkanUniformCache& uniform : material.shaderUniforms.GetCaches()) {
			const VulkanUniform* description = uniform.GetUniform();
			if (description == nullptr || description->GetType() != ShaderCompiler::UniformType::Sampler2D) {
				continue;
			}
			VulkanUniformCache* batchUniform = batchMaterial.shaderUniforms.GetUniform(description->GetName());
			// Equal values are left alone unless `force` is set: 1 over 1 is written only when
			// forced, 1 over 0 in either case.
			if (batchUniform != nullptr && (force || batchUniform->GetIntValue(0) != uniform.GetIntValue(0))) {
				batchUniform->SetIntValue(uniform.GetIntValue(0));
			}
		}
	}
}
