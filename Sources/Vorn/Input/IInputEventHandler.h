#pragma once

#include "Vorn/Base/DefaultHook.h"
#include "Vorn/Input/InputEvents.h"

namespace Vorn
{
	/**
		What the game implements to receive input; the game's root controller is the one handler.
		Every operation has a default that does nothing (OnQuitRequest allows the quit). Callers may
		skip a hook the handler does not override: see IsDefault().

		The slot order below is fixed; OnReservedEvent keeps its place although nothing raises it.
	*/
	class IInputEventHandler
	{
	public:
		virtual ~IInputEventHandler();

		/** A key went down, also on each key repeat. */
		virtual void OnKeyPressed(const KeyboardEvent& event);
		virtual void OnKeyReleased(const KeyboardEvent& event);
		/** Text typed while platform text input is active. */
		virtual void OnTextInput(const TextInputEvent& event);
		virtual void OnTouchEvent(const TouchEvent& event);
		/** Reserved; no input manager raises it. */
		virtual void OnReservedEvent();
		virtual void OnMouseButtonPressed(const MouseEvent& event);
		virtual void OnMouseButtonReleased(const MouseEvent& event);
		/** Receives the updated mouse state itself. */
		virtual void OnMouseMoved(const MouseState& state);
		virtual void OnMouseWheel(const ScrollEvent& event);
		virtual void OnJoyButtonPressed(const JoyButtonEvent& event);
		virtual void OnJoyButtonReleased(const JoyButtonEvent& event);
		virtual void OnJoyHatMoved(const JoyHatEvent& event);
		virtual void OnJoyAxisMoved(const JoyAxisEvent& event);
		virtual void OnJoyMappedButtonPressed(const JoyMappedButtonEvent& event);
		virtual void OnJoyMappedButtonReleased(const JoyMappedButtonEvent& event);
		virtual void OnJoyMappedAxisMoved(const JoyMappedAxisEvent& event);
		virtual void OnJoyConnected(const JoyConnectionEvent& event);
		virtual void OnJoyDisconnected(const JoyConnectionEvent& event);
		/** Asked when the platform asks to quit or the window is closed; false keeps the program running. */
		virtual bool OnQuitRequest();

		/**
			True when `handler` does not override `hook` (an operation of this class), so that calling
			it would only run the default: callers may then skip the call or perform the default's
			effect themselves. Answers false wherever it cannot tell, which only costs the call.

				if (!IInputEventHandler::IsDefault(handler, &IInputEventHandler::OnJoyMappedAxisMoved)) {
					handler->OnJoyMappedAxisMoved(event);
				}
		*/
		template<class R, class... Args>
		static bool IsDefault(IInputEventHandler* handler, R (IInputEventHandler::*hook)(Args...)) noexcept;

	private:
		/** An instance with every default in place, to compare against. */
		static IInputEventHandler& Defaults() noexcept;
	};

	template<class R, class... Args>
	bool IInputEventHandler::IsDefault(IInputEventHandler* handler, R (IInputEventHandler::*hook)(Args...)) noexcept
	{
		return Implementation::IsDefaultHook(handler, Defaults(), hook);
	}
}
