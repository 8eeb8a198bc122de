#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include "Shared/Base/Log.h"

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		VulkanDeviceState state;
	}

	VulkanDeviceState& VulkanDevice::GetState() noexcept
	{
		return state;
	}

	bool VulkanDevice::CreateSwapchain(SDL_Window* window, std::int32_t width, std::int32_t height)
	{
		(void)window;
		(void)width;
		(void)height;
		// The device, its queues and the swap chain are built by the Vulkan renderer to come; until
		// then there is no device, and every drawing operation does nothing.
		LOGW("The Vulkan device is not built yet: nothing is drawn");
		return false;
	}

	void VulkanDevice::RecreateSwapchain(std::int32_t width, std::int32_t height)
	{
		(void)width;
		(void)height;
	}

	void VulkanDevice::PresentFrame() {}

	void VulkanDevice::Destroy() noexcept
	{
		state.device = VK_NULL_HANDLE;
		state.deviceReady = false;
	}
}
