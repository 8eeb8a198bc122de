#pragma once

// The application object. Each concern has its own section here and its own source file:
// - trace sink, console side: Application.Console.cpp
// - log file: Application.LogFile.cpp
// - start-up, lifecycle, devices, signals: Application.cpp (the SDL flavour and the run loop are in
//   MainApplication.h)

#include "Shared/Base/Console.h"
#include "Shared/Base/Log.h"
#include "Shared/Base/TraceLogger.h"
#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/Containers/Function.h"
#include "Vorn/AppConfiguration.h"
#include "Vorn/Base/TimeStamp.h"
#include "Vorn/FrameStatistics.h"
#include "Vorn/IAppEventHandler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Haxel::IO
{
	class FileStream;
	class Stream;
}

namespace Vorn
{
	class FrameTimer;
	class IGfxDevice;
	class IInputManager;
	class SceneNode;
	class Viewport;

	/**
		The engine's application object: the start-up configuration, the devices, the frame timer, the
		scene's root node and screen viewport, and the game's event handler, all owned here; and the
		logger's sink for the console and the log file. Exactly one exists, reached through
		GetApplication() (MainApplication.h), which constructs it on first use. Start-up, the run loop
		and shutdown happen on the main thread, and so do all operations unless stated otherwise.
	*/
	class Application : public Haxel::ITraceSink
	{
	public:
		/** The configuration and the rendering settings hold their defaults; nothing else exists yet. */
		Application();
		/** Destroys what shutdown left (the screen viewport, a headless graphics device) or what was never shut down. */
		~Application() override;

		Application(const Application&) = delete;
		Application& operator=(const Application&) = delete;

		// ---- Trace sink --------------------------------------------------------------------------
		// The logger's only sink: each record becomes one console line and then one log-file line,
		// both built in one stack buffer. Runs on the logger's backend thread only.

		/** Size of the line buffer; a line holds at most LineBufferSize - 1 bytes, newline included. */
		static constexpr std::size_t LineBufferSize = 4096;
		/** What stands between the function's name and the message, in both lines: " ‡ ". */
		static constexpr Haxel::Containers::StringView FunctionSeparator = " \xe2\x80\xa1 ";

		/** Writes the console line (Error and Fatal to standard error, all else to standard output), then the log-file line. */
		void OnTraceReceived(Haxel::TraceLevel level, std::uint64_t timestamp, Haxel::Containers::StringView threadId,
			Haxel::Containers::StringView function, Haxel::Containers::StringView message) override;
		/** The console streams are unbuffered; only the log file needs flushing. */
		void OnTraceFlushed() override;

		// Line building, shared by the console and the log file. `buffer` holds LineBufferSize bytes
		// and `length` is the text already in it. Every append copies as much as fits, stops at a zero
		// byte in its source and keeps the buffer zero-terminated; once the buffer is full, appends
		// add nothing.

		/** Appends `text`. */
		static void AppendText(char* buffer, std::size_t& length, Haxel::Containers::StringView text);
		/**
			Appends the display name of a function signature: the qualified name without return type,
			parameters and qualifiers, then "()", then "::<lambda()>" inside a lambda.
			"virtual bool Vorn::Backends::SdlInputManager::isJoyPresent(int) const" shows as
			"Vorn::Backends::SdlInputManager::isJoyPresent()". A text without a parameter list is
			appended whole.
		*/
		static void AppendFunctionName(char* buffer, std::size_t& length, Haxel::Containers::StringView signature);
		/** Appends the reset sequence when `withReset` is set, then the colour of `level`'s text. */
		static void WriteLevelColor(char* buffer, std::size_t& length, Haxel::TraceLevel level, bool withReset);
		/**
			Builds the console line of one record into `buffer` (LineBufferSize bytes) as it looks with
			the given console capabilities, and returns its length; the line always ends with a newline.
		*/
		static std::size_t FormatConsoleLine(char* buffer, Haxel::ConsoleColorSupport colorSupport, bool darkBackground,
			Haxel::TraceLevel level, Haxel::Containers::StringView function, Haxel::Containers::StringView message);

		// ---- Log file --------------------------------------------------------------------------
		// An optional plain-text log beside the console: a header line identifying the run, then one
		// line per record. Records logged before a file is attached wait in a start-up buffer and are
		// replayed into the file when it is attached. Attaching, detaching and closing the start-up
		// buffer happen on the main thread; writing happens in the sink on the backend thread.

