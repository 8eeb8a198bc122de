/*
 * Checks the formatter's text, returned lengths, clipping and error reports. Most tests go through
 * one helper that formats the same arguments by every entry point, checks that the results agree,
 * and hands the text back for comparison with a fixed string or with printf. The rule behind
 * nearly all of them is that the returned length is that of the full text, however small the
 * buffer, so a null buffer measures. Error tests capture the log and compare both the text written
 * before the error and the message. The locale test works in a child process, because the locale
 * is shared by a whole process.
 */
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Shared/Base/Format.h>
#include <Shared/Containers/String.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <random>
#include <string>

using Haxel::Containers::MutableStringView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::Implementation::FormatContext;

namespace
{
	// A type formatted through its own Formatter specialisation, composed with formatInto().
	struct Point
	{
		int x;
		int y;
	};
}

// Lets a test type be used as an argument. The specialisation has to honour the same contract as
// the built-in ones: write no further than the buffer and return the full length. Passing the
// buffer's pointer and size on to formatInto and returning its result does both, including when
// measuring.
template<>
struct Haxel::Implementation::Formatter<Point>
{
	static std::size_t format(const MutableStringView& buffer, const Point& point, FormatContext& context)
	{
		// One type letter on the placeholder applies to both coordinates: Point{255, 16} with
		// "{:x}" becomes "(ff, 10)". Other letters and the precision are not passed on.
		if (context.type == FormatType::Hexadecimal) {
			return Haxel::formatInto(buffer.data(), buffer.size(), "({:x}, {:x})", point.x, point.y);
		}
		return Haxel::formatInto(buffer.data(), buffer.size(), "({}, {})", point.x, point.y);
	}
};

namespace
{
	// Marks bytes that nobody wrote. It works because none of the expected texts contains this
	// character.
	constexpr char Untouched = '\x7F';

	// Formatting into every buffer shorter than the text: the full length is always returned, nothing is
	// written past the buffer, and every byte written is the text's own (a value that does not fit may
	// leave its bytes untouched, but never writes others).
	template<class... Args>
	void expectClipsCleanly(const std::string& full, const char* format, const Args&... args)
	{
		// The full size is left out because the caller has already checked a buffer that is large
		// enough.
		for (std::size_t size = 0; size < full.size(); size++) {
			// Always longer than the text, whatever size is passed to the formatter, so a write
			// past that size lands in memory the loop below can look at.
			std::string buffer(full.size() + 8, Untouched);
			// A fatal assertion leaves just this helper; the calling test carries on.
			ASSERT_EQ(Haxel::formatInto(buffer.data(), size, format, args...), full.size()) << format << " into " << size;
			for (std::size_t i = 0; i < buffer.size(); i++) {
				if (i >= size) {
					ASSERT_EQ(buffer[i], Untouched) << format << " into " << size << " wrote byte " << i;
				} else if (buffer[i] != Untouched) {
					ASSERT_EQ(buffer[i], full[i]) << format << " into " << size << " at byte " << i;
				}
			}
		}
	}

	// The text through every entry point, which must agree: measuring, a large buffer (no terminating
	// zero written after the text), Haxel::format, and every shorter buffer.
	template<class... Args>
	std::string formatted(const char* format, const Args&... args)
	{
		// The measured length sizes the buffer, so a formatter that measured too little would be
		// found out by the comparison below.
		const std::size_t measured = Haxel::formatInto(nullptr, 0, format, args...);
		std::string buffer(measured + 8, Untouched);
		const std::size_t written = Haxel::formatInto(buffer.data(), buffer.size(), format, args...);
		// These checks are non-fatal because googletest's fatal ones need a function that returns
		// nothing, and this one returns the text.
		EXPECT_EQ(written, measured) << format;
		EXPECT_EQ(buffer.substr(written), std::string(8, Untouched)) << format;
		// The lower of the two sizes keeps a wrong length from stretching the string with zeros.
		buffer.resize(std::min(written, buffer.size()));

		const String viaString = Haxel::format(format, args...);
		EXPECT_EQ(std::string(viaString.data(), viaString.size()), buffer) << format;
		EXPECT_EQ(viaString.data()[viaString.size()], '\0');

		// The clipping check formats once for each shorter size and scans the whole buffer each
		// time, so its cost grows with the square of the length. A text of 400 bytes already takes
		// 400 calls and 163,200 byte comparisons.
		if (buffer.size() <= 400) {
			expectClipsCleanly(buffer, format, args...);
		}
		return buffer;
	}

	// Both sides are finished strings: the formatter has run, with the helper's own checks, by the
	// time the list of cases exists.
	struct Case
	{
		std::string actual;
		std::string expected;
	};

