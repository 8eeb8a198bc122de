#include "Shared/Base/Log.h"
#include "Shared/Base/TraceLogger.h"

// The macros' way into the trace logger: each level goes through its own entry point, so that
// Error and above wait until their record has reached the sinks.

namespace Haxel::Implementation
{
	void writeLog(TraceLevel level, const char* function, const char* message, std::size_t length)
	{
		switch (level) {
			case TraceLevel::Info: TraceLogger::WriteInfo(function, message, length); break;
			case TraceLevel::Warning: TraceLogger::WriteWarning(function, message, length); break;
			case TraceLevel::Error: TraceLogger::WriteError(function, message, length); break;
			case TraceLevel::Assert: TraceLogger::WriteAssert(function, message, length); break;
			case TraceLevel::Fatal: TraceLogger::WriteFatal(function, message, length); break;
			default: TraceLogger::Write(level, function, message, length); break;
		}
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