		/** Bytes of records kept before a log file is attached; later ones are lost and a note marks the place. */
		static constexpr std::uint32_t StartupBufferSize = 16384;
		/** Size limit of the header record before its Base64 encoding. */
		static constexpr std::size_t LogFileHeaderSize = 256;
		/** What starts the first line of a log file; the Base64 of the header record follows. */
		static constexpr const char LogFileHeaderPrefix[] = "#! /usr/bin/quorvik :";
		/** The line that stands where start-up records did not fit the start-up buffer. */
		static constexpr const char StartupOverflowNote[] = "\n(some entries between here and the next line exceeded the startup buffer and were not recorded)\n";
		/** What replaces a secret of the command line in the header. */
		static constexpr const char MaskedArgument[] = "***";

		/**
			Opens `path` (created or truncated) as the log file: writes the header line, replays the
			start-up buffer while it still collects, then makes the file the sink's target and the crash
			report's second destination, replacing a file attached before. With `archivePrevious` the
			file found at `path` is first added to the archive at `path` + ".gz"; when that fails the
			previous log is kept and the new run is appended after it (unless it already holds more than
			the archive would, then it is overwritten), and a warning says which. A file that cannot be
			opened leaves logging to the console only. Main thread.
		*/
		void AttachLogFile(Haxel::Containers::StringView path, bool archivePrevious);
		/** Writes the header line that identifies this run; false when the stream did not take it all. */
		[[nodiscard]] bool WriteLogFileHeader(Haxel::IO::Stream& stream);
		/**
			Ends collecting into the start-up buffer (state 0 to 1) unless a file was attached first;
			the sink frees the buffer with the next record. Called by start-up after the game's
			pre-initialisation, whether or not a file was attached. Main thread.
		*/
		void CloseStartupLogBuffer();
		/**
			Flushes the logger, then stops writing the log file, takes it back from the crash handler,
			closes it and frees the start-up buffer. Shutdown calls it on the main thread; it is safe
			while the application is still a sink.
		*/
		void DetachLogFile();
		/** True while a log file is attached and taking lines. */
		bool HasLogFile();

		/** The fields of the header record; WriteLogFileHeader() fills them from the process. */
		struct LogFileHeaderFields
		{
			/** 12, plus 1 when the real and effective user ids differ or the effective user id is 0. */
			std::uint32_t flags = 12;
			/** Start of the run, Unix milliseconds. */
			std::int64_t startTime = 0;
			/** Local time minus UTC at the start, in quarter hours. */
			std::int32_t utcOffset = 0;
			std::uint32_t processId = 0;
			std::int64_t mainThreadId = 0;
			Haxel::Containers::StringView version;
			Haxel::Containers::StringView executableName;
			Haxel::Containers::StringView hostName;
			/** The command-line arguments after the program path, joined (see JoinCommandLine()). */
			Haxel::Containers::StringView arguments;
		};

		/**
			Encodes the header record into `output` (LogFileHeaderSize bytes) and returns its length.
			Strings are cut, never inside a UTF-8 character, so that the record fits.
		*/
		static std::size_t EncodeLogFileHeader(const LogFileHeaderFields& fields, std::uint8_t* output);
		/**
			The arguments joined by single spaces, each password of "/connect", "--connect" or "-c"
			(the argument after the server address) replaced by MaskedArgument.
		*/
		static Haxel::Containers::String JoinCommandLine(Haxel::Containers::ArrayView<const Haxel::Containers::StringView> arguments);
		/**
			Builds the log-file line of one record into `buffer` (LineBufferSize bytes) and returns its
			length, newline included (at most LineBufferSize). `withDate` puts the local date first.
			Escape bytes of the message are written as '?'.
		*/
		static std::size_t FormatLogFileLine(char* buffer, bool withDate, Haxel::TraceLevel level, std::uint64_t timestamp,
			Haxel::Containers::StringView threadId, Haxel::Containers::StringView function, Haxel::Containers::StringView message);

		// ---- Start-up, lifecycle and devices ---------------------------------------------------
		// Start-up is split between the flavour's Init() (devices) and PreInitCommon()/InitCommon()
		// (shared by every flavour); the run loop and shutdown are driven by the flavour's Run().