	void expectCases(const std::vector<Case>& cases)
	{
		// The index is the only thing that identifies a failing case, so it is part of the
		// message.
		for (std::size_t i = 0; i < cases.size(); i++) {
			EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
		}
	}

	// The C library's output in the C locale, which floats must match exactly.
	std::string printfFloat(char conversion, int precision, double value)
	{
		// The star takes the precision as an argument, so one pattern serves every precision and
		// just the conversion letter changes.
		const char spec[] = {'%', '.', '*', conversion, '\0'};
		const int length = std::snprintf(nullptr, 0, spec, precision, value);
		// One byte more than the length, because snprintf writes a terminating zero. The resize at
		// the end removes it again.
		std::string text(std::size_t(length) + 1, '\0');
		std::snprintf(text.data(), text.size(), spec, precision, value);
		text.resize(std::size_t(length));
		return text;
	}
}

TEST(FormatTest, PlaceholdersPickTheirArguments)
{
	// An empty placeholder takes the argument after the last one used, even if that was picked by
	// number: "{1} {}" gives arguments 1 and 2, and "{2}{0}{}" gives 2, 0 and 1. A number without
	// an argument leaves the placeholder in the text as it stands. The twelve-digit index must not
	// wrap round to a valid one.
	expectCases({
		{formatted("{} and {}", 1, 2), "1 and 2"},
		{formatted("{1} {0}", "a", "b"), "b a"},
		{formatted("{1} {}", "a", "b", "c"), "b c"},
		{formatted("{} {0} {}", "a", "b"), "a a b"},
		{formatted("{2}{0}{}", "a", "b", "c"), "cab"},
		{formatted("{3}", 1, 2), "{3}"},
		{formatted("{}"), "{}"},
		{formatted("{} {} {:.2x}", 1), "1 {} {:.2x}"},
		{formatted("{999999999999}", 1), "{999999999999}"},
		{formatted("{0001}", 1, 2), "2"},
		{formatted("{{}}"), "{}"},
		{formatted("{{{}}}", 5), "{5}"},
		{formatted("a{{b}}c}}"), "a{b}c}"},
		{formatted("plain text"), "plain text"},
		{formatted("0123456789abcde{}0123456789abcdef{}0123456789abcdef}}0123456789abcdef{{x", 1, 2),
			"0123456789abcde10123456789abcdef20123456789abcdef}0123456789abcdef{x"},
		{formatted(""), ""},
	});
}

TEST(FormatTest, NullFormatGivesNothing)
{
	// The markers show that a null format leaves the buffer alone, which the returned zero alone
	// would not prove.
	char buffer[4] = {Untouched, Untouched, Untouched, Untouched};
	EXPECT_EQ(Haxel::formatInto(buffer, sizeof(buffer), nullptr, 1), 0u);
	EXPECT_EQ(buffer[0], Untouched);
	EXPECT_EQ(Haxel::format(nullptr, 1).size(), 0u);
}

TEST(FormatTest, Strings)
{
	// Has no terminating zero, so the formatter must take the length from the array's type. The
	// next array is larger than its text and must stop at the zero instead.
	char unterminated[3] = {'x', 'y', 'z'};
	char shortText[8] = "hi";
	const char* null = nullptr;
	char mutableText[] = "mutable";
	// For strings and bools the precision is the largest number of bytes kept: "{:.2}" of true
	// gives "tr". A precision beyond the end changes nothing, and a null pointer counts as empty
	// text.
	expectCases({
		{formatted("{:.3}", String("abcdef")), "abc"},
		{formatted("{:.0}", String("abcdef")), ""},
		{formatted("{:.10}", String("abcdef")), "abcdef"},
		{formatted("[{}]", String("a longer text that is not stored inline")), "[a longer text that is not stored inline]"},
		{formatted("{}", StringView("abcdef", 2)), "ab"},
		{formatted("{}", StringView()), ""},
		{formatted("{}", MutableStringView(mutableText, 3)), "mut"},
		{formatted("{}|{}", "literal", static_cast<const char*>("pointer")), "literal|pointer"},
		{formatted("<{}>", null), "<>"},
		{formatted("{}", static_cast<char*>(mutableText)), "mutable"},
		{formatted("{}", shortText), "hi"},
		{formatted("{}", unterminated), "xyz"},
		{formatted("{:.2}", "abc"), "ab"},
		{formatted("{} {}", true, false), "true false"},
		{formatted("{:.2}", true), "tr"},
		{formatted("{:.0}", false), ""},
	});
}

