#pragma once

// Descriptor sets of the Vulkan build. A draw gathers the values of every binding of its program
// (the loose uniforms the program's materials committed, the uniform blocks of the command, the
// textures of the units its samplers read), copies the bytes into the frame's share of the uniform
// ring and describes them with one descriptor set. Within a frame, equal bytes share ring bytes and
// equal bindings share one set; both caches and the frame's descriptor pools start afresh with the
// frame. Main thread only.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanShaderProgram;

	/**
		Builds (or finds) the descriptor set of `program`'s bindings as the draw state holds them and
		binds it in the frame's command buffer unless it is bound already. A uniform buffer is bound
		with at least the bytes the shader's block spans, so a batch of few instances never binds less
		than the shader declares. True when the draw may go on: the set is bound, or the program has no
		bindings. False, and the draw must be skipped, when a binding cannot be written: the frame's
		share of the uniform ring is full (logged once per frame at the Error level), there is no
		default image for a sampler, or no descriptor set can be had.
	*/
	bool BuildAndBindDescriptorSet(VulkanShaderProgram& program);

	/** Descriptor pools grow by this many sets (and descriptors of each kind). */
	constexpr std::uint32_t DescriptorPoolSets = 4096;
}
