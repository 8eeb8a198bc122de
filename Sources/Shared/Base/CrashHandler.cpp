#include "CrashHandler.h"
#include "CrashReport.h"
#include "SourceSnippets.h"

#include "Shared/Base/DateTime.h"
#include "Shared/Base/Format.h"
#include "Shared/IO/Stream.h"

#include <csignal>
#include <ctime>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace Haxel
{
	CrashHandler* CrashHandler::Instance = nullptr;

	namespace
	{
		/** Installed in this order. */
		constexpr int HandledSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};

		/** Address space for the report's tables and texts, reserved before any crash; pages are only committed when touched. */
		constexpr std::size_t ReportMemorySize = 32 * 1024 * 1024;
		/** A report that takes longer than this (a lock held by the interrupted code, for example) is ended by SIGALRM. */
		constexpr unsigned ReportTimeLimitSeconds = 15;

		/** Set by the first thread that enters the handler; every later handled signal exits at once. */
		std::atomic<int> handlerEntered{0};
		char* reportMemory = nullptr;
		/** Static so that its addresses do not weigh on a small signal stack; only the first handler uses it. */
		CrashHandler::StackCapture handlerCapture;

		std::size_t pageSize()
		{
			const long value = ::sysconf(_SC_PAGESIZE);
			return value > 0 ? std::size_t(value) : 4096;
		}

		char* reserveReportMemory()
		{
			void* memory = ::mmap(nullptr, ReportMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
			return memory != MAP_FAILED ? static_cast<char*>(memory) : nullptr;
		}

		/** Unmaps a stack made by installSignalStack(), guard page included. */
		void unmapSignalStack(char* stack)
		{
			const std::size_t guard = pageSize();
			::munmap(stack - guard, CrashHandler::AlternateStackSize + guard);
		}

		/**
			Maps a stack of AlternateStackSize bytes with an inaccessible page below it, so that a handler
			that runs out of it faults instead of writing over a neighbour, and makes it the calling
			thread's signal stack; `previous` (when not null) receives the one it replaces. Null, with
			nothing left mapped, when either step fails.
		*/
		char* installSignalStack(stack_t* previous)
		{
			const std::size_t guard = pageSize();
			void* mapping = ::mmap(nullptr, CrashHandler::AlternateStackSize + guard, PROT_READ | PROT_WRITE,
				MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
			if (mapping == MAP_FAILED) {
				return nullptr;
			}
			::mprotect(mapping, guard, PROT_NONE);
			char* stack = static_cast<char*>(mapping) + guard;
			stack_t alternate{};
			alternate.ss_sp = stack;
			alternate.ss_size = CrashHandler::AlternateStackSize;
			alternate.ss_flags = 0;
			if (::sigaltstack(&alternate, previous) != 0) {
				unmapSignalStack(stack);
				return nullptr;
			}
			return stack;
		}

		bool hasHandler(const struct sigaction& action)
		{
			if ((action.sa_flags & SA_SIGINFO) != 0) {
				return action.sa_sigaction != nullptr;
			}
			return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
		}

		/** The signal stack that EnsureAlternateStack() gave a thread, removed when the thread ends. */
		struct ThreadSignalStack
		{
			char* stack = nullptr;
			stack_t previous{};

			~ThreadSignalStack()
			{
				if (stack == nullptr) {
					return;
				}
				stack_t current{};
				if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != stack) {
					// Replaced since: whoever did that may still put ours back, so it stays mapped.
					return;
				}
				stack_t restored = previous;
				if ((restored.ss_flags & SS_DISABLE) != 0) {
					restored.ss_sp = nullptr;
					restored.ss_size = 0;
					restored.ss_flags = SS_DISABLE;
				} else {
					restored.ss_flags = 0;
				}
				if (::sigaltstack(&restored, nullptr) != 0) {
					// Still registered: unmapping it would leave a signal to run on freed memory.
					return;
				}
				unmapSignalStack(stack);
				stack = nullptr;
			}
		};

		thread_local ThreadSignalStack threadSignalStack;

		/** The current local time in front of the report in the log file. */
		void writeTimeStamp(IO::Stream& stream)
		{
			char text[CrashHandler::TimeStampCapacity];
			const std::size_t length = CrashHandler::FormatTimeStamp(DateTime::FromUnixMilliseconds(DateTime::UnixMillisecondsNow()), text);
			if (length > 0) {
				stream.Write(text, std::int64_t(length));
			}
		}
	}

	std::size_t CrashHandler::FormatTimeStamp(const DateTime& time, char (&buffer)[TimeStampCapacity]) noexcept
	{
		const std::size_t length = formatInto(buffer, sizeof(buffer), "{:.2}:{:.2}:{:.2}.{:.3} [F] ", time.hour, time.minute, time.second, time.millisecond);
		return length < sizeof(buffer) ? length : sizeof(buffer);
	}

	CrashHandler::CrashHandler() noexcept
	{
		if (Instance != nullptr) {
			return;
		}
#if defined(__SANITIZE_THREAD__)
		// ThreadSanitizer flags every allocation in a signal handler, and with halt_on_error it would
		// turn a crash into its own exit status: under it, the fatal signals keep their default actions.
		return;
#endif
		Instance = this;

		// libdw is looked for and the time zone read once, now, rather than from inside a crashed process.
		LoadDwarfLibrary();
		::tzset();
		reportMemory = reserveReportMemory();

		_alternateStack = installSignalStack(nullptr);
		_alternateStackAbsent = (_alternateStack == nullptr);

		for (int signal : HandledSignals) {
			// A handler that is already there belongs to a sanitizer (or a tool the user preloaded) and keeps the signal.
			struct sigaction current{};
			if (::sigaction(signal, nullptr, &current) == 0 && hasHandler(current)) {
				continue;
			}
			struct sigaction action{};
			action.sa_sigaction = HandleSignal;
			action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
			sigfillset(&action.sa_mask);
			sigdelset(&action.sa_mask, signal);
			::sigaction(signal, &action, nullptr);
		}
	}

	CrashHandler::~CrashHandler()
	{
		// Nothing is undone: the handlers and the main thread's signal stack must outlive every other
		// static object, and the process releases the memory.
	}

	bool CrashHandler::EnsureAlternateStack() noexcept
	{
		stack_t current{};
		if (::sigaltstack(nullptr, &current) != 0) {
			return false;
		}
		if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= MinimumAlternateStackSize) {
			return true;
		}
		if ((current.ss_flags & SS_ONSTACK) != 0) {
			// Running on the small one right now: it cannot be replaced.
			return false;
		}
		ThreadSignalStack& own = threadSignalStack;
		if (own.stack != nullptr) {
			// Ours was replaced by a smaller one since; whoever did that restores ours later, so it stays.
			return false;
		}
		own.stack = installSignalStack(&own.previous);
		return own.stack != nullptr;
	}

	const char* CrashHandler::DescribeSignalCode(int signal, int code) noexcept
	{
		static const char* const illegal[] = {"illegal opcode", "illegal operand", "illegal addressing mode", "illegal trap",
			"privileged opcode", "privileged register", "coprocessor error", "internal stack error"};
		static const char* const arithmetic[] = {"integer division by zero", "integer overflow", "floating-point division by zero",
			"floating-point overflow", "floating-point underflow", "inexact floating-point result", "invalid floating-point operation",
			"subscript out of range"};
		static const char* const bus[] = {"misaligned address", "nonexistent physical address", "hardware error"};
		static const char* const segmentation[] = {"address not mapped", "permission denied"};

		auto pick = [code](const char* const* texts, int count) -> const char* {
			return code >= 1 && code <= count ? texts[code - 1] : nullptr;
		};
		switch (signal) {
			case SIGILL: return pick(illegal, 8);
			case SIGFPE: return pick(arithmetic, 8);
			case SIGBUS: return pick(bus, 3);
			case SIGSEGV: return pick(segmentation, 2);
			default: return nullptr;
		}
	}

	void CrashHandler::HandleSignal(int signal, siginfo_t* info, void* context)
	{
		if (handlerEntered.exchange(1, std::memory_order_acq_rel) != 0) {
			// Another thread is writing a report (or this one crashed inside it with another signal).
			::_exit(NestedCrashExitCode);
		}
		::alarm(ReportTimeLimitSeconds);

		void* faultAddress = (info != nullptr ? info->si_addr : nullptr);
		ucontext_t* interrupted = static_cast<ucontext_t*>(context);
		const std::uintptr_t ip = (interrupted != nullptr ? std::uintptr_t(interrupted->uc_mcontext.gregs[REG_RIP]) : 0);
		const std::uintptr_t sp = (interrupted != nullptr ? std::uintptr_t(interrupted->uc_mcontext.gregs[REG_RSP]) : 0);
		const bool memoryFault = (signal == SIGBUS || signal == SIGSEGV);
		const bool executingBadAddress = memoryFault && ip != 0 && ip == reinterpret_cast<std::uintptr_t>(faultAddress);

		// A call to a bad address (0 included) faults before the callee has a frame: the return address
		// on top of the stack leads back to the caller. Writing it into the context as if it had been
		// returned to lets the unwinder carry on from there.
		std::uintptr_t start = ip;
		if (memoryFault && (ip == 0 || executingBadAddress) && sp != 0 && sp % 8 == 0) {
			start = *reinterpret_cast<const std::uintptr_t*>(sp);
			interrupted->uc_mcontext.gregs[REG_RIP] = greg_t(start);
			interrupted->uc_mcontext.gregs[REG_RSP] = greg_t(sp + 8);
		}

		if (start != 0) {
			CaptureStackFrom(handlerCapture, start, MaxFrames, context, faultAddress);
		} else {
			CaptureStack(handlerCapture, MaxFrames, context, faultAddress);
		}

		const int signalNumber = (info != nullptr ? info->si_signo : signal);
		const std::uint32_t options = GetOptions();
		IO::Stream* stream = GetReportStream();
		if ((options & WriteToStandardError) != 0 || stream != nullptr) {
			if (reportMemory == nullptr) {
				reportMemory = reserveReportMemory();
			}
			ReportArena arena(reportMemory, reportMemory != nullptr ? ReportMemorySize : 0);
			SymbolResolver resolver(arena);
			LoadDwarfLibrary();
			SnippetCache snippets(arena);

			ReportOptions report;
			report.options = options;
			report.hasAddress = (signalNumber == SIGILL || signalNumber == SIGFPE || signalNumber == SIGBUS || signalNumber == SIGSEGV);
			if (report.hasAddress) {
				report.address = faultAddress;
				report.description = (info != nullptr ? DescribeSignalCode(signalNumber, info->si_code) : nullptr);
			}
			report.accessVerb = (executingBadAddress ? "while executing" : nullptr);
			report.resolver = &resolver;
			report.snippetCache = &snippets;
			report.arena = &arena;

			if ((options & WriteToStandardError) != 0) {
				FileDescriptorOutput output(STDERR_FILENO);
				ReportColors colors(output, (options & UseColors) != 0);
				PrintReport(report, handlerCapture, output, signalNumber, colors);
				if (colors.IsActive() && colors.IsEnabled()) {
					colors.ResetColor();
				}
				output.Flush();
			}

			if (stream != nullptr) {
				// Straight into the log file, past the logger: whatever it still has queued comes later or never.
				writeTimeStamp(*stream);
				ReportOptions fileReport = report;
				fileReport.options &= ~std::uint32_t(UseColors);
				StreamOutputBuffer output(stream);
				ReportColors colors(output, false);
				PrintReport(fileReport, handlerCapture, output, signalNumber, colors);
				// Nothing is left to report a failed write to.
				(void)stream->Flush();
			}
		}

		// End the process the way the signal would have without the handler.
		struct sigaction defaultAction{};
		defaultAction.sa_handler = SIG_DFL;
		sigemptyset(&defaultAction.sa_mask);
		::sigaction(signalNumber, &defaultAction, nullptr);
		::raise(signalNumber);
		::_exit(NestedCrashExitCode);
	}
}
