// The console side of the application's trace sink: one line per record, coloured by level when
// the terminal can show it, written with a single write() from a stack buffer.

#include "Vorn/Application.h"

#include "Shared/IO/FileDescriptor.h"

#include <cstring>
#include <unistd.h>

using Haxel::ConsoleColorSupport;
using Haxel::TraceLevel;
using Haxel::Containers::StringView;

namespace Vorn
{
	namespace
	{
		// SGR sequences.
		constexpr StringView Reset = "\x1b[0m";
		constexpr StringView Dim = "\x1b[2m";

		constexpr StringView LambdaSuffix = "::<lambda()>";

		// Quotations inside messages below Error, on 24-bit terminals.
		constexpr StringView QuotationColorVerbose = "\x1b[0;38;2;177;150;132m";
		constexpr StringView QuotationColorDark = "\x1b[0;38;2;211;161;129m";
		constexpr StringView QuotationColorLight = "\x1b[0;38;2;145;109;94m";

		/** The text colour of a level, without a reset. */
		StringView levelColor(TraceLevel level)
		{
			switch (level) {
				case TraceLevel::Verbose:
				case TraceLevel::Debug: return "\x1b[90m";
				case TraceLevel::Warning: return "\x1b[93m";
				case TraceLevel::Error: return "\x1b[91m";
				case TraceLevel::Assert: return "\x1b[95m";
				case TraceLevel::Fatal: return "\x1b[91m\x1b[1m";
				default: return {};
			}
		}

		/** What precedes the function name: dimmed, and tinted from Warning up. */
		StringView functionNamePrefix(TraceLevel level)
		{
			switch (level) {
				case TraceLevel::Warning: return "\x1b[2m\x1b[93m";
				case TraceLevel::Error:
				case TraceLevel::Fatal: return "\x1b[2m\x1b[91m";
				case TraceLevel::Assert: return "\x1b[2m\x1b[95m";
				default: return Dim;
			}
		}

		StringView quotationColor(TraceLevel level, bool darkBackground)
		{
			if (level == TraceLevel::Verbose || level == TraceLevel::Debug) {
				return QuotationColorVerbose;
			}
			return darkBackground ? QuotationColorDark : QuotationColorLight;
		}

		/** `text` up to its first zero byte. */
		StringView untilZero(StringView text)
		{
			const void* zero = (text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size()));
			return zero != nullptr ? StringView(text.data(), std::size_t(static_cast<const char*>(zero) - text.data())) : text;
		}

		// Signatures are short and the needles are rare in them: a scan for the needle's first byte
		// beats a general substring search, whose set-up costs more than the search.

		/** The first occurrence of `needle` in [begin, end), or null. */
		const char* findFirst(const char* begin, const char* end, StringView needle)
		{
			const std::size_t n = needle.size();
			const char* p = begin;
			while (end - p >= std::ptrdiff_t(n)) {
				p = static_cast<const char*>(std::memchr(p, needle[0], std::size_t(end - p) - n + 1));
				if (p == nullptr) {
					return nullptr;
				}
				if (std::memcmp(p, needle.data(), n) == 0) {
					return p;
				}
				p++;
			}
			return nullptr;
		}

		/** The last "operator" in [begin, end), or null; anchored on its "p", rarer in names than its "o". */
		const char* findLastOperatorKeyword(const char* begin, const char* end)
		{
			constexpr StringView Keyword = "operator";
			if (end - begin < std::ptrdiff_t(Keyword.size())) {
				return nullptr;
			}
			// Candidate positions of the "p": [begin + 1, end - 7].
			const char* const first = begin + 1;
			std::size_t candidates = std::size_t(end - begin) - Keyword.size() + 1;
			while (candidates != 0) {
				const char* p = static_cast<const char*>(::memrchr(first, 'p', candidates));
				if (p == nullptr) {
					return nullptr;
				}
				if (std::memcmp(p - 1, Keyword.data(), Keyword.size()) == 0) {
					return p - 1;
				}
				candidates = std::size_t(p - first);
			}
			return nullptr;
		}

		bool isIdentifierCharacter(char c)
		{
			return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
		}

		/** Appends what fits of text known to hold no zero byte. */
		void appendRaw(char* buffer, std::size_t& length, const char* text, std::size_t size)
		{
			constexpr std::size_t Last = Application::LineBufferSize - 1;
			if (length >= Last) {
				return;
			}
			const std::size_t n = (size <= Last - length ? size : Last - length);
			if (n != 0) {
				std::memcpy(buffer + length, text, n);
				length += n;
			}
			buffer[length] = '\0';
		}

