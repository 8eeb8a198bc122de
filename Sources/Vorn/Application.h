#pragma once

// The application object. Each concern has its own section here and its own source file:
// - trace sink, console side: Application.Console.cpp

#include "Shared/Base/Console.h"
#include "Shared/Base/Log.h"
#include "Shared/Base/TraceLogger.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>
#include <cstdint>

namespace Vorn
{
	class Application : public Haxel::ITraceSink
	{
	public:
		Application() = default;
		~Application() override = default;

		Application(const Application&) = delete;
		Application& operator=(const Application&) = delete;

		// ---- Trace sink --------------------------------------------------------------------------
		// The logger's only sink: each record becomes one console line and then one log-file line,
		// both built in one stack buffer. Runs on the logger's backend thread only.

		/** Size of the line buffer; a line holds at most LineBufferSize - 1 bytes, newline included. */
		static constexpr std::size_t LineBufferSize = 4096;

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

	private:
		// ---- Log file (not attached yet) ---------------------------------------------------------
		// Hooks of the trace sink for the log file. OnTraceReceived calls WriteLogFileLine after the
		// console line has been written, with the same buffer to rebuild the line in; OnTraceFlushed
		// calls FlushLogFile. Both do nothing until a log file can be attached.

		void WriteLogFileLine(char* buffer, Haxel::TraceLevel level, std::uint64_t timestamp, Haxel::Containers::StringView threadId,
			Haxel::Containers::StringView function, Haxel::Containers::StringView message)
		{
			(void)buffer, (void)level, (void)timestamp, (void)threadId, (void)function, (void)message;
		}
		void FlushLogFile() {}
	};
}
