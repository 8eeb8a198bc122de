#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/HeadlessGfxDevice.h>
#include <Vorn/Input/HeadlessInputManager.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Vorn;

namespace
{
	TEST(HeadlessGfxDeviceTest, StandsInWithoutTouchingPlatformVideo)
	{
		// As on a server: no display at all, and no driver chosen.
		SdlTesting::runInChild([] {
			ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
			{
				HeadlessGfxDevice device;
				EXPECT_EQ(device.width(), 0);
				EXPECT_EQ(device.height(), 0);
				EXPECT_EQ(device.drawableWidth(), 0);
				EXPECT_FALSE(device.isFullScreen());
				EXPECT_EQ(device.glContextInfo().majorVersion, 0);
				EXPECT_EQ(device.displayMode().depthBits, 0);
				const IGfxDevice::VideoMode& mode = device.currentVideoMode(0);
				EXPECT_EQ(mode.width, 0);
				EXPECT_EQ(mode.refreshRate, 0.0f);
				EXPECT_EQ(mode.redBits, 0);
				EXPECT_EQ(&device.currentVideoMode(3), &mode);
				EXPECT_EQ(device.numMonitors(), 0u);
				EXPECT_EQ(device.windowPosition().x, 0);
				EXPECT_EQ(device.primaryMonitorIndex(), 0);
				EXPECT_EQ(device.windowMonitorIndex(), 0);
				EXPECT_FALSE(device.setVideoMode(0));
				EXPECT_TRUE(std::isnan(device.aspectRatio()));

				device.setSwapInterval(1);
				device.setFullScreen(true, 0, 0);
				device.setWindowPosition(5, 5);
				device.setWindowTitle("title");
				device.setWindowIcon("icon.png");
				device.setResolution(640, 480);
				device.setWindowSize(640, 480);
				device.updateMonitors();
				device.flashWindow();
				device.setupGL();
				device.update();
				EXPECT_EQ(device.width(), 0);
				EXPECT_FALSE(device.isFullScreen());

				HeadlessInputManager input;
				const MouseState& mouse = input.mouseState();
				EXPECT_EQ(mouse.x, 0);
				EXPECT_EQ(mouse.y, 0);
				EXPECT_FALSE(mouse.isButtonDown(MouseButton::Left));
				EXPECT_FALSE(input.keyboardState().isKeyDown(KeySym::A));
				EXPECT_TRUE(input.getClipboardText().empty());
				EXPECT_FALSE(input.setClipboardText("text"));
				EXPECT_TRUE(input.getKeyName(KeySym::RETURN).empty());
				for (int joyId : {-1, 0, 15, 16}) {
					EXPECT_FALSE(input.isJoyPresent(joyId));
					EXPECT_EQ(input.joyName(joyId), nullptr);
					EXPECT_TRUE(input.joyGuid(joyId).IsZero());
					EXPECT_EQ(input.joyNumButtons(joyId), 0);
					EXPECT_EQ(input.joyNumHats(joyId), 0);
					EXPECT_EQ(input.joyNumAxes(joyId), 0);
					const JoystickState& state = input.joystickState(joyId);
					EXPECT_FALSE(state.isButtonPressed(0));
					EXPECT_EQ(state.hatState(0), 0);
					EXPECT_EQ(state.axisValue(0), 0.0f);
					EXPECT_FALSE(input.joystickRumble(joyId, 1.0f, 1.0f, 100));
					EXPECT_FALSE(input.joystickRumbleTriggers(joyId, 1.0f, 1.0f, 100));
				}
				input.setCursorMode(Cursor::HiddenLocked);
			}
			EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
		}, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"});
	}
}
