#pragma once

#include "Vorn/Base/DefaultHook.h"
#include "Vorn/Input/InputEvents.h"

#include <tuple>

namespace Vorn
{
	/**
		What the game implements to receive input; the game's root controller is the one handler.
		Every operation has a default that does nothing (OnQuitRequest allows the quit). Callers may
		skip a hook the handler does not override: see IsDefault() and RecordOverrides().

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
			effect themselves. False for a handler whose overrides were never recorded, which only
			costs the call.

				if (!IInputEventHandler::IsDefault(handler, &IInputEventHandler::OnJoyMappedAxisMoved)) {
					handler->OnJoyMappedAxisMoved(event);
				}
		*/
		template<class R, class... Args>
		static bool IsDefault(const IInputEventHandler* handler, R (IInputEventHandler::*hook)(Args...)) noexcept
		{
			return handler != nullptr && Implementation::IsDefaultIn<IInputEventHandler>(handler->_overriddenHooks, hook);
		}

		/**
			Remembers which hooks `handler` overrides, read from `THandler`: the class it was made as,
			not a base of it (a hook overridden further down would be taken for a default and skipped).
			Its maker calls this once, right after making it. The overrides must be public.
		*/
		template<class THandler>
		static void RecordOverrides(THandler& handler) noexcept
		{
			static_cast<IInputEventHandler&>(handler)._overriddenHooks = Implementation::OverriddenHooks<IInputEventHandler, THandler>();
		}

		/** Every hook, named on `T`, in a fixed order; see Vorn/Base/DefaultHook.h. */
		template<class T>
		static constexpr auto HookList() noexcept
		{
			return std::make_tuple(&T::OnKeyPressed, &T::OnKeyReleased, &T::OnTextInput, &T::OnTouchEvent, &T::OnReservedEvent,
				&T::OnMouseButtonPressed, &T::OnMouseButtonReleased, &T::OnMouseMoved, &T::OnMouseWheel, &T::OnJoyButtonPressed,
				&T::OnJoyButtonReleased, &T::OnJoyHatMoved, &T::OnJoyAxisMoved, &T::OnJoyMappedButtonPressed, &T::OnJoyMappedButtonReleased,
				&T::OnJoyMappedAxisMoved, &T::OnJoyConnected, &T::OnJoyDisconnected, &T::OnQuitRequest);
		}

	private:
		Implementation::HookMask _overriddenHooks = Implementation::AllHooksOverridden;
	};
}
