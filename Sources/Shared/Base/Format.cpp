#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Haxel::Implementation
{
	namespace
	{
		// Set while one of the formatter's own messages is being logged, during the second pass of
		// formatString(), and inside SuppressFormatReports. Any formatter error raised meanwhile on this
		// thread (by a log sink that formats, or by the repeated pass) is not reported, so reporting can
		// never recurse.
		thread_local bool t_reportsSuppressed = false;

		// Every report of the formatter goes through here. `format` has one placeholder for `argument`.
		[[gnu::cold]] void report(const char* function, const char* format, Containers::StringView argument)
		{
			if (t_reportsSuppressed) {
				return;
			}
			SuppressFormatReports guard;
			writeLogFormatted(TraceLevel::Assert, function, format, argument);
		}

		// The message is passed as an argument, never as the format: "Mismatched }" would itself be a bad format.
		[[gnu::cold]] void reportRoutineError(const char* function, Containers::StringView message)
		{
			report(function, "{}", message);
		}

		constexpr auto DigitPairs = [] {
			std::array<char, 200> table{};
			for (std::size_t i = 0; i < 100; i++) {
				table[2 * i] = char('0' + i / 10);
				table[2 * i + 1] = char('0' + i % 10);
			}
			return table;
		}();

		constexpr std::uint64_t PowersOf10[20] = {
			1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull,
			1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
			100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
			1000000000000000000ull, 10000000000000000000ull,
		};

		// Decimal digits of the smallest value of each bit length (0 has one digit); a value of that
		// bit length has this many digits or one more.
		constexpr auto DigitsOfBitLength = [] {
			std::array<std::uint8_t, 65> table{};
			table[0] = 1;
			for (unsigned bits = 1; bits <= 64; bits++) {
				std::uint64_t smallest = std::uint64_t{1} << (bits - 1);
				std::uint8_t digits = 1;
				while (smallest >= 10) {
					smallest /= 10;
					digits++;
				}
				table[bits] = digits;
			}
			return table;
		}();

		template<class U>
		inline std::size_t decimalDigits(U value)
		{
			const std::size_t guess = DigitsOfBitLength[std::bit_width(value)];
			return guess + (std::uint64_t(value) >= PowersOf10[guess] ? 1 : 0);
		}

		// Writes the decimal digits of `value` so that they end just before `end`, two per step.
		template<class U>
		inline void writeDecimalDigits(char* end, U value)
		{
			while (value >= 100) {
				const U pair = value % 100;
				value /= 100;
				end -= 2;
				std::memcpy(end, &DigitPairs[2 * pair], 2);
			}
			if (value >= 10) {
				std::memcpy(end - 2, &DigitPairs[2 * value], 2);
			} else {
				end[-1] = char('0' + value);
			}
		}

		template<class U>
		inline void writeDigits(char* end, U value, unsigned shift, const char* alphabet)
		{
			const U mask = U((1u << shift) - 1);
			do {
				*--end = alphabet[value & mask];
				value >>= shift;
			} while (value != 0);
		}

		// Writes [sign][zeros][digits] as one piece when it all fits; returns its length either way.
		template<class U>
		inline std::size_t writeInteger(const Containers::MutableStringView& buffer, U value, bool negative, std::size_t digits, std::size_t minDigits, bool octalPrefix, unsigned shift, const char* alphabet)
		{
			const std::size_t shown = octalPrefix ? digits + 1 : std::max(digits, minDigits);
			const std::size_t length = (negative ? 1 : 0) + shown;
			char* out = buffer.data();
			if (out == nullptr || length > buffer.size()) {
				return length;
			}
			if (negative) {
				*out++ = '-';
			}
			if (shown != digits) {
				std::memset(out, '0', shown - digits);
			}
			if (shift == 0) {
				writeDecimalDigits(out + shown, value);
			} else {
				writeDigits(out + shown, value, shift, alphabet);
			}
			return length;
		}

		// `bits` is the value at its formatting width as unsigned; `negative` tells how to read it in decimal.
		template<class U>
		std::size_t formatInteger(const Containers::MutableStringView& buffer, U bits, bool negative, FormatContext& context, const char* function)
		{
			const std::size_t minDigits = context.precision < 0 ? 1 : std::size_t(context.precision);
			switch (context.type) {
				case FormatType::Unspecified:
				case FormatType::Decimal: {
					const U magnitude = negative ? U(U(0) - bits) : bits;
					return writeInteger(buffer, magnitude, negative, decimalDigits(magnitude), minDigits, false, 0, nullptr);
				}
				case FormatType::Character:
					if (buffer.data() != nullptr && buffer.size() >= 1) {
						buffer.data()[0] = char(bits & 0xFF);
					}
					return 1;
				case FormatType::Octal: {
					const std::size_t digits = std::max<std::size_t>(1, (std::size_t(std::bit_width(bits)) + 2) / 3);
					// Always starts with 0, as printf's '#' flag makes it: a prefix unless zeros pad anyway.
					const bool prefix = digits >= minDigits && bits != 0;
					return writeInteger(buffer, bits, false, digits, minDigits, prefix, 3, "01234567");
				}
				case FormatType::Hexadecimal:
				case FormatType::HexadecimalUpper: {
					const std::size_t digits = std::max<std::size_t>(1, (std::size_t(std::bit_width(bits)) + 3) / 4);
					const char* alphabet = context.type == FormatType::Hexadecimal ? "0123456789abcdef" : "0123456789ABCDEF";
					return writeInteger(buffer, bits, false, digits, minDigits, false, 4, alphabet);
				}
				default:
					reportRoutineError(function, "Floating-point type used for an integral value");
					return 0;
			}
		}

		// Copies at most `precision` bytes (all when it is negative), clipped to the buffer; returns the cut length.
		inline std::size_t writeCut(const Containers::MutableStringView& buffer, const char* data, std::size_t size, std::int32_t precision)
		{
			const std::size_t length = precision >= 0 ? std::min(size, std::size_t(precision)) : size;
			const std::size_t fitting = std::min(length, buffer.size());
			if (fitting != 0 && buffer.data() != nullptr) {
				std::memcpy(buffer.data(), data, fitting);
			}
			return length;
		}

		// Precisions above these give the same digits followed by zeros: a double has at most 767
		// significant decimal digits and at most 1074 digits after the point.
		constexpr std::int32_t MaxRenderedSignificant = 800;
		constexpr std::int32_t MaxRenderedFraction = 1100;
		// Room for a fixed rendering of the largest double (309 integer digits) at the largest rendered
		// precision, with sign and point; the other styles need less.
		constexpr std::size_t FixedOverhead = 320;
		constexpr std::size_t OtherOverhead = 16;

		inline void toUpper(char* begin, char* end)
		{
			for (char* p = begin; p != end; p++) {
				if (*p >= 'a' && *p <= 'z') {
					*p = char(*p - 'a' + 'A');
				}
			}
		}

		// The output of printf's "%.*<conversion>" in the C locale, through std::to_chars (which is defined
		// to match it) so that neither the process locale nor the buffer size changes a byte of it.
		std::size_t formatFloatingPoint(const Containers::MutableStringView& buffer, double value, char conversion, std::int32_t precision)
		{
			std::chars_format style;
			std::int32_t maxRendered;
			std::size_t overhead;
			switch (conversion) {
				case 'e':
				case 'E':
					style = std::chars_format::scientific;
					maxRendered = MaxRenderedSignificant;
					overhead = OtherOverhead;
					break;
				case 'f':
				case 'F':
					style = std::chars_format::fixed;
					maxRendered = MaxRenderedFraction;
					overhead = FixedOverhead;
					break;
				default:
					style = std::chars_format::general;
					maxRendered = MaxRenderedSignificant;
					overhead = OtherOverhead;
					break;
			}
			const bool upper = conversion >= 'A' && conversion <= 'Z';
			if (precision < 0) {
				precision = 6;
			}
			const std::int32_t rendered = std::min(precision, maxRendered);
			// 'g' drops trailing zeros, so only 'e' and 'f' grow by the digits beyond the rendered ones.
			const std::size_t padding = (style != std::chars_format::general && std::isfinite(value)) ? std::size_t(precision - rendered) : 0;

			char* out = buffer.data();
			const std::size_t room = buffer.size();
			if (padding == 0 && out != nullptr && room >= std::size_t(rendered) + overhead) {
				const std::to_chars_result result = std::to_chars(out, out + room, value, style, rendered);
				if (result.ec != std::errc{}) {
					return 0;
				}
				if (upper) {
					toUpper(out, result.ptr);
				}
				return std::size_t(result.ptr - out);
			}

			char temp[std::size_t(MaxRenderedFraction) + FixedOverhead];
			const std::to_chars_result result = std::to_chars(temp, temp + sizeof(temp), value, style, rendered);
			if (result.ec != std::errc{}) {
				return 0;
			}
			if (upper) {
				toUpper(temp, result.ptr);
			}
			const std::size_t rendering = std::size_t(result.ptr - temp);
			// The zeros go before the exponent in 'e', at the end in 'f'.
			std::size_t split = rendering;
			if (padding != 0 && style == std::chars_format::scientific) {
				const void* exponent = std::memchr(temp, upper ? 'E' : 'e', rendering);
				split = exponent != nullptr ? std::size_t(static_cast<const char*>(exponent) - temp) : rendering;
			}
			if (out != nullptr && room != 0) {
				std::size_t position = std::min(split, room);
				std::memcpy(out, temp, position);
				if (position < room) {
					const std::size_t zeros = std::min(padding, room - position);
					std::memset(out + position, '0', zeros);
					position += zeros;
				}
				if (position < room) {
					std::memcpy(out + position, temp + split, std::min(rendering - split, room - position));
				}
			}
			return rendering + padding;
		}

		// The two writers of formatFormatters(): both advance `position` by the full length of what they
		// are given; the clipping one copies only what fits.
		struct MeasuringWriter
		{
			std::size_t& position;

			void operator()(const char*, std::size_t length) const { position += length; }
			void operator()(const BufferFormatter& argument, FormatContext& context) const
			{
				position += argument.format(Containers::MutableStringView(), argument.value, context);
			}
		};

		struct ClippingWriter
		{
			char* buffer;
			std::size_t size;
			std::size_t& position;

			void operator()(const char* text, std::size_t length) const
			{
				if (position < size) {
					std::memcpy(buffer + position, text, std::min(length, size - position));
				}
				position += length;
			}
			void operator()(const BufferFormatter& argument, FormatContext& context) const
			{
				const Containers::MutableStringView rest = position < size
					? Containers::MutableStringView(buffer + position, size - position)
					: Containers::MutableStringView(buffer + size, 0);
				position += argument.format(rest, argument.value, context);
			}
		};
	}

	SuppressFormatReports::SuppressFormatReports() noexcept : _previous(t_reportsSuppressed)
	{
		t_reportsSuppressed = true;
	}

	SuppressFormatReports::~SuppressFormatReports()
	{
		t_reportsSuppressed = _previous;
	}

	void reportFormatError(const char* function, FormatError error, char byte)
	{
		const Containers::StringView quoted(&byte, 1);
		switch (error) {
			case FormatError::UnexpectedEnd:
				reportRoutineError(function, "Unexpected end of format string");
				break;
			case FormatError::MismatchedBrace:
				reportRoutineError(function, "Mismatched }");
				break;
			case FormatError::UnknownPlaceholderContent:
				report(function, "Unknown placeholder content \"{}\"", quoted);
				break;
			case FormatError::InvalidPrecision:
				report(function, "Invalid character in precision specifier \"{}\"", quoted);
				break;
			case FormatError::InvalidType:
				report(function, "Invalid type specifier \"{}\"", quoted);
				break;
		}
	}

	std::size_t formatFormatters(char* buffer, std::size_t size, const char* format, BufferFormatter* formatters, std::size_t count)
	{
		if (format == nullptr) {
			return 0;
		}
		const Containers::StringView formatView(format, std::strlen(format), Containers::StringViewFlags::NullTerminated);
		const Containers::ArrayView<const BufferFormatter> arguments(formatters, count);
		std::size_t position = 0;
		if (buffer == nullptr) {
			MeasuringWriter writer{position};
			formatWith(writer, writer, formatView, arguments);
		} else {
			ClippingWriter writer{buffer, size, position};
			formatWith(writer, writer, formatView, arguments);
		}
		return position;
	}

	Containers::String formatString(const char* format, BufferFormatter* formatters, std::size_t count)
	{
		std::size_t length = formatFormatters(nullptr, 0, format, formatters, count);
		if (length > MaxFormattedLength) [[unlikely]] {
			// The clipping pass below writes only what fits, so the cut costs nothing more.
			char measured[24];
			const std::size_t digits = std::min(formatInto(measured, sizeof(measured), "{}", length), sizeof(measured));
			report(__PRETTY_FUNCTION__, "Formatted text of {} bytes was cut to the limit", Containers::StringView(measured, digits));
			length = MaxFormattedLength;
		}
		Containers::String result(Containers::UninitializedTag{}, length);
		{
			// The measuring pass has reported every error already.
			SuppressFormatReports guard;
			formatFormatters(result.data(), length + 1, format, formatters, count);
		}
		// A routine that wrote more than it measured may have reached the terminator's byte.
		result.data()[length] = '\0';
		return result;
	}

	std::size_t Formatter<Containers::StringView>::format(const Containers::MutableStringView& buffer, Containers::StringView value, FormatContext& context)
	{
		if (context.type != FormatType::Unspecified) {
			reportRoutineError(__PRETTY_FUNCTION__, "Type specifier cannot be used for a string value");
			return 0;
		}
		return writeCut(buffer, value.data(), value.size(), context.precision);
	}

	std::size_t Formatter<Containers::String>::format(const Containers::MutableStringView& buffer, const Containers::String& value, FormatContext& context)
	{
		return Formatter<Containers::StringView>::format(buffer, Containers::StringView(value), context);
	}

	std::size_t Formatter<bool>::format(const Containers::MutableStringView& buffer, bool value, FormatContext& context)
	{
		if (context.type != FormatType::Unspecified) {
			reportRoutineError(__PRETTY_FUNCTION__, "Type specifier cannot be used for a bool value");
			return 0;
		}
		return value ? writeCut(buffer, "true", 4, context.precision) : writeCut(buffer, "false", 5, context.precision);
	}

	std::size_t formatNumber(const Containers::MutableStringView& buffer, int value, FormatContext& context)
	{
		return formatInteger(buffer, static_cast<unsigned int>(value), value < 0, context, __PRETTY_FUNCTION__);
	}

	std::size_t formatNumber(const Containers::MutableStringView& buffer, unsigned int value, FormatContext& context)
	{
		return formatInteger(buffer, value, false, context, __PRETTY_FUNCTION__);
	}

	std::size_t formatNumber(const Containers::MutableStringView& buffer, long long value, FormatContext& context)
	{
		return formatInteger(buffer, static_cast<unsigned long long>(value), value < 0, context, __PRETTY_FUNCTION__);
	}

	std::size_t formatNumber(const Containers::MutableStringView& buffer, unsigned long long value, FormatContext& context)
	{
		return formatInteger(buffer, value, false, context, __PRETTY_FUNCTION__);
	}

	/**
		The conversion letter for a floating-point value; integer letters are reported and give 'g'.
		A template over the value's type only so that the signature a report is logged under names it.
	*/
	template<class T>
	char formatTypeChar(FormatType type)
	{
		switch (type) {
			case FormatType::Unspecified:
			case FormatType::General: return 'g';
			case FormatType::GeneralUpper: return 'G';
			case FormatType::Exponent: return 'e';
			case FormatType::ExponentUpper: return 'E';
			case FormatType::Fixed: return 'f';
			case FormatType::FixedUpper: return 'F';
			case FormatType::Character:
				reportRoutineError(__PRETTY_FUNCTION__, "Character type used for a floating-point value");
				return 'g';
			default:
				reportRoutineError(__PRETTY_FUNCTION__, "Integral type used for a floating-point value");
				return 'g';
		}
	}

	std::size_t Formatter<float>::format(const Containers::MutableStringView& buffer, float value, FormatContext& context)
	{
		return formatFloatingPoint(buffer, double(value), formatTypeChar<float>(context.type), context.precision);
	}

	std::size_t Formatter<double>::format(const Containers::MutableStringView& buffer, double value, FormatContext& context)
	{
		return formatFloatingPoint(buffer, value, formatTypeChar<double>(context.type), context.precision);
	}
}
