#pragma once

#include "Vorn/Application.h"

union SDL_Event;

namespace Vorn
{
	namespace Backends
	{
		class SdlGfxDevice;
	}

	/**
		The application of this program: an SDL window and SDL input, or the headless devices when the
		configuration asks for no graphics. GetMainApplication() holds the one instance. The program
		entry calls Init() once and then Run(), which returns when the application has shut down.
		Main thread only.
	*/
	class MainApplication final : public Application
	{
	public:
		MainApplication();

		/**
			Start-up: records the arguments, creates the event handler with `createAppEventHandler`,
			installs the termination-signal handler, attaches to the logger, lets the handler configure
			the application and creates the devices, the services and the rendering resources. When the
			handler quits during its pre-initialisation, no device is created. False when start-up
			cannot go on (the window or its rendering context could not be created, or there is no
			handler): the application then only shuts down, and Run() returns a failure status.
		*/
		bool Init(CreateAppEventHandlerDelegate createAppEventHandler, int argc, char** argv);
		/** Runs frames until Quit(), then shuts down. Returns the process's exit status: 0, or 1 after a failed start-up. */
		int Run();

		/** Handles every pending SDL event; while the application should be suspended it first waits for one. */
		void ProcessEvents();

		bool SetPlayStationRumbleSupport(bool enable) override;
		/** The display name of the password database (up to its first comma), else the login name, else USER. */
		Haxel::Containers::String GetUserName() override;
		/** Opens http and https addresses only; any other is refused with a logged reason. */
		bool OpenUrl(Haxel::Containers::StringView url) override;

		/**
			The frame limiter: returns once 1/`frameLimit` seconds (non-zero) have passed since
			`frameStart`. It sleeps until half a millisecond before that with an absolute deadline and
			yields for the rest, so frames start on time without oversleeping.
		*/
		static void WaitForFrameEnd(TimeStamp frameStart, std::uint32_t frameLimit);
		/** The user-name choice of GetUserName() from its sources; each may be null. */
		static Haxel::Containers::String ChooseUserName(const char* gecos, const char* loginName, const char* userVariable);
		/** True for an address whose scheme is http or https (in any letter case). */
		static bool IsWebAddress(Haxel::Containers::StringView url);

	private:
		/** One frame: from the frame timer to the frame limiter. */
		void RunFrame();
		/** The scene phases of a frame (update, end frame, visit, commit, draw and the end-of-frame reset). */
		void RunScenePhases();
		/** One event: quit requests, window changes and focus here, everything else to the input manager. */
		void HandleEvent(const SDL_Event& event);
		/** Asks the input handler when it overrides OnQuitRequest(), and quits unless it refuses. */
		void RequestQuit();
		void HandleWindowResize(int width, int height);
		void Shutdown();

		/** The SDL device while it exists (the same object as the base's graphics device). */
		Backends::SdlGfxDevice* _sdlGfxDevice = nullptr;
		/** The handler overrides OnPostRender(); set at the end of start-up. */
		bool _callsPostRender = false;
		bool _startupFailed = false;
	};

	/** The application of this program, constructed on the first call (thread-safe); destroyed at process exit. */
	MainApplication& GetMainApplication();
}
