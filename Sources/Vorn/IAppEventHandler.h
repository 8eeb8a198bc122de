#pragma once

#include "Vorn/Base/DefaultHook.h"

#include <memory>
#include <tuple>

namespace Vorn
{
	class AppConfiguration;
	class Viewport;

	/**
		The game's hooks into the application's lifecycle. Exactly one handler exists while the
		application runs: start-up creates it through the CreateAppEventHandlerDelegate it is given
		and shutdown destroys it. Every hook runs on the main thread; every default does nothing.

		The slot order of the operations is fixed. OnDrawViewport() and OnPostRender() are skipped
		by their callers when a handler does not override them (see IsDefault()); the handler's maker
		tells the engine which ones it overrides with RecordOverrides().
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
			it would only run the default. False for a handler whose overrides were never recorded,
			which only costs the call.
		*/
		template<class R, class... Args>
		static bool IsDefault(const IAppEventHandler* handler, R (IAppEventHandler::*hook)(Args...)) noexcept
		{
			return handler != nullptr && Implementation::IsDefaultIn<IAppEventHandler>(handler->_overriddenHooks, hook);
		}

		/**
			Remembers which hooks `handler` overrides, read from `THandler`: the class it was made as,
			not a base of it (a hook overridden further down would be taken for a default and skipped).
			Its maker calls this once, right after making it. The overrides must be public.
		*/
		template<class THandler>
		static void RecordOverrides(THandler& handler) noexcept
		{
			static_cast<IAppEventHandler&>(handler)._overriddenHooks = Implementation::OverriddenHooks<IAppEventHandler, THandler>();
		}

		/** Every hook, named on `T`, in a fixed order; see Vorn/Base/DefaultHook.h. */
		template<class T>
		static constexpr auto HookList() noexcept
		{
			return std::make_tuple(&T::OnPreInitialize, &T::OnInitialize, &T::OnBeginFrame, &T::OnEndFrame, &T::OnDrawViewport, &T::OnPostRender,
				&T::OnResizeWindow, &T::OnShutdown, &T::OnSuspend, &T::OnResume);
		}

	private:
		Implementation::HookMask _overriddenHooks = Implementation::AllHooksOverridden;
	};

	/** Makes the application's event handler; called once at the start of start-up. */
	using CreateAppEventHandlerDelegate = std::unique_ptr<IAppEventHandler> (*)();
}
