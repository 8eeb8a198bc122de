#pragma once

// The "{}" text formatter: every log message and every composed text goes through it.
//
// A format string holds literal text and placeholders:
//   "{}"        the next argument             "{2}"     argument 2 (counting from 0)
//   "{:x}"      the next argument, type 'x'   "{1:.3f}" argument 1, precision 3, type 'f'
//   "{{" "}}"   a literal brace
// After a placeholder the running index is the index used + 1, so "{1} {}" uses arguments 1 and 2.
// A placeholder whose argument does not exist is written as its own text. Type letters:
//   c character, o octal, d decimal, x X hexadecimal, g G e E f F floating point.
// For integers the precision is the minimum number of digits, for floats as in printf, and for
// strings and bool the largest number of bytes written. Precisions above MaxFormatPrecision count
// as MaxFormatPrecision.
//
// Errors in the format string are logged at the Assert level and end formatting; what was written
// until then stays. Nothing here allocates except Haxel::format(), which allocates its result once.
//
// Making another type formattable: specialise Haxel::Implementation::Formatter with a static
// `format` that writes at most buffer.size() bytes at buffer.data() and returns the length of its
// complete output, whether or not it fitted. A null buffer.data() (size 0) asks for the length only.
// Composing with formatInto() keeps that contract for free:
//
//   template<> struct Haxel::Implementation::Formatter<Peer>
//   {
//       static std::size_t format(const Haxel::Containers::MutableStringView& buffer, const Peer& peer, Haxel::Implementation::FormatContext& context)
//       {
//           return Haxel::formatInto(buffer.data(), buffer.size(), "{}:{}", peer.Host, peer.Port);
//       }
//   };
//
// This header must not include Log.h: Log.h includes it (through LogFormatted.h) for its macros.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Haxel
{
	namespace Implementation
	{
		/** The type letter of a placeholder. */
		enum class FormatType : std::uint8_t
		{
			Unspecified = 0,	// no letter: the default for the value's type
			Character = 1,		// c
			Octal = 2,			// o
			Decimal = 3,		// d
			Hexadecimal = 4,	// x
			HexadecimalUpper = 5,	// X
			General = 6,		// g
			GeneralUpper = 7,	// G
			Exponent = 8,		// e
			ExponentUpper = 9,	// E
			Fixed = 10,			// f
			FixedUpper = 11,	// F
		};

		/**
			The largest precision a placeholder can ask for; larger ones are taken as this. Format strings
			come from translations too, and "{:.999999999}" must not ask for a gigabyte.
		*/
		inline constexpr std::int32_t MaxFormatPrecision = 4096;

		/** The longest text Haxel::format() produces from one call; the rest is cut off and reported. */
		inline constexpr std::size_t MaxFormattedLength = std::size_t{1} << 20;

		/** The state of one placeholder. */
		struct FormatContext
		{
			/** -1 when the placeholder has none. */
			std::int32_t precision = -1;
			FormatType type = FormatType::Unspecified;
		};

		/**
			Writes one value: at most buffer.size() bytes at buffer.data(), and returns the length of the
			complete output whether or not it all fitted. A null buffer asks for the length only.
		*/
		using FormatRoutine = std::size_t (*)(const Containers::MutableStringView& buffer, const void* value, FormatContext& context);

		/** One argument of a call: its type's routine and a pointer to its value (for a character array, the characters). */
		struct BufferFormatter
		{
			FormatRoutine format;
			const void* value;
		};

		/**
			The formatting routine of a type: `static std::size_t format(const Containers::MutableStringView& buffer,
			T value or const T& value, FormatContext& context)`. Specialise it to make a type formattable;
			the second parameter is for partial specialisations over families of types.
		*/
		template<class T, class Enable = void>
		struct Formatter;

		/** The reasons formatWith() stops early. */
		enum class FormatError : std::uint8_t
		{
			UnexpectedEnd,
			MismatchedBrace,
			UnknownPlaceholderContent,
			InvalidPrecision,
			InvalidType,
		};

		/**
			Logs a format-string error at the Assert level under `function`, quoting `byte` where the
			message has a quote. An error raised while such a report is being written on the same thread
			is not reported again, so a log sink that formats cannot loop.
		*/
		[[gnu::cold]] void reportFormatError(const char* function, FormatError error, char byte);

		/**
			While one exists, the formatter reports none of its errors on this thread; what it writes is
			the same. For code that formats while it delivers log records (a log sink), whose reports would
			otherwise come back to it as new records without end.
		*/
		class SuppressFormatReports
		{
		public:
			SuppressFormatReports() noexcept;
			~SuppressFormatReports();
			SuppressFormatReports(const SuppressFormatReports&) = delete;
			SuppressFormatReports& operator=(const SuppressFormatReports&) = delete;

		private:
			bool _previous;
		};

		/** The first '{' or '}' in [p, end), or end. Sixteen bytes a step where there are that many. */
		inline const char* findBrace(const char* p, const char* end) noexcept
		{
#if defined(__SSE2__)
			const __m128i open = _mm_set1_epi8('{');
			const __m128i close = _mm_set1_epi8('}');
			while (end - p >= 16) {
				const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
				const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, open), _mm_cmpeq_epi8(chunk, close))));
				if (mask != 0) {
					return p + __builtin_ctz(mask);
				}
				p += 16;
			}
