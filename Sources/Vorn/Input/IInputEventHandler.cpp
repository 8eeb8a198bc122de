/*
 * Supplies the defaults behind the handler's hooks, which ignore each notification and allow a
 * quit, and which have to stay that way because a caller may skip a hook that IsDefault() reports
 * as not overridden.
 */
#include "Vorn/Input/IInputEventHandler.h"

namespace Vorn
{
	IInputEventHandler::~IInputEventHandler() = default;

	void IInputEventHandler::OnKeyPressed(const KeyboardEvent&) {}
	void IInputEventHandler::OnKeyReleased(const KeyboardEvent&) {}
	void IInputEventHandler::OnTextInput(const TextInputEvent&) {}
	void IInputEventHandler::OnTouchEvent(const TouchEvent&) {}
	void IInputEventHandler::OnReservedEvent() {}
	void IInputEventHandler::OnMouseButtonPressed(const MouseEvent&) {}
	void IInputEventHandler::OnMouseButtonReleased(const MouseEvent&) {}
	void IInputEventHandler::OnMouseMoved(const MouseState&) {}
	void IInputEventHandler::OnMouseWheel(const ScrollEvent&) {}
	void IInputEventHandler::OnJoyButtonPressed(const JoyButtonEvent&) {}
	void IInputEventHandler::OnJoyButtonReleased(const JoyButtonEvent&) {}
	void IInputEventHandler::OnJoyHatMoved(const JoyHatEvent&) {}
	void IInputEventHandler::OnJoyAxisMoved(const JoyAxisEvent&) {}
	void IInputEventHandler::OnJoyMappedButtonPressed(const JoyMappedButtonEvent&) {}
	void IInputEventHandler::OnJoyMappedButtonReleased(const JoyMappedButtonEvent&) {}
	void IInputEventHandler::OnJoyMappedAxisMoved(const JoyMappedAxisEvent&) {}
	void IInputEventHandler::OnJoyConnected(const JoyConnectionEvent&) {}
	void IInputEventHandler::OnJoyDisconnected(const JoyConnectionEvent&) {}

	bool IInputEventHandler::OnQuitRequest()
	{
		// A caller that skips this default goes on as if it had received true, so a different
		// result here would not reach that caller.
		return true;
	}
}
