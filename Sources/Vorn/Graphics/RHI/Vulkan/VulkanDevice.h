#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

struct SDL_Window;

namespace Vorn::RHI::Vulkan
{
	/**
		The process's one Vulkan device and what the rest of the backend reads of it. Statically
		initialised; while `device` is null every operation of the backend does nothing. For now it
		holds what start-up stores and the limits with their values for a device that does not exist:
		creating the device and its swap chain is not built yet.
	*/
	struct VulkanDeviceState
	{
		/** The window whose surface is presented to; set by start-up. */
		SDL_Window* window = nullptr;
		/** The loader's entry point, from SDL; every other Vulkan function is fetched through it. */
		PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
		VkDevice device = VK_NULL_HANDLE;

		std::uint32_t maxImageDimension2D = 16384;
		std::uint32_t maxUniformBufferRange = 65536;
		std::uint64_t minUniformBufferOffsetAlignment = 256;

		/** Device and swap chain are usable: frames are recorded and presented only while true. */
		bool deviceReady = false;
		/** Vertical synchronisation as configured at start-up; the present mode follows it. */
		bool vsync = true;
		/** The backend's viewport: x, y, width, height. */
		std::int32_t viewportRect[4] = {};
	};

	class VulkanDevice
	{
	public:
		VulkanDevice() = delete;

		/** The state; main thread only. */
		static VulkanDeviceState& GetState() noexcept;

		/**
			Creates the instance, the device and the swap chain of `window` at the drawable size, once,
			after the window exists and the loader's entry point is in the state. False when there is no
			usable device; the program then runs without drawing.
		*/
		static bool CreateSwapchain(SDL_Window* window, std::int32_t width, std::int32_t height);
		/** After a change of the drawable size; nothing while no device exists or while a side is 0. */
		static void RecreateSwapchain(std::int32_t width, std::int32_t height);
		/** Submits and presents the frame being recorded; nothing while the device is not ready. */
		static void PresentFrame();
		/** Destroys what CreateSwapchain() made, in reverse order; safe when it made nothing. */
		static void Destroy() noexcept;
	};
}
