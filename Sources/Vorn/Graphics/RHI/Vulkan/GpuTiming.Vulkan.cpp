// The Vulkan build measures the draw with the device's two timestamp queries: one written before
// the viewports are drawn, one after. The results of a frame are read when the next frame begins,
// after its fence wait, so each frame reports the GPU time of the frame before it and never waits.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/FrameStatistics.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"

namespace Vorn::RHI
{
	using namespace Vorn::RHI::Vulkan;

	void GpuTiming::Begin() noexcept
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || state.timestampQueryPool == VK_NULL_HANDLE) {
			return;
		}
		BeginFrame();
		if (!state.frameBegun) {
			return;
		}

		FrameContext& frame = state.frames[state.frameIndex];
		const std::uint32_t firstQuery = 2 * state.frameIndex;
		if (frame.timestampsPending) {
			frame.timestampsPending = false;
			std::uint64_t timestamps[2] = {};
			// Without waiting: a result that is not there yet is skipped.
			if (state.vkGetQueryPoolResults(state.device, state.timestampQueryPool, firstQuery, 2, sizeof(timestamps), timestamps,
					sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT) == VK_SUCCESS) {
				const double ticks = double((timestamps[1] - timestamps[0]) & state.timestampMask);
				const float milliseconds = float(ticks * double(state.timestampPeriod) * 1e-6);
				FrameStatistics::AddToSection(FrameStatistics::GpuSectionName, double(milliseconds));
			}
		}

		// Queries cannot be reset inside a render pass.
		const VkCommandBuffer commandBuffer = state.currentCommandBuffer;
		if (state.renderPassOpen) {
			state.vkCmdEndRenderPass(commandBuffer);
			state.renderPassOpen = false;
		}
		state.vkCmdResetQueryPool(commandBuffer, state.timestampQueryPool, firstQuery, 2);
		state.vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, state.timestampQueryPool, firstQuery);
		state.gpuTimingActive = true;
	}

	void GpuTiming::End() noexcept
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (!state.gpuTimingActive) {
			return;
		}
		state.gpuTimingActive = false;
		// A resize while drawing abandons the frame, and its first timestamp with it.
		if (state.frameBegun && state.timestampQueryPool != VK_NULL_HANDLE) {
			state.vkCmdWriteTimestamp(state.currentCommandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, state.timestampQueryPool,
				2 * state.frameIndex + 1);
			state.frames[state.frameIndex].timestampsWritten = true;
		}
	}

	void GpuTiming::Dispose() noexcept
	{
		// The query pool belongs to the device and goes with it.
		VulkanDevice::GetState().gpuTimingActive = false;
	}
}
