#include "Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

// Until the asynchronous trace logger lands, every record is written synchronously to standard
// error here. This file is the only place that changes when it does.

namespace Haxel::Implementation
{
	namespace
	{
		std::atomic<LogObserver> g_observer{nullptr};
		std::atomic<void*> g_observerContext{nullptr};

		char levelLetter(TraceLevel level)
		{
			switch (level) {
				case TraceLevel::Verbose:
				case TraceLevel::Debug: return 'D';
				case TraceLevel::Info: return 'I';
				case TraceLevel::Warning: return 'W';
				case TraceLevel::Error: return 'E';
				case TraceLevel::Assert: return 'A';
				case TraceLevel::Fatal: return 'F';
				default: return '?';
			}
		}
	}

	void setLogObserver(LogObserver observer, void* context)
	{
		g_observerContext.store(context);
		g_observer.store(observer);
	}

	void writeLog(TraceLevel level, const char* function, const char* message, std::size_t length)
	{
		if (LogObserver observer = g_observer.load()) {
			observer(g_observerContext.load(), level, function, message, length);
		}
		static std::mutex lock;
		std::lock_guard<std::mutex> guard(lock);
		std::fprintf(stderr, "%c %s ‡ %.*s\n", levelLetter(level), function != nullptr ? function : "", int(length), message);
		std::fflush(stderr);
	}

	void writeAssertFailed(const char* function, const char* expression, const char* file, std::int32_t line)
	{
		writeLogFormatted(TraceLevel::Assert, function, "Assertion ({}) failed at \"{}:{}\"", expression, file, line);
	}

	void writeFatalAssertFailed(const char* function, const char* expression)
	{
		writeLogFormatted(TraceLevel::Fatal, function, "FATAL_ASSERT({})", expression);
	}
}
