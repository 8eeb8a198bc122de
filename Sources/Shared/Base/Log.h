#pragma once

// The one place that states the error policy of the whole code base:
//
// - Recoverable failures (I/O, bad input, missing files) return a bool or a result enumeration and
//   log the reason with LOGE/LOGW under the calling function's signature.
// - Programmer errors inside the foundation (null strings, bad prefixes, format-string mistakes)
//   log at the Assert level with HX_ASSERT, which waits until the record is written, and the
//   function returns a stated fallback. Nothing aborts.
// - HX_FATAL_ASSERT logs "FATAL_ASSERT(<expression>)" at the Fatal level, waits until written and
//   lets the caller go on; the code after it must stay within bounds on its own.
//
// Every level from Error up returns only after the record has reached the sinks.

#include <cstddef>
#include <cstdint>

namespace Haxel
{
	/** Severity of a log record; the numbers are stored in records and log files. */
	enum class TraceLevel : std::uint32_t
	{
		Unknown = 0,
		Verbose = 1,
		Debug = 2,
		Info = 3,
		Warning = 4,
		Error = 5,
		Assert = 6,
		Fatal = 7,
	};

	namespace Implementation
	{
		/**
			The single entry point of every log macro: hands a finished message to the trace logger.
			Returns only after the record is written when the level is Error or above.
			`function` must stay valid for the whole run (a signature literal).
		*/
		void writeLog(TraceLevel level, const char* function, const char* message, std::size_t length);

		/** Formats with the "{}" formatter into a stack buffer (8192 bytes, longer text is cut), then calls writeLog(). */
		template<class... Args>
		void writeLogFormatted(TraceLevel level, const char* function, const char* format, const Args&... args);

		/** Logs "Assertion (<expression>) failed at "<file>:<line>"" at the Assert level. */
		void writeAssertFailed(const char* function, const char* expression, const char* file, std::int32_t line);

		/** Logs "FATAL_ASSERT(<expression>)" at the Fatal level. */
		void writeFatalAssertFailed(const char* function, const char* expression);
	}
}

#define HX_FUNCTION __PRETTY_FUNCTION__

#define HX_LOG_AT(level, ...) ::Haxel::Implementation::writeLogFormatted(::Haxel::TraceLevel::level, HX_FUNCTION, __VA_ARGS__)

#define LOGV(...) HX_LOG_AT(Verbose, __VA_ARGS__)
#define LOGD(...) HX_LOG_AT(Debug, __VA_ARGS__)
#define LOGI(...) HX_LOG_AT(Info, __VA_ARGS__)
#define LOGW(...) HX_LOG_AT(Warning, __VA_ARGS__)
#define LOGE(...) HX_LOG_AT(Error, __VA_ARGS__)
#define LOGF(...) HX_LOG_AT(Fatal, __VA_ARGS__)

/** Checks `cond`; when it fails, logs the formatted message at the Assert level and returns `fallback` (may be empty). */
#define HX_ASSERT(cond, fallback, ...)                  \
	do {                                                \
		if (!(cond)) [[unlikely]] {                     \
			HX_LOG_AT(Assert, __VA_ARGS__);             \
			return fallback;                            \
		}                                               \
	} while (false)

/** Checks `cond`; when it fails, logs the generic assertion text with the source position and goes on. */
#define HX_DEBUG_ASSERT(cond)                                                                         \
	do {                                                                                              \
		if (!(cond)) [[unlikely]] {                                                                   \
			::Haxel::Implementation::writeAssertFailed(HX_FUNCTION, #cond, __FILE__, __LINE__);       \
		}                                                                                             \
	} while (false)

/** Checks `cond`; when it fails, logs "FATAL_ASSERT(cond)" at the Fatal level and goes on. */
#define HX_FATAL_ASSERT(cond)                                                           \
	do {                                                                                \
		if (!(cond)) [[unlikely]] {                                                     \
			::Haxel::Implementation::writeFatalAssertFailed(HX_FUNCTION, #cond);        \
		}                                                                               \
	} while (false)

// The template body needs the formatter, which cannot include this header in turn (its own errors
// are logged through it); the body lives in LogFormatted.h, included here so that every user of
// the macros has it.
#include "Shared/Base/LogFormatted.h"
