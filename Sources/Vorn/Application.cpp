// Start-up and shutdown shared by every application flavour, the termination signals and the
// process's out-of-memory handler.

#include "Vorn/Application.h"

#include "Vorn/Audio/ALAudioDevice.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Graphics/Viewport.h"
#include "Vorn/Input/IInputManager.h"
#include "Vorn/ServiceLocator.h"
#include "Vorn/Threading/ThreadPool.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

using Haxel::TraceLevel;
using Haxel::TraceLogger;
using Haxel::Containers::Function;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace
{
	// What the termination-signal handler shares with the run loop. Both are lock-free atomics, the
	// only kind of data a signal handler may touch.
	std::atomic<int> pendingTerminationSignal{0};
	std::atomic<Vorn::Application*> signalledApplication{nullptr};
	static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Vorn::Application*>::is_always_lock_free);
}

/**
	The handler of SIGINT and SIGTERM; runs on whichever thread the signal hits. It only records the
	signal: logging here could deadlock on a record the interrupted thread is writing, so the run loop
	logs it and quits in its next pass. A second signal, or one while a quit is already pending, gets
	the signal's default action at once, so a stuck shutdown can still be interrupted.
*/
void OnHandleTerminationSignal(int signal)
{
	if (signal != SIGINT && signal != SIGTERM) {
		return;
	}
	const Vorn::Application* application = signalledApplication.load(std::memory_order_acquire);
	int expected = 0;
	const bool first = pendingTerminationSignal.compare_exchange_strong(expected, signal, std::memory_order_acq_rel);
	if (!first || (application != nullptr && application->ShouldQuit())) {
		std::signal(signal, SIG_DFL);
		std::raise(signal);
	}
}

namespace Vorn
{
	namespace
	{
		void ReportFailedAllocation()
		{
			LOGF("Out of memory: an allocation failed and the process cannot continue");
			std::abort();
		}

		/** Devices whose drivers mis-handle large uniform batches. */
		bool needsFixedBatchSize(StringView vendor, StringView renderer)
		{
			if (vendor == "Imagination Technologies") {
				return renderer == "PowerVR Rogue GE8300" || renderer == "PowerVR Rogue GE8320" || renderer == "PowerVR Rogue GE9215";
			}
			return vendor == "ARM" && renderer == "Mali-T830";
		}

		/** Logs how much of the calling thread's stack is in use, when the system tells its extent. */
		void logStackUsage()
		{
			pthread_attr_t attributes;
			if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) {
				return;
			}
			void* lowest = nullptr;
			std::size_t size = 0;
			std::size_t guardSize = 0;
			const bool known = (::pthread_attr_getstack(&attributes, &lowest, &size) == 0 && ::pthread_attr_getguardsize(&attributes, &guardSize) == 0);
			::pthread_attr_destroy(&attributes);
			if (!known || size == 0) {
				return;
			}
			const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
			const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(lowest);
			std::size_t free = 0;
			if (frame >= begin && frame < begin + size && frame - begin > guardSize) {
				free = frame - begin - guardSize;
			}
			LOGI("Current thread stack size: {}/{} bytes", std::uint64_t(size - free), std::uint64_t(size));
		}