		void appendRaw(char* buffer, std::size_t& length, StringView text)
		{
			appendRaw(buffer, length, text.data(), text.size());
		}
	}

	void Application::AppendText(char* buffer, std::size_t& length, StringView text)
	{
		appendRaw(buffer, length, untilZero(text));
		buffer[length] = '\0';
	}

	void Application::AppendFunctionName(char* buffer, std::size_t& length, StringView signature)
	{
		signature = untilZero(signature);
		const char* const begin = signature.data();
		if (begin == nullptr) {
			return;
		}
		const char* end = begin + signature.size();

		// GCC describes the template arguments after the signature ("... [with T = int]"); they can
		// hold lambda types of other functions, which must not make this one a lambda.
		// (Both searches anchor on their rarest byte.)
		for (const char* with = findFirst(begin, end, "[with "); with != nullptr; with = findFirst(with + 1, end, "[with ")) {
			if (with != begin && with[-1] == ' ') {
				end = with - 1;
				break;
			}
		}
		const char* lambda = findFirst(begin, end, "<lambda(");
		while (lambda != nullptr && (lambda - begin < 2 || lambda[-1] != ':' || lambda[-2] != ':')) {
			lambda = findFirst(lambda + 1, end, "<lambda(");
		}
		if (lambda != nullptr) {
			lambda -= 2;
			end = lambda;
		}

		// The parameter list: the "(" that closes the outermost level, scanning from the end.
		const char* parameters = nullptr;
		int depth = 0;
		for (const char* p = end; p != begin; ) {
			const char c = *--p;
			if (c == ')' || c == '>' || c == ']') {
				depth++;
			} else if (c == '(' || c == '<' || c == '[') {
				if (c == '(' && depth == 1) {
					parameters = p;
					break;
				}
				depth--;
			}
		}
		if (parameters == nullptr || parameters == begin) {
			appendRaw(buffer, length, signature);
			return;
		}

		// The name's start: the first blank outside brackets before it ("operator" names may hold
		// blanks and unbalanced brackets of their own, so their scan starts before the keyword).
		const char* scanFrom = parameters;
		const char* op = findLastOperatorKeyword(begin, parameters);
		if (op != nullptr && (op == begin || !isIdentifierCharacter(op[-1]))) {
			scanFrom = op;
		}
		const char* name = begin;
		depth = 0;
		for (const char* p = scanFrom; p != begin; ) {
			const char c = *--p;
			if (c == '>' || c == ')') {
				depth++;
			} else if (c == '<' || c == '(') {
				depth--;
			} else if (c == ' ' && depth == 0) {
				name = p + 1;
				break;
			}
		}
		while (name != parameters && (*name == '&' || *name == '*')) {
			name++;
		}

		appendRaw(buffer, length, StringView(name, std::size_t(parameters - name)));
		appendRaw(buffer, length, "()");
		if (lambda != nullptr) {
			appendRaw(buffer, length, LambdaSuffix);
		}
	}

	void Application::WriteLevelColor(char* buffer, std::size_t& length, TraceLevel level, bool withReset)
	{
		if (withReset) {
			appendRaw(buffer, length, Reset);
		}
		appendRaw(buffer, length, levelColor(level));
	}

	std::size_t Application::FormatConsoleLine(char* buffer, ConsoleColorSupport colorSupport, bool darkBackground,
		TraceLevel level, StringView function, StringView message)
	{
		const bool colors = std::uint32_t(colorSupport) >= std::uint32_t(ConsoleColorSupport::Basic);
		std::size_t length = 0;
		buffer[0] = '\0';
		message = untilZero(message);

		if (!function.empty()) {
			if (colors) {
				appendRaw(buffer, length, functionNamePrefix(level));
			}
			AppendFunctionName(buffer, length, function);
			appendRaw(buffer, length, FunctionSeparator);
		}

		bool endedOnQuotation = false;
		if (!colors) {
			appendRaw(buffer, length, message);
		} else if (colorSupport == ConsoleColorSupport::TrueColor && std::uint32_t(level) < std::uint32_t(TraceLevel::Error)) {
			const StringView quoteColor = quotationColor(level, darkBackground);
			const char* p = message.data();
			const char* const end = p + message.size();
			bool first = true;
			while (true) {
				const char* open = (p != end ? static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p))) : nullptr);
				const char* close = (open != nullptr && open + 1 != end ? static_cast<const char*>(std::memchr(open + 1, '"', std::size_t(end - open - 1))) : nullptr);
				if (close == nullptr) {
					break;
				}
				if (open != p) {
					WriteLevelColor(buffer, length, level, first || endedOnQuotation);
					appendRaw(buffer, length, StringView(p, std::size_t(open - p)));
					endedOnQuotation = false;
				}
				// Adjacent quotations share one colour sequence.
				if (!endedOnQuotation) {
					appendRaw(buffer, length, quoteColor);
				}
				appendRaw(buffer, length, StringView(open, std::size_t(close + 1 - open)));
				endedOnQuotation = true;
				first = false;
				p = close + 1;
			}
			if (p != end || !endedOnQuotation) {
				WriteLevelColor(buffer, length, level, first || endedOnQuotation);
				appendRaw(buffer, length, StringView(p, std::size_t(end - p)));
				endedOnQuotation = false;
			}
		} else {
			WriteLevelColor(buffer, length, level, true);
			appendRaw(buffer, length, message);
		}

		if (colors && (level != TraceLevel::Info || endedOnQuotation)) {
			appendRaw(buffer, length, Reset);
		}

		if (length < LineBufferSize - 1) {
			buffer[length++] = '\n';
			buffer[length] = '\0';
		} else {
			buffer[length - 1] = '\n';
		}
		return length;
	}

	void Application::OnTraceReceived(TraceLevel level, std::uint64_t timestamp, StringView threadId, StringView function, StringView message)
	{
		char line[LineBufferSize];
		const std::size_t length = FormatConsoleLine(line, Haxel::Console::GetColorSupport(), Haxel::Console::HasDarkBackground(), level, function, message);
		const bool toStandardError = (level == TraceLevel::Error || level == TraceLevel::Fatal);
		// A closed console loses the line; the log file still gets it.
		(void)Haxel::IO::WriteFully(toStandardError ? STDERR_FILENO : STDOUT_FILENO, line, length);

		WriteLogFileLine(line, level, timestamp, threadId, function, message);
	}

	void Application::OnTraceFlushed()
	{
		FlushLogFile();
	}
}
