#pragma once

#include "Vorn/Input/IInputManager.h"

namespace Vorn
{
	/**
		The input manager of runs without a window (the dedicated server): no devices. The mouse
		rests at (0, 0) with no button down, no key is down, no joystick is present and every
		joystick state reads false, 0 and 0.0. It holds its three states inline and owns nothing else.
	*/
	class HeadlessInputManager final : public IInputManager
	{
	public:
		const MouseState& mouseState() override
		{
			return _mouseState;
		}
		const KeyboardState& keyboardState() const override
		{
			return _keyboardState;
		}
		Haxel::Containers::String getClipboardText() const override;
		bool setClipboardText(Haxel::Containers::StringView) override
		{
			return false;
		}
		Haxel::Containers::StringView getKeyName(KeySym) const override
		{
			return {};
		}
		bool isJoyPresent(int) const override
		{
			return false;
		}
		const char* joyName(int) const override
		{
			return nullptr;
		}
		JoystickGuid joyGuid(int) const override
		{
			return JoystickGuid{};
		}
		int joyNumButtons(int) const override
		{
			return 0;
		}
		int joyNumHats(int) const override
		{
			return 0;
		}
		int joyNumAxes(int) const override
		{
			return 0;
		}
		const JoystickState& joystickState(int) const override
		{
			return _joystickState;
		}
		bool joystickRumble(int, float, float, std::uint32_t) override
		{
			return false;
		}
		bool joystickRumbleTriggers(int, float, float, std::uint32_t) override
		{
			return false;
		}
		void setCursorMode(Cursor) override {}

	private:
		class NoMouse final : public MouseState
		{
		public:
			bool isButtonDown(MouseButton) const override
			{
				return false;
			}
		};

		class NoKeyboard final : public KeyboardState
		{
		public:
			bool isKeyDown(KeySym) const override
			{
				return false;
			}
		};

		class NoJoystick final : public JoystickState
		{
		public:
			bool isButtonPressed(int) const override
			{
				return false;
			}
			std::uint8_t hatState(int) const override
			{
				return 0;
			}
			float axisValue(int) const override
			{
				return 0.0f;
			}
		};

		NoMouse _mouseState;
		NoKeyboard _keyboardState;
		NoJoystick _joystickState;
	};
}
