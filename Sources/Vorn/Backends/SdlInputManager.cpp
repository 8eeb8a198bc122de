/*
 * Turns SDL input events into the engine's own event objects and answers questions about the
 * current state of keyboard, mouse, clipboard and joysticks. parseEvent() filters an event, fills
 * a reused event object and hands it to the handler; joystick events also go to JoyMapping.
 * Joysticks live in a fixed row of process-wide slots, and the slot number is the joystick id
 * callers use. Slots are filled at construction and changed as devices come and go, with the state
 * objects brought into line after each change. The video subsystem should be running before the
 * manager is constructed.
 */
#include "Vorn/Backends/SdlInputManager.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/Utf8.h"
#include "Shared/Containers/String.h"
#include "Vorn/Backends/SdlGfxDevice.h"
#include "Vorn/Input/IInputEventHandler.h"
#include "Vorn/Input/JoyMapping.h"
#include "Vorn/Input/KeySymTable.h"

#include <cstring>

namespace Vorn::Backends
{
	namespace
	{
		constexpr int MaxJoysticks = IInputManager::MaxNumJoysticks;

		// Process-wide: one window, one keyboard, one set of joystick slots. The joystick state
		// objects follow their slots, so that a state held across a removal never reads a closed
		// joystick.
		SDL_Joystick* joyHandles[MaxJoysticks] = {};
		// joystickState() hands out references to these, so their addresses must not change; only
		// the handle inside each is replaced.
		SdlJoystickState joyStates[MaxJoysticks];
		/** Answers for indexes outside the slots. */
		SdlJoystickState absentJoyState;
		// Holds no key data of its own: isKeyDown() asks SDL at the moment of the call.
		SdlKeyboardState keyboardStateObject;
		SdlMouseState mouseStateObject;
		Cursor cursorMode = Cursor::Normal;
		// Holds 32 hexadecimal digits and the closing zero. Each formatGuid() call overwrites it,
		// so a returned pointer is good only until the next one.
		char guidText[33] = {};

		// These event objects are reused, so a handler that wants to keep an event must copy it.
		KeyboardEvent keyboardEvent;
		TextInputEvent textInputEvent;
		MouseEvent mouseEvent;
		ScrollEvent scrollEvent;
		TouchEvent touchEvent;
		JoyButtonEvent joyButtonEvent;
		JoyHatEvent joyHatEvent;
		JoyAxisEvent joyAxisEvent;
		JoyConnectionEvent joyConnectionEvent;

		// Replaceable through SetTouchQueries(); raiseTouch() reads the fingers only through these
		// two.
		int (*numTouchFingers)(SDL_TouchID) = &SDL_GetNumTouchFingers;
		SDL_Finger* (*touchFinger)(SDL_TouchID, int) = &SDL_GetTouchFinger;

		// Must follow every change to joyHandles. Otherwise a state object that a caller still
		// holds would go on reading the old handle.
		void syncJoyStates() noexcept
		{
			for (int i = 0; i < MaxJoysticks; i++) {
				joyStates[i].handle = joyHandles[i];
			}
		}

		/** The slot holding the joystick with that SDL instance id; -1 when none does. */
		int joyIndexOf(SDL_JoystickID instanceId) noexcept
		{
			for (int i = 0; i < MaxJoysticks; i++) {
				// SDL events name a joystick by an instance id that stays the same while it is
				// connected, whereas its slot moves down when an earlier one is removed. The slot
				// therefore has to be looked up for each event.
				if (joyHandles[i] != nullptr && SDL_JoystickInstanceID(joyHandles[i]) == instanceId) {
					return i;
				}
			}
			return -1;
		}

		const char* formatGuid(SDL_Joystick* handle) noexcept
		{
			SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(handle), guidText, sizeof(guidText));
			return guidText;
		}

		void logJoystick(int index, SDL_Joystick* handle, const char* word)
		{
			const char* name = SDL_JoystickName(handle);
			LOGI("Gamepad {} [{}] \"{}\" [{}] has been {} - {} hats, {} axes, {} buttons, {} balls", index, SDL_JoystickGetPlayerIndex(handle),
				name != nullptr ? name : "", formatGuid(handle), word, SDL_JoystickNumHats(handle), SDL_JoystickNumAxes(handle),
				SDL_JoystickNumButtons(handle), SDL_JoystickNumBalls(handle));
		}

