/*
 * Wraps GL sync objects as opaque fence handles: Insert() marks a point in the command stream,
 * Wait() blocks until the GPU has passed it or the time runs out, and Delete() frees the handle,
 * which waiting does not.
 */
#include "Vorn/Graphics/RHI/RenderBackend.h"

#include <epoxy/gl.h>

namespace Vorn::RHI
{
	GpuFence::Handle GpuFence::Insert() noexcept
	{
		return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
	}

	GpuFence::WaitResult GpuFence::Wait(Handle fence, std::uint64_t timeoutNanoseconds) noexcept
	{
		if (fence == nullptr) {
			return WaitResult::Signaled;
		}
		// The flush bit sends pending commands, the fence among them, to the GPU; an unflushed
		// fence might never signal.
		switch (glClientWaitSync(static_cast<GLsync>(fence), GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNanoseconds)) {
			case GL_ALREADY_SIGNALED:
			case GL_CONDITION_SATISFIED:
				return WaitResult::Signaled;
			case GL_TIMEOUT_EXPIRED:
				return WaitResult::TimedOut;
			default:
				return WaitResult::Failed;
		}
	}

	void GpuFence::Delete(Handle fence) noexcept
	{
		if (fence != nullptr) {
			glDeleteSync(static_cast<GLsync>(fence));
		}
	}
}
