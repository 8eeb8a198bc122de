/*
 * Gives the screen hooks defaults that do nothing or return zero, so an event a screen does not
 * override is silently dropped.
 */
#include "Zelk2/IScreenHandler.h"

namespace Zelk2
{
	IScreenHandler::~IScreenHandler() = default;

	Vorn::Vector2i IScreenHandler::GetViewSize()
	{
		return {};
	}

	void IScreenHandler::OnBeginFrame() {}
	void IScreenHandler::OnEndFrame() {}
	// Registers no viewport, so a screen that draws must override this.
	void IScreenHandler::OnInitializeViewport(std::int32_t, std::int32_t) {}
	void IScreenHandler::OnKeyPressed(const Vorn::KeyboardEvent&) {}
	void IScreenHandler::OnKeyReleased(const Vorn::KeyboardEvent&) {}
	void IScreenHandler::OnTextInput(const Vorn::TextInputEvent&) {}
	void IScreenHandler::OnTouchEvent(const Vorn::TouchEvent&) {}
	void IScreenHandler::OnMouseDown(const Vorn::MouseEvent&) {}
	void IScreenHandler::OnMouseUp(const Vorn::MouseEvent&) {}
	void IScreenHandler::OnMouseMove(const Vorn::MouseState&) {}
	void IScreenHandler::OnMouseWheel(const Vorn::ScrollEvent&) {}
	void IScreenHandler::OnSuspend() {}

	std::int32_t IScreenHandler::GetCursorMode()
	{
		// Hides the cursor in full screen; a screen that needs it there must return 1.
		return 0;
	}
}