		/** Keyboard, text, mouse and touch events count only for the application's window. */
		bool isOwnWindow(std::uint32_t windowId) noexcept
		{
			return SDL_GetWindowFromID(windowId) == SdlGfxDevice::windowHandle();
		}

		/** 0 below 0 (and for NaN), 0xFFFF above 1.0, else the fraction of 65535. */
		std::uint16_t toRumbleStrength(float value) noexcept
		{
			// Written as a negation because comparisons with NaN are false: NaN ends here instead
			// of reaching the integer conversion below.
			if (!(value > 0.0f)) {
				return 0;
			}
			if (value > 1.0f) {
				return 0xFFFF;
			}
			// The fraction is cut off, not rounded: 0.5 gives 32767.5 and so 32767.
			return std::uint16_t(value * 65535.0f);
		}

		MouseButton toMouseButton(std::uint8_t sdlButton) noexcept
		{
			switch (sdlButton) {
				case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
				case SDL_BUTTON_RIGHT: return MouseButton::Right;
				case SDL_BUTTON_X1: return MouseButton::Fourth;
				case SDL_BUTTON_X2: return MouseButton::Fifth;
				default: return MouseButton::Left;
			}
		}

		/** Hands the text over one whole UTF-8 sequence (1 to 4 bytes) at a time; malformed bytes are dropped. */
		void raiseTextInput(IInputEventHandler* handler, const char* text, std::size_t size)
		{
			std::size_t position = 0;
			while (position < size) {
				// The second value is the position after the decoded sequence. For the three bytes
				// of "aé" the loop raises two events, one of length 1 and one of length 2.
				const auto next = Haxel::Utf8::NextChar(text, size, position);
				const std::size_t length = next.second - position;
				if (next.first != Haxel::Utf8::InvalidCodePoint && length <= sizeof(textInputEvent.text)) {
					// The object is reused, so without clearing, the bytes of a longer earlier
					// sequence would remain behind a shorter one.
					std::memset(textInputEvent.text, 0, sizeof(textInputEvent.text));
					std::memcpy(textInputEvent.text, text + position, length);
					textInputEvent.length = std::int32_t(length);
					handler->OnTextInput(textInputEvent);
				}
				position = next.second;
			}
		}

