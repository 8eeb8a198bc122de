#pragma once

// A crash report output for tests of the report's printing.

#include <Shared/Base/CrashReport.h>

#include <cstddef>
#include <string>

namespace Testing
{
	/** Collects everything a report writes in `text`. */
	class StringReportOutput : public Haxel::CrashHandler::ReportOutput
	{
	public:
		std::string text;
		void Write(const char* data, std::size_t size) override { text.append(data, size); }
		using ReportOutput::Write;
	};
}
