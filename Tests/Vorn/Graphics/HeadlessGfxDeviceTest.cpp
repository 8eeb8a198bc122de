#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/HeadlessGfxDevice.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace Vorn;

namespace
{
	// The dedicated server runs the game's code unchanged: whatever the game asks of the window is
	// answered without a window, changes nothing and never reaches the platform's video.
	TEST(HeadlessGfxDeviceTest, WindowRequestsOfTheGameChangeNothingAndTouchNoVideo)
	{
		// As on a server: no display at all, and no driver chosen.
		SdlTesting::runInChild([] {
			ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
			{
				HeadlessGfxDevice device;
				device.setFullScreen(true, 0, 0);
				device.setResolution(640, 480);
				device.setWindowSize(800, 600);
				device.setWindowPosition(5, 5);
				device.setWindowTitle("title");
				device.setWindowIcon("missing-icon.png");
				device.setSwapInterval(1);
				device.updateMonitors();
				device.flashWindow();
				device.setupGL();
				device.update();

				EXPECT_EQ(device.width(), 0);
				EXPECT_EQ(device.height(), 0);
				EXPECT_EQ(device.drawableWidth(), 0);
				EXPECT_FALSE(device.isFullScreen());
				EXPECT_EQ(device.numMonitors(), 0u);
				// No mode is applied, and asking for any monitor's mode is safe.
				EXPECT_FALSE(device.setVideoMode(0));
				for (std::uint32_t monitor : {0u, 3u, 100u}) {
					EXPECT_EQ(device.currentVideoMode(monitor).width, 0) << monitor;
				}
				EXPECT_EQ(device.windowMonitorIndex(), device.primaryMonitorIndex());
			}
			EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
		}, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"});
	}
}