TEST(FormatTest, Integers)
{
	// The precision is a minimum number of digits and does not count the sign, so -5 with ".3" is
	// "-005". Octal carries a leading zero that does count: 8 is "010" with ".3" and "0010" with
	// ".4". Types narrower than int are widened first, hence "ffffffff" for short(-1). With "c"
	// just the low byte is used, so 0x141 gives "A". The long cases assume a 64-bit long.
	expectCases({
		{formatted("{:.3}", 5), "005"},
		{formatted("{:.3}", -5), "-005"},
		{formatted("{:.3d}", -5), "-005"},
		{formatted("{:.12}", -42LL), "-000000000042"},
		{formatted("{:x}", 255), "ff"},
		{formatted("{:.4X}", 255), "00FF"},
		{formatted("{:X}", 0xDEADBEEFu), "DEADBEEF"},
		{formatted("{:o}", 8), "010"},
		{formatted("{:o}", 0), "0"},
		{formatted("{:.3o}", 8), "010"},
		{formatted("{:.4o}", 8), "0010"},
		{formatted("{:.2o}", 8), "010"},
		{formatted("{:o}", UINT_MAX), "037777777777"},
		{formatted("{:x}", -1), "ffffffff"},
		{formatted("{:x}", short(-1)), "ffffffff"},
		{formatted("{:x}", static_cast<signed char>(-1)), "ffffffff"},
		{formatted("{:x}", -1LL), "ffffffffffffffff"},
		{formatted("{:x}", -1L), "ffffffffffffffff"},
		{formatted("{:o}", -1LL), "01777777777777777777777"},
		{formatted("{:c}", 65), "A"},
		{formatted("{:c}", 0x141), "A"},
		{formatted("{:.5c}", 'B'), "B"},
		{formatted("{}", 'A'), "65"},
		{formatted("{}", static_cast<unsigned char>(255)), "255"},
		{formatted("{}", static_cast<signed char>(-1)), "-1"},
		{formatted("{:.0}", 0), "0"},
		{formatted("{:.0x}", 0), "0"},
		{formatted("{}", 0), "0"},
		{formatted("{}", INT_MIN), "-2147483648"},
		{formatted("{}", INT_MAX), "2147483647"},
		{formatted("{}", UINT_MAX), "4294967295"},
		{formatted("{}", LLONG_MIN), "-9223372036854775808"},
		{formatted("{}", LONG_MIN), "-9223372036854775808"},
		{formatted("{}", ULLONG_MAX), "18446744073709551615"},
		{formatted("{:x}", LLONG_MIN), "8000000000000000"},
		{formatted("{:d}", std::size_t(12345)), "12345"},
		{formatted("{}", u'\x100'), "256"},
	});
}

TEST(FormatTest, DecimalDigitCountsAtEveryPowerOfTen)
{
	for (std::uint64_t power = 1, k = 0; k < 20; k++, power *= 10) {
		// The values around each power of ten are where the digit count changes, for instance 99,
		// 100 and 101. Twice the power less one adds a larger value with the same number of
		// digits.
		for (std::uint64_t value : {power - 1, power, power + 1, power * 2 - 1}) {
			// For 10^19, twice the power no longer fits in 64 bits. It wraps to
			// 1553255926290448383, which is below the power and not the value meant.
			if (k == 19 && value < power) {
				continue;
			}
			EXPECT_EQ(formatted("{}", value), std::to_string(value));
			// The value must fit in a signed 64-bit integer before it is negated.
			if (value <= std::uint64_t(LLONG_MAX)) {
				EXPECT_EQ(formatted("{}", -static_cast<long long>(value)), std::to_string(-static_cast<long long>(value)));
			}
			// Repeats the check with a 32-bit argument while the value fits, since the argument's
			// type can lead to different code.
			if (value <= UINT_MAX) {
				EXPECT_EQ(formatted("{}", static_cast<unsigned int>(value)), std::to_string(static_cast<unsigned int>(value)));
			}
		}
	}
}

TEST(FormatTest, IntegersAgreeWithPrintf)
{
	// A fixed seed makes every run use the same numbers, so a failure can be repeated.
	std::mt19937_64 random(1234);
	for (int i = 0; i < 2000; i++) {
		// The shift by 0 to 63 bits spreads the values over all lengths. Without it nearly all of
		// them would have 19 or 20 digits.
		const unsigned long long value = random() >> (random() % 64);
		// Precision 0 is left out: printf then writes nothing for 0, where this formatter writes "0".
		const int precision = 1 + int(random() % 23);
		const std::string p = std::to_string(precision);
		// Large enough for the longest result, which is a sign and 23 digits.
		char expected[64];

		std::snprintf(expected, sizeof(expected), "%.*llu", precision, value);
		EXPECT_EQ(formatted(("{:." + p + "}").c_str(), value), expected);
		std::snprintf(expected, sizeof(expected), "%.*lld", precision, static_cast<long long>(value));
		EXPECT_EQ(formatted(("{:." + p + "d}").c_str(), static_cast<long long>(value)), expected);
		std::snprintf(expected, sizeof(expected), "%.*d", precision, static_cast<int>(value));
		EXPECT_EQ(formatted(("{:." + p + "}").c_str(), static_cast<int>(value)), expected);
		// The "#" flag makes printf write the leading zero that this formatter's octal has without
		// asking.
		std::snprintf(expected, sizeof(expected), "%#.*llo", precision, value);
		EXPECT_EQ(formatted(("{:." + p + "o}").c_str(), value), expected);
		std::snprintf(expected, sizeof(expected), "%.*llx", precision, value);
		EXPECT_EQ(formatted(("{:." + p + "x}").c_str(), value), expected);
		std::snprintf(expected, sizeof(expected), "%.*X", precision, static_cast<unsigned int>(value));
		EXPECT_EQ(formatted(("{:." + p + "X}").c_str(), static_cast<unsigned int>(value)), expected);
	}
}

