// The Vulkan build measures the draw with the device's two timestamp queries. They exist only with
// a device, which is not built yet: until then no "GPU" section appears.

#include "Vorn/Graphics/RHI/RenderBackend.h"

namespace Vorn::RHI
{
	void GpuTiming::Begin() noexcept {}

	void GpuTiming::End() noexcept {}

	void GpuTiming::Dispose() noexcept {}
}