		void raiseTouch(IInputEventHandler* handler, const SDL_TouchFingerEvent& finger, std::uint32_t type)
		{
			// This is the number of fingers at the time the event is handled. A first finger going
			// down sees 1 and gives Down, a second sees 2 and gives PointerDown; on release, 0
			// left gives Up and anything else PointerUp.
			const int count = numTouchFingers(finger.touchId);
			// Cut to the low 32 bits in the same way as pointer.id below, so a handler can find
			// the acting finger by comparing the two.
			touchEvent.actionIndex = std::int32_t(finger.fingerId & 0xFFFFFFFF);
			if (type == SDL_FINGERDOWN) {
				touchEvent.type = (count == 1 ? TouchEventType::Down : TouchEventType::PointerDown);
			} else if (type == SDL_FINGERUP) {
				touchEvent.type = (count == 0 ? TouchEventType::Up : TouchEventType::PointerUp);
			} else {
				touchEvent.type = TouchEventType::Move;
			}
			// Entries at or beyond this count keep values from earlier events, so handlers must
			// read only the first count pointers.
			touchEvent.count = (count < 0 ? 0 : count > TouchEvent::MaxPointers ? TouchEvent::MaxPointers : count);
			for (int i = 0; i < touchEvent.count; i++) {
				TouchEvent::Pointer& pointer = touchEvent.pointers[i];
				if (const SDL_Finger* state = touchFinger(finger.touchId, i)) {
					pointer.id = std::int32_t(state->id & 0xFFFFFFFF);
					pointer.x = state->x;
					pointer.y = state->y;
					pointer.pressure = state->pressure;
				} else {
					// The finger can be gone between the count and this query; a cleared entry
					// keeps an older event's values from showing.
					pointer = TouchEvent::Pointer{};
				}
			}
			handler->OnTouchEvent(touchEvent);
		}
	}

	bool SdlKeyboardState::isKeyDown(KeySym key) const
	{
		const std::int32_t scancode = sdlScancodeFromKeySym(key);
		// Scancode 0 is SDL's unknown key, and the upper bound keeps the index inside SDL's key
		// array.
		if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) {
			return false;
		}
		return SDL_GetKeyboardState(nullptr)[scancode] != 0;
	}

	bool SdlMouseState::isButtonDown(MouseButton button) const
	{
		switch (button) {
			case MouseButton::Left: return (buttons & SDL_BUTTON_LMASK) != 0;
			case MouseButton::Middle: return (buttons & SDL_BUTTON_MMASK) != 0;
			case MouseButton::Right: return (buttons & SDL_BUTTON_RMASK) != 0;
			case MouseButton::Fourth: return (buttons & SDL_BUTTON_X1MASK) != 0;
			case MouseButton::Fifth: return (buttons & SDL_BUTTON_X2MASK) != 0;
		}
		return false;
	}

	bool SdlJoystickState::isButtonPressed(int buttonId) const
	{
		// A state whose joystick has left answers not pressed; the hat and axis queries below
		// likewise answer 0.
		return handle != nullptr && SDL_JoystickGetButton(handle, buttonId) != 0;
	}

	std::uint8_t SdlJoystickState::hatState(int hatId) const
	{
		return (handle != nullptr ? SDL_JoystickGetHat(handle, hatId) : 0);
	}

	float SdlJoystickState::axisValue(int axisId) const
	{
		// SDL's range is -32768 to 32767, so full positive gives exactly 1.0, while full negative
		// comes out a hair below -1.0.
		return (handle != nullptr ? float(SDL_JoystickGetAxis(handle, axisId)) / 32767.0f : 0.0f);
	}

	SdlInputManager::SdlInputManager()
	{
		if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
			LOGF("SDL video subsystem is not initialized");
		}
		if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
			LOGE("SDL_InitSubSystem(SDL_INIT_JOYSTICK) failed: {}", SDL_GetError());
		}
		// With event state enabled SDL delivers joystick changes as events, which parseEvent()
		// relies on.
		SDL_JoystickEventState(SDL_ENABLE);
		for (SDL_Joystick*& handle : joyHandles) {
			handle = nullptr;
		}

		const int count = SDL_NumJoysticks();
		// At start-up the slot number equals SDL's device index. A slot whose device fails to open
		// stays null, and devices beyond the last slot are ignored.
		for (int i = 0; i < count && i < MaxJoysticks; i++) {
			joyHandles[i] = SDL_JoystickOpen(i);
			if (joyHandles[i] != nullptr) {
				logJoystick(i, joyHandles[i], "connected");
			}
		}
		syncJoyStates();

		// Comes last, so that the slots and states are ready for any question asked through the
		// manager it is given.
		JoyMapping::Init(this);
	}

	SdlInputManager::~SdlInputManager()
	{
		JoyMapping::Detach(this);
		// When SDL was shut down first (the graphics device's destruction quits SDL), SDL has
		// closed and freed the joysticks already: the handles must not be touched.
		const bool joysticksAlive = (SDL_WasInit(SDL_INIT_JOYSTICK) != 0);
		for (SDL_Joystick*& handle : joyHandles) {
			if (joysticksAlive && handle != nullptr && SDL_JoystickGetAttached(handle)) {
				SDL_JoystickClose(handle);
			}
			handle = nullptr;
		}
		// The state objects outlive the manager; with their handles cleared, a reference still
		// held answers 0 instead of reading a closed joystick.
		syncJoyStates();
		if (joysticksAlive) {
			SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
		}
	}

	void SdlInputManager::SetTouchQueries(int (*getNumTouchFingers)(SDL_TouchID), SDL_Finger* (*getTouchFinger)(SDL_TouchID, int)) noexcept
	{
		// Each pointer falls back on its own, so passing null for both restores SDL's functions.
		numTouchFingers = (getNumTouchFingers != nullptr ? getNumTouchFingers : &SDL_GetNumTouchFingers);
		touchFinger = (getTouchFinger != nullptr ? getTouchFinger : &SDL_GetTouchFinger);
	}

	void SdlInputManager::parseEvent(const SDL_Event& event)
	{
		IInputEventHandler* handler = GetHandler();
		if (handler == nullptr) {
			return;
		}

		switch (event.type) {
			case SDL_KEYDOWN:
			case SDL_KEYUP:
				if (!isOwnWindow(event.key.windowID)) {
					return;
				}
				keyboardEvent.scancode = event.key.keysym.scancode;
				keyboardEvent.sym = keySymFromSdlKeycode(event.key.keysym.sym);
				keyboardEvent.mod = event.key.keysym.mod & KeyMod::Mask;
				if (event.type == SDL_KEYDOWN) {
					handler->OnKeyPressed(keyboardEvent);
				} else {
					handler->OnKeyReleased(keyboardEvent);
				}
				break;

			case SDL_TEXTINPUT:
				if (!isOwnWindow(event.text.windowID)) {
					return;
				}
				// The length search stops at the end of the event's fixed array even if no closing
				// zero is found.
				raiseTextInput(handler, event.text.text, ::strnlen(event.text.text, sizeof(event.text.text)));
				break;

			case SDL_MOUSEMOTION:
				// SDL can make mouse events out of touches. Those are dropped, here and for
				// buttons and the wheel, because the finger events already report the same touch.
				if (!isOwnWindow(event.motion.windowID) || event.motion.which == SDL_TOUCH_MOUSEID) {
					return;
				}
				if (cursorMode == Cursor::HiddenLocked) {
					// While the cursor is locked its window position means nothing, so the
					// movement is summed up instead. Y is subtracted, which makes upward movement
					// positive: yrel of -10 raises y by 10.
					mouseStateObject.x += event.motion.xrel;
					mouseStateObject.y -= event.motion.yrel;
				} else {
					mouseStateObject.x = event.motion.x;
					mouseStateObject.y = event.motion.y;
				}
				mouseStateObject.buttons = event.motion.state;
				handler->OnMouseMoved(mouseStateObject);
				break;

			case SDL_MOUSEBUTTONDOWN:
			case SDL_MOUSEBUTTONUP:
				if (!isOwnWindow(event.button.windowID) || event.button.which == SDL_TOUCH_MOUSEID) {
					return;
				}
				mouseEvent.x = event.button.x;
				mouseEvent.y = event.button.y;
				mouseEvent.button = toMouseButton(event.button.button);
				if (event.type == SDL_MOUSEBUTTONDOWN) {
					handler->OnMouseButtonPressed(mouseEvent);
				} else {
					handler->OnMouseButtonReleased(mouseEvent);
				}
				break;

			case SDL_MOUSEWHEEL:
				if (!isOwnWindow(event.wheel.windowID) || event.wheel.which == SDL_TOUCH_MOUSEID) {
					return;
				}
				// The precise values keep fractions of a wheel step, which smooth wheels and
				// touchpads report.
				scrollEvent.x = event.wheel.preciseX;
				scrollEvent.y = event.wheel.preciseY;
				handler->OnMouseWheel(scrollEvent);
				break;

			case SDL_FINGERDOWN:
			case SDL_FINGERUP:
			case SDL_FINGERMOTION:
				if (!isOwnWindow(event.tfinger.windowID)) {
					return;
				}
				raiseTouch(handler, event.tfinger, event.type);
				break;

			case SDL_JOYAXISMOTION:
				// Gives -1 when no slot holds the sender, for example a joystick beyond the last
				// slot; the event is passed on with that id.
				joyAxisEvent.joyId = joyIndexOf(event.jaxis.which);
				joyAxisEvent.axisId = event.jaxis.axis;
				joyAxisEvent.value = float(event.jaxis.value) / 32767.0f;
				// JoyMapping sees the joystick event before the handler does; the hat and button
				// cases keep the same order.
				JoyMapping::OnJoyAxisMoved(joyAxisEvent);
				handler->OnJoyAxisMoved(joyAxisEvent);
				break;

			case SDL_JOYHATMOTION:
				joyHatEvent.joyId = joyIndexOf(event.jhat.which);
				joyHatEvent.hatId = event.jhat.hat;
				joyHatEvent.hatState = event.jhat.value;
				JoyMapping::OnJoyHatMoved(joyHatEvent);
				handler->OnJoyHatMoved(joyHatEvent);
				break;

			case SDL_JOYBUTTONDOWN:
			case SDL_JOYBUTTONUP:
				joyButtonEvent.joyId = joyIndexOf(event.jbutton.which);
				joyButtonEvent.buttonId = event.jbutton.button;
				if (event.type == SDL_JOYBUTTONDOWN) {
					JoyMapping::OnJoyButtonPressed(joyButtonEvent);
					handler->OnJoyButtonPressed(joyButtonEvent);
				} else {
					JoyMapping::OnJoyButtonReleased(joyButtonEvent);
					handler->OnJoyButtonReleased(joyButtonEvent);
				}
				break;

			case SDL_JOYDEVICEADDED:
			case SDL_JOYDEVICEREMOVED:
				handleJoyDeviceEvent(event);
				break;

			default:
				break;
		}
	}

	void SdlInputManager::handleJoyDeviceEvent(const SDL_Event& event)
	{
		IInputEventHandler* handler = GetHandler();

		if (event.type == SDL_JOYDEVICEADDED) {
			// For an added device, which is a device index; for a removed one the same field holds
			// an instance id. That is why only the removal branch goes through joyIndexOf().
			const int deviceIndex = event.jdevice.which;
			if (deviceIndex < 0 || deviceIndex >= MaxJoysticks) {
				return;
			}
			// SDL also reports joysticks that the constructor has already opened. Opening one
			// again returns the same handle with one more reference, and closing the previous
			// handle below drops the extra. Closing first could free a joystick that is still in
			// use.
			SDL_Joystick* handle = SDL_JoystickOpen(deviceIndex);
			if (handle == nullptr) {
				// The device may be gone again already; the slot keeps what it had.
				LOGW("Gamepad {} cannot be opened: {}", deviceIndex, SDL_GetError());
				return;
			}
			SDL_Joystick* previous = joyHandles[deviceIndex];
			joyHandles[deviceIndex] = handle;
			// The states switch to the new handle before the old one is closed.
			syncJoyStates();
			if (previous != nullptr) {
				SDL_JoystickClose(previous);
			}
			logJoystick(deviceIndex, handle, previous != nullptr ? "reattached" : "connected");

			joyConnectionEvent.joyId = deviceIndex;
			JoyMapping::OnJoyConnected(joyConnectionEvent);
			if (handler != nullptr) {
				handler->OnJoyConnected(joyConnectionEvent);
			}
		} else if (event.type == SDL_JOYDEVICEREMOVED) {
			const int slot = joyIndexOf(event.jdevice.which);
			if (slot < 0) {
				return;
			}
			SDL_JoystickClose(joyHandles[slot]);
			// Later joysticks move down so that the slots stay without a gap: when slot 1 of 0, 1
			// and 2 is removed, the joystick from slot 2 becomes 1. Ids a caller kept for later
			// slots are therefore out of date after a removal.
			for (int i = slot; i < MaxJoysticks - 1; i++) {
				joyHandles[i] = joyHandles[i + 1];
			}
			joyHandles[MaxJoysticks - 1] = nullptr;
			syncJoyStates();
			LOGI("Gamepad {} has been disconnected", slot);

			joyConnectionEvent.joyId = slot;
			// The slots have already moved, so asking the manager about this id now describes the
			// joystick that followed, if there was one. JoyMapping is told after the handler here,
			// the reverse of connecting.
			if (handler != nullptr) {
				handler->OnJoyDisconnected(joyConnectionEvent);
			}
			JoyMapping::OnJoyDisconnected(joyConnectionEvent);
		}
	}

	const MouseState& SdlInputManager::mouseState()
	{
		// Writes into the same object that parseEvent() passes to OnMouseMoved(), so a reference
		// held from either shows the latest write. The position is SDL's window position, also
		// while the cursor is locked.
		mouseStateObject.buttons = SDL_GetMouseState(&mouseStateObject.x, &mouseStateObject.y);
		return mouseStateObject;
	}

	const KeyboardState& SdlInputManager::keyboardState() const
	{
		return keyboardStateObject;
	}

	Haxel::Containers::String SdlInputManager::getClipboardText() const
	{
		char* text = SDL_GetClipboardText();
		Haxel::Containers::String result(text != nullptr ? text : "");
		// SDL allocated the text, so SDL must free it, after the copy is made. A null pointer is
		// accepted.
		SDL_free(text);
		return result;
	}

	bool SdlInputManager::setClipboardText(Haxel::Containers::StringView text)
	{
		// The copy provides the zero-terminated text SDL expects, and an empty text is passed as
		// "" when there is no data pointer.
		const Haxel::Containers::String copy(text);
		return SDL_SetClipboardText(copy.data() != nullptr ? copy.data() : "") == 0;
	}

	Haxel::Containers::StringView SdlInputManager::getKeyName(KeySym key) const
	{
		return getKeySymDisplayName(key);
	}

	bool SdlInputManager::isJoyPresent(int joyId) const
	{
		HX_DEBUG_ASSERT(joyId >= 0);
		if (joyId < 0 || joyId >= MaxJoysticks) {
			return false;
		}
		// Between unplugging and the removal event a slot still has its handle, so the attached
		// check is needed as well.
		return joyHandles[joyId] != nullptr && SDL_JoystickGetAttached(joyHandles[joyId]);
	}

	const char* SdlInputManager::joyName(int joyId) const
	{
		return (isJoyPresent(joyId) ? SDL_JoystickName(joyHandles[joyId]) : nullptr);
	}

	JoystickGuid SdlInputManager::joyGuid(int joyId) const
	{
		if (!isJoyPresent(joyId)) {
			return JoystickGuid{};
		}
		return JoystickGuid::FromString(formatGuid(joyHandles[joyId]));
	}

	int SdlInputManager::joyNumButtons(int joyId) const
	{
		// The -1 tells an absent joystick from one that has no buttons; hats and axes follow the
		// same rule.
		return (isJoyPresent(joyId) ? SDL_JoystickNumButtons(joyHandles[joyId]) : -1);
	}

	int SdlInputManager::joyNumHats(int joyId) const
	{
		return (isJoyPresent(joyId) ? SDL_JoystickNumHats(joyHandles[joyId]) : -1);
	}

	int SdlInputManager::joyNumAxes(int joyId) const
	{
		return (isJoyPresent(joyId) ? SDL_JoystickNumAxes(joyHandles[joyId]) : -1);
	}

	const JoystickState& SdlInputManager::joystickState(int joyId) const
	{
		const bool present = isJoyPresent(joyId);
		if (joyId < 0 || joyId >= MaxJoysticks) {
			return absentJoyState;
		}
		// Refreshed on every call: a joystick that is unplugged but not yet removed from its slot
		// gets a null handle and reads as idle.
		joyStates[joyId].handle = (present ? joyHandles[joyId] : nullptr);
		return joyStates[joyId];
	}

	bool SdlInputManager::joystickRumble(int joyId, float lowFrequency, float highFrequency, std::uint32_t durationMs)
	{
		if (!isJoyPresent(joyId)) {
			// False covers both an absent joystick and one on which SDL cannot start the rumble.
			return false;
		}
		return SDL_JoystickRumble(joyHandles[joyId], toRumbleStrength(lowFrequency), toRumbleStrength(highFrequency), durationMs) == 0;
	}

	bool SdlInputManager::joystickRumbleTriggers(int joyId, float left, float right, std::uint32_t durationMs)
	{
		if (!isJoyPresent(joyId)) {
			return false;
		}
		return SDL_JoystickRumbleTriggers(joyHandles[joyId], toRumbleStrength(left), toRumbleStrength(right), durationMs) == 0;
	}

	void SdlInputManager::setCursorMode(Cursor mode)
	{
		if (mode == cursorMode) {
			return;
		}
		switch (mode) {
			case Cursor::Normal:
				SDL_ShowCursor(SDL_ENABLE);
				// Relative mode is switched off here and for Hidden because the previous mode may
				// have been HiddenLocked.
				SDL_SetRelativeMouseMode(SDL_FALSE);
				cursorMode = mode;
				break;
			case Cursor::Hidden:
				SDL_ShowCursor(SDL_DISABLE);
				SDL_SetRelativeMouseMode(SDL_FALSE);
				cursorMode = mode;
				break;
			case Cursor::HiddenLocked:
				// The mode is stored only if SDL accepts it, because parseEvent() uses it to
				// choose between summed movement and window positions. After a refusal the old
				// mode stays, so a repeated call passes the check at the top and tries again.
				if (SDL_SetRelativeMouseMode(SDL_TRUE) == 0) {
					cursorMode = mode;
				}
				break;
			default:
				cursorMode = mode;
				break;
		}
	}
}