#endif
			while (p != end && *p != '{' && *p != '}') {
				p++;
			}
			return p;
		}

		/**
			The parser. Walks `format` once, left to right: literal runs go to `writer(const char* text,
			std::size_t length)`, each placeholder whose argument exists to `formattedWriter(const
			BufferFormatter& argument, FormatContext& context)`. Both are expected to clip at the end of their
			buffer and to advance one shared position by the full length of what they were given. An error
			is logged and ends the call at once.
		*/
		template<class Writer, class FormattedWriter>
		void formatWith(Writer&& writer, FormattedWriter&& formattedWriter, Containers::StringView format, Containers::ArrayView<const BufferFormatter> formatters)
		{
			const char* const begin = format.data();
			const char* const end = begin + format.size();
			const char* p = begin;
			std::size_t runningIndex = 0;

			while (true) {
				// Literal text up to the next brace, in one piece.
				const char* literal = p;
				p = findBrace(p, end);
				if (p != literal) {
					writer(literal, std::size_t(p - literal));
				}
				if (p == end) {
					return;
				}

				if (*p == '}') {
					if (p + 1 == end || p[1] != '}') {
						reportFormatError(__PRETTY_FUNCTION__, FormatError::MismatchedBrace, '}');
						return;
					}
					writer(p, 1);
					p += 2;
					continue;
				}

				// *p == '{'
				const char* placeholder = p;
				p++;
				if (p == end) {
					reportFormatError(__PRETTY_FUNCTION__, FormatError::UnexpectedEnd, '{');
					return;
				}
				if (*p == '{') {
					writer(p, 1);
					p++;
					continue;
				}

				bool hasIndex = false;
				std::size_t index = 0;
				FormatContext context;

				// Digits beyond nine are read and ignored; the index stays below 10^9.
				while (p != end && *p >= '0' && *p <= '9') {
					if (index <= 99999999) {
						index = index * 10 + std::size_t(*p - '0');
					}
					hasIndex = true;
					p++;
				}
				if (p == end) {
					reportFormatError(__PRETTY_FUNCTION__, FormatError::UnexpectedEnd, '\0');
					return;
				}

				if (*p == ':') {
					p++;
					// A precision needs at least one byte after the '.'; a '.' at the very end is taken as a type letter.
					if (end - p >= 2 && *p == '.') {
						p++;
						if (*p < '0' || *p > '9') {
							reportFormatError(__PRETTY_FUNCTION__, FormatError::InvalidPrecision, *p);
							return;
						}
						std::int32_t precision = 0;
						while (p != end && *p >= '0' && *p <= '9') {
							if (precision <= 99999999) {
								precision = precision * 10 + std::int32_t(*p - '0');
							}
							p++;
						}
						context.precision = precision < MaxFormatPrecision ? precision : MaxFormatPrecision;
					}
					if (p == end) {
						reportFormatError(__PRETTY_FUNCTION__, FormatError::UnexpectedEnd, '\0');
						return;
					}
					if (*p != '}') {
						switch (*p) {
							case 'c': context.type = FormatType::Character; break;
							case 'o': context.type = FormatType::Octal; break;
							case 'd': context.type = FormatType::Decimal; break;
							case 'x': context.type = FormatType::Hexadecimal; break;
							case 'X': context.type = FormatType::HexadecimalUpper; break;
							case 'g': context.type = FormatType::General; break;
							case 'G': context.type = FormatType::GeneralUpper; break;
							case 'e': context.type = FormatType::Exponent; break;
							case 'E': context.type = FormatType::ExponentUpper; break;
							case 'f': context.type = FormatType::Fixed; break;
							case 'F': context.type = FormatType::FixedUpper; break;
							default:
								reportFormatError(__PRETTY_FUNCTION__, FormatError::InvalidType, *p);
								return;
						}
						p++;
						if (p == end) {
							reportFormatError(__PRETTY_FUNCTION__, FormatError::UnexpectedEnd, '\0');
							return;
						}
						if (*p != '}') {
							reportFormatError(__PRETTY_FUNCTION__, FormatError::UnknownPlaceholderContent, *p);
							return;
						}
					}
				} else if (*p != '}') {
					reportFormatError(__PRETTY_FUNCTION__, FormatError::UnknownPlaceholderContent, *p);
					return;
				}

				// *p is the closing '}'.
				p++;
				const std::size_t used = hasIndex ? index : runningIndex;
				runningIndex = used + 1;
				if (used < formatters.size()) {
					formattedWriter(formatters[used], context);
				} else {
					writer(placeholder, std::size_t(p - placeholder));
				}
			}
		}

		/**
			Formats the null-terminated `format` with `count` arguments into `buffer` of `size` bytes and
			returns the full length of the output, which exceeds `size` when the text was cut (only the bytes
			that fit are written). No terminating zero is written. A null buffer writes nothing and gives the
			length; a null format gives 0.
		*/
		std::size_t formatFormatters(char* buffer, std::size_t size, const char* format, BufferFormatter* formatters, std::size_t count);

		// Strings. A type letter is an error (the argument writes nothing); a precision p cuts the text to p bytes.
		template<>
		struct Formatter<Containers::StringView>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, Containers::StringView value, FormatContext& context);
		};

		template<>
		struct Formatter<Containers::MutableStringView>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, Containers::MutableStringView value, FormatContext& context)
			{
				return Formatter<Containers::StringView>::format(buffer, Containers::StringView(value), context);
			}
		};

		template<>
		struct Formatter<Containers::String>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, const Containers::String& value, FormatContext& context);
		};

		/** A null pointer writes nothing. */
		template<>
		struct Formatter<const char*>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, const char* value, FormatContext& context)
			{
				return Formatter<Containers::StringView>::format(buffer, value != nullptr ? Containers::StringView(value, std::strlen(value)) : Containers::StringView(), context);
			}
		};

		template<>
		struct Formatter<char*> : Formatter<const char*>
		{
		};

		/** Text up to the first zero byte, and never past the end of the array. */
		template<std::size_t N>
		struct Formatter<char[N]>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, const char* value, FormatContext& context)
			{
				return Formatter<Containers::StringView>::format(buffer, Containers::StringView(value, ::strnlen(value, N)), context);
			}
		};

		/** "true" or "false"; as for strings, a precision cuts and a type letter is an error. */
		template<>
		struct Formatter<bool>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, bool value, FormatContext& context);
		};

		// Integers, formatted at one of four widths. Type letters: none or d, o, x, X, c (the low byte as
		// one character); a float letter is an error. The precision is the minimum number of digits.
		// In o, x, X and c a negative value is taken as its two's-complement bits at that width.
		std::size_t formatNumber(const Containers::MutableStringView& buffer, int value, FormatContext& context);
		std::size_t formatNumber(const Containers::MutableStringView& buffer, unsigned int value, FormatContext& context);
		std::size_t formatNumber(const Containers::MutableStringView& buffer, long long value, FormatContext& context);
		std::size_t formatNumber(const Containers::MutableStringView& buffer, unsigned long long value, FormatContext& context);

		/** The width an integer type is formatted at: int, unsigned int, long long or unsigned long long. */
		template<class T>
		using FormatNumberWidth = std::conditional_t<std::is_signed_v<T>,
			std::conditional_t<(sizeof(T) <= sizeof(int)), int, long long>,
			std::conditional_t<(sizeof(T) <= sizeof(unsigned int)), unsigned int, unsigned long long>>;

		/** Every integer type but bool; a char is therefore written as a number unless the type is 'c'. */
		template<class T>
		struct Formatter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, T value, FormatContext& context)
			{
				return formatNumber(buffer, static_cast<FormatNumberWidth<T>>(value), context);
			}
		};

		// Floating point, exactly as printf's "%.*g" (and e, f, E, F, G) in the C locale whatever the
		// process locale: the decimal point is always '.'. Precision -1 means 6. The letters c, o, d, x
		// and X are reported and the value is written with 'g' all the same.
		template<>
		struct Formatter<float>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, float value, FormatContext& context);
		};

		template<>
		struct Formatter<double>
		{
			static std::size_t format(const Containers::MutableStringView& buffer, double value, FormatContext& context);
		};

		template<class T>
		std::size_t formatErased(const Containers::MutableStringView& buffer, const void* value, FormatContext& context)
		{
			return Formatter<T>::format(buffer, *static_cast<const T*>(value), context);
		}

		template<std::size_t N>
		std::size_t formatCharArrayErased(const Containers::MutableStringView& buffer, const void* value, FormatContext& context)
		{
			return Formatter<char[N]>::format(buffer, static_cast<const char*>(value), context);
		}

		template<class T, class = void>
		struct IsFormattable : std::false_type
		{
		};

		template<class T>
		struct IsFormattable<T, std::void_t<decltype(&Formatter<T>::format)>> : std::true_type
		{
		};

		/** The BufferFormatter of one argument; the argument must outlive the formatting call. */
		template<class T>
		BufferFormatter bufferFormatterOf(const T& value)
		{
			if constexpr (std::is_array_v<T>) {
				static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>, "Only arrays of char can be formatted");
				return BufferFormatter{&formatCharArrayErased<std::extent_v<T>>, static_cast<const char*>(value)};
			} else {
				static_assert(IsFormattable<std::remove_cv_t<T>>::value, "No Haxel::Implementation::Formatter for this argument type: convert it or specialise Formatter");
				return BufferFormatter{&formatErased<std::remove_cv_t<T>>, &value};
			}
		}

		/**
			Measures, then formats into a String of exactly that length (small up to 22 characters); a text
			longer than MaxFormattedLength is cut to that length and the cut is reported.
		*/
		Containers::String formatString(const char* format, BufferFormatter* formatters, std::size_t count);
	}

	/**
		Formats into the caller's buffer of `size` bytes and returns the full length of the text, which
		is larger than `size` when it was cut. Writes no terminating zero and never allocates; a null
		buffer measures only.
	*/
	template<class... Args>
	std::size_t formatInto(char* buffer, std::size_t size, const char* format, const Args&... args)
	{
		if constexpr (sizeof...(Args) == 0) {
			return Implementation::formatFormatters(buffer, size, format, nullptr, 0);
		} else {
			Implementation::BufferFormatter formatters[] = {Implementation::bufferFormatterOf(args)...};
			return Implementation::formatFormatters(buffer, size, format, formatters, sizeof...(Args));
		}
	}

	/** The formatted text as a new String, allocated once and sized exactly (at most MaxFormattedLength bytes). */
	template<class... Args>
	Containers::String format(const char* format, const Args&... args)
	{
		if constexpr (sizeof...(Args) == 0) {
			return Implementation::formatString(format, nullptr, 0);
		} else {
			Implementation::BufferFormatter formatters[] = {Implementation::bufferFormatterOf(args)...};
			return Implementation::formatString(format, formatters, sizeof...(Args));
		}
	}
}