TEST(FormatTest, Floats)
{
	const double inf = std::numeric_limits<double>::infinity();
	// Without a type letter floats are written as with "g", and without a precision they get six
	// digits. 2.5 with ".0f" gives "2" because it lies exactly halfway and the even neighbour
	// wins. An upper-case letter also turns "inf" and "nan" into capitals.
	expectCases({
		{formatted("{:f}", 1.5), "1.500000"},
		{formatted("{}", 0.1), "0.1"},
		{formatted("{:.2e}", 1234.5), "1.23e+03"},
		{formatted("{:.2E}", 1234.5), "1.23E+03"},
		{formatted("{:G}", 1e-10), "1E-10"},
		{formatted("{:g}", 1e-10), "1e-10"},
		{formatted("{:.0f}", 2.5), "2"},
		{formatted("{:.3}", 3.14159), "3.14"},
		{formatted("{}", 1.5f), "1.5"},
		{formatted("{:.10}", 0.1f), "0.1000000015"},
		{formatted("{}", -0.0), "-0"},
		{formatted("{} {}", inf, -inf), "inf -inf"},
		{formatted("{:F} {:E}", inf, -inf), "INF -INF"},
		{formatted("{}", std::nan("")), "nan"},
		{formatted("{:G}", std::nan("")), "NAN"},
		{formatted("{:.2f}% done, {} left", 99.5, 3), "99.50% done, 3 left"},
	});
}

TEST(FormatTest, FloatsAgreeWithPrintfInTheCLocale)
{
	std::vector<double> values = {0.0, -0.0, 1.0, 0.5, 2.5, 1e-5, 1e-4, 123456.0, 1234567.0, 1e15, 1e16, 9.9999999e15,
		std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
		std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan("")};
	std::mt19937_64 random(99);
	for (int i = 0; i < 150; i++) {
		// Random bits taken as a double reach every exponent, and with it very large and very
		// small numbers. They are copied with memcpy because reading them through a cast pointer
		// would break the aliasing rules.
		std::uint64_t bits = random();
		double value;
		std::memcpy(&value, &bits, sizeof(value));
		values.push_back(value);
		// Most random bit patterns lie far from everyday sizes, so this adds a whole number of up
		// to 53 bits scaled by a power of two from -70 to 29.
		values.push_back(std::ldexp(double(random() >> 11), int(random() % 100) - 70));
	}
	for (double value : values) {
		for (char type : {'g', 'G', 'e', 'E', 'f', 'F'}) {
			// The -1 stands for a format without a precision, which has to match printf with its
			// default of six.
			for (int precision : {-1, 0, 1, 2, 6, 17, 40}) {
				const std::string format = precision < 0 ? std::string("{:") + type + "}" : "{:." + std::to_string(precision) + type + "}";
				std::string expected = printfFloat(type, precision < 0 ? 6 : precision, value);
				// Checking clipping on all of them is slow; the first few show it.
				const std::size_t length = Haxel::formatInto(nullptr, 0, format.c_str(), value);
				// Exactly as long as the text, with no room for a terminating zero.
				std::string actual(length, '\0');
				Haxel::formatInto(actual.data(), actual.size(), format.c_str(), value);
				ASSERT_EQ(actual, expected) << format << " of " << std::hexfloat << value;
				// The same value again as a float argument. printf has no conversion for float and
				// receives it widened to double, so the narrowed value, not the original one, is
				// what is compared.
				if (type == 'g' || type == 'G' || type == 'f' || type == 'F') {
					const float narrow = float(value);
					const std::string narrowFormat = format;
					actual.assign(Haxel::formatInto(nullptr, 0, narrowFormat.c_str(), narrow), '\0');
					Haxel::formatInto(actual.data(), actual.size(), narrowFormat.c_str(), narrow);
					ASSERT_EQ(actual, printfFloat(type, precision < 0 ? 6 : precision, double(narrow))) << format << " of float";
				}
			}
		}
	}
}

