// The render queue's fixed-function state in the Vulkan build: it goes into the render-state cache,
// from which each draw's pipeline is chosen (VulkanPipelineCache.h). Nothing is recorded here.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"

namespace Vorn::RHI
{
	void RenderState::SetBlendingEnabled(bool enabled)
	{
		Vulkan::GetDrawState().renderState.blendingEnabled = enabled;
	}

	void RenderState::SetBlendingFactors(std::uint32_t srcRgb, std::uint32_t destRgb, std::uint32_t srcAlpha, std::uint32_t destAlpha)
	{
		std::uint32_t (&factors)[4] = Vulkan::GetDrawState().renderState.blendFactors;
		factors[0] = srcRgb;
		factors[1] = destRgb;
		factors[2] = srcAlpha;
		factors[3] = destAlpha;
	}

	void RenderState::SetDepthWritesEnabled(bool enabled)
	{
		// The Vulkan build draws without a depth buffer: the queue's order alone decides.
		(void)enabled;
	}

	void RenderState::DisableScissorTest()
	{
		Vulkan::GetDrawState().renderState.scissorEnabled = false;
	}

	bool RenderState::HasDepthTest() noexcept
	{
		// No target of this build has a depth buffer: the order of the draws alone decides.
		return false;
	}

	bool RenderState::TextureRowsStartAtTheBottom() noexcept
	{
		// Every draw's viewport is flipped (VulkanDrawRecording.h): a target's first row is its top.
		return false;
	}
}
