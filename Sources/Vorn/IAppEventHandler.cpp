#include "Vorn/IAppEventHandler.h"

// The defaults are defined here, out of line, so that each has one address in the program for
// IsDefault() to compare against.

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

	IAppEventHandler& IAppEventHandler::Defaults() noexcept
	{
		static IAppEventHandler defaults;
		return defaults;
	}
}
