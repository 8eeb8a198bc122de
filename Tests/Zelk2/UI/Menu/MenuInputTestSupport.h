/*
 * Stands in for the input backend so that menu code can be driven by synthetic gamepad events.
 * Constructing `TestPads` registers it with the input handler, the joystick mapping and the menus,
 * and destroying it undoes those registrations, so it has to outlive the menu code that reads pads
 * through it. Calls such as `plug` and `button` build an event and hand it straight to
 * `JoyMapping`, while the overridden queries answer from the slot arrays. Mouse, keyboard and raw
 * joystick states come from a headless manager and do not follow the synthetic events.
 */
#pragma once

// Gamepads for the menu tests: an input manager whose pads the tests plug in, unplug, press and
// push, read by the menus through the engine's gamepad mapping (a mapping of the suite's own: raw
// button and axis n are the mapped ones of number n), with key names of its own ("Key <code>").

#include <Shared/Containers/String.h>
#include <Vorn/Input/HeadlessInputManager.h>
#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/IInputManager.h>
#include <Vorn/Input/InputEvents.h>
#include <Vorn/Input/JoyMapping.h>
#include <Zelk2/UI/Menu/Core/MenuHelpers.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace MenuTesting
{
	class TestPads final : public Vorn::IInputManager
	{
	public:
		/** A synthetic model of this suite; no real device is described. */
		static constexpr const char* MappedGuid = "03000000ee770000dd66000002000000";
		static constexpr const char* MappedName = "Menu Test Pad";

		TestPads()
		{
			::unsetenv("SDL_GAMECONTROLLERCONFIG");
			Vorn::IInputManager::SetHandler(&_listener);
			Vorn::JoyMapping::Init(this);
			const std::string line = std::string(MappedGuid) + "," + MappedName +
				",a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,leftshoulder:b9,rightshoulder:b10,"
				"dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,platform:Linux,";
			EXPECT_TRUE(Vorn::JoyMapping::AddMappingsFromStringInternal(Haxel::Containers::StringView(line.data(), line.size()), "menu tests"));
			Zelk2::UI::Menu::SetMenuInputManager(this);
			// The arrays hold no valid pointers before this loop; until then the cleared
			// `_present` flags keep `joyName` and `joyGuid` from reading them.
			for (int i = 0; i < MaxNumJoysticks; i++) {
				_guids[i] = MappedGuid;
				_names[i] = MappedName;
			}
		}
		~TestPads() override
		{
			// Pads still plugged in are disconnected first, while the mapping is still attached to
			// this object and can take their events.
			for (int slot = 0; slot < MaxNumJoysticks; slot++) {
				if (_present[slot]) {
					unplug(slot);
				}
			}
			Zelk2::UI::Menu::SetMenuInputManager(nullptr);
			Vorn::JoyMapping::Detach(this);
			Vorn::IInputManager::SetHandler(nullptr);
		}
		// The constructor hands out `this` and the address of `_listener`, so a copy would not be
		// the registered object.
		TestPads(const TestPads&) = delete;
		TestPads& operator=(const TestPads&) = delete;

		/** Plugs a pad into `slot`, of the suite's model unless `guid` and `name` say otherwise. */
		void plug(int slot, const char* guid = MappedGuid, const char* name = MappedName)
		{
			// Identity and presence are set before the event goes out, so a query made while it is
			// handled already finds the new pad. The pointers are kept, not copied: the strings
			// must outlive their use. `slot` must lie within 0 to `MaxNumJoysticks` - 1, as
			// nothing checks it here.
			_guids[slot] = guid;
			_names[slot] = name;
			_present[slot] = true;
			Vorn::JoyConnectionEvent event;
			event.joyId = slot;
			(void)Vorn::JoyMapping::OnJoyConnected(event);
		}
		void unplug(int slot)
		{
			Vorn::JoyConnectionEvent event;
			event.joyId = slot;
			Vorn::JoyMapping::OnJoyDisconnected(event);
			// Cleared only after the event, so the pad still answers queries while its
			// disconnection is handled.
			_present[slot] = false;
		}
		// `button(0, 11, true)` presses raw button 11 of slot 0, which the suite's mapping turns
		// into D-pad up.
		void button(int slot, int button, bool pressed)
		{
			Vorn::JoyButtonEvent event;
			event.joyId = slot;
			event.buttonId = button;
			if (pressed) {
				Vorn::JoyMapping::OnJoyButtonPressed(event);
			} else {
				Vorn::JoyMapping::OnJoyButtonReleased(event);
			}
		}
		void axis(int slot, int axis, float value)
		{
			Vorn::JoyAxisEvent event;
			event.joyId = slot;
			event.axisId = axis;
			event.value = value;
			Vorn::JoyMapping::OnJoyAxisMoved(event);
		}

		const Vorn::MouseState& mouseState() override
		{
			return _none.mouseState();
		}
		const Vorn::KeyboardState& keyboardState() const override
		{
			return _none.keyboardState();
		}
		Haxel::Containers::String getClipboardText() const override
		{
			return {};
		}
		bool setClipboardText(Haxel::Containers::StringView) override
		{
			return false;
		}
		Haxel::Containers::StringView getKeyName(Vorn::KeySym key) const override
		{
			const int code = int(key);
			if (code < 0 || code >= Vorn::KeySymCount) {
				return {};
			}
			// Each name is built on first request and kept in the array, so the returned view
			// stays valid as long as this object does. Code 13 gives "Key 13"; codes out of range
			// give an empty view.
			if (_keyNames[code].empty()) {
				_keyNames[code] = "Key " + std::to_string(code);
			}
			return Haxel::Containers::StringView(_keyNames[code].data(), _keyNames[code].size());
		}
		bool isJoyPresent(int joyId) const override
		{
			return joyId >= 0 && joyId < MaxNumJoysticks && _present[joyId];
		}
		const char* joyName(int joyId) const override
		{
			return isJoyPresent(joyId) ? _names[joyId] : nullptr;
		}
		Vorn::JoystickGuid joyGuid(int joyId) const override
		{
			return isJoyPresent(joyId) ? Vorn::JoystickGuid::FromString(_guids[joyId]) : Vorn::JoystickGuid{};
		}
		int joyNumButtons(int joyId) const override
		{
			// Matches buttons b0 to b14 of the mapping string; an absent pad reports -1.
			return isJoyPresent(joyId) ? 15 : -1;
		}
		int joyNumHats(int joyId) const override
		{
			return isJoyPresent(joyId) ? 1 : -1;
		}
		int joyNumAxes(int joyId) const override
		{
			return isJoyPresent(joyId) ? 4 : -1;
		}
		const Vorn::JoystickState& joystickState(int joyId) const override
		{
			return _none.joystickState(joyId);
		}
		bool joystickRumble(int, float, float, std::uint32_t) override
		{
			return false;
		}
		bool joystickRumbleTriggers(int, float, float, std::uint32_t) override
		{
			return false;
		}
		void setCursorMode(Vorn::Cursor) override {}

	private:
		Vorn::IInputEventHandler _listener;
		bool _present[MaxNumJoysticks] = {};
		const char* _guids[MaxNumJoysticks];
		const char* _names[MaxNumJoysticks];
		mutable std::string _keyNames[Vorn::KeySymCount];
		Vorn::HeadlessInputManager _none;
	};
}