TEST(FormatTest, HugeFloatPrecisions)
{
	// Beyond the digits a double can carry, 'e' and 'f' only add zeros and 'g' nothing.
	for (double value : {1.5, 0.1, 1e300, 5e-324, -2.0 / 3.0}) {
		// These fixed-point texts have over 1200 characters, so the helper leaves out its clipping
		// check for them. The "g" results can be short, since that form drops trailing zeros, and
		// then they are checked.
		EXPECT_EQ(formatted("{:.1200f}", value), printfFloat('f', 1200, value));
		EXPECT_EQ(formatted("{:.900e}", value), printfFloat('e', 900, value));
		EXPECT_EQ(formatted("{:.900E}", value), printfFloat('E', 900, value));
		EXPECT_EQ(formatted("{:.900g}", value), printfFloat('g', 900, value));
	}

	// Precisions above the cap (translations are outside data) count as the cap.
	const int cap = Haxel::Implementation::MaxFormatPrecision;
	// The precision asked for is far beyond the cap, so the result must equal printf's at the cap.
	// The 4097 below covers a request just above it.
	EXPECT_EQ(formatted("{:.999999999f}", 1.5), printfFloat('f', cap, 1.5));
	EXPECT_EQ(formatted("{:.999999999e}", 1.5), printfFloat('e', cap, 1.5));
	EXPECT_EQ(formatted("{:.4097E}", -1.5), printfFloat('E', cap, -1.5));
	// Twelve digits do not fit in 32 bits. The number must stay large and not wrap to a small one
	// that would shorten the text.
	EXPECT_EQ(formatted("{:.999999999999}", "text"), "text");
	EXPECT_EQ(formatted("{:.999999999}", 7), std::string(std::size_t(cap) - 1, '0') + "7");
	char buffer[16];
	// The length counts the capped digits and the two characters "1." before them, although the
	// buffer takes just the first 16 bytes.
	EXPECT_EQ(Haxel::formatInto(buffer, sizeof(buffer), "{:.999999999f}", 1.5), std::size_t(cap) + 2);
	EXPECT_EQ(std::string(buffer, sizeof(buffer)), "1.50000000000000");
	// Infinity has no digits to pad, so the precision adds nothing and the length is 4.
	EXPECT_EQ(Haxel::formatInto(buffer, sizeof(buffer), "{:.999999999F}", -std::numeric_limits<double>::infinity()), 4u);
	EXPECT_EQ(std::string(buffer, 4), "-INF");
}

TEST(FormatTest, FormatCutsTextPastTheLimitAndReportsIt)
{
	// A translation repeating a wide placeholder: its text is cut at the limit, once, not allocated whole.
	std::string repeated;
	for (int i = 0; i < 400; i++) {
		repeated += "{0:.4096f}";
	}
	// Starts before the call, so that the report made while formatting is caught.
	Testing::LogCapture capture;
	const String text = Haxel::format(repeated.c_str(), 1.5);
	// Each placeholder gives 4098 bytes, "1." and 4096 digits, and 400 of them make the 1639200
	// named in the message. The report states the length asked for, while the string returned has
	// the length of the limit.
	EXPECT_EQ(text.size(), Haxel::Implementation::MaxFormattedLength);
	EXPECT_EQ(StringView(text).slice(0, 6), StringView("1.5000"));
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "Formatted text of 1639200 bytes was cut to the limit"));

	// At the limit exactly nothing is cut.
	const std::string exact(Haxel::Implementation::MaxFormattedLength, 'x');
	// Drops the report of the first half, so that the count below speaks for the second call
	// alone.
	capture.clear();
	EXPECT_EQ(Haxel::format("{}", exact.c_str()).size(), exact.size());
	EXPECT_EQ(capture.count(Haxel::TraceLevel::Assert), 0u);
}