		/** Asks the run loop to shut down when the current frame is over. Main thread. */
		virtual void Quit();
		/** Lets the controller driver rumble PlayStation 4 controllers; false where that cannot be chosen. */
		virtual bool SetPlayStationRumbleSupport(bool enable);
		/** The user's display name; empty where the platform does not tell. */
		virtual Haxel::Containers::String GetUserName();
		/** Opens a web address in the user's browser; false when it was not opened. */
		virtual bool OpenUrl(Haxel::Containers::StringView url);
		// The on-screen keyboard of touch platforms; a desktop has none, so all answer false.
		virtual bool CanShowScreenKeyboard();
		virtual bool IsScreenKeyboardVisible();
		/** Whether the device can vibrate. */
		virtual bool CanVibrate();
		/** Shows the keyboard, editing `text`; `onTextEntered` receives the result. */
		virtual bool ShowScreenKeyboard(Haxel::Containers::StringView text, Haxel::Containers::Function<void(Haxel::Containers::StringView)> onTextEntered);
		virtual bool HideScreenKeyboard();
		// Mobile platforms' screen and vibration controls; nothing on a desktop.
		virtual void KeepScreenOn();
		virtual void AllowScreenOff();
		virtual void Vibrate();
		/** Called when the window gains or loses the focus; stores it. */
		virtual void SetFocus(bool hasFocus);

		const AppConfiguration& GetAppConfiguration() const noexcept
		{
			return _appCfg;
		}
		/** Read by the render core; the game may change them between frames. */
		RenderingSettings& GetRenderingSettings() noexcept
		{
			return _renderingSettings;
		}
		// Null before start-up created them and after shutdown destroyed them.
		IGfxDevice* GetGfxDevice() const noexcept
		{
			return _gfxDevice.get();
		}
		IInputManager* GetInputManager() const noexcept
		{
			return _inputManager.get();
		}
		FrameTimer* GetFrameTimer() const noexcept
		{
			return _frameTimer.get();
		}
		/** Null without the scene graph. */
		SceneNode* GetRootNode() const noexcept
		{
			return _rootNode.get();
		}
		/** Null without the scene graph. */
		Viewport* GetScreenViewport() const noexcept
		{
			return _screenViewport.get();
		}
		IAppEventHandler* GetAppEventHandler() const noexcept
		{
			return _appEventHandler.get();
		}

		/** Set by Quit(); the run loop shuts down at the start of its next pass. */
		bool ShouldQuit() const noexcept
		{
			return _shouldQuit.load(std::memory_order_acquire);
		}
		/**
			Whether a termination signal (SIGINT or SIGTERM) has arrived, whether or not the run loop has
			acted on it yet: the program is to end. Work that may run long inside one frame or on a worker
			(a level load, a conversion, a folder scan) asks between its pieces and ends early, so that the
			first signal ends the program within a moment whatever it is reading. Any thread; lock-free.
		*/
		static bool IsTerminationRequested() noexcept;
		bool HasFocus() const noexcept
		{
			return _hasFocus;
		}
		bool IsSuspended() const noexcept
		{
			return _isSuspended;
		}
		/** While set, the run loop runs no frames (it still processes events). */
		void SetSuspendRequested(bool requested) noexcept
		{
			_suspendRequested = requested;
		}
		/** While set, losing the focus suspends the application. */
		void SetAutoSuspension(bool enabled) noexcept
		{
			_autoSuspension = enabled;
		}
		/** (Focus lost and auto-suspension on) or a suspension requested. */
		bool ShouldSuspend() const noexcept
		{
			return (!_hasFocus && _autoSuspension) || _suspendRequested;
		}

	protected:
		/** Takes the handler (destroying a previous one), lets it change the configuration, and ends the log file's start-up buffer. */
		void PreInitCommon(std::unique_ptr<IAppEventHandler> appEventHandler);
		/** The frame timer, the services, the rendering resources and the scene; then the handler's OnInitialize(). Needs the devices. */
		void InitCommon();
		/** The handler's OnShutdown(), then the handler, the scene, the rendering resources and the devices are destroyed. */
		void ShutdownCommon();
		/** The root node and the screen viewport sized as the graphics device's drawable. */
		void CreateScene();
		/** After ShutdownCommon(): every service is unregistered and the application leaves the logger, closing the log file. */
		void ShutdownServicesAndLogger();
		void Suspend();
		void Resume();