		/** Calls the application handler's OnDrawViewport(); installed only when the handler overrides it. */
		void drawViewportHook(Viewport& viewport)
		{
			IAppEventHandler* handler = GetApplication().GetAppEventHandler();
			if (handler != nullptr) {
				handler->OnDrawViewport(viewport);
			}
		}
	}

	Application::Application() = default;

	Application::~Application()
	{
		// Normally only the screen viewport (and a headless graphics device) are left here.
		_appEventHandler.reset();
		_inputManager.reset();
		_screenViewport.reset();
		_rootNode.reset();
		_gfxDevice.reset();
		_frameTimer.reset();
		if (signalledApplication.load(std::memory_order_acquire) == this) {
			signalledApplication.store(nullptr, std::memory_order_release);
		}
		if (_isTraceSink) {
			// Never shut down: the logger must not call a sink that is gone.
			TraceLogger::RemoveSink(this);
			_isTraceSink = false;
		}
	}

	void Application::Quit()
	{
		_shouldQuit.store(true, std::memory_order_release);
	}

	bool Application::SetPlayStationRumbleSupport(bool enable)
	{
		(void)enable;
		return false;
	}

	String Application::GetUserName()
	{
		return {};
	}

	bool Application::OpenUrl(StringView url)
	{
		(void)url;
		return false;
	}

	bool Application::CanShowScreenKeyboard()
	{
		return false;
	}

	bool Application::IsScreenKeyboardVisible()
	{
		return false;
	}

	bool Application::CanVibrate()
	{
		return false;
	}

	bool Application::ShowScreenKeyboard(StringView text, Function<void(StringView)> onTextEntered)
	{
		(void)text;
		(void)onTextEntered;
		return false;
	}

	bool Application::HideScreenKeyboard()
	{
		return false;
	}

	void Application::KeepScreenOn() {}

	void Application::AllowScreenOff() {}

	void Application::Vibrate() {}

	void Application::SetFocus(bool hasFocus)
	{
		_hasFocus = hasFocus;
	}

	void Application::PreInitCommon(std::unique_ptr<IAppEventHandler> appEventHandler)
	{
		_appEventHandler = std::move(appEventHandler);
		if (_appEventHandler != nullptr) {
			_appEventHandler->OnPreInitialize(_appCfg);
			LOGD("IAppEventHandler::OnPreInitialize() invoked");
		}
		CloseStartupLogBuffer();
	}

	void Application::InitCommon()
	{
		std::set_new_handler(&ReportFailedAllocation);

		_profilingTimeStamp = TimeStamp::Now();
		Random().Initialize(TimeStamp::Now().Ticks(), _profilingTimeStamp.Ticks());

		_frameTimer = std::make_unique<FrameTimer>(0.2f, _appCfg.frameTimerLogInterval);

		if (_appCfg.withAudio) {
			// A device that cannot be opened is registered all the same: it reports itself invalid and plays nothing.
			ServiceLocator::Get().RegisterAudioDevice(std::make_unique<ALAudioDevice>());
		}
		if (_appCfg.withThreads) {
			ServiceLocator::Get().RegisterThreadPool(std::make_unique<ThreadPool>());
		}

		if (_appCfg.withGraphics) {
			ServiceLocator::Get().RegisterRhiCapabilities(RHI::CreateRhiCapabilities());
			const RHI::RhiCapabilitiesBase& capabilities = ServiceLocator::Get().GetRhiCapabilities();

			if (_appCfg.fixedBatchSize != 0) {
				LOGI("Using fixed batch size: {}", _appCfg.fixedBatchSize);
			} else {
				const RHI::RhiCapabilitiesBase::InfoStrings& info = capabilities.GetInfoStrings();
				const StringView vendor = (info.vendor != nullptr ? StringView(info.vendor) : StringView());
				const StringView renderer = (info.renderer != nullptr ? StringView(info.renderer) : StringView());
				if (needsFixedBatchSize(vendor, renderer)) {
					_appCfg.fixedBatchSize = 10;
					const char* blank = static_cast<const char*>(std::memchr(vendor.data(), ' ', vendor.size()));
					const StringView vendorWord = (blank != nullptr ? StringView(vendor.data(), std::size_t(blank - vendor.data())) : StringView());
					if (renderer.hasPrefix(vendorWord)) {
						LOGW("Detected {}: Using fixed batch size", renderer);
					} else {
						LOGW("Detected {} {}: Using fixed batch size", vendor, renderer);
					}
				}
			}

			logStackUsage();

			LOGI("Creating rendering resources...");
			RenderResources::CreateMinimal(_appCfg.shaderCacheDirname, _appCfg.useBufferMapping, _appCfg.usePersistentMapping, _appCfg.vboSize,
				_appCfg.iboSize, _appCfg.vaoPoolSize);

			if (_appCfg.withScenegraph) {
				_gfxDevice->setupGL();
				// Creation points the default camera at the drawable already.
				RenderResources::Create(_appCfg.renderCommandPoolSize, capabilities);
				CreateScene();
			}
		} else if (_appCfg.withScenegraph) {
			// Without graphics the scene is only updated: nothing here touches the device.
			CreateScene();
		}

		if (_appEventHandler != nullptr && !IAppEventHandler::IsDefault(_appEventHandler.get(), &IAppEventHandler::OnDrawViewport)) {
			Viewport::SetDrawViewportHook(&drawViewportHook);
		}

		LOGI("Core components initialized");

		if (_appEventHandler != nullptr) {
			_appEventHandler->OnInitialize();
			LOGD("IAppEventHandler::OnInitialize() invoked");
		}

		if (_appCfg.withGraphics) {
			_gfxDevice->update();
		}
	}

	void Application::CreateScene()
	{
		_rootNode = std::make_unique<SceneNode>();
		_screenViewport = std::make_unique<Viewport>();
		_screenViewport->InitializeScreen(*_gfxDevice);
		_screenViewport->SetRootNode(_rootNode.get());
	}

	void Application::ShutdownCommon()
	{
		if (_appEventHandler != nullptr) {
			_appEventHandler->OnShutdown();
			LOGI("IAppEventHandler::OnShutdown() invoked");
		}
		Viewport::SetDrawViewportHook(nullptr);
		_appEventHandler.reset();

		if (_screenViewport != nullptr) {
			_screenViewport->SetRootNode(nullptr);
		}
		_rootNode.reset();

		if (_appCfg.withGraphics) {
			// Everything that lives in the rendering context goes while the context still exists.
			if (_gfxDevice != nullptr) {
				RHI::GpuTiming::Dispose();
			}
			RenderResources::Dispose();
			_gfxDevice.reset();
		}

		_frameTimer.reset();
		_inputManager.reset();

		LOGI("Application is shutting down");
	}

	void Application::ShutdownServicesAndLogger()
	{
		ServiceLocator::Get().UnregisterAll();

		// Everything logged so far reaches the sinks, the log file among them, before the application
		// leaves the logger; the file is closed only then.
		TraceLogger::Flush();
		if (_isTraceSink) {
			TraceLogger::RemoveSink(this);
			_isTraceSink = false;
			TraceLogger::ClearInitialized();
		}
		DetachLogFile();
	}

	void Application::Suspend()
	{
		if (_frameTimer != nullptr) {
			_frameTimer->Suspend();
		}
		if (_appEventHandler != nullptr) {
			_appEventHandler->OnSuspend();
		}
		if (_appCfg.withAudio) {
			ServiceLocator::Get().GetAudioDevice().pauseDevice();
		}
		LOGI("IAppEventHandler::OnSuspend() invoked");
		_isSuspended = true;
	}

	void Application::Resume()
	{
		if (_appEventHandler != nullptr) {
			_appEventHandler->OnResume();
		}
		if (_appCfg.withAudio) {
			ServiceLocator::Get().GetAudioDevice().resumeDevice();
		}
		// The suspension counts as neither frame time nor averaging time.
		if (_frameTimer != nullptr) {
			_frameTimer->Resume();
		}
		LOGI("IAppEventHandler::OnResume() invoked");
		_isSuspended = false;
	}

	void Application::InstallTerminationSignalHandlers()
	{
		signalledApplication.store(this, std::memory_order_release);
		struct sigaction action;
		std::memset(&action, 0, sizeof(action));
		action.sa_handler = &OnHandleTerminationSignal;
		sigemptyset(&action.sa_mask);
		::sigaction(SIGINT, &action, nullptr);
		::sigaction(SIGTERM, &action, nullptr);
	}

	bool Application::IsTerminationRequested() noexcept
	{
		return pendingTerminationSignal.load(std::memory_order_acquire) != 0;
	}

	bool Application::ProcessTerminationSignal()
	{
		const int signal = pendingTerminationSignal.load(std::memory_order_acquire);
		if (signal == 0 || _terminationSignalHandled) {
			return false;
		}
		_terminationSignalHandled = true;
		// Logged under the handler's name: the message belongs to the signal, not to the loop that reports it.
		static constexpr const char HandlerSignature[] = "void OnHandleTerminationSignal(int)";
		if (signal == SIGTERM) {
			TraceLogger::WriteFormatted(TraceLevel::Warning, HandlerSignature, "Received termination signal to shut down the application");
		} else {
			TraceLogger::WriteFormatted(TraceLevel::Warning, HandlerSignature, "Received interrupt signal to shut down the application");
		}
		Quit();
		return true;
	}
}