TEST(FormatTest, ValuesThatDoNotFitAreCutOrLeftOut)
{
	// An integer is written whole or not at all; the length tells the caller it was cut.
	char buffer[24];
	std::memset(buffer, Untouched, sizeof(buffer));
	// The 25 digits do not fit in 20 bytes, so nothing is written, not even the leading zeros that
	// would fit. The array is longer than the size passed and shows a write on either side of it.
	EXPECT_EQ(Haxel::formatInto(buffer, 20, "{:.25}", 7), 25u);
	EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), Untouched));
	EXPECT_EQ(Haxel::formatInto(nullptr, 0, "{:.999999999}", 7), std::size_t(Haxel::Implementation::MaxFormatPrecision));

	// Text and floats are cut at the end of the buffer, and a float that exactly fills it keeps its
	// last byte: no terminating zero takes its place.
	std::memset(buffer, Untouched, sizeof(buffer));
	EXPECT_EQ(Haxel::formatInto(buffer, 8, "{:f}", 1.5), 8u);
	EXPECT_EQ(std::string(buffer, 9), std::string("1.500000") + Untouched);
	std::memset(buffer, Untouched, sizeof(buffer));
	EXPECT_EQ(Haxel::formatInto(buffer, 5, "{:f}", 1.5), 8u);
	EXPECT_EQ(std::string(buffer, 6), std::string("1.500") + Untouched);
	std::memset(buffer, Untouched, sizeof(buffer));
	// The number needs five bytes and four are left, so it is skipped. Positions still move on by
	// its full length, which puts "cd" at offset 7, outside the buffer, and not straight after
	// "ab". The same five characters as text are cut to "1234" below.
	EXPECT_EQ(Haxel::formatInto(buffer, 6, "ab{}cd", 12345), 9u);
	EXPECT_EQ(std::string(buffer, 7), std::string("ab") + std::string(5, Untouched));
	EXPECT_EQ(Haxel::formatInto(buffer, 6, "ab{}cd", "12345"), 9u);
	EXPECT_EQ(std::string(buffer, 6), "ab1234");
	EXPECT_EQ(Haxel::formatInto(buffer, 0, "{}", "x"), 1u);
}

TEST(FormatTest, FormatAllocatesExactlyTheLength)
{
	// Ten characters, a dash and eleven more make 22, the longest text here that is still stored
	// inline. One more character, in the next case, moves it out of the object.
	const String small = Haxel::format("{}-{}", "0123456789", "0123456789a");
	EXPECT_EQ(small.size(), 22u);
	EXPECT_TRUE(small.isSmall());
	EXPECT_EQ(StringView(small), StringView("0123456789-0123456789a"));

	const String large = Haxel::format("{}-{}", "0123456789", "0123456789ab");
	EXPECT_EQ(large.size(), 23u);
	EXPECT_FALSE(large.isSmall());
	EXPECT_EQ(StringView(large), StringView("0123456789-0123456789ab"));
	EXPECT_EQ(large.data()[23], '\0');

	EXPECT_TRUE(Haxel::format("").isSmall());
	EXPECT_EQ(Haxel::format("").size(), 0u);
}

TEST(FormatTest, FormatStringErrorsStopAndAreReported)
{
	struct ErrorCase
	{
		const char* format;
		const char* message;
		// What stands in the buffer when the error is met. Text before it is kept and nothing
		// after it is handled, as "ab{}cd{:z}ef" giving "ab7cd" shows.
		std::string written;
	};
	// Every case is given the single argument 7. In "{:}}" the first brace closes the placeholder,
	// so 7 is written and the second brace is the mismatch. A message quotes one byte, hence just
	// the first half of the two-byte character.
	const ErrorCase cases[] = {
		{"a}b", "Mismatched }", "a"},
		{"}", "Mismatched }", ""},
		{"ab}}c}", "Mismatched }", "ab}c"},
		{"{", "Unexpected end of format string", ""},
		{"x{", "Unexpected end of format string", "x"},
		{"{0", "Unexpected end of format string", ""},
		{"{:", "Unexpected end of format string", ""},
		{"{:.5", "Unexpected end of format string", ""},
		{"{:x", "Unexpected end of format string", ""},
		{"ok {} {:.12", "Unexpected end of format string", "ok 7 "},
		{"{:.}", "Invalid character in precision specifier \"}\"", ""},
		{"{:.a}", "Invalid character in precision specifier \"a\"", ""},
		{"{:q}", "Invalid type specifier \"q\"", ""},
		{"{:.", "Invalid type specifier \".\"", ""},
		{"{:}}", "Mismatched }", "7"},
		{"{0x}", "Unknown placeholder content \"x\"", ""},
		{"{:x5}", "Unknown placeholder content \"5\"", ""},
		{"{ }", "Unknown placeholder content \" \"", ""},
		{"{-1}", "Unknown placeholder content \"-\"", ""},
		{"{\xC3\xA9}", "Unknown placeholder content \"\xC3\"", ""},
		{"ab{}cd{:z}ef", "Invalid type specifier \"z\"", "ab7cd"},
	};
	for (const ErrorCase& c : cases) {
		Testing::LogCapture capture;
		std::string buffer(32, Untouched);
		const std::size_t length = Haxel::formatInto(buffer.data(), buffer.size(), c.format, 7);
		EXPECT_EQ(length, c.written.size()) << c.format;
		EXPECT_EQ(buffer.substr(0, c.written.size()), c.written) << c.format;
		// The byte behind the text shows that neither a terminating zero nor part of the faulty
		// placeholder was written.
		EXPECT_EQ(buffer[c.written.size()], Untouched) << c.format;
		EXPECT_EQ(Haxel::formatInto(nullptr, 0, c.format, 7), c.written.size()) << c.format;

		const std::vector<Testing::LogRecord> records = capture.records();
		// Two records because the format ran twice, once into the buffer and once to measure. Each
		// formatInto call reports for itself.
		ASSERT_EQ(records.size(), 2u) << c.format;
		for (const Testing::LogRecord& record : records) {
			EXPECT_EQ(record.level, Haxel::TraceLevel::Assert);
			EXPECT_EQ(record.message, c.message) << c.format;
			EXPECT_NE(record.function.find("formatWith"), std::string::npos) << record.function;
		}
	}
}

