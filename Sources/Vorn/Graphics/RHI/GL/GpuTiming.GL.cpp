// The OpenGL build measures the draw with timer queries.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/GL/GLGpuTimer.h"

namespace Vorn::RHI
{
	void GpuTiming::Begin() noexcept
	{
		GL::GLGpuTimer::Begin();
	}

	void GpuTiming::End() noexcept
	{
		GL::GLGpuTimer::End();
	}

	void GpuTiming::Dispose() noexcept
	{
		GL::GLGpuTimer::Dispose();
	}
}
