#include "Vorn/FrameStatistics.h"

namespace Vorn
{
	// The Vulkan renderer does not measure the draw on the device yet: no "GPU" section appears.

	void FrameStatistics::BeginGpuTiming() noexcept {}
	void FrameStatistics::EndGpuTiming() noexcept {}
	void FrameStatistics::DisposeGpuTiming() noexcept {}
}
