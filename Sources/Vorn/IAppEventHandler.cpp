/*
 * Gives every lifecycle hook an empty body, so that a handler overrides just the ones it needs and
 * the engine can call the others without effect.
 */
#include "Vorn/IAppEventHandler.h"

namespace Vorn
{
	IAppEventHandler::~IAppEventHandler() = default;

	void IAppEventHandler::OnPreInitialize(AppConfiguration&) {}
	void IAppEventHandler::OnInitialize() {}
	void IAppEventHandler::OnBeginFrame() {}
	void IAppEventHandler::OnEndFrame() {}
	void IAppEventHandler::OnDrawViewport(Viewport&) {}
	void IAppEventHandler::OnPostRender() {}
	void IAppEventHandler::OnResizeWindow(int, int) {}
	void IAppEventHandler::OnShutdown() {}
	void IAppEventHandler::OnSuspend() {}
	void IAppEventHandler::OnResume() {}
}
