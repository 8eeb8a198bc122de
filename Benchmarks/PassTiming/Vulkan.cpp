// The Vulkan build's marks: timestamps of a query pool of the benchmark's own, written into the
// frame's command buffer (the first mark of a frame resets the pool, outside a render pass, as the
// device's own GPU timing does) and read with a wait after the frame was submitted.

#include "../PassTiming.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"

namespace Benchmarks::PassTiming
{
	using namespace Vorn::RHI::Vulkan;

	namespace
	{
		VkQueryPool pool = VK_NULL_HANDLE;
		std::uint32_t marks = 0;
	}

	void Mark()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || !(state.timestampPeriod > 0.0f) || marks >= MaxMarks) {
			return;
		}
		if (pool == VK_NULL_HANDLE) {
			VkQueryPoolCreateInfo info{};
			info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
			info.queryType = VK_QUERY_TYPE_TIMESTAMP;
			info.queryCount = MaxMarks;
			if (state.vkCreateQueryPool(state.device, &info, nullptr, &pool) != VK_SUCCESS) {
				pool = VK_NULL_HANDLE;
				return;
			}
		}
		BeginFrame();
		if (!state.frameBegun) {
			return;
		}
		const VkCommandBuffer commandBuffer = state.currentCommandBuffer;
		if (marks == 0) {
			if (state.renderPassOpen) {
				state.vkCmdEndRenderPass(commandBuffer);
				state.renderPassOpen = false;
			}
			state.vkCmdResetQueryPool(commandBuffer, pool, 0, MaxMarks);
		}
		state.vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool, marks++);
	}

	bool Read(std::vector<double>& nanoseconds)
	{
		const std::uint32_t count = marks;
		marks = 0;
		nanoseconds.clear();
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (count < 2 || pool == VK_NULL_HANDLE || state.device == VK_NULL_HANDLE) {
			return false;
		}
		std::uint64_t values[MaxMarks] = {};
		if (state.vkGetQueryPoolResults(state.device, pool, 0, count, sizeof(values), values, sizeof(std::uint64_t),
				VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) != VK_SUCCESS) {
			return false;
		}
		for (std::uint32_t i = 0; i < count; i++) {
			nanoseconds.push_back(double((values[i] - values[0]) & state.timestampMask) * double(state.timestampPeriod));
		}
		return true;
	}

	void Dispose()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (pool != VK_NULL_HANDLE && state.device != VK_NULL_HANDLE) {
			state.vkDeviceWaitIdle(state.device);
			state.vkDestroyQueryPool(state.device, pool, nullptr);
		}
		pool = VK_NULL_HANDLE;
		marks = 0;
	}
}