TEST(FormatTest, FormatReportsAnErrorOnce)
{
	Testing::LogCapture capture;
	// Unlike two separate formatInto calls, one call of format must leave a single record, even
	// though it has to know both the length and the text.
	const String text = Haxel::format("a}b");
	EXPECT_EQ(StringView(text), StringView("a"));
	ASSERT_EQ(capture.records().size(), 1u);
	EXPECT_EQ(capture.records()[0].message, "Mismatched }");
}

TEST(FormatTest, TypeLettersThatDoNotSuitTheValue)
{
	struct TypeCase
	{
		// Wrapped in a function because the arguments differ in type and formatInto is a template,
		// so the calls could not share one table otherwise.
		std::function<std::size_t(char*, std::size_t)> format;
		std::string written;
		const char* message;
		/** A part of the reporting function's signature that every compiler spells alike. */
		const char* function;
	};
	// The outcome depends on the kind of value. Strings, bools and integers write nothing for an
	// unsuitable letter, leaving "[]". Floats ignore the letter and are written in the default
	// form with their precision kept, so 1.25f with ".3X" gives "1.25".
	const TypeCase cases[] = {
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:d}]", String("abc")); }, "[]",
			"Type specifier cannot be used for a string value", "Formatter<Haxel::Containers::BasicStringView<const char>"},
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:.2x}]", "abc"); }, "[]",
			"Type specifier cannot be used for a string value", "Formatter<Haxel::Containers::BasicStringView<const char>"},
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:c}]", true); }, "[]",
			"Type specifier cannot be used for a bool value", "Formatter<bool>::format"},
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:f}]", 5); }, "[]",
			"Floating-point type used for an integral value", "formatNumber("},
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:.2E}]", 5ull); }, "[]",
			"Floating-point type used for an integral value", "formatNumber("},
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:d}]", 1.5); }, "[1.5]",
			"Integral type used for a floating-point value", "formatTypeChar"},
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:.3X}]", 1.25f); }, "[1.25]",
			"Integral type used for a floating-point value", "T = float"},
		{[](char* b, std::size_t s) { return Haxel::formatInto(b, s, "[{:c}]", 1.5f); }, "[1.5]",
			"Character type used for a floating-point value", "formatTypeChar"},
	};
	for (const TypeCase& c : cases) {
		Testing::LogCapture capture;
		std::string buffer(16, Untouched);
		EXPECT_EQ(c.format(buffer.data(), buffer.size()), c.written.size()) << c.message;
		EXPECT_EQ(buffer.substr(0, c.written.size()), c.written) << c.message;
		const std::vector<Testing::LogRecord> records = capture.records();
		ASSERT_EQ(records.size(), 1u) << c.message;
		EXPECT_EQ(records[0].level, Haxel::TraceLevel::Assert);
		EXPECT_EQ(records[0].message, c.message);
		EXPECT_NE(records[0].function.find(c.function), std::string::npos) << records[0].function;
	}
}

TEST(FormatTest, OtherTypesFormatThroughTheirOwnFormatter)
{
	// A type letter belongs to its own placeholder: the second point is in hexadecimal while the
	// first, with no letter, stays decimal. Going through the common helper also tests clipping
	// inside a formatter that calls formatInto itself.
	expectCases({
		{formatted("at {}!", Point{3, -4}), "at (3, -4)!"},
		{formatted("{1:x} {0}", Point{1, 2}, Point{255, 16}), "(ff, 10) (1, 2)"},
	});
}

