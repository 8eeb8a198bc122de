#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

namespace Vorn::RHI
{
	// A fence submitted on its own signals once everything submitted before it has run, which is
	// what the streaming buffers wait for. Work still being recorded into the frame's command buffer
	// is not submitted yet and is not covered. Without a device there is no fence, and waiting for no
	// fence succeeds at once.

	using namespace Vorn::RHI::Vulkan;

	GpuFence::Handle GpuFence::Insert() noexcept
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || state.graphicsQueue == VK_NULL_HANDLE) {
			return nullptr;
		}
		VkFenceCreateInfo createInfo = {};
		createInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
		VkFence fence = VK_NULL_HANDLE;
		if (!CheckVk(state.vkCreateFence(state.device, &createInfo, nullptr, &fence), "vkCreateFence")) {
			return nullptr;
		}
		if (!CheckVk(state.vkQueueSubmit(state.graphicsQueue, 0, nullptr, fence), "vkQueueSubmit(fence)")) {
			state.vkDestroyFence(state.device, fence, nullptr);
			return nullptr;
		}
		return reinterpret_cast<Handle>(fence);
	}

	GpuFence::WaitResult GpuFence::Wait(Handle fence, std::uint64_t timeoutNanoseconds) noexcept
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (fence == nullptr || state.device == VK_NULL_HANDLE) {
			return WaitResult::Signaled;
		}
		VkFence vkFence = reinterpret_cast<VkFence>(fence);
		switch (state.vkWaitForFences(state.device, 1, &vkFence, VK_TRUE, timeoutNanoseconds)) {
			case VK_SUCCESS: return WaitResult::Signaled;
			case VK_TIMEOUT: return WaitResult::TimedOut;
			default: return WaitResult::Failed;
		}
	}

	void GpuFence::Delete(Handle fence) noexcept
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (fence == nullptr || state.device == VK_NULL_HANDLE) {
			return;
		}
		state.vkDestroyFence(state.device, reinterpret_cast<VkFence>(fence), nullptr);
	}
}
