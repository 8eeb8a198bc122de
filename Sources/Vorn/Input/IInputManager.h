#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Input/InputEvents.h"
#include "Vorn/Input/JoystickGuid.h"

#include <cstdint>

namespace Vorn
{
	class IInputEventHandler;

	/**
		How the game queries input state and drives joysticks. Exactly one input manager exists at a
		time: the application owns it (the SDL one in windowed runs, a headless one for the dedicated
		server). Main thread only.

		The handler that receives every notification is shared by all implementations; while it is
		null no event is delivered. The slot order of the operations is fixed.
	*/
	class IInputManager
	{
	public:
		/** Joystick indexes are 0 to MaxNumJoysticks - 1. */
		static constexpr std::int32_t MaxNumJoysticks = 16;

		virtual ~IInputManager() = default;

		/** Refreshes position and buttons from the platform and returns the state. */
		virtual const MouseState& mouseState() = 0;
		virtual const KeyboardState& keyboardState() const = 0;
		/** The clipboard's text; empty when there is none. */
		virtual Haxel::Containers::String getClipboardText() const = 0;
		/** True when the clipboard took the text. */
		virtual bool setClipboardText(Haxel::Containers::StringView text) = 0;
		/** Display text of a key (see getKeySymDisplayName()); empty where the manager has no keyboard. */
		virtual Haxel::Containers::StringView getKeyName(KeySym key) const = 0;
		virtual bool isJoyPresent(int joyId) const = 0;
		/** Null when the joystick is absent. */
		virtual const char* joyName(int joyId) const = 0;
		/** All zero when the joystick is absent. */
		virtual JoystickGuid joyGuid(int joyId) const = 0;
		/** -1 when the joystick is absent. */
		virtual int joyNumButtons(int joyId) const = 0;
		/** -1 when the joystick is absent. */
		virtual int joyNumHats(int joyId) const = 0;
		/** -1 when the joystick is absent. */
		virtual int joyNumAxes(int joyId) const = 0;
		/** The state object of that index; its getters give false, 0 and 0.0 while the joystick is absent. */
		virtual const JoystickState& joystickState(int joyId) const = 0;
		/** Strengths 0.0 to 1.0; true when the joystick took the request. */
		virtual bool joystickRumble(int joyId, float lowFrequency, float highFrequency, std::uint32_t durationMs) = 0;
		/** Strengths 0.0 to 1.0; true when the joystick took the request. */
		virtual bool joystickRumbleTriggers(int joyId, float left, float right, std::uint32_t durationMs) = 0;
		virtual void setCursorMode(Cursor mode) = 0;

		/**
			Sets the one handler of input notifications (null stops delivery) and hands it to the
			gamepad mapping, which raises the mapped-gamepad notifications. The game's root controller
			calls it once when it is created.
		*/
		static void SetHandler(IInputEventHandler* handler) noexcept;
		/** The handler; null until set. */
		static IInputEventHandler* GetHandler() noexcept { return _handler; }

	private:
		static IInputEventHandler* _handler;
	};
}
