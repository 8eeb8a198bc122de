#pragma once

// Draw recording of the Vulkan build: what issuing one render command records into the frame's
// command buffer. The render core keeps its GL vocabulary (primitive types, byte offsets into
// 16-bit index buffers, a scissor rectangle in the engine's coordinates); everything a Vulkan draw
// needs besides is read from the draw state (VulkanDrawState.h): the program, the textures of its
// units, the uniform ranges, the render state and the current target. Main thread only.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	struct RenderStateCache;

	/**
		Records one draw of the current program (the draw state's currentProgram): texture uploads and
		layout changes its samplers need, the current target's render pass, the pipeline, viewport,
		scissor, descriptor set, vertex and index buffers, and the draw. `count` vertices from
		`firstVertex`, or, when `indexed`, `count` 16-bit indices from `indexByteOffset` of the
		program's index buffer object with `vertexOffset` added to each. An instance count below 1
		draws one instance. A line loop is drawn closed: its first vertex is drawn again at the end.
		Begins the frame when none is being recorded. Records nothing, without a message, when the
		device is not ready, the program is not drawable, `count` is 0, or a pass, pipeline, set or
		buffer cannot be had. True when the draw was recorded.
	*/
	bool RecordDraw(std::uint32_t primitiveType, std::uint32_t firstVertex, std::uint32_t count, bool indexed, std::uint32_t indexByteOffset,
		std::int32_t instanceCount, std::int32_t vertexOffset);

	/** The viewport of the backend's rectangle (x, y, width, height), flipped so that clip-space +y is at the top as in OpenGL. */
	VkViewport MakeFlippedViewport(const std::int32_t (&rect)[4]) noexcept;
	/**
		The scissor of a draw into a target of `extent`: the whole target unless the render state's
		scissor is on with a positive size; then its rectangle, cut to the target, in the target's
		own coordinates (rows from the top, as the engine counts them).
	*/
	VkRect2D MakeScissor(const RenderStateCache& renderState, VkExtent2D extent) noexcept;
}
