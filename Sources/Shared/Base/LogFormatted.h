#pragma once

#include "Shared/Base/Log.h"
#include "Shared/Base/Format.h"

namespace Haxel::Implementation
{
	template<class... Args>
	void writeLogFormatted(TraceLevel level, const char* function, const char* format, const Args&... args)
	{
		// On the caller's stack so that logging never allocates; longer messages are cut.
		char buffer[8192];
		std::size_t length = formatInto(buffer, sizeof(buffer), format, args...);
		if (length > sizeof(buffer)) {
			length = sizeof(buffer);
		}
		writeLog(level, function, buffer, length);
	}
}
