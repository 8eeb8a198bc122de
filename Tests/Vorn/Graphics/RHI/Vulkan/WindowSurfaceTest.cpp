// The Vulkan side of the SDL graphics device (WindowSurface.Vulkan.cpp): a window for a Vulkan
// surface, the loader reached through SDL, and a program that runs on without drawing while the
// Vulkan device is not there.

#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDevice.h>

#include <Support/TestSupport.h>

#include <SDL_vulkan.h>
#include <gtest/gtest.h>

using namespace Vorn;
using Vorn::Backends::SdlGfxDevice;
using Vorn::RHI::Vulkan::VulkanDevice;
using Haxel::TraceLevel;
using SdlTesting::makeWindow;

namespace
{
	class VulkanWindowSurfaceTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			SdlTesting::useX11();
		}
	};

	TEST_F(VulkanWindowSurfaceTest, TheWindowIsForVulkanAndTheLoaderComesThroughSdl)
	{
		Testing::LogCapture log;
		auto device = makeWindow(320, 200);
		ASSERT_TRUE(device->isValid()) << "a window without a Vulkan device still runs the program";
		EXPECT_EQ(RHI::WindowSurface::GetWindowFlags(), std::uint32_t(SDL_WINDOW_VULKAN));
		EXPECT_NE(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_VULKAN, 0u);
		EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "no OpenGL context is made";

		const RHI::Vulkan::VulkanDeviceState& state = VulkanDevice::GetState();
		EXPECT_EQ(state.window, SdlGfxDevice::windowHandle());
		EXPECT_NE(state.vkGetInstanceProcAddr, nullptr);
		EXPECT_EQ(reinterpret_cast<void*>(state.vkGetInstanceProcAddr), SDL_Vulkan_GetVkGetInstanceProcAddr());
		EXPECT_FALSE(state.vsync) << "the tests' display mode has no vertical sync";
		EXPECT_EQ(state.viewportRect[2], 320);
		EXPECT_EQ(state.viewportRect[3], 200);

		// The drawable is the surface's.
		int width = 0, height = 0;
		SDL_Vulkan_GetDrawableSize(SdlGfxDevice::windowHandle(), &width, &height);
		EXPECT_EQ(device->drawableWidth(), width);
		EXPECT_EQ(device->drawableHeight(), height);

		// Without a device there is nothing to present: the program says so once and runs on.
		EXPECT_FALSE(state.deviceReady);
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Failed to create the Vulkan device and swap chain"));
		device->setupGL();
		device->update();
		device->setSwapInterval(1);
		EXPECT_FALSE(state.vsync) << "the present mode is chosen once, at start-up";

		device.reset();
		EXPECT_EQ(state.window, nullptr);
		EXPECT_EQ(state.vkGetInstanceProcAddr, nullptr);
		EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
	}

	TEST_F(VulkanWindowSurfaceTest, VerticalSyncIsTakenFromTheDisplayMode)
	{
		auto device = std::make_unique<SdlGfxDevice>(64, 64, false, SdlTesting::UndefinedPosition, SdlTesting::UndefinedPosition, true, false,
			SdlTesting::defaultContextInfo(), SdlTesting::defaultDisplayMode(true));
		ASSERT_TRUE(device->isValid());
		EXPECT_TRUE(VulkanDevice::GetState().vsync);
	}

	TEST_F(VulkanWindowSurfaceTest, WithoutALoaderNoWindowIsMade)
	{
		// SDL cannot find a Vulkan loader under this name: the window cannot be made for Vulkan.
		SdlTesting::runInFreshProcess("no loader", [] {
			Testing::LogCapture log;
			auto device = makeWindow(64, 64);
			EXPECT_FALSE(device->isValid());
			EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "SDL_CreateWindow failed: "));
		}, {"SDL_VULKAN_LIBRARY=/nonexistent/libvulkan.so.1"});
	}
}
