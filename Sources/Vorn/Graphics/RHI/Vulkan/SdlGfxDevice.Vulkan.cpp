// The Vulkan part of the SDL graphics device. The Vulkan renderer is not built yet: the window
// has a Vulkan surface flag and the right drawable size, but nothing is presented.

#include "Vorn/Backends/SdlGfxDevice.h"

#include "Shared/Base/Log.h"

#include <SDL_vulkan.h>

namespace Vorn::Backends
{
	std::uint32_t SdlGfxDevice::backendWindowFlags() noexcept
	{
		return SDL_WINDOW_VULKAN;
	}

	void SdlGfxDevice::setBackendAttributes() {}

	void SdlGfxDevice::onWindowCreated()
	{
		queryDrawableSize(_drawableWidth, _drawableHeight);
	}

	bool SdlGfxDevice::createContext()
	{
		LOGW("The Vulkan renderer is not built yet: the window will show nothing");
		return true;
	}

	void SdlGfxDevice::destroyContext() {}

	void SdlGfxDevice::queryDrawableSize(int& width, int& height) noexcept
	{
		SDL_Vulkan_GetDrawableSize(_windowHandle, &width, &height);
	}

	void SdlGfxDevice::setSwapInterval(int interval)
	{
		(void)interval;
	}

	void SdlGfxDevice::setupGL() {}

	void SdlGfxDevice::update() {}
}
