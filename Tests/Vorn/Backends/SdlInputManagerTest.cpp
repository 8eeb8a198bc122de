/*
 * Feeds SdlInputManager hand-made SDL events and virtual joysticks, then checks the handler
 * notifications, the polled state and the log. Small builders fill an SDL_Event, push() queues it,
 * and deliverEvents() drains the queue into SdlInputManager::parseEvent(), whose notifications end
 * up as text lines in the RecordingHandler. The SDL queue, the installed handler and the joystick
 * subsystem are shared by the whole process, so the fixture sets them up and takes them down
 * around each test. Pads that should be present from the start must be attached before the manager
 * is made. The two cases that need another video set-up run in a child process.
 */
#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/Backends/SdlInputManager.h>
#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/JoyMapping.h>

#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Vorn;
using Vorn::Backends::SdlGfxDevice;
using Vorn::Backends::SdlInputManager;
using Haxel::TraceLevel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	/** Writes every notification as one line of text, in order. */
	class RecordingHandler : public IInputEventHandler
	{
	public:
		// One entry per notification: the kind, then its numbers separated by spaces, such as
		// "touch 3 2 6". Tests clear it before a step so that they can compare the whole list.
		std::vector<std::string> records;
		/** The text bytes of each text event, with the byte after them. */
		std::vector<std::string> texts;
		// Copy of the latest touch event, for the pointer details that the "touch" record leaves
		// out.
		TouchEvent lastTouch;
		// Sampled only when the mouse moves, so they show the buttons that the motion event
		// carried, not earlier press or release events.
		bool lastMouseLeft = false, lastMouseRight = false, lastMouseFifth = false;

		void OnKeyPressed(const KeyboardEvent& e) override { add("key+", int(e.sym), e.scancode, e.mod); }
		void OnKeyReleased(const KeyboardEvent& e) override { add("key-", int(e.sym), e.scancode, e.mod); }
		void OnTextInput(const TextInputEvent& e) override
		{
			// Copies exactly e.length bytes without relying on a terminator, so a multi-byte
			// character is compared byte for byte.
			texts.push_back(std::string(e.text, std::size_t(e.length)));
			// Four bytes is the longest UTF-8 sequence. Pieces of that length are exempt, so the
			// terminator check does not read past index 3.
			if (e.length < 4) {
				EXPECT_EQ(e.text[e.length], '\0');
			}
			add("text", e.length);
		}
		void OnTouchEvent(const TouchEvent& e) override
		{
			lastTouch = e;
			add("touch", int(e.type), e.count, e.actionIndex);
		}
		void OnMouseButtonPressed(const MouseEvent& e) override { add("mouse+", int(e.button), e.x, e.y); }
		void OnMouseButtonReleased(const MouseEvent& e) override { add("mouse-", int(e.button), e.x, e.y); }
		void OnMouseMoved(const MouseState& state) override
		{
			lastMouseLeft = state.isButtonDown(MouseButton::Left);
			lastMouseRight = state.isButtonDown(MouseButton::Right);
			lastMouseFifth = state.isButtonDown(MouseButton::Fifth);
			add("move", state.x, state.y);
		}
		// std::to_string() prints six decimals, so a scroll of 0.5 is recorded as "0.500000" and
		// expectations must be written that way. The axis records follow the same form.
		void OnMouseWheel(const ScrollEvent& e) override { records.push_back("wheel " + std::to_string(e.x) + " " + std::to_string(e.y)); }
		void OnJoyButtonPressed(const JoyButtonEvent& e) override { add("button+", e.joyId, e.buttonId); }
		void OnJoyButtonReleased(const JoyButtonEvent& e) override { add("button-", e.joyId, e.buttonId); }
		void OnJoyHatMoved(const JoyHatEvent& e) override { add("hat", e.joyId, e.hatId, e.hatState); }
		void OnJoyAxisMoved(const JoyAxisEvent& e) override { records.push_back("axis " + std::to_string(e.joyId) + " " + std::to_string(e.axisId) + " " + std::to_string(e.value)); }
		void OnJoyMappedButtonPressed(const JoyMappedButtonEvent& e) override { add("mapped+", e.joyId, int(e.buttonName)); }
		void OnJoyMappedButtonReleased(const JoyMappedButtonEvent& e) override { add("mapped-", e.joyId, int(e.buttonName)); }
		void OnJoyMappedAxisMoved(const JoyMappedAxisEvent& e) override
		{
			records.push_back("mapped-axis " + std::to_string(e.joyId) + " " + std::to_string(int(e.axisName)) + " " + std::to_string(e.value));
		}
		void OnJoyConnected(const JoyConnectionEvent& e) override { add("connected", e.joyId); }
		void OnJoyDisconnected(const JoyConnectionEvent& e) override { add("disconnected", e.joyId); }

	private:
		// The fold appends the values from left to right: add("touch", 3, 2, 6) records "touch 3 2
		// 6". Enums have to be cast to int by the caller, as std::to_string() takes no scoped
		// enum.
		template<class... Values>
		void add(const char* kind, Values... values)
		{
			std::string line = kind;
			((line += " " + std::to_string(values)), ...);
			records.push_back(line);
		}
	};

	/**
		Hands every queued SDL event to the manager, as the run loop does. The X server's own events
		are left unread: other tests' windows on the shared display move the pointer about.
	*/
	void deliverEvents()
	{
		// SDL_PeepEvents() does not poll devices. This call turns changed virtual pad state into
		// queued events; without it, a button set by a test would not show up below.
		SDL_JoystickUpdate();
		SDL_Event event;
		// Takes one event per pass without waiting. An empty queue (0) or an error (negative) ends
		// the loop.
		while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
			SdlInputManager::parseEvent(event);
		}
	}

	// SDL_PushEvent() answers 1 when the event was queued, 0 when a filter dropped it and a
	// negative value on failure. The fatal assertion leaves only this helper: the calling test
	// goes on with the failure recorded.
	void push(SDL_Event event)
	{
		ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
	}

	// Asks for the window on each call, so an SdlGfxDevice must be alive. SDL answers 0 for a null
	// window.
	std::uint32_t ownWindowId()
	{
		return SDL_GetWindowID(SdlGfxDevice::windowHandle());
	}

	// The pressed state is derived from the type, so the two cannot disagree. The remaining fields
	// stay zero, which makes the event a first press and not an auto-repeat.
	SDL_Event keyEvent(std::uint32_t type, std::uint32_t windowId, SDL_Keycode sym, SDL_Scancode scancode, std::uint16_t mod)
	{
		SDL_Event event = {};
		event.key.type = type;
		event.key.windowID = windowId;
		event.key.state = (type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED);
		event.key.keysym.sym = sym;
		event.key.keysym.scancode = scancode;
		event.key.keysym.mod = mod;
		return event;
	}

	SDL_Event textEvent(std::uint32_t windowId, const char* text)
	{
		SDL_Event event = {};
		event.text.type = SDL_TEXTINPUT;
		event.text.windowID = windowId;
		// The event was zeroed, so copying at most one byte less than the array holds keeps the
		// text terminated. Longer text would be cut at that point.
		std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
		return event;
	}

	// `which` is the mouse id; SDL_TOUCH_MOUSEID marks a mouse event that SDL derived from a
	// touch.
	SDL_Event buttonEvent(std::uint32_t type, std::uint32_t windowId, std::uint8_t button, int x, int y, std::uint32_t which = 0)
	{
		SDL_Event event = {};
		event.button.type = type;
		event.button.windowID = windowId;
		event.button.which = which;
		event.button.button = button;
		event.button.state = (type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED);
		event.button.x = x;
		event.button.y = y;
		return event;
	}

	// Carries both the absolute position and the relative step, so a test can tell which of the
	// two the manager used. `state` is a mask of the buttons held during the motion.
	SDL_Event motionEvent(std::uint32_t windowId, int x, int y, int xrel, int yrel, std::uint32_t state = 0, std::uint32_t which = 0)
	{
		SDL_Event event = {};
		event.motion.type = SDL_MOUSEMOTION;
		event.motion.windowID = windowId;
		event.motion.which = which;
		event.motion.state = state;
		event.motion.x = x;
		event.motion.y = y;
		event.motion.xrel = xrel;
		event.motion.yrel = yrel;
		return event;
	}

	SDL_Event wheelEvent(std::uint32_t windowId, float x, float y, std::uint32_t which = 0)
	{
		SDL_Event event = {};
		event.wheel.type = SDL_MOUSEWHEEL;
		event.wheel.windowID = windowId;
		event.wheel.which = which;
		event.wheel.preciseX = x;
		event.wheel.preciseY = y;
		// The whole-number fields lose the fraction: 0.5 becomes 0 and -2.25 becomes -2. A test
		// that expects the fraction therefore proves that the precise fields were read.
		event.wheel.x = int(x);
		event.wheel.y = int(y);
		return event;
	}

	SDL_Event fingerEvent(std::uint32_t type, std::uint32_t windowId, SDL_FingerID finger)
	{
		SDL_Event event = {};
		event.tfinger.type = type;
		event.tfinger.windowID = windowId;
		// Has to match the id that FakeTouch answers for; with another id the fake would report no
		// fingers.
		event.tfinger.touchId = 7;
		event.tfinger.fingerId = finger;
		return event;
	}

	// ---- Virtual joysticks -------------------------------------------------------------------

	struct Rumble
	{
		// Starts at 1, a strength that no rumble case expects, so a callback that was not called
		// shows up as a mismatch.
		std::uint16_t low = 1, high = 1, left = 1, right = 1;
	};

	// `userdata` is the Rumble given to attachPad(), so rumble may be sent only to a pad that was
	// attached with one. Returning 0 tells SDL that it worked.
	int SDLCALL onRumble(void* userdata, Uint16 low, Uint16 high)
	{
		static_cast<Rumble*>(userdata)->low = low;
		static_cast<Rumble*>(userdata)->high = high;
		return 0;
	}

	int SDLCALL onRumbleTriggers(void* userdata, Uint16 left, Uint16 right)
	{
		static_cast<Rumble*>(userdata)->left = left;
		static_cast<Rumble*>(userdata)->right = right;
		return 0;
	}

	/** Attaches a virtual pad with 2 axes, 4 buttons and 1 hat; returns its device index. */
	int attachPad(const char* name, std::uint16_t product, Rumble* rumble = nullptr)
	{
		// SDL checks the version field before it accepts the description. A different product id
		// for each pad gives each its own GUID, which the mapping lines and log checks rely on. A
		// failure returns a negative value, so callers compare the result with the index they
		// expect.
		SDL_VirtualJoystickDesc desc = {};
		desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
		desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
		desc.naxes = 2;
		desc.nbuttons = 4;
		desc.nhats = 1;
		desc.vendor_id = 0x1209;
		desc.product_id = product;
		desc.name = name;
		desc.userdata = rumble;
		desc.Rumble = &onRumble;
		desc.RumbleTriggers = &onRumbleTriggers;
		return SDL_JoystickAttachVirtualEx(&desc);
	}

	std::string deviceGuid(int deviceIndex)
	{
		// 32 hexadecimal digits and the terminator.
		char text[33];
		SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(deviceIndex), text, sizeof(text));
		return text;
	}

	/** The handle the manager opened for device `deviceIndex` (SDL shares one per device). */
	SDL_Joystick* openedPad(int deviceIndex)
	{
		// Null when nobody has opened the device. Device indexes move down when a pad is removed
		// while the handle stays with its pad, so a test that detaches one fetches its handles
		// first.
		return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(deviceIndex));
	}

	/** A mapping line for a pad: buttons 0-3 A, B, X, Y; axes 0-1 the left stick; hat 0 the pad. */
	std::string mappingFor(int deviceIndex, const char* name)
	{
		// The GUID ties the line to one pad, and the closing newline lets the lines of several
		// pads be joined in one variable. In h0.N, N is the SDL hat bit: 1 up, 2 right, 4 down, 8
		// left.
		return deviceGuid(deviceIndex) + "," + name
			+ ",a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,platform:Linux,\n";
	}

	// Gives each test an X11 window, the joystick subsystem and an installed handler, but no
	// manager: the test makes that itself, after attaching its pads.
	class SdlInputManagerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Has to come before the window: SDL reads SDL_VIDEODRIVER when its video subsystem
			// starts.
			SdlTesting::useX11();
			device = SdlTesting::makeWindow(320, 240);
			ASSERT_TRUE(device->isValid());
			// Other tests' windows on the shared display may hold the focus: SDL would then drop
			// joystick presses, as it does for unfocused applications.
			SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
			// The tests attach virtual pads before the manager exists, as if they were plugged in.
			ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
			IInputManager::SetHandler(&handler);
		}

		// Takes things down from the outside in. The handler goes first, so nothing raised while
		// the manager is destroyed gets recorded; the manager goes before the pads it has open,
		// and the window last.
		void TearDown() override
		{
			IInputManager::SetHandler(nullptr);
			manager.reset();
			// Each detach moves the remaining device indexes down, so index 0 is the next pad
			// every time.
			while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) {
				SDL_JoystickDetachVirtual(0);
			}
			::unsetenv("SDL_GAMECONTROLLERCONFIG");
			// SDL counts the starts of a subsystem; this gives back the one from SetUp().
			SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
			device.reset();
		}

		// For tests that do not look at the connection notifications, since these are wiped here.
		// The test that checks them builds the manager itself.
		void createManager()
		{
			manager = std::make_unique<SdlInputManager>();
			// SDL announces the pads it had as added devices: the manager reopens them.
			deliverEvents();
			handler.records.clear();
		}

		std::unique_ptr<SdlGfxDevice> device;
		// Null until the test creates it.
		std::unique_ptr<SdlInputManager> manager;
		RecordingHandler handler;
	};

	// Every case presses and releases one key and expects the same three numbers both times:
	// engine key code, unchanged SDL scancode and engine modifiers. SDLK_a with right Ctrl, Caps
	// Lock and right GUI gives 0x0080 + 0x2000 + 0x0800 = 0x2880, recorded in decimal as "key+ 26
	// 4 10368".
	TEST_F(SdlInputManagerTest, KeysArriveWithEngineCodes)
	{
		createManager();
		struct Case
		{
			SDL_Keycode sym;
			SDL_Scancode scancode;
			std::uint16_t mod;
			int expectedSym;
			int expectedMod;
		};
		// The second row checks that modifier bits are filtered: of Num Lock, Scroll Lock and
		// 0x0004, which is no SDL modifier, only Num Lock (0x1000) may arrive.
		const Case cases[] = {
			{SDLK_PERCENT, SDL_SCANCODE_5, KMOD_LSHIFT, 228, 0x0001},
			{SDLK_KP_EQUALS, SDL_SCANCODE_KP_EQUALS, KMOD_NUM | KMOD_SCROLL | 0x0004, 69, 0x1000},
			{SDLK_MODE, SDL_SCANCODE_MODE, KMOD_MODE, 125, 0x4000},
			{SDLK_a, SDL_SCANCODE_A, KMOD_RCTRL | KMOD_CAPS | KMOD_RGUI, 26, 0x2880},
			{SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, 2, 0},
			{SDLK_F15, SDL_SCANCODE_F15, KMOD_NONE, 93, 0},
		};
		for (const Case& c : cases) {
			handler.records.clear();
			push(keyEvent(SDL_KEYDOWN, ownWindowId(), c.sym, c.scancode, c.mod));
			push(keyEvent(SDL_KEYUP, ownWindowId(), c.sym, c.scancode, c.mod));
			deliverEvents();
			const std::string fields = " " + std::to_string(c.expectedSym) + " " + std::to_string(int(c.scancode)) + " " + std::to_string(c.expectedMod);
			EXPECT_THAT(handler.records, ElementsAre("key+" + fields, "key-" + fields)) << SDL_GetKeyName(c.sym);
		}
		EXPECT_EQ(manager->getKeyName(KeySym::KP_ENTER), "Keypad Enter");
		EXPECT_FALSE(manager->keyboardState().isKeyDown(KeySym::UNKNOWN));
		EXPECT_FALSE(manager->keyboardState().isKeyDown(KeySym(131)));
	}

	TEST_F(SdlInputManagerTest, EventsOfOtherWindowsAreDropped)
	{
		createManager();
		SDL_Window* other = SDL_CreateWindow("other", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
		ASSERT_NE(other, nullptr);
		// SDL puts window id 0 into events that belong to no window, so that id must be rejected
		// as well as the id of a real foreign window.
		for (std::uint32_t windowId : {SDL_GetWindowID(other), 0u}) {
			push(keyEvent(SDL_KEYDOWN, windowId, SDLK_a, SDL_SCANCODE_A, 0));
			push(textEvent(windowId, "a"));
			push(motionEvent(windowId, 1, 2, 1, 2));
			push(buttonEvent(SDL_MOUSEBUTTONDOWN, windowId, SDL_BUTTON_LEFT, 1, 2));
			push(wheelEvent(windowId, 1.0f, 1.0f));
			push(fingerEvent(SDL_FINGERDOWN, windowId, 1));
		}
		// Mouse events that SDL made up from touches are dropped in the own window too.
		push(motionEvent(ownWindowId(), 1, 2, 1, 2, 0, SDL_TOUCH_MOUSEID));
		push(buttonEvent(SDL_MOUSEBUTTONDOWN, ownWindowId(), SDL_BUTTON_LEFT, 1, 2, SDL_TOUCH_MOUSEID));
		push(wheelEvent(ownWindowId(), 1.0f, 1.0f, SDL_TOUCH_MOUSEID));
		deliverEvents();
		EXPECT_THAT(handler.records, IsEmpty());

		// The same key in the own window has to come through, which shows that the silence above
		// is due to the filter and not to a handler that hears nothing.
		push(keyEvent(SDL_KEYDOWN, ownWindowId(), SDLK_a, SDL_SCANCODE_A, 0));
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("key+ 26 4 0"));
		SDL_DestroyWindow(other);
	}

	// Each complete UTF-8 sequence is expected as a text event of its own. The mixed row, with
	// characters of 1, 3, 4 and 1 bytes, must give four pieces.
	TEST_F(SdlInputManagerTest, TextInputKeepsWholeUtf8Sequences)
	{
		createManager();
		struct Case
		{
			const char* text;
			std::vector<std::string> pieces;
		};
		// In the row before the last, 0xF0 announces four bytes but only three come before the
		// "b", so those three go and "b" stays. Its literal is split because "b" would otherwise
		// be read as a further digit of the \x98 escape. In the last row 0xFF cannot start a
		// sequence and 0x80 cannot stand alone, so nothing arrives.
		const Case cases[] = {
			{"a", {"a"}},
			{"\xC3\xA9", {"\xC3\xA9"}},
			{"\xE2\x82\xAC", {"\xE2\x82\xAC"}},
			{"\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}},
			{"a\xE2\x82\xAC\xF0\x9F\x98\x80z", {"a", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "z"}},
			// Malformed bytes are dropped, never cut into a piece.
			{"\xF0\x9F\x98" "b", {"b"}},
			{"\xFF\x80", {}},
		};
		for (const Case& c : cases) {
			handler.texts.clear();
			push(textEvent(ownWindowId(), c.text));
			deliverEvents();
			EXPECT_EQ(handler.texts, c.pieces) << c.text;
		}
	}

	TEST_F(SdlInputManagerTest, MouseButtonsMotionAndWheel)
	{
		createManager();
		struct Case
		{
			std::uint8_t sdlButton;
			MouseButton expected;
		};
		// Button 7 has no named SDL constant; such a number is expected to arrive as Left instead
		// of being dropped.
		const Case cases[] = {
			{SDL_BUTTON_LEFT, MouseButton::Left},
			{SDL_BUTTON_MIDDLE, MouseButton::Middle},
			{SDL_BUTTON_RIGHT, MouseButton::Right},
			{SDL_BUTTON_X1, MouseButton::Fourth},
			{SDL_BUTTON_X2, MouseButton::Fifth},
			{7, MouseButton::Left},
		};
		for (const Case& c : cases) {
			handler.records.clear();
			// Press and release use different positions, so a position carried over from the
			// earlier event would be noticed.
			push(buttonEvent(SDL_MOUSEBUTTONDOWN, ownWindowId(), c.sdlButton, 11, 22));
			push(buttonEvent(SDL_MOUSEBUTTONUP, ownWindowId(), c.sdlButton, 12, 23));
			deliverEvents();
			const std::string button = std::to_string(int(c.expected));
			EXPECT_THAT(handler.records, ElementsAre("mouse+ " + button + " 11 22", "mouse- " + button + " 12 23")) << int(c.sdlButton);
		}

		handler.records.clear();
		// The held buttons come from the event's mask, here left and X2, although every button was
		// released above. The position 30 40 is also where the locked steps below start from.
		push(motionEvent(ownWindowId(), 30, 40, 3, 4, SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK));
		push(wheelEvent(ownWindowId(), 0.5f, -2.25f));
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("move 30 40", "wheel 0.500000 -2.250000"));
		EXPECT_TRUE(handler.lastMouseLeft);
		EXPECT_TRUE(handler.lastMouseFifth);
		EXPECT_FALSE(handler.lastMouseRight);

		// With the cursor locked the motion is relative, y growing upwards.
		manager->setCursorMode(Cursor::HiddenLocked);
		// Fatal, because the relative positions expected next make sense only if SDL accepted the
		// lock.
		ASSERT_TRUE(SDL_GetRelativeMouseMode());
		handler.records.clear();
		// From 30 40, the step 5 7 leads to 30 + 5 = 35 and 40 - 7 = 33; the step -1 -1 then leads
		// to 34 and 33 + 1 = 34. The absolute 0 0 in both events must be ignored.
		push(motionEvent(ownWindowId(), 0, 0, 5, 7));
		push(motionEvent(ownWindowId(), 0, 0, -1, -1));
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("move 35 33", "move 34 34"));
		// Going back to Normal has to undo both halves of the mode, the lock and the hidden
		// cursor.
		manager->setCursorMode(Cursor::Normal);
		EXPECT_FALSE(SDL_GetRelativeMouseMode());
		EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
	}

	// Runs in a child because the video driver is chosen through the environment when SDL video
	// starts, and the other tests of this process need X11.
	TEST(SdlInputManagerCursor, LockRefusedBySdlKeepsThePreviousMode)
	{
		// The offscreen driver has no relative mouse mode. It has no Vulkan either: where the build's
		// window cannot be made on it, the child says so with exit status 77 and the case is skipped.
		constexpr int NoWindowForThisBuild = 77;
		Testing::ChildOptions options;
		options.env = {"SDL_VIDEODRIVER=offscreen"};
		const Testing::ChildResult result = Testing::RunInChild([] {
			auto device = SdlTesting::makeWindow(64, 64);
			// No window at all means that the driver cannot serve this build, which is a reason to
			// skip. A window whose device is still invalid counts as a failure.
			if (!device->isValid()) {
				return (SdlGfxDevice::windowHandle() == nullptr ? NoWindowForThisBuild : 1);
			}
			RecordingHandler handler;
			IInputManager::SetHandler(&handler);
			{
				SdlInputManager manager;
				// Hidden is set first so that the mode to fall back to differs from both Normal
				// and the refused lock.
				manager.setCursorMode(Cursor::Hidden);
				EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
				manager.setCursorMode(Cursor::HiddenLocked);
				EXPECT_FALSE(SDL_GetRelativeMouseMode());
				// With the lock refused the absolute position counts. Had the manager taken the
				// lock as active, it would have worked from the step 5 5 instead.
				push(motionEvent(ownWindowId(), 30, 40, 5, 5));
				deliverEvents();
				EXPECT_THAT(handler.records, ElementsAre("move 30 40"));
				manager.setCursorMode(Cursor::Normal);
				EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
			}
			// The handler is a local of this function, so it has to be uninstalled before the
			// function returns.
			IInputManager::SetHandler(nullptr);
			// Expectations that fail in the child are unknown to the parent's test run; the exit
			// status carries them over.
			return ::testing::Test::HasFailure() ? 1 : 0;
		}, options);
		// The exit code means something only if the child ended normally and was not killed by a
		// signal.
		ASSERT_TRUE(result.exited) << result.out << result.err;
		if (result.exitCode == NoWindowForThisBuild) {
			ZELK2_SKIP_WITHOUT("the offscreen driver cannot make a window for this build's surface");
		}
		EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
	}

	// SDL's own touch events carry no finger list; these stand in for the touch device.
	struct FakeTouch
	{
		// Static because SetTouchQueries() takes plain function pointers, which cannot carry an
		// object. The test fills it before each event with the fingers that are down afterwards.
		static inline std::vector<SDL_Finger> fingers;

		static int count(SDL_TouchID touchId) { return touchId == 7 ? int(fingers.size()) : 0; }
		static SDL_Finger* finger(SDL_TouchID touchId, int index)
		{
			// Any other device or an index out of range gives null. The pointer refers into the
			// vector, so it holds only until the list is changed.
			return (touchId == 7 && index >= 0 && std::size_t(index) < fingers.size() ? &fingers[std::size_t(index)] : nullptr);
		}
	};

	TEST_F(SdlInputManagerTest, TouchCountsTheFingersAfterEachEvent)
	{
		createManager();
		SdlInputManager::SetTouchQueries(&FakeTouch::count, &FakeTouch::finger);
		// The id needs more than 32 bits on purpose: the notifications are expected to hold its
		// low 32 bits, which are 5.
		const SDL_Finger first{0x100000005, 0.25f, 0.5f, 0.75f};
		const SDL_Finger second{6, 0.5f, 0.125f, 1.0f};

		struct Step
		{
			std::uint32_t type;
			SDL_FingerID finger;
			std::vector<SDL_Finger> after;
			const char* expected;
		};
		// A record reads type, fingers still down, finger that acted. The first finger down is
		// type 0 and a further one 3, a move is 2, one of several lifted is 4 and the last one
		// lifted is 1. In "touch 4 1 5" the lifted finger 5 is still named but no longer counted.
		const Step steps[] = {
			{SDL_FINGERDOWN, first.id, {first}, "touch 0 1 5"},
			{SDL_FINGERDOWN, second.id, {first, second}, "touch 3 2 6"},
			{SDL_FINGERMOTION, second.id, {first, second}, "touch 2 2 6"},
			{SDL_FINGERUP, first.id, {second}, "touch 4 1 5"},
			{SDL_FINGERUP, second.id, {}, "touch 1 0 6"},
		};
		for (const Step& step : steps) {
			FakeTouch::fingers = step.after;
			handler.records.clear();
			push(fingerEvent(step.type, ownWindowId(), step.finger));
			deliverEvents();
			EXPECT_THAT(handler.records, ElementsAre(step.expected));
			// Checked on the move because both fingers are down then. The values are exact binary
			// fractions, so they can be compared for equality.
			if (step.type == SDL_FINGERMOTION) {
				EXPECT_EQ(handler.lastTouch.pointers[0].id, 5);
				EXPECT_EQ(handler.lastTouch.pointers[0].x, 0.25f);
				EXPECT_EQ(handler.lastTouch.pointers[0].pressure, 0.75f);
				EXPECT_EQ(handler.lastTouch.pointers[1].id, 6);
				EXPECT_EQ(handler.lastTouch.pointers[1].y, 0.125f);
			}
		}

		// Only the first ten fingers are described.
		FakeTouch::fingers.clear();
		// Ids 100 to 111. The list stops after ten, so its last entry is 109, while the finger
		// that acted, 111, is still named although it has no entry.
		for (int i = 0; i < 12; i++) {
			FakeTouch::fingers.push_back(SDL_Finger{i + 100, 0.0f, 0.0f, 1.0f});
		}
		handler.records.clear();
		push(fingerEvent(SDL_FINGERDOWN, ownWindowId(), 111));
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("touch 3 10 111"));
		EXPECT_EQ(handler.lastTouch.pointers[9].id, 109);

		// The queries were set through a static function and would otherwise stay in place for
		// later tests.
		SdlInputManager::SetTouchQueries(nullptr, nullptr);
	}

	TEST_F(SdlInputManagerTest, JoysticksConnectDisconnectAndShift)
	{
		for (int i = 0; i < 3; i++) {
			// The returned device index must equal i, so the test needs a machine where no other
			// joystick takes an index first.
			ASSERT_EQ(attachPad(("Virtual Pad " + std::to_string(i)).c_str(), std::uint16_t(0x100 + i)), i) << SDL_GetError();
		}
		Testing::LogCapture log;
		// Made directly and not through createManager(), which would deliver the added events and
		// wipe their records. The log capture already exists, as the constructor logs the
		// connections.
		manager = std::make_unique<SdlInputManager>();
		for (int i = 0; i < 3; i++) {
			SDL_Joystick* pad = openedPad(i);
			ASSERT_NE(pad, nullptr);
			const std::string details = " [" + std::to_string(SDL_JoystickGetPlayerIndex(pad)) + "] \"Virtual Pad " + std::to_string(i) + "\" ["
				+ deviceGuid(i) + "] has been ";
			const std::string counts = " - 1 hats, 2 axes, 4 buttons, 0 balls";
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Gamepad " + std::to_string(i) + details + "connected" + counts)) << i;
			// Leaves out whatever was raised during construction, so the next comparison covers
			// only the delivered events.
			handler.records.clear();
		}

		// SDL then reports the pads as added: the slots are occupied already.
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("connected 0", "connected 1", "connected 2"));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "\"Virtual Pad 2\" [" + deviceGuid(2) + "] has been reattached"));
		for (int i = 0; i < 3; i++) {
			EXPECT_TRUE(manager->isJoyPresent(i));
			EXPECT_STREQ(manager->joyName(i), ("Virtual Pad " + std::to_string(i)).c_str());
			EXPECT_EQ(manager->joyGuid(i), JoystickGuid::FromString(deviceGuid(i).c_str()));
			EXPECT_EQ(manager->joyNumButtons(i), 4);
			EXPECT_EQ(manager->joyNumHats(i), 1);
			EXPECT_EQ(manager->joyNumAxes(i), 2);
		}
		EXPECT_FALSE(manager->isJoyPresent(3));
		EXPECT_EQ(manager->joyNumButtons(3), -1);

		// Removing the middle pad moves the last one down.
		handler.records.clear();
		// Pad 2 moves into slot 1 and slot 2 becomes empty, but the handler hears only
		// "disconnected 1": the move itself is not announced.
		ASSERT_EQ(SDL_JoystickDetachVirtual(1), 0);
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("disconnected 1"));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Gamepad 1 has been disconnected"));
		EXPECT_STREQ(manager->joyName(1), "Virtual Pad 2");
		EXPECT_FALSE(manager->isJoyPresent(2));
		EXPECT_EQ(manager->joyName(2), nullptr);
		EXPECT_TRUE(manager->joyGuid(2).IsZero());

		// A new pad takes the free slot.
		handler.records.clear();
		// Two pads are left with device indexes 0 and 1, so SDL gives the new one index 2, which
		// is also the free slot.
		ASSERT_EQ(attachPad("Virtual Pad 3", 0x103), 2);
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("connected 2"));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Gamepad 2 [" + std::to_string(SDL_JoystickGetPlayerIndex(openedPad(2))) + "] \"Virtual Pad 3\" ["
			+ deviceGuid(2) + "] has been connected"));
		EXPECT_STREQ(manager->joyName(2), "Virtual Pad 3");
	}

	// Device events that name no slot the manager can fill change nothing.
	TEST_F(SdlInputManagerTest, DeviceEventsWithoutAUsableSlotChangeNothing)
	{
		createManager();
		Testing::LogCapture log;
		log.clear();  // records logged before the capture existed may still arrive
		SDL_Event added = {};
		added.jdevice.type = SDL_JOYDEVICEADDED;
		// Only the first 16 device indexes get slots; index 5 names no device SDL could open.
		for (int deviceIndex : {16, 100, -1, 5}) {
			// For an added device `which` is a device index. 16, 100 and -1 are outside the slots
			// and are passed over silently; 5 is within them, so opening it is tried and gives the
			// single warning counted below.
			added.jdevice.which = deviceIndex;
			push(added);
		}
		SDL_Event removed = {};
		removed.jdevice.type = SDL_JOYDEVICEREMOVED;
		// For a removed device `which` is an instance id instead, and no slot holds this one.
		removed.jdevice.which = 4242;
		push(removed);
		deliverEvents();

		EXPECT_THAT(handler.records, IsEmpty());
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Gamepad 5 cannot be opened: "));
		EXPECT_EQ(log.count(TraceLevel::Warning), 1u);
		// The messages for connecting, reattaching and disconnecting all contain these words, so
		// one check rules out all three.
		EXPECT_FALSE(log.contains("has been"));
		for (int joyId = 0; joyId < IInputManager::MaxNumJoysticks; joyId++) {
			EXPECT_FALSE(manager->isJoyPresent(joyId)) << joyId;
		}
	}

	TEST_F(SdlInputManagerTest, MappedEventsComeBeforeTheRawOnes)
	{
		// The mapping line contains the pad's GUID, so the pad has to be attached before the line
		// can be written. The variable is then set before the manager starts.
		ASSERT_EQ(attachPad("Virtual Pad", 0x200), 0);
		::setenv("SDL_GAMECONTROLLERCONFIG", mappingFor(0, "Virtual Pad").c_str(), 1);
		createManager();
		ASSERT_NE(JoyMapping::GetActiveMapping(0), nullptr);
		ASSERT_TRUE(JoyMapping::GetActiveMapping(0)->isValid);
		SDL_Joystick* pad = openedPad(0);
		// SDL reports an axis' first value as a move from 0 first: let that happen before.
		SDL_JoystickSetVirtualAxis(pad, 0, 100);
		deliverEvents();
		handler.records.clear();

		// Setting virtual state queues nothing by itself; the update in deliverEvents() compares
		// and reports. Delivering after every change keeps the order fixed and stops the press and
		// release of button 0 from cancelling out.
		SDL_JoystickSetVirtualButton(pad, 0, SDL_PRESSED);
		deliverEvents();
		SDL_JoystickSetVirtualAxis(pad, 0, 32767);
		deliverEvents();
		SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_UP);
		deliverEvents();
		SDL_JoystickSetVirtualButton(pad, 0, SDL_RELEASED);
		deliverEvents();
		// Each change gives the mapped record, then the raw one. Through the mapping line, button
		// 0 is mapped button 0, axis 0 is mapped axis 0, and hat bit 1 (up) is mapped button 11.
		// The axis value 32767 arrives as 1.0.
		EXPECT_THAT(handler.records, ElementsAre("mapped+ 0 0", "button+ 0 0", "mapped-axis 0 0 1.000000", "axis 0 0 1.000000",
			"mapped+ 0 11", "hat 0 0 1", "mapped- 0 0", "button- 0 0"));

		// The polled state has followed the same events: the stick and hat are still held, the
		// button is up again.
		const JoystickState& state = manager->joystickState(0);
		EXPECT_FLOAT_EQ(state.axisValue(0), 1.0f);
		EXPECT_EQ(state.hatState(0), SDL_HAT_UP);
		EXPECT_FALSE(state.isButtonPressed(0));

		// A joystick that no slot holds: raw notification only, with index -1.
		handler.records.clear();
		SDL_Event foreign = {};
		foreign.jbutton.type = SDL_JOYBUTTONDOWN;
		foreign.jbutton.which = 4242;
		foreign.jbutton.button = 3;
		push(foreign);
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("button+ -1 3"));

		// Without a handler nothing is translated or raised.
		IInputManager::SetHandler(nullptr);
		// Button 1 is B in the mapping, so B would read as pressed here if the event had been
		// translated.
		SDL_JoystickSetVirtualButton(pad, 1, SDL_PRESSED);
		deliverEvents();
		EXPECT_FALSE(JoyMapping::GetMappedState(0)->pressedButtons[int(JoyMapping::ButtonName::B)]);
		// The press left the queue while no handler was set, so it is lost and not delivered late:
		// the only record is still the one from before.
		IInputManager::SetHandler(&handler);
		EXPECT_THAT(handler.records, ElementsAre("button+ -1 3"));
	}

	TEST_F(SdlInputManagerTest, NoButtonSticksWhenSlotsShift)
	{
		for (int i = 0; i < 3; i++) {
			ASSERT_EQ(attachPad(("Pad " + std::to_string(i)).c_str(), std::uint16_t(0x300 + i)), i);
		}
		::setenv("SDL_GAMECONTROLLERCONFIG", (mappingFor(0, "Pad 0") + mappingFor(1, "Pad 1") + mappingFor(2, "Pad 2")).c_str(), 1);
		createManager();
		// Taken before the detach, after which device index 1 means another pad.
		SDL_Joystick* middle = openedPad(1);
		SDL_Joystick* last = openedPad(2);

		// The middle pad holds A; the last one leans its stick down.
		SDL_JoystickSetVirtualButton(middle, 0, SDL_PRESSED);
		SDL_JoystickSetVirtualAxis(last, 1, 32767);
		deliverEvents();
		// The reference follows the slot and not the pad: after the shift below it shows the state
		// of the pad that moved into index 1.
		const JoystickState& second = manager->joystickState(1);
		ASSERT_TRUE(second.isButtonPressed(0));
		ASSERT_TRUE(JoyMapping::GetMappedState(1)->pressedButtons[int(JoyMapping::ButtonName::A)]);

		handler.records.clear();
		// The removed pad still holds A. Its release has to be raised, as no release event will
		// come from a pad that is gone.
		ASSERT_EQ(SDL_JoystickDetachVirtual(1), 0);
		deliverEvents();

		// The held button is released, and index 1 now reads the former last pad, whose A is up.
		EXPECT_THAT(handler.records, ::testing::Contains("mapped- 1 0"));
		// Contains() allows further records around these two and does not check their order.
		EXPECT_THAT(handler.records, ::testing::Contains("disconnected 1"));
		EXPECT_FALSE(second.isButtonPressed(0));
		EXPECT_FLOAT_EQ(second.axisValue(1), 1.0f);
		EXPECT_FALSE(JoyMapping::GetMappedState(1)->pressedButtons[int(JoyMapping::ButtonName::A)]);
		// The vacated slot must be reset; otherwise index 2 would go on showing the stick that now
		// belongs to index 1.
		const JoystickState& third = manager->joystickState(2);
		EXPECT_FALSE(third.isButtonPressed(0));
		EXPECT_EQ(third.axisValue(1), 0.0f);
		EXPECT_EQ(third.hatState(0), 0);

		// The moved pad keeps its mapping under its new index.
		handler.records.clear();
		// The handle still works after the shift, so the same pad now reports as index 1.
		SDL_JoystickSetVirtualButton(last, 0, SDL_PRESSED);
		deliverEvents();
		EXPECT_THAT(handler.records, ElementsAre("mapped+ 1 0", "button+ 1 0"));
		EXPECT_TRUE(second.isButtonPressed(0));
	}

	TEST_F(SdlInputManagerTest, RumbleStrengthsAreClamped)
	{
		Rumble rumble;
		ASSERT_EQ(attachPad("Rumble Pad", 0x400, &rumble), 0);
		createManager();

		struct Case
		{
			float low, high;
			std::uint16_t expectedLow, expectedHigh;
		};
		// Strengths are clamped to 0 to 1, scaled by 65535 and cut to whole numbers: 0.5 gives
		// 32767.5, so 32767, and 0.25 gives 16383.75, so 16383. NaN has to count as 0.
		const Case cases[] = {
			{1.5f, -0.2f, 0xFFFF, 0},
			{0.5f, 0.0f, 32767, 0},
			{1.0f, 0.25f, 0xFFFF, 16383},
			{std::numeric_limits<float>::quiet_NaN(), 2.0f, 0, 0xFFFF},
		};
		for (const Case& c : cases) {
			EXPECT_TRUE(manager->joystickRumble(0, c.low, c.high, 100));
			EXPECT_EQ(rumble.low, c.expectedLow) << c.low;
			EXPECT_EQ(rumble.high, c.expectedHigh) << c.high;
			// The pair is swapped for the triggers, so each value of the table goes through both
			// argument positions.
			EXPECT_TRUE(manager->joystickRumbleTriggers(0, c.high, c.low, 100));
			EXPECT_EQ(rumble.left, c.expectedHigh) << c.high;
			EXPECT_EQ(rumble.right, c.expectedLow) << c.low;
		}
		// Slot 1 holds no pad, so there is nothing to rumble and the answer is false.
		EXPECT_FALSE(manager->joystickRumble(1, 1.0f, 1.0f, 100));
		EXPECT_FALSE(manager->joystickRumbleTriggers(1, 1.0f, 1.0f, 100));
	}

	TEST_F(SdlInputManagerTest, NegativeJoystickIndexesAreReportedAndAnswerAbsent)
	{
		ASSERT_EQ(attachPad("Virtual Pad", 0x500), 0);
		createManager();
		Testing::LogCapture log;
		// Both indexes have to answer like an empty slot although a pad sits in slot 0. A negative
		// one also breaks the precondition and is logged as an assertion, after which the call
		// still returns; 16 is merely past the last slot and logs none.
		for (int joyId : {-1, 16}) {
			log.clear();
			EXPECT_FALSE(manager->isJoyPresent(joyId));
			EXPECT_EQ(manager->joyName(joyId), nullptr);
			EXPECT_TRUE(manager->joyGuid(joyId).IsZero());
			EXPECT_EQ(manager->joyNumButtons(joyId), -1);
			EXPECT_EQ(manager->joyNumHats(joyId), -1);
			EXPECT_EQ(manager->joyNumAxes(joyId), -1);
			// The state is asked for even with an index that has no slot, so the manager must have
			// a neutral one to hand out: no button pressed, axes at 0.
			EXPECT_FALSE(manager->joystickState(joyId).isButtonPressed(0));
			EXPECT_EQ(manager->joystickState(joyId).axisValue(0), 0.0f);
			EXPECT_FALSE(manager->joystickRumble(joyId, 1.0f, 1.0f, 10));
			if (joyId < 0) {
				EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (joyId >= 0) failed at"));
			} else {
				EXPECT_EQ(log.count(TraceLevel::Assert), 0u);
			}
		}
	}

	TEST_F(SdlInputManagerTest, ClipboardTextGoesThroughSdl)
	{
		createManager();
		// The text contains a two-byte UTF-8 character, so the round trip also shows that bytes
		// outside ASCII are kept.
		ASSERT_TRUE(manager->setClipboardText("Zelk\xC2\xB2 clipboard"));
		EXPECT_EQ(Haxel::Containers::StringView(manager->getClipboardText()), "Zelk\xC2\xB2 clipboard");
	}

	// Uses no fixture, because that would open a window and thereby start video. In the child, the
	// fatal start and any SDL state left by it stay away from the other tests.
	TEST(SdlInputManagerWithoutWindow, StartingWithoutVideoIsFatalButGoesOn)
	{
		SdlTesting::runInChild([] {
			Testing::LogCapture log;
			{
				// The block destroys the manager before the last check, which then shows that no
				// start of the joystick subsystem was left behind.
				SdlInputManager manager;
				EXPECT_TRUE(log.contains(TraceLevel::Fatal, "SDL video subsystem is not initialized"));
				EXPECT_FALSE(manager.isJoyPresent(0));
			}
			EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
		});
	}
}
