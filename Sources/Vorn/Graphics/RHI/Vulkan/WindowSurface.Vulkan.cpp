// The Vulkan side of the SDL graphics device: the window is made for a Vulkan surface, the loader
// comes through SDL, the drawable size is the surface's, and presentation and resizes go to the
// Vulkan device.
//
// Without a usable Vulkan loader the program still starts and runs, drawing nothing: SDL refuses a
// Vulkan window then, so the loader is tried before the window is made and, when it cannot be
// loaded, the window is made without Vulkan and start-up reports the failure at the Fatal level.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"

#include <SDL.h>
#include <SDL_vulkan.h>

namespace Vorn::RHI
{
	using namespace Vorn::RHI::Vulkan;

	namespace
	{
		/** While the window is minimised there is nothing to present; the loop is slowed down instead. */
		constexpr std::uint32_t MinimizedFrameDelay = 12;

		/** Loads of the Vulkan loader through SDL that this process still has to undo. */
		std::uint32_t libraryLoads = 0;
		/** The loader could be loaded before the window was made: the window is for Vulkan. */
		bool loaderAvailable = true;
	}

	std::uint32_t WindowSurface::GetWindowFlags() noexcept
	{
		return (loaderAvailable ? std::uint32_t(SDL_WINDOW_VULKAN) : 0);
	}

	void WindowSurface::SetAttributes(const IGfxDevice::GLContextInfo& contextInfo, const IGfxDevice::DisplayMode& displayMode)
	{
		// Vulkan asks SDL for nothing before the window exists (the swap chain chooses its own formats),
		// but SDL makes no Vulkan window without a loader that offers surfaces.
		(void)contextInfo;
		(void)displayMode;
		loaderAvailable = (SDL_Vulkan_LoadLibrary(nullptr) == 0);
		if (loaderAvailable) {
			libraryLoads++;
		}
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
			libraryLoads++;
			state.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
			if (state.vkGetInstanceProcAddr == nullptr) {
				LOGE("SDL_Vulkan_GetVkGetInstanceProcAddr() returned null");
			} else {
				created = VulkanDevice::CreateSwapchain(window, drawableWidth, drawableHeight, vsync);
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
		for (; libraryLoads > 0; libraryLoads--) {
			SDL_Vulkan_UnloadLibrary();
		}
		loaderAvailable = true;
	}

	void WindowSurface::GetDrawableSize(SDL_Window* window, int& width, int& height) noexcept
	{
		SDL_Vulkan_GetDrawableSize(window, &width, &height);
	}

	void WindowSurface::OnDrawableSizeChanged(int width, int height)
	{
		// Also at an unchanged size: the surface may have gone out of date all the same.
		VulkanDevice::RecreateSwapchain(width, height);
	}

	void WindowSurface::SetSwapInterval(int interval)
	{
		// The present mode follows the vertical-sync setting read at start-up and stays until the next start.
		(void)interval;
	}

	void WindowSurface::SetupRenderState()
	{
		// Render state is part of the pipelines, which are made at draw time from this cache.
		ResetRenderStateCache();
	}

	void WindowSurface::Present(SDL_Window* window)
	{
		VulkanDevice::PresentFrame();
		if (window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
			SDL_Delay(MinimizedFrameDelay);
		}
	}
}