		/**
			Installs the handler of SIGINT and SIGTERM. The handler only records the signal (a second one,
			or one while a quit is pending, ends the process at once with the signal's default action);
			ProcessTerminationSignal() logs it and quits in the run loop.
		*/
		void InstallTerminationSignalHandlers();
		/** When a termination signal was recorded and not handled yet: logs it and calls Quit(). True when it did. */
		bool ProcessTerminationSignal();

		/** Times one phase of the frame while statistics are taken. */
		void BeginPhase() noexcept
		{
			if (_profilingActive) {
				_profilingTimeStamp = TimeStamp::Now();
			}
		}
		void EndPhase(FrameStatistics::Phase phase) noexcept
		{
			if (_profilingActive) {
				_phaseTimings[phase] = TimeStamp::SecondsSince(_profilingTimeStamp);
			}
		}

		AppConfiguration _appCfg;
		RenderingSettings _renderingSettings;
		bool _suspendRequested = false;
		bool _autoSuspension = false;
		bool _hasFocus = true;
		/** Written and read atomically: a quit may be asked for from anywhere. */
		std::atomic<bool> _shouldQuit{false};
		/** The phase durations of the current frame, while statistics are taken. */
		FrameStatistics::PhaseTimings _phaseTimings;
		/** Statistics are taken in the current frame. */
		bool _profilingActive = false;
		TimeStamp _profilingTimeStamp;
		std::unique_ptr<FrameTimer> _frameTimer;
		std::unique_ptr<IGfxDevice> _gfxDevice;
		std::unique_ptr<SceneNode> _rootNode;
		std::unique_ptr<Viewport> _screenViewport;
		std::unique_ptr<IInputManager> _inputManager;
		std::unique_ptr<IAppEventHandler> _appEventHandler;
		bool _isSuspended = false;
		/** The application added itself to the logger as a sink and must leave it. */
		bool _isTraceSink = false;
		/** A recorded termination signal was logged and turned into Quit(). */
		bool _terminationSignalHandled = false;

	private:
		// ---- Log file --------------------------------------------------------------------------
		// Sink hooks for the log file: OnTraceReceived calls WriteLogFileLine after the console line
		// has been written, with the same buffer to rebuild the line in; OnTraceFlushed calls
		// FlushLogFile. Both run on the logger's backend thread.

		void WriteLogFileLine(char* buffer, Haxel::TraceLevel level, std::uint64_t timestamp, Haxel::Containers::StringView threadId,
			Haxel::Containers::StringView function, Haxel::Containers::StringView message);
		void FlushLogFile();

		/** Deletes an attached log-file stream, first taking it back from the crash handler if it has it. */
		struct LogFileDeleter
		{
			void operator()(Haxel::IO::FileStream* stream) const noexcept;
		};

		static std::int64_t CurrentThreadId();

		// Guards the fields below up to _lastDayKey (the state also moves without it, by compare-and-
		// swap), between the sink on the backend thread and attaching and detaching on the main thread.
		// The main thread never logs or waits for the logger while holding it; the backend may log
		// under it (a failed write), since its own records never wait.
		std::mutex _logFileLock;
		/** The attached log file. */
		std::unique_ptr<Haxel::IO::FileStream, LogFileDeleter> _logFile;
		/** Where the sink writes: the attached file, or null (also after the file failed to take a line). */
		Haxel::IO::Stream* _logTarget = nullptr;
		/** Lines logged before a file is attached; allocated on first use. */
		std::unique_ptr<char[]> _startupBuffer;
		/** Bytes in _startupBuffer; StartupBufferSize + 1 once a line did not fit. */
		std::uint32_t _startupFill = 0;
		/** 0 collecting, 1 to be released, 2 released (see CloseStartupLogBuffer()). */
		std::atomic<std::uint32_t> _startupState{0};
		/** (year * 12 + month) * 31 + day of the last line built for a file, -1 before the first. */
		std::int32_t _lastDayKey = -1;
		/** The thread that created the application object. */
		std::int64_t _mainThreadId = CurrentThreadId();
	};

	/** The application, constructed on the first call (thread-safe); destroyed at process exit. Defined by the flavour in use. */
	Application& GetApplication();
}
