/*
 * Finds out which colours the terminal shows and whether its background is dark, and stores both
 * in the process-wide console state. Detection gathers the environment values, classifies them
 * without side effects and, only when the classification asks for it, sends the terminal a query
 * whose reply is parsed into dark or light. The query changes the terminal's modes while it waits,
 * so it puts the saved ones back before returning.
 */
#include "Shared/Base/Console.h"

#include "Shared/Base/CrashHandler.h"
#include "Shared/Base/TraceClock.h"
#include "Shared/IO/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace Haxel::Implementation
{
	namespace
	{
		bool isNonEmpty(const char* value)
		{
			return value != nullptr && value[0] != '\0';
		}

		bool contains(const char* value, const char* word)
		{
			return std::strstr(value, word) != nullptr;
		}

		/** 1 to 8 hexadecimal digits; false for anything else. */
		bool parseHexComponent(const char* begin, const char* end, std::uint32_t& value)
		{
			// Eight digits fill the 32-bit value exactly, so the shift below never pushes a digit
			// out.
			if (begin == end || end - begin > 8) {
				return false;
			}
			value = 0;
			for (const char* p = begin; p != end; p++) {
				const char c = *p;
				std::uint32_t digit;
				if (c >= '0' && c <= '9') {
					digit = std::uint32_t(c - '0');
				} else if (c >= 'a' && c <= 'f') {
					digit = std::uint32_t(c - 'a' + 10);
				} else if (c >= 'A' && c <= 'F') {
					digit = std::uint32_t(c - 'A' + 10);
				} else {
					return false;
				}
				value = (value << 4) | digit;
			}
			return true;
		}

		std::int64_t steadyMilliseconds()
		{
			return ReadClockNanoseconds(CLOCK_MONOTONIC) / 1'000'000;
		}

		/** Waits until `fd` is readable or `timeoutMilliseconds` have passed, across interruptions. */
		bool waitReadable(int fd, int timeoutMilliseconds)
		{
			// The deadline is fixed once on the monotonic clock, so a retry after a signal waits
			// only for what is left, and setting the system time has no effect.
			const std::int64_t deadline = steadyMilliseconds() + timeoutMilliseconds;
			while (true) {
				const std::int64_t left = deadline - steadyMilliseconds();
				if (left < 0) {
					return false;
				}
				struct pollfd entry = {fd, POLLIN, 0};
				const int ready = ::poll(&entry, 1, int(left));
				if (ready > 0) {
					// A hang-up or error also wakes poll(); without POLLIN there is nothing to
					// read.
					return (entry.revents & POLLIN) != 0;
				}
				if (ready == 0 || errno != EINTR) {
					return false;
				}
			}
		}
	}

	ConsoleColorSupport ClassifyConsole(const ConsoleEnvironment& environment, bool& queryBackground)
	{
		// Cleared first, so that every early return leaves it false.
		queryBackground = false;
		// https://no-color.org: an empty value does not count.
		if (isNonEmpty(environment.noColor)) {
			return ConsoleColorSupport::None;
		}
		// FORCE_COLOR counts only for redirected output; on a terminal COLORTERM and TERM decide.
		if (!environment.outputIsTerminal) {
			return isNonEmpty(environment.forceColor) ? ConsoleColorSupport::TrueColor : ConsoleColorSupport::None;
		}

		ConsoleColorSupport support = ConsoleColorSupport::None;
		if (isNonEmpty(environment.colorTerm)) {
			if (contains(environment.colorTerm, "truecolor") || contains(environment.colorTerm, "24bit")) {
				support = ConsoleColorSupport::TrueColor;
				queryBackground = true;
			} else if (contains(environment.colorTerm, "256color") || contains(environment.colorTerm, "rxvt-xpm")) {
				support = ConsoleColorSupport::Extended256;
			}
		}
		// TERM is consulted only while COLORTERM has not settled on 256 colours or more: an
		// unknown COLORTERM with TERM "xterm-256color" still gives Extended256.
		if (std::uint32_t(support) <= std::uint32_t(ConsoleColorSupport::Basic) && isNonEmpty(environment.term)) {
			const char* term = environment.term;
			// Tested before "xterm", because "xterm-256color" contains both words.
			if (contains(term, "256color") || contains(term, "rxvt-xpm")) {
				support = ConsoleColorSupport::Extended256;
			} else if (contains(term, "xterm") || contains(term, "vt1") || contains(term, "linux")) {
				support = ConsoleColorSupport::Basic;
			}
		}
		return support;
	}

	bool ParseBackgroundColorReply(Containers::StringView reply, bool& isDark)
	{
		static constexpr char Prefix[] = "\x1b]11;rgb:";
		static constexpr std::size_t PrefixLength = sizeof(Prefix) - 1;

		const char* const data = reply.data();
		const std::size_t size = reply.size();
		if (data == nullptr || size < PrefixLength + 2) {
			return false;
		}
		const char* const end = data + size;
		// Searched for rather than expected at the start, since typed-ahead keys can come before
		// the reply in the same read.
		const char* prefix = static_cast<const char*>(::memmem(data, size, Prefix, PrefixLength));
		if (prefix == nullptr) {
			return false;
		}
		const char* const begin = prefix + PrefixLength;
		const char* terminator = static_cast<const char*>(::memmem(begin, std::size_t(end - begin), "\x1b\\", 2));
		if (terminator == nullptr) {
			return false;
		}

		std::uint32_t components[3];
		std::size_t count = 0;
		const char* part = begin;
		while (true) {
			const char* slash = static_cast<const char*>(std::memchr(part, '/', std::size_t(terminator - part)));
			const char* partEnd = (slash != nullptr ? slash : terminator);
			// The count is checked first, so a fourth part is refused before it could be written
			// past the array.
			if (count == 3 || !parseHexComponent(part, partEnd, components[count])) {
				return false;
			}
			count++;
			if (slash == nullptr) {
				break;
			}
			part = slash + 1;
		}
		if (count != 3) {
			return false;
		}

		// The weights below add up to 65536. For ffff/ffff/ffff each component becomes 255 and the
		// sum 16,711,680, which is light; 1e1e/1e1e/1e1e gives 30 each and 1,966,080, which is
		// dark.
		const std::uint32_t red = (components[0] >> 8) & 0xFF;
		const std::uint32_t green = (components[1] >> 8) & 0xFF;
		const std::uint32_t blue = (components[2] >> 8) & 0xFF;
		// Rec. 709 luma in 16.16 fixed point: dark below 128 of 255.
		isDark = (red * 13933 + green * 46871 + blue * 4732) < 8'388'608;
		return true;
	}

	bool QueryTerminalBackground(int input, int output, int timeoutMilliseconds, bool& isDark)
	{
		// Only a terminal answers; reading a pipe or a file here would eat input meant for the
		// program (the dedicated server reads its commands from standard input).
		if (!::isatty(input)) {
			return false;
		}
		// A background job that changes the terminal's modes is stopped by SIGTTOU.
		const pid_t foreground = ::tcgetpgrp(input);
		// A failed tcgetpgrp() gives -1 and does not end the query here; tcgetattr() below can
		// still do so.
		if (foreground >= 0 && foreground != ::getpgrp()) {
			return false;
		}

		struct termios saved;
		if (::tcgetattr(input, &saved) != 0) {
			return false;
		}
		struct termios raw = saved;
		// In canonical mode read() would wait for a line end, which the reply does not have, and
		// echo would print the reply on the screen.
		raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
		// One byte is enough for read() to return, with no timer of its own; the time limit comes
		// from the poll() before it.
		raw.c_cc[VMIN] = 1;
		raw.c_cc[VTIME] = 0;
		if (::tcsetattr(input, TCSANOW, &raw) != 0) {
			return false;
		}

		// No return from here until the saved modes are restored, whatever fails in between.
		bool answered = false;
		static constexpr char Query[] = "\x1b]11;?\x07";
		// The size leaves out the terminating zero. A failed write skips the wait, as no answer
		// would come.
		if (IO::WriteFully(output, Query, sizeof(Query) - 1) && waitReadable(input, timeoutMilliseconds)) {
			char reply[128];
			ssize_t got;
			do {
				got = ::read(input, reply, sizeof(reply));
			} while (got < 0 && errno == EINTR);
			if (got > 0) {
				answered = ParseBackgroundColorReply(Containers::StringView(reply, std::size_t(got)), isDark);
			}
		}

		::tcsetattr(input, TCSANOW, &saved);
		return answered;
	}

	void DetectConsoleCapabilities()
	{
		// The console sink writes whole lines with write(); other writers to these streams should
		// not sit in a buffer and come out of order.
		std::fflush(stdout);
		std::fflush(stderr);
		std::setvbuf(stdout, nullptr, _IONBF, 0);
		std::setvbuf(stderr, nullptr, _IONBF, 0);

		ConsoleEnvironment environment;
		// These are getenv()'s own pointers, null for unset variables, and are used only during
		// this call.
		environment.noColor = std::getenv("NO_COLOR");
		environment.forceColor = std::getenv("FORCE_COLOR");
		environment.colorTerm = std::getenv("COLORTERM");
		environment.term = std::getenv("TERM");
		environment.outputIsTerminal = (::isatty(STDOUT_FILENO) != 0);

		bool queryBackground = false;
		const ConsoleColorSupport support = ClassifyConsole(environment, queryBackground);
		// A missing, late or malformed answer leaves `dark` as it is.
		bool dark = true;
		if (queryBackground) {
			(void)QueryTerminalBackground(STDIN_FILENO, STDOUT_FILENO, BackgroundQueryTimeoutMilliseconds, dark);
		}
		Console::SetColorSupport(support);
		Console::SetDarkBackground(dark);
		// HasColors() reads the value stored just above, so this check has to come after
		// SetColorSupport().
		if (Console::HasColors()) {
			CrashHandler::EnableColors();
		}
	}
}
