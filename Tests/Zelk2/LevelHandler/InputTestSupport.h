#pragma once

// Input for the level's tests: an input manager whose gamepads the tests plug in and move. Their
// buttons and axes go through the engine's gamepad mapping (a mapping of its own, raw button and
// axis n being the mapped ones of number n, triggers read from 0 to 1), so the level reads them as
// it reads real gamepads;
// the rumbles the level asks for are written down (`TestInputManager`). While it lives the level uses
// it.

#include <Shared/Containers/String.h>
#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/HeadlessInputManager.h>
#include <Vorn/Input/IInputManager.h>
#include <Vorn/Input/InputEvents.h>
#include <Vorn/Input/JoyMapping.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace LevelTesting
{
	class TestInputManager final : public Vorn::IInputManager
	{
	public:
		/** A synthetic device of this suite; no real device is described. */
		static constexpr const char* PadGuid = "03000000ee770000dd66000001000000";

		/** One rumble the level started: slot, strengths and duration in milliseconds. */
		struct Rumble
		{
			int slot;
			float low;
			float high;
			bool triggers;
			std::uint32_t durationMs;
		};

		TestInputManager()
		{
			::unsetenv("SDL_GAMECONTROLLERCONFIG");
			// The mapping translates raw events only while someone listens.
			Vorn::IInputManager::SetHandler(&_listener);
			Vorn::JoyMapping::Init(this);
			const Haxel::Containers::String line = Haxel::Containers::String::concatenate(PadGuid,
				Haxel::Containers::StringView(",Level Test Pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
											  "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,"
											  "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,platform:Linux,"));
			EXPECT_TRUE(Vorn::JoyMapping::AddMappingsFromStringInternal(line, "level tests"));
			Zelk2::LevelHandler::SetInputManager(this);
		}

		~TestInputManager() override
		{
			Zelk2::LevelHandler::SetInputManager(nullptr);
			Vorn::JoyMapping::Detach(this);
			Vorn::IInputManager::SetHandler(nullptr);
		}

		TestInputManager(const TestInputManager&) = delete;
		TestInputManager& operator=(const TestInputManager&) = delete;

		/** Plugs a pad into `slot`; it becomes the next gamepad of the bindings. */
		void plug(int slot)
		{
			_present[slot] = true;
			Vorn::JoyConnectionEvent event;
			event.joyId = slot;
			EXPECT_TRUE(Vorn::JoyMapping::OnJoyConnected(event));
		}

		void axis(int slot, Vorn::JoyMapping::AxisName name, float value)
		{
			Vorn::JoyAxisEvent event;
			event.joyId = slot;
			event.axisId = int(name);
			event.value = value;
			Vorn::JoyMapping::OnJoyAxisMoved(event);
		}

		void button(int slot, Vorn::JoyMapping::ButtonName name, bool pressed)
		{
			Vorn::JoyButtonEvent event;
			event.joyId = slot;
			event.buttonId = int(name);
			if (pressed) {
				Vorn::JoyMapping::OnJoyButtonPressed(event);
			} else {
				Vorn::JoyMapping::OnJoyButtonReleased(event);
			}
		}

		// No mouse, keyboard or joystick state: the level reads keys from its own events and pads through the mapping.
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
		Haxel::Containers::StringView getKeyName(Vorn::KeySym) const override
		{
			return {};
		}
		bool isJoyPresent(int joyId) const override
		{
			return joyId >= 0 && joyId < MaxNumJoysticks && _present[joyId];
		}
		const char* joyName(int joyId) const override
		{
			return isJoyPresent(joyId) ? "Level Test Pad" : nullptr;
		}
		Vorn::JoystickGuid joyGuid(int joyId) const override
		{
			return isJoyPresent(joyId) ? Vorn::JoystickGuid::FromString(PadGuid) : Vorn::JoystickGuid{};
		}
		int joyNumButtons(int joyId) const override
		{
			return isJoyPresent(joyId) ? 15 : -1;
		}
		int joyNumHats(int joyId) const override
		{
			return isJoyPresent(joyId) ? 0 : -1;
		}
		int joyNumAxes(int joyId) const override
		{
			return isJoyPresent(joyId) ? 6 : -1;
		}
		const Vorn::JoystickState& joystickState(int joyId) const override
		{
			return _none.joystickState(joyId);
		}
		bool joystickRumble(int joyId, float lowFrequency, float highFrequency, std::uint32_t durationMs) override
		{
			rumbles.push_back({joyId, lowFrequency, highFrequency, false, durationMs});
			return true;
		}
		bool joystickRumbleTriggers(int joyId, float left, float right, std::uint32_t durationMs) override
		{
			rumbles.push_back({joyId, left, right, true, durationMs});
			return true;
		}
		void setCursorMode(Vorn::Cursor) override {}

		std::vector<Rumble> rumbles;

	private:
		/** Hears the mapped notifications and does nothing with them: the level reads the mapped state. */
		Vorn::IInputEventHandler _listener;
		bool _present[MaxNumJoysticks] = {};
		Vorn::HeadlessInputManager _none;
	};

	/** A key of the keyboard as the window reports it. */
	inline Vorn::KeyboardEvent key(Vorn::KeySym sym)
	{
		Vorn::KeyboardEvent event{};
		event.sym = sym;
		return event;
	}
}
