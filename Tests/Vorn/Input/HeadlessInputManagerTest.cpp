/*
 * Asks a HeadlessInputManager everything a game might poll and expects false, zero, empty or null
 * throughout, and refusal from the calls that report success. The work runs in the function handed
 * to runInChild, and ends by asking SDL itself.
 */
#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Input/HeadlessInputManager.h>

#include <SDL.h>
#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	// The dedicated server has no input devices: the game's polling finds nothing pressed, its
	// requests are refused, and joystick numbers the game never got (also out-of-range ones) are safe.
	TEST(HeadlessInputManagerTest, NoDeviceEverReportsInputAndRequestsAreRefused)
	{
		SdlTesting::runInChild([] {
			{
				HeadlessInputManager input;
				input.setCursorMode(Cursor::HiddenLocked);
				EXPECT_FALSE(input.setClipboardText("text"));
				EXPECT_TRUE(input.getClipboardText().empty());
				EXPECT_TRUE(input.getKeyName(KeySym::RETURN).empty());

				const MouseState& mouse = input.mouseState();
				EXPECT_FALSE(mouse.isButtonDown(MouseButton::Left));
				EXPECT_FALSE(mouse.isButtonDown(MouseButton::Right));
				for (KeySym key : {KeySym::A, KeySym::SPACE, KeySym::RETURN}) {
					EXPECT_FALSE(input.keyboardState().isKeyDown(key));
				}
				// The state comes back by reference, so even -1 or 1000 must yield a usable
				// object, whereas joyName can answer null.
				for (int joyId : {-1, 0, 15, 16, 1000}) {
					SCOPED_TRACE(joyId);
					EXPECT_FALSE(input.isJoyPresent(joyId));
					EXPECT_EQ(input.joyName(joyId), nullptr);
					EXPECT_TRUE(input.joyGuid(joyId).IsZero());
					EXPECT_EQ(input.joyNumButtons(joyId), 0);
					const JoystickState& state = input.joystickState(joyId);
					EXPECT_FALSE(state.isButtonPressed(0));
					EXPECT_EQ(state.axisValue(0), 0.0f);
					EXPECT_FALSE(input.joystickRumble(joyId, 1.0f, 1.0f, 100));
					EXPECT_FALSE(input.joystickRumbleTriggers(joyId, 1.0f, 1.0f, 100));
				}
			}
			// Read after the inner scope closes, so it covers the manager's construction, use and
			// destruction: an empty mask means no SDL subsystem is left running.
			EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
		}, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"});
	}
}
