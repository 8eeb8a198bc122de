// The Vulkan build's issue of one render command: what the command holds goes into the draw state
// (the textures of its units, its program, where its uniform blocks' bytes are, its scissor and
// buffers) and one draw is recorded from it into the frame's command buffer.

#include "Vorn/Graphics/RenderCommand.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawRecording.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"

#include <algorithm>

namespace Vorn
{
	using namespace RHI::Vulkan;

	void RenderCommand::Issue()
	{
		if (_geometry.GetNumVertices() == 0 && _geometry.GetNumIndices() == 0) {
			return;
		}
		// Without a program there is nothing to draw with; the last command's must not be used instead.
		VulkanShaderProgram* program = _material.GetShaderProgram();
		if (program == nullptr) {
			return;
		}
		VulkanDrawState& drawState = GetDrawState();
		for (std::uint32_t unit = 0; unit < _material.GetNumTextures() && unit < MaxTextureUnits; unit++) {
			drawState.boundTextures[unit] = _material.GetTexture(unit);
		}

		drawState.currentProgram = program;
		VulkanShaderUniformBlocks& blocks = _material.shaderUniformBlocks;
		if (blocks.GetUniformRange().object != nullptr && blocks.GetUniformBlockCount() > 0) {
			SetBoundUniformRanges(blocks, blocks.GetUniformRange());
		}
		_material.shaderUniforms.CommitUniforms();

		RenderStateCache& renderState = drawState.renderState;
		const bool scissorEnabled = renderState.scissorEnabled;
		std::int32_t scissorRect[4];
		std::copy(renderState.scissorRect, renderState.scissorRect + 4, scissorRect);
		if (_scissorRect.W > 0 && _scissorRect.H > 0) {
			renderState.scissorEnabled = true;
			renderState.scissorRect[0] = _scissorRect.X;
			renderState.scissorRect[1] = _scissorRect.Y;
			renderState.scissorRect[2] = _scissorRect.W;
			renderState.scissorRect[3] = _scissorRect.H;
		}

		const Geometry::Parameters& vertices = _geometry.GetVboParamsInUse();
		const Geometry::Parameters& indices = _geometry.GetIboParamsInUse();
		program->SetBufferObjects(vertices.object, indices.object);

		const std::uint32_t elements = _geometry.GetNumElementsPerVertex();
		const std::uint32_t firstVertex = (elements > 0 ? vertices.offset / elements / 4 : 0) + _geometry.GetFirstVertex();
		if (_instanceCount >= 0) {
			const std::int32_t instances = (_instanceCount == 0 ? 1 : _instanceCount);
			if (_geometry.GetNumIndices() > 0) {
				RecordDraw(_geometry.GetPrimitiveType(), 0, _geometry.GetNumIndices(), true, indices.offset + std::uint32_t(_geometry.GetFirstIndex()) * 2,
					instances, std::int32_t(firstVertex));
			} else {
				RecordDraw(_geometry.GetPrimitiveType(), firstVertex, _geometry.GetNumVertices(), false, 0, instances, 0);
			}
		}

		renderState.scissorEnabled = scissorEnabled;
		std::copy(scissorRect, scissorRect + 4, renderState.scissorRect);
	}
}
