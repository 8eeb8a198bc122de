// The Vulkan side of the SDL graphics device: the window is made for a Vulkan surface, the loader
// comes through SDL, the drawable size is the surface's, and presentation and resizes go to the
// Vulkan device.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <SDL.h>
#include <SDL_vulkan.h>

namespace Vorn::RHI
{
	using namespace Vorn::RHI::Vulkan;

	namespace
	{
		/** While the window is minimised there is nothing to present; the loop is slowed down instead. */
		constexpr std::uint32_t MinimizedFrameDelay = 12;

		/** This process loaded the Vulkan loader through SDL and unloads it again. */
		bool libraryLoaded = false;
	}

	std::uint32_t WindowSurface::GetWindowFlags() noexcept
	{
		return SDL_WINDOW_VULKAN;
	}

	void WindowSurface::SetAttributes(const IGfxDevice::GLContextInfo& contextInfo, const IGfxDevice::DisplayMode& displayMode)
	{
		// Vulkan asks SDL for nothing before the window exists: the swap chain chooses its own formats.
		(void)contextInfo;
		(void)displayMode;
	}

	bool WindowSurface::Create(SDL_Window* window, int drawableWidth, int drawableHeight, IGfxDevice::GLContextInfo& contextInfo, bool vsync)
	{
		(void)contextInfo;
		VulkanDeviceState& state = VulkanDevice::GetState();
		state.vsync = vsync;
		state.window = window;

		bool created = false;
		if (SDL_Vulkan_LoadLibrary(nullptr) != 0) {
			LOGE("SDL_Vulkan_LoadLibrary() failed: {}", SDL_GetError());
		} else {
			libraryLoaded = true;
			state.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
			if (state.vkGetInstanceProcAddr == nullptr) {
				LOGE("SDL_Vulkan_GetVkGetInstanceProcAddr() returned null");
			} else {
				created = VulkanDevice::CreateSwapchain(window, drawableWidth, drawableHeight);
			}
		}
		if (!created) {
			// Start-up completes all the same: the program runs, it only draws nothing.
			LOGF("Failed to create the Vulkan device and swap chain");
		}
		state.viewportRect[0] = 0;
		state.viewportRect[1] = 0;
		state.viewportRect[2] = drawableWidth;
		state.viewportRect[3] = drawableHeight;
		return true;
	}

	void WindowSurface::Destroy() noexcept
	{
		VulkanDevice::Destroy();
		VulkanDeviceState& state = VulkanDevice::GetState();
		state.vkGetInstanceProcAddr = nullptr;
		state.window = nullptr;
		if (libraryLoaded) {
			SDL_Vulkan_UnloadLibrary();
			libraryLoaded = false;
		}
	}

	void WindowSurface::GetDrawableSize(SDL_Window* window, int& width, int& height) noexcept
	{
		SDL_Vulkan_GetDrawableSize(window, &width, &height);
	}

	void WindowSurface::OnDrawableSizeChanged(int width, int height)
	{
		VulkanDevice::RecreateSwapchain(width, height);
	}

	void WindowSurface::SetSwapInterval(int interval)
	{
		// The present mode follows the vertical-sync setting read at start-up and stays until the next start.
		(void)interval;
	}

	void WindowSurface::SetupRenderState()
	{
		// Render state is part of the pipelines, which are made at draw time.
	}

	void WindowSurface::Present(SDL_Window* window)
	{
		VulkanDevice::PresentFrame();
		if (window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
			SDL_Delay(MinimizedFrameDelay);
		}
	}
}
