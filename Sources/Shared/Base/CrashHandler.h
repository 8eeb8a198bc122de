#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace Haxel
{
	namespace IO
	{
		class Stream;
	}

	class DateTime;

	namespace Containers
	{
		template<class T>
		class BasicStringView;
		using StringView = BasicStringView<const char>;
	}

	/**
		Writes a report of a fatal signal (the signal, the fault address with its meaning and a
		symbolised stack trace with source snippets) to standard error and into the log file, then
		lets the signal end the process as it would have without the handler.

		One object with static storage duration installs the handlers while static objects are
		constructed (see CrashHandlerRegistration.cpp), so crashes during start-up are covered too.
		Handled: SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS and SIGTRAP. A signal that already
		has a handler at installation (AddressSanitizer's, in sanitized builds) keeps it; under
		ThreadSanitizer nothing is installed.

		The handler runs on whichever thread receives the signal, takes no lock and writes past the
		logger. Its own data lives in memory reserved at installation; libdw and the C++ demangler,
		which it calls to resolve frames, still allocate, and the 15-second alarm set on entry ends a
		report that hangs.

		The settings below are written on the main thread while the program runs and read, without a
		lock, by the signal handler; they are atomics so that a crash during a write sees either the
		old or the new value.
	*/
	class CrashHandler
	{
	public:
		/** Bits of the report options. */
		enum Option : std::uint32_t
		{
			/** Write the report to standard error. */
			WriteToStandardError = 0x1,
			/** Colour escape sequences in the standard-error report. */
			UseColors = 0x2,
			/** Source lines around each frame. */
			ShowSourceSnippets = 0x4,
		};

		/** Size of the signal stack of the main thread and of the stacks EnsureAlternateStack() makes. */
		static constexpr std::size_t AlternateStackSize = 8388608;
		/** A thread's existing signal stack at least this large is kept by EnsureAlternateStack(). */
		static constexpr std::size_t MinimumAlternateStackSize = 1024 * 1024;
		/** Most frames shown in a report. */
		static constexpr std::size_t MaxFrames = 64;
		/** Exit status of a second fatal signal that arrives while a report is being written (0xEF seen by the parent). */
		static constexpr int NestedCrashExitCode = int(0xDEADBEEF);

		// Parts of the handler, defined in StackTrace.h, CrashReport.h and SourceSnippets.h.
		class ReportArena;
		struct StackCapture;
		struct SourceLocation;
		struct ResolvedFrame;
		class SymbolResolver;
		class ReportOutput;
		class FileDescriptorOutput;
		class StreamOutputBuffer;
		class ReportColors;
		struct ReportOptions;
		class PathDisplayTable;
		struct SourceRoots;
		class SnippetCache;

		/** The object that installed the handlers; null before static initialisation reached it. */
		static CrashHandler* Instance;

		/** Installs the handlers and the main thread's signal stack when no other object did; a second object does nothing. */
		CrashHandler() noexcept;
		/** The handlers and the signal stack stay in place: a crash in the last destructors is still reported. */
		~CrashHandler();

		CrashHandler(const CrashHandler&) = delete;
		CrashHandler& operator=(const CrashHandler&) = delete;

		static std::uint32_t GetOptions() noexcept { return _options.load(std::memory_order_relaxed); }
		static void SetOptions(std::uint32_t options) noexcept { _options.store(options, std::memory_order_relaxed); }
		static void EnableColors() noexcept { _options.fetch_or(UseColors, std::memory_order_relaxed); }

		/** The log file's stream, which the report is also written into; null while no log file is attached. Not owned. */
		static IO::Stream* GetReportStream() noexcept { return _reportStream.load(std::memory_order_acquire); }
		/** Must be cleared before the stream it points to is destroyed. */
		static void SetReportStream(IO::Stream* stream) noexcept { _reportStream.store(stream, std::memory_order_release); }

		/**
			Gives the calling thread a signal stack of AlternateStackSize bytes unless it already has one
			of at least MinimumAlternateStackSize, so that a stack overflow on it can still be reported.
			For threads not started through the engine's thread class (which does this itself). The
			stack is removed, and the one the thread had before put back, when the thread ends.
			Returns false when the thread has no usable signal stack afterwards.
		*/
		[[nodiscard]] static bool EnsureAlternateStack() noexcept;

		/** The signal handler; it does not return. */
		static void HandleSignal(int signal, siginfo_t* info, void* context);

		/** Opens libdw and looks up its entry points, once per process; later calls do nothing. */
		static void LoadDwarfLibrary() noexcept;
		/** True when LoadDwarfLibrary() found libdw with every entry point it needs. */
		static bool IsDwarfLibraryLoaded() noexcept;

		/**
			Records the calling thread's id (0 on the main thread), `context` and `errorAddress`, and up to
			`depth` (at most StackCapture::Capacity) return addresses from the caller of this function
			outward. A return address is stored one byte back, so that it points into the call.
		*/
		static void CaptureStack(StackCapture& capture, std::size_t depth, void* context, void* errorAddress) noexcept;
		/**
			Captures `depth` + 8 addresses and skips those above the first one equal to `start`
			(nothing when it is not found), keeping at most `depth` frames from there.
		*/
		static void CaptureStackFrom(StackCapture& capture, std::uintptr_t start, std::size_t depth, void* context, void* errorAddress) noexcept;

		/** Prints the whole report of `capture` for `signal` (0 for none). A colour may still be active at the end. */
		static void PrintReport(const ReportOptions& options, const StackCapture& capture, ReportOutput& output, int signal, ReportColors& colors);
		/** Prints resolved frames as the report does after its first line: frames, inlined calls, snippets and the closing hint. */
		static void PrintFrames(const ReportOptions& options, const ResolvedFrame* frames, std::size_t count, ReportOutput& output, ReportColors& colors);
		/** One location line: `indent`, the quoted display path with its line, the function, the address (unless 0) and the repetitions (above 1). */
		static void PrintSourceLocation(const ReportOptions& options, ReportOutput& output, ReportColors& colors, const PathDisplayTable& paths,
			Containers::StringView indent, const SourceLocation& location, std::uintptr_t address, std::size_t repetitions);
		/**
			Removes the default template arguments of the standard containers and turns "> >" into ">>"
			in place; returns the new length (never longer). No terminating zero is written.
		*/
		static std::size_t SimplifyTypeNames(char* text, std::size_t length) noexcept;
		/** Adds `path` to the display table and its reverse-path tree; empty and already registered paths are left alone. */
		static void RegisterPath(PathDisplayTable& paths, Containers::StringView path);

		/**
			Prints `lineCount` lines of the location's source file around its line, the line itself marked
			with ">" in `color`; prints nothing when the file cannot be opened or has no lines there.
		*/
		static void PrintSnippet(SnippetCache& cache, ReportOutput& output, Containers::StringView indent, const SourceLocation& location,
			ReportColors& colors, std::int32_t color, std::int32_t lineCount);

		static constexpr std::size_t TimeStampCapacity = 64;
		/** "HH:MM:SS.mmm [F] ", the start of the report in the log file; returns the length written. */
		static std::size_t FormatTimeStamp(const DateTime& time, char (&buffer)[TimeStampCapacity]) noexcept;

		/** The meaning of a signal's si_code ("address not mapped", "integer division by zero", ...); null when there is none. */
		static const char* DescribeSignalCode(int signal, int code) noexcept;

	private:
		/** The main thread's signal stack (inside a mapping with a guard page below it); null when absent. */
		char* _alternateStack = nullptr;
		bool _alternateStackAbsent = true;

		static inline std::atomic<std::uint32_t> _options{WriteToStandardError | ShowSourceSnippets};
		static inline std::atomic<IO::Stream*> _reportStream{nullptr};
	};
}
