// The SDL application: start-up of the devices, the run loop with its frame phases and frame
// limiter, event handling, and shutdown.

#include "Vorn/MainApplication.h"

#include "Shared/IO/FileSystem.h"
#include "Vorn/Audio/IAudioDevice.h"
#include "Vorn/Backends/SdlGfxDevice.h"
#include "Vorn/Backends/SdlInputManager.h"
#include "Vorn/Base/Clock.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/Version.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/HeadlessGfxDevice.h"
#include "Vorn/Graphics/RenderBuffersManager.h"
#include "Vorn/Graphics/RenderCommandPool.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/Viewport.h"
#include "Vorn/Input/HeadlessInputManager.h"
#include "Vorn/Input/IInputEventHandler.h"
#include "Vorn/ServiceLocator.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

using Haxel::Containers::Array;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Vorn
{
	namespace
	{
		/** How long a pass of the loop waits while suspended without a window, which has no events to wait for. */
		constexpr useconds_t HeadlessSuspensionSleep = 10000;

		bool equalsIgnoringCase(StringView text, StringView lowercase)
		{
			if (text.size() != lowercase.size()) {
				return false;
			}
			for (std::size_t i = 0; i < text.size(); i++) {
				char c = text[i];
				if (c >= 'A' && c <= 'Z') {
					c = char(c - 'A' + 'a');
				}
				if (c != lowercase[i]) {
					return false;
				}
			}
			return true;
		}
	}

	MainApplication& GetMainApplication()
	{
		static MainApplication instance;
		return instance;
	}

	Application& GetApplication()
	{
		return GetMainApplication();
	}

	MainApplication::MainApplication() = default;

	bool MainApplication::Init(CreateAppEventHandlerDelegate createAppEventHandler, int argc, char** argv)
	{
		_isSuspended = ShouldSuspend();

		if (argc > 1 && argv != nullptr) {
			// A failed allocation leaves the array empty, and the arguments then too.
			Array<StringView> arguments(std::size_t(argc - 1));
			for (std::size_t i = 0; i < arguments.size(); i++) {
				if (const char* argument = argv[i + 1]) {
					arguments[i] = StringView(argument, std::strlen(argument), Haxel::Containers::StringViewFlags::NullTerminated);
				}
			}
			_appCfg.argv = std::move(arguments);
		}

		std::unique_ptr<IAppEventHandler> appEventHandler = (createAppEventHandler != nullptr ? createAppEventHandler() : nullptr);

		InstallTerminationSignalHandlers();

		if (!Haxel::TraceLogger::IsInitialized()) {
			Haxel::TraceLogger::Initialize(this);
			_isTraceSink = true;
		}

		if (appEventHandler == nullptr) {
			LOGF("No application event handler was created; the application cannot start");
			CloseStartupLogBuffer();
			_startupFailed = true;
			Quit();
			return false;
		}

		PreInitCommon(std::move(appEventHandler));

		// A signal that arrived so far, or a quit during the handler's pre-initialisation, skips
		// every device: the run loop shuts down at once.
		ProcessTerminationSignal();
		if (ShouldQuit()) {
			return true;
		}

		if (_appCfg.withGraphics) {
			LOGI("{} v{} (SDL2) initializing...", ProgramTitle, ProgramVersion);
			LOGD("Initializing graphics device and input manager...");

			IGfxDevice::DisplayMode displayMode;
			displayMode.redBits = 8;
			displayMode.greenBits = 8;
			displayMode.blueBits = 8;
			displayMode.alphaBits = 8;
			displayMode.depthBits = 24;
			displayMode.stencilBits = 8;
			displayMode.doubleBuffering = true;
			displayMode.hasVSync = _appCfg.withVSync;

			IGfxDevice::GLContextInfo contextInfo;
			contextInfo.majorVersion = _appCfg.glMajorVersion;
			contextInfo.minorVersion = _appCfg.glMinorVersion;
			contextInfo.coreProfile = _appCfg.glCoreProfile;
			contextInfo.forwardCompatible = _appCfg.glForwardCompatible;
			contextInfo.debugContext = _appCfg.withGlDebugContext;

			auto device = std::make_unique<Backends::SdlGfxDevice>(_appCfg.resolution.width, _appCfg.resolution.height, _appCfg.fullscreen,
				_appCfg.windowPosition.x, _appCfg.windowPosition.y, _appCfg.resizable, _appCfg.windowScaling, contextInfo, displayMode);
			const bool valid = device->isValid();
			_sdlGfxDevice = device.get();
			_gfxDevice = std::move(device);
			if (!valid) {
				// The device said why at the Fatal level; without a window nothing can run.
				LOGF("Cannot start without a window and its rendering context");
				_startupFailed = true;
				Quit();
				return false;
			}

			_inputManager = std::make_unique<Backends::SdlInputManager>();
			_gfxDevice->setWindowTitle(_appCfg.windowTitle);
			if (!_appCfg.windowIconFilename.empty()) {
				const String iconPath = Haxel::IO::FileSystem::CombinePath(_appCfg.dataPath, _appCfg.windowIconFilename);
				if (Haxel::IO::FileSystem::IsReadableFile(iconPath)) {
					_gfxDevice->setWindowIcon(iconPath);
				}
			}
		} else {
			LOGI("{} v{} initializing...", ProgramTitle, ProgramVersion);
			_gfxDevice = std::make_unique<HeadlessGfxDevice>();
			_inputManager = std::make_unique<HeadlessInputManager>();
		}

		InitCommon();
		// The handler is final now: whether its post-render hook runs is decided once, not every frame.
		_callsPostRender = !IAppEventHandler::IsDefault(_appEventHandler.get(), &IAppEventHandler::OnPostRender);
		return true;
	}

	int MainApplication::Run()
	{
		while (true) {
			ProcessTerminationSignal();
			if (ShouldQuit()) {
				Shutdown();
				return (_startupFailed ? 1 : 0);
			}

			if (_appCfg.withGraphics) {
				ProcessEvents();
			}

			if (ShouldSuspend()) {
				if (!_isSuspended) {
					Suspend();
				}
				if (!_appCfg.withGraphics) {
					// Nothing to wait for without a window: do not spin.
					::usleep(HeadlessSuspensionSleep);
				}
				continue;
			}
			if (_isSuspended) {
				Resume();
			}

			RunFrame();
		}
	}

	void MainApplication::RunFrame()
	{
		_frameTimer->AddFrame();

		// The previous frame's timings are complete only now.
		if (_profilingActive) {
			FrameStatistics::Accumulate(_phaseTimings, _frameTimer->GetLastFrameDuration());
		}
		_profilingActive = FrameStatistics::IsEnabled();
		if (_profilingActive) {
			_phaseTimings = FrameStatistics::PhaseTimings{};
		}

		BeginPhase();
		_appEventHandler->OnBeginFrame();
		EndPhase(FrameStatistics::Phase::BeginFrame);

		if (_appCfg.withScenegraph) {
			RunScenePhases();
		}

		BeginPhase();
		ServiceLocator::Get().GetAudioDevice().updatePlayers();
		EndPhase(FrameStatistics::Phase::Audio);

		if (_callsPostRender) {
			BeginPhase();
			_appEventHandler->OnPostRender();
			EndPhase(FrameStatistics::Phase::PostRender);
		}

		if (_appCfg.withGraphics) {
			BeginPhase();
			_gfxDevice->update();
			if (RenderBuffersManager* buffers = RenderResources::GetBuffersManager()) {
				buffers->WaitForCurrentSection();
			}
			EndPhase(FrameStatistics::Phase::Present);
		}

		if (_appCfg.frameLimit != 0) {
			BeginPhase();
			WaitForFrameEnd(_frameTimer->GetLastFrameStart(), _appCfg.frameLimit);
			EndPhase(FrameStatistics::Phase::Wait);
		}
	}

	void MainApplication::RunScenePhases()
	{
		auto& chain = Viewport::GetChain();

		BeginPhase();
		for (std::size_t i = chain.size(); i-- > 0;) {
			if (chain[i] != nullptr && (chain[i]->GetStateBits() & Viewport::Updated) == 0) {
				chain[i]->Update();
			}
		}
		_screenViewport->Update();
		EndPhase(FrameStatistics::Phase::Update);

		BeginPhase();
		_appEventHandler->OnEndFrame();
		EndPhase(FrameStatistics::Phase::EndFrame);

		if (!_appCfg.withGraphics) {
			// Nothing is visited or drawn, yet the chain's trees must be updated again next frame.
			for (std::size_t i = 0; i < chain.size(); i++) {
				if (chain[i] != nullptr) {
					chain[i]->ClearStateBits();
				}
			}
			_screenViewport->ClearStateBits();
			return;
		}

		BeginPhase();
		for (std::size_t i = chain.size(); i-- > 0;) {
			if (chain[i] != nullptr && (chain[i]->GetStateBits() & Viewport::Visited) == 0) {
				chain[i]->Visit();
			}
		}
		_screenViewport->Visit();
		EndPhase(FrameStatistics::Phase::Visit);

		BeginPhase();
		for (std::size_t i = chain.size(); i-- > 0;) {
			if (chain[i] != nullptr && (chain[i]->GetStateBits() & Viewport::Committed) == 0) {
				chain[i]->SortAndCommitQueue();
			}
		}
		_screenViewport->SortAndCommitQueue();

		RenderBuffersManager* buffers = RenderResources::GetBuffersManager();
		if (buffers != nullptr) {
			buffers->FlushUnmap();
		}

		if (_profilingActive) {
			RHI::GpuTiming::Begin();
		}
		_screenViewport->Draw(0);
		if (_profilingActive) {
			RHI::GpuTiming::End();
		}

		// Clearing a queue gives the batcher's memory back too.
		auto resetViewport = [](Viewport& viewport) {
			viewport.GetRenderQueue().Clear();
			viewport.ClearStateBits();
		};
		for (std::size_t i = 0; i < chain.size(); i++) {
			if (chain[i] != nullptr) {
				resetViewport(*chain[i]);
			}
		}
		resetViewport(*_screenViewport);

		if (buffers != nullptr) {
			buffers->Remap();
		}
		if (RenderCommandPool* commandPool = RenderResources::GetRenderCommandPool()) {
			commandPool->Reset();
		}
		EndPhase(FrameStatistics::Phase::Draw);
	}

	void MainApplication::WaitForFrameEnd(TimeStamp frameStart, std::uint32_t frameLimit)
	{
		const Clock& clock = Clock::Get();
		const std::uint64_t frequency = clock.GetFrequency();
		const std::uint32_t target = std::uint32_t(frequency) / frameLimit;

		// Sleep until half a millisecond before the frame's end with an absolute deadline, so that
		// waking late never adds up over frames; then yield for the rest.
		const std::int64_t elapsed = std::int64_t(clock.GetCounter() - frameStart.Ticks());
		// 128 bits: a frame that took seconds (a debugger stop) must not overflow into a long sleep.
		const std::int64_t elapsedNanoseconds = std::int64_t(__int128(elapsed) * 1'000'000'000 / __int128(frequency));
		const std::int64_t sleep = std::int64_t(1'000'000'000 / frameLimit) - elapsedNanoseconds - 500'000;
		if (sleep > 0) {
			struct timespec deadline;
			::clock_gettime(CLOCK_MONOTONIC, &deadline);
			deadline.tv_nsec += long(sleep);
			while (deadline.tv_nsec > 999'999'999) {
				deadline.tv_sec++;
				deadline.tv_nsec -= 1'000'000'000;
			}
			while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
				// Interrupted by a signal: the deadline is absolute, so sleeping on loses nothing.
			}
		}

		while (clock.GetCounter() - frameStart.Ticks() < target) {
			::usleep(0);
		}
	}

	void MainApplication::ProcessEvents()
	{
		SDL_Event event;
		// Suspended, nothing runs until the next event. That event is handled here rather than put
		// back into the queue: SDL ends a poll at its poll marker, which a re-queued event would sit
		// behind, so it would be waited for again and again and never handled.
		if (ShouldSuspend() && SDL_WaitEvent(&event) != 0) {
			HandleEvent(event);
		}
		while (SDL_PollEvent(&event) != 0) {
			HandleEvent(event);
		}
	}

	void MainApplication::HandleEvent(const SDL_Event& event)
	{
		switch (event.type) {
			case SDL_QUIT:
				RequestQuit();
				break;
			case SDL_APP_TERMINATING:
				Quit();
				break;
			case SDL_APP_LOWMEMORY:
				LOGW("The system is running low on memory");
				break;
			case SDL_DISPLAYEVENT:
				_gfxDevice->updateMonitors();
				break;
			case SDL_WINDOWEVENT:
				if (SDL_GetWindowFromID(event.window.windowID) == Backends::SdlGfxDevice::windowHandle()) {
					switch (event.window.event) {
						case SDL_WINDOWEVENT_SIZE_CHANGED:
							HandleWindowResize(event.window.data1, event.window.data2);
							break;
						case SDL_WINDOWEVENT_FOCUS_GAINED:
							SetFocus(true);
							break;
						case SDL_WINDOWEVENT_FOCUS_LOST:
							SetFocus(false);
							break;
						case SDL_WINDOWEVENT_CLOSE:
							RequestQuit();
							break;
						default:
							break;
					}
				}
				Backends::SdlInputManager::parseEvent(event);
				break;
			default:
				Backends::SdlInputManager::parseEvent(event);
				break;
		}
	}

	void MainApplication::RequestQuit()
	{
		IInputEventHandler* inputHandler = IInputManager::GetHandler();
		if (inputHandler != nullptr && !IInputEventHandler::IsDefault(inputHandler, &IInputEventHandler::OnQuitRequest) &&
			!inputHandler->OnQuitRequest()) {
			return;
		}
		Quit();
	}

	void MainApplication::HandleWindowResize(int width, int height)
	{
		if (_sdlGfxDevice == nullptr) {
			return;
		}
		_sdlGfxDevice->onWindowSizeChanged(width, height);

		if (_screenViewport == nullptr) {
			return;
		}
		const int drawableWidth = _sdlGfxDevice->drawableWidth();
		const int drawableHeight = _sdlGfxDevice->drawableHeight();
		if ((drawableWidth == _screenViewport->GetWidth() && drawableHeight == _screenViewport->GetHeight()) || drawableWidth <= 0 || drawableHeight <= 0) {
			return;
		}

		_screenViewport->SetViewportRect(Recti(0, 0, drawableWidth, drawableHeight));
		if (Camera* camera = _screenViewport->GetCamera()) {
			camera->SetOrthoProjection(0.0f, float(drawableWidth), 0.0f, float(drawableHeight));
		}
		if (Camera* camera = RenderResources::GetDefaultCamera()) {
			camera->SetOrthoProjection(0.0f, float(drawableWidth), 0.0f, float(drawableHeight));
		}
		_screenViewport->SetSize(drawableWidth, drawableHeight);
		if (_appEventHandler != nullptr) {
			_appEventHandler->OnResizeWindow(drawableWidth, drawableHeight);
		}
	}

	void MainApplication::Shutdown()
	{
		ShutdownCommon();
		_sdlGfxDevice = nullptr;
		ShutdownServicesAndLogger();
	}

	bool MainApplication::SetPlayStationRumbleSupport(bool enable)
	{
		SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", enable ? "1" : "0");
		return true;
	}

	String MainApplication::GetUserName()
	{
		const struct passwd* entry = ::getpwuid(::getuid());
		return ChooseUserName(entry != nullptr ? entry->pw_gecos : nullptr, entry != nullptr ? entry->pw_name : nullptr, std::getenv("USER"));
	}

	String MainApplication::ChooseUserName(const char* gecos, const char* loginName, const char* userVariable)
	{
		// The comment field holds "full name,office,phone,..."; only the name is the user's name.
		if (gecos != nullptr) {
			const std::size_t length = std::strcspn(gecos, ",");
			if (length != 0) {
				return String(gecos, length);
			}
		}
		if (loginName != nullptr && loginName[0] != '\0') {
			return String(loginName);
		}
		if (userVariable != nullptr && userVariable[0] != '\0') {
			return String(userVariable);
		}
		return {};
	}

	bool MainApplication::IsWebAddress(StringView url)
	{
		const char* colon = static_cast<const char*>(url.empty() ? nullptr : std::memchr(url.data(), ':', url.size()));
		if (colon == nullptr) {
			return false;
		}
		const StringView scheme(url.data(), std::size_t(colon - url.data()));
		const StringView rest(colon, url.size() - scheme.size());
		return (equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https")) && rest.hasPrefix("://") && rest.size() > 3;
	}

	bool MainApplication::OpenUrl(StringView url)
	{
		if (url.empty()) {
			return false;
		}
		// The address goes to the desktop's opener, which would also run files and other schemes.
		if (!IsWebAddress(url)) {
			LOGW("Refusing to open \"{}\": only http and https addresses are opened", url);
			return false;
		}
		const String address(url);
		if (SDL_OpenURL(address.data()) != 0) {
			LOGW("Cannot open \"{}\": {}", url, SDL_GetError());
			return false;
		}
		return true;
	}
}