TEST(FormatTest, ReportsCanBeSuppressedOnThisThread)
{
	Testing::LogCapture capture;
	char buffer[8];
	{
		// Silences the log, but results stay the same: the calls still stop at the error and
		// return the length up to it.
		Haxel::Implementation::SuppressFormatReports suppressed;
		EXPECT_EQ(Haxel::formatInto(buffer, sizeof(buffer), "a}"), 1u);
		EXPECT_EQ(Haxel::formatInto(buffer, sizeof(buffer), "{:f}", 1), 0u);
		{
			// Ends before the next call, which must still be silent. The end of an inner object
			// may not switch the reports back on while an outer one lives.
			Haxel::Implementation::SuppressFormatReports nested;
		}
		EXPECT_EQ(Haxel::formatInto(buffer, sizeof(buffer), "{:q}", 1), 0u);
	}
	EXPECT_TRUE(capture.records().empty());

	// Outside the block the same faulty format is reported again.
	Haxel::formatInto(buffer, sizeof(buffer), "{:q}", 1);
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "Invalid type specifier \"q\""));
}

TEST(FormatTest, HostileFormatStringsStayInBounds)
{
	// Format strings and buffers in exact-size heap blocks, so that any read or write past them is
	// caught by the address sanitizer. Measuring and writing must agree whatever the text.
	const char alphabet[] = "{}{}:.019xXfcq a";
	// The fixed seed makes the 5000 format strings the same in every run.
	std::mt19937 random(7);
	// Most of the random strings are malformed, and without this each one would write to the log
	// up to three times.
	Haxel::Implementation::SuppressFormatReports quiet;
	for (int i = 0; i < 5000; i++) {
		// Between 1 and 24 bytes including the terminating zero, so the empty string is covered
		// too.
		std::vector<char> format(random() % 24 + 1);
		for (std::size_t j = 0; j + 1 < format.size(); j++) {
			// One is taken off the array's size so that its terminating zero is not picked, which
			// would end the format early.
			format[j] = alphabet[random() % (sizeof(alphabet) - 1)];
		}
		format.back() = '\0';
		const std::size_t length = Haxel::formatInto(nullptr, 0, format.data(), -42, "text", 1.5, true);
		// A length that had slipped below zero would wrap to a huge number and fail here.
		ASSERT_LT(length, 4000000000u) << format.data();
		// Precisions are drawn at random as well and can ask for thousands of digits. Such texts
		// are measured but not written.
		if (length > 4096) {
			continue;
		}
		std::vector<char> exact(length);
		EXPECT_EQ(Haxel::formatInto(exact.data(), exact.size(), format.data(), -42, "text", 1.5, true), length) << format.data();
		// Half the room must still give the full length, and a write past the middle would leave
		// the block.
		std::vector<char> half(length / 2);
		EXPECT_EQ(Haxel::formatInto(half.data(), half.size(), format.data(), -42, "text", 1.5, true), length) << format.data();
	}
}

TEST(FormatTest, FloatsUseAPointWhateverTheLocale)
{
	// Build a locale whose decimal separator is a comma into a private folder; none may be installed.
	Testing::TempDir folder;
	// The folder object has to live until the child below has finished, since the child loads the
	// locale from it.
	const Testing::ChildResult built = Testing::RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", folder.file("de_DE.UTF-8")});
	// localedef exits with 1 when it gave warnings but still wrote its output, so just higher
	// codes count as a failed build.
	if (!built.exited || built.exitCode > 1) {
		ZELK2_SKIP_WITHOUT("Cannot build a de_DE locale with localedef (" << built.err << ")");
	}

	Testing::ChildOptions options;
	// glibc looks for locales in the folder named by LOCPATH, which makes the new one visible
	// without installing it.
	options.env = {"LOCPATH=" + folder.path()};
	// setlocale changes the whole process, so it is called in a child and the other tests keep the
	// C locale. The exit code tells what happened: 2 and 3 mean the locale was not usable, 0 that
	// the text was written.
	const Testing::ChildResult child = Testing::RunInChild([] {
		if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
			return 2;
		}
		// Proves that the C library really writes a comma now. Without this check the test would
		// also pass under a locale that uses a point.
		char probe[16];
		std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
		if (std::strcmp(probe, "1,5") != 0) {
			return 3;
		}
		const String text = Haxel::format("{} {:f} {:.2e} {:G} {:.3}", 1.5, 0.25, 1234.5, 1e-10, 2.0f / 3.0f);
		// The text goes back through standard output, and the parent compares it there.
		std::fwrite(text.data(), 1, text.size(), stdout);
		return 0;
	}, options);
	ASSERT_TRUE(child.exited);
	// An unusable locale says nothing about the formatter, so the test is skipped instead of
	// failed.
	if (child.exitCode == 2 || child.exitCode == 3) {
		ZELK2_SKIP_WITHOUT("The built locale could not be selected (" << child.exitCode << ")");
	}
	EXPECT_EQ(child.exitCode, 0);
	EXPECT_EQ(child.out, "1.5 0.250000 1.23e+03 1E-10 0.667");
}
