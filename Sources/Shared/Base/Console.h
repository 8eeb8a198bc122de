#pragma once

// What the terminal behind standard output can show, found out once at start-up and read by the
// console sink for every line.
//
// The state is written on the main thread by the logger's start-up before the backend thread
// starts, and read afterwards on the backend thread; the thread start orders the two. The values
// are relaxed atomics only so that a test that changes them between runs stays well-defined.

#include "Shared/Containers/StringView.h"

#include <atomic>
#include <cstdint>

namespace Haxel
{
	/** How many colours the console shows; values above 2 turn colours on. */
	enum class ConsoleColorSupport : std::uint32_t
	{
		None = 1,
		/** 16 colours. */
		Basic = 3,
		/** 256 colours. */
		Extended256 = 4,
		/** 24-bit colours; also turns on the highlighting of quotations. */
		TrueColor = 5,
	};

	/** Process-wide console state. */
	class Console
	{
	public:
		/** `None` until the detection has run. */
		static ConsoleColorSupport GetColorSupport() noexcept { return _colorSupport.load(std::memory_order_relaxed); }
		static bool HasColors() noexcept { return std::uint32_t(GetColorSupport()) > 2; }
		/** True unless the terminal answered the background query with a light colour. */
		static bool HasDarkBackground() noexcept { return _darkBackground.load(std::memory_order_relaxed); }

		/** Written by the detection; tests set them directly. */
		static void SetColorSupport(ConsoleColorSupport support) noexcept { _colorSupport.store(support, std::memory_order_relaxed); }
		static void SetDarkBackground(bool dark) noexcept { _darkBackground.store(dark, std::memory_order_relaxed); }

	private:
		static inline std::atomic<ConsoleColorSupport> _colorSupport{ConsoleColorSupport::None};
		static inline std::atomic<bool> _darkBackground{true};
	};

	namespace Implementation
	{
		/** How long the background query waits for the terminal's answer. */
		inline constexpr int BackgroundQueryTimeoutMilliseconds = 400;

		/**
			The console part of the logger's start-up, on the main thread before any sink is added:
			makes standard output and standard error unbuffered, detects the colour support from the
			environment and the terminal, asks a 24-bit terminal for its background colour, and turns on
			the crash report's colours when the console has them. Runs again on every call.
		*/
		void DetectConsoleCapabilities();

		/** The inputs of the colour decision: environment values (null when unset) and whether standard output is a terminal. */
		struct ConsoleEnvironment
		{
			const char* noColor = nullptr;
			const char* forceColor = nullptr;
			const char* colorTerm = nullptr;
			const char* term = nullptr;
			bool outputIsTerminal = false;
		};

		/**
			The colour decision without side effects. `queryBackground` is set when the terminal
			announced 24-bit colour through COLORTERM, the only case that asks for the background.
		*/
		ConsoleColorSupport ClassifyConsole(const ConsoleEnvironment& environment, bool& queryBackground);

		/**
			Reads a terminal's answer to the background-colour query ("ESC ]11;rgb:R/G/B ESC \\").
			True with `isDark` set when the answer is well-formed; false for anything else, which
			leaves `isDark` untouched. Components are 1 to 8 hexadecimal digits of which bits 8-15 count,
			so only the usual four-digit form can give a light background.
		*/
		[[nodiscard]] bool ParseBackgroundColorReply(Containers::StringView reply, bool& isDark);

		/**
			Asks the terminal on `input`/`output` for its background colour: switches off canonical
			mode and echo on `input`, writes the query to `output` and waits up to `timeoutMilliseconds`
			for the answer, then restores the terminal. Does nothing (returns false) when `input` is not
			a terminal, so that piped input is never consumed, or when the process is not in the
			terminal's foreground group, where changing its modes would stop the process. True with
			`isDark` set when a well-formed answer came in time; otherwise `isDark` is left untouched.
		*/
		[[nodiscard]] bool QueryTerminalBackground(int input, int output, int timeoutMilliseconds, bool& isDark);
	}
}
