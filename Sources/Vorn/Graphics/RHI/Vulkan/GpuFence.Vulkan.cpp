#include "Vorn/Graphics/RHI/RenderBackend.h"

namespace Vorn::RHI
{
	// The Vulkan build's buffers are host memory until device buffers are built, so nothing needs
	// fencing: there are no fences, and waiting for none succeeds at once.

	GpuFence::Handle GpuFence::Insert() noexcept
	{
		return nullptr;
	}

	GpuFence::WaitResult GpuFence::Wait(Handle fence, std::uint64_t timeoutNanoseconds) noexcept
	{
		(void)fence;
		(void)timeoutNanoseconds;
		return WaitResult::Signaled;
	}

	void GpuFence::Delete(Handle fence) noexcept
	{
		(void)fence;
	}
}
