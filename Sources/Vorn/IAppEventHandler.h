#pragma once

#include "Vorn/Base/DefaultHook.h"

#include <memory>

namespace Vorn
{
	class AppConfiguration;
	class Viewport;

	/**
		The game's hooks into the application's lifecycle. Exactly one handler exists while the
		application runs: start-up creates it through the CreateAppEventHandlerDelegate it is given
		and shutdown destroys it. Every hook runs on the main thread; every default does nothing.

		The slot order of the operations is fixed. OnDrawViewport() and OnPostRender() are skipped
		by their callers when a handler does not override them (see IsDefault()).
	*/
	class IAppEventHandler
	{
	public:
		virtual ~IAppEventHandler();

		/** Once, before any device exists: the handler may change any field of `config`, or quit. */
		virtual void OnPreInitialize(AppConfiguration& config);
		/** Once, after the devices, the services and the rendering resources exist. */
		virtual void OnInitialize();
		/** Every frame, first. */
		virtual void OnBeginFrame();
		/** Every frame after the scene update, before visiting and drawing; only with the scene graph. */
		virtual void OnEndFrame();
		/** When a viewport starts drawing. */
		virtual void OnDrawViewport(Viewport& viewport);
		/** Every frame after drawing and the audio update, before the buffer swap. */
		virtual void OnPostRender();
		/** When the drawable size changes; the size is in pixels. */
		virtual void OnResizeWindow(int width, int height);
		/** Once, at shutdown, before the devices go away. */
		virtual void OnShutdown();
		virtual void OnSuspend();
		virtual void OnResume();

		/**
			True when `handler` does not override `hook` (an operation of this class), so that calling
			it would only run the default. Answers false wherever it cannot tell, which only costs the call.
		*/
		template<class R, class... Args>
		static bool IsDefault(IAppEventHandler* handler, R (IAppEventHandler::*hook)(Args...)) noexcept;

	private:
		/** An instance with every default in place, to compare against. */
		static IAppEventHandler& Defaults() noexcept;
	};

	/** Makes the application's event handler; called once at the start of start-up. */
	using CreateAppEventHandlerDelegate = std::unique_ptr<IAppEventHandler> (*)();

	template<class R, class... Args>
	bool IAppEventHandler::IsDefault(IAppEventHandler* handler, R (IAppEventHandler::*hook)(Args...)) noexcept
	{
		return Implementation::IsDefaultHook(handler, Defaults(), hook);
	}
}
