// The render queue's fixed-function state in the Vulkan build. Pipelines, which carry blending and
// depth writes there, are not built yet: nothing is recorded and nothing is drawn.

#include "Vorn/Graphics/RHI/RenderBackend.h"

namespace Vorn::RHI
{
	void RenderState::SetBlendingEnabled(bool enabled)
	{
		(void)enabled;
	}

	void RenderState::SetBlendingFactors(std::uint32_t srcRgb, std::uint32_t destRgb, std::uint32_t srcAlpha, std::uint32_t destAlpha)
	{
		(void)srcRgb;
		(void)destRgb;
		(void)srcAlpha;
		(void)destAlpha;
	}

	void RenderState::SetDepthWritesEnabled(bool enabled)
	{
		(void)enabled;
	}

	void RenderState::DisableScissorTest() {}
}
