#include <Support/TestSupport.h>

#include <Shared/Base/DateTime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

using Haxel::DateTime;

namespace
{
	struct Expected
	{
		int year, month, day, hour, minute, second, millisecond, dayOfYear, dayOfWeek, offset;
	};

	std::string Describe(const DateTime& v)
	{
		char text[160];
		std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d.%03d doy %d dow %d offset %d", v.year, v.month + 1, v.day,
			v.hour, v.minute, v.second, v.millisecond, v.dayOfYear, v.dayOfWeek, v.offset);
		return text;
	}

	std::string Describe(const Expected& e)
	{
		DateTime v;
		v.year = e.year; v.month = e.month - 1; v.day = e.day; v.hour = e.hour; v.minute = e.minute; v.second = e.second;
		v.millisecond = e.millisecond; v.dayOfYear = e.dayOfYear; v.dayOfWeek = e.dayOfWeek; v.offset = e.offset;
		return Describe(v);
	}

	// What gmtime_r says about the instant, floored to whole seconds (it handles any 64-bit time).
	std::string Reference(std::int64_t milliseconds, std::int64_t offsetSeconds)
	{
		__int128 t = __int128(milliseconds) + __int128(offsetSeconds) * 1000;
		__int128 seconds = t / 1000;
		int ms = int(t % 1000);
		if (ms < 0) {
			ms += 1000;
			seconds--;
		}
		std::time_t s = std::time_t(seconds);
		struct tm f;
		if (::gmtime_r(&s, &f) == nullptr) {
			return "gmtime failed";
		}
		return Describe(Expected{f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, ms, f.tm_yday, -1, 0});
	}
}

TEST(DateTimeTest, ConvertsThroughTheLibraryAndTheArithmeticPath)
{
	struct Case
	{
		std::int64_t milliseconds;
		std::int32_t offset;
		Expected expected;
	};
	const Case cases[] = {
		{0, 0, {1970, 1, 1, 0, 0, 0, 0, 0, 4, 0}},
		{0, 3600, {1970, 1, 1, 1, 0, 0, 0, 0, 4, 3600}},
		{951782400123, 0, {2000, 2, 29, 0, 0, 0, 123, 59, 2, 0}},
		{DateTime::MaxLibraryMilliseconds, 0, {2038, 1, 19, 3, 14, 6, 999, 18, 2, 0}},
		// Past the library limit: arithmetic, offset 0 and no day of the week.
		{DateTime::MaxLibraryMilliseconds + 1, 0, {2038, 1, 19, 3, 14, 7, 0, 18, -1, 0}},
		{DateTime::MaxLibraryMilliseconds + 1, -7200, {2038, 1, 19, 1, 14, 7, 0, 18, -1, 0}},
		{4107542400000, 0, {2100, 3, 1, 0, 0, 0, 0, 59, -1, 0}},
		{-1, 0, {1969, 12, 31, 23, 59, 59, 999, 364, -1, 0}},
		// A shifted time before the epoch also falls back.
		{1000, -3600, {1969, 12, 31, 23, 0, 1, 0, 364, -1, 0}},
		{-62135596800000, 0, {1, 1, 1, 0, 0, 0, 0, 0, -1, 0}},
	};
	for (const Case& c : cases) {
		DateTime v = DateTime::FromUnixMilliseconds(c.milliseconds, c.offset);
		EXPECT_EQ(Describe(v), Describe(c.expected)) << c.milliseconds << " at offset " << c.offset;
		EXPECT_TRUE(v.IsValid()) << c.milliseconds;
	}
}

TEST(DateTimeTest, EmptyTimeGivesTheEmptyValue)
{
	DateTime v = DateTime::FromUnixMilliseconds(DateTime::EmptyTime, 0);
	DateTime empty;
	EXPECT_EQ(std::memcmp(&v, &empty, sizeof(DateTime)), 0);
	EXPECT_EQ(v.year, -1);
	EXPECT_EQ(v.dayOfWeek, -1);
	EXPECT_EQ(v.month, 0);
	EXPECT_FALSE(DateTime::IsValid(v));
}

TEST(DateTimeTest, ArithmeticPathAgreesWithTheCalendarEverywhere)
{
	// Times the library path refuses, from the far past to the far future, including both ends of
	// the 64-bit range and offsets that push a time across a day or year boundary.
	std::vector<std::int64_t> times = {INT64_MIN + 1, INT64_MAX, -86400000, -86399999, -62135596800001, -210866803200000,
		-210866803200001, -12219292800000, DateTime::MaxLibraryMilliseconds + 1, 253402300799999, 253402300800000};
	for (std::int64_t t = -1; t > INT64_MIN / 3; t *= 3) {
		times.push_back(t);
		times.push_back(-t + DateTime::MaxLibraryMilliseconds);
	}
	for (std::int64_t t = -400LL * 365 * 86400000; t < 0; t += 86400000LL * 97 + 3600123) {
		times.push_back(t);
	}
	for (std::int64_t t : times) {
		for (std::int32_t offset : {0, 1, -1, 50400, -43200, INT32_MAX, INT32_MIN + 1}) {
			DateTime v = DateTime::FromUnixMilliseconds(t, offset);
			if (v.dayOfWeek != -1) {
				continue;   // went through the library
			}
			ASSERT_EQ(Describe(v), Reference(t, offset)) << t << " at offset " << offset;
			ASSERT_TRUE(v.IsValid()) << t;
		}
	}
}

TEST(DateTimeTest, IsValidChecksEveryFieldAndLeapYears)
{
	struct Case
	{
		int year, month, day, hour, minute, second, millisecond;
		bool valid;
	};
	const Case cases[] = {
		{2000, 1, 29, 0, 0, 0, 0, true},
		{2004, 1, 29, 0, 0, 0, 0, true},
		{1900, 1, 29, 0, 0, 0, 0, false},
		{2001, 1, 29, 0, 0, 0, 0, false},
		{2001, 1, 28, 23, 59, 59, 999, true},
		{2001, 3, 31, 0, 0, 0, 0, false},
		{2001, 11, 31, 0, 0, 0, 0, true},
		{2001, 12, 1, 0, 0, 0, 0, false},
		{2001, -1, 1, 0, 0, 0, 0, false},
		{2001, 0, 0, 0, 0, 0, 0, false},
		{2001, 0, 1, 24, 0, 0, 0, false},
		{2001, 0, 1, -1, 0, 0, 0, false},
		{2001, 0, 1, 0, 60, 0, 0, false},
		{2001, 0, 1, 0, 0, 61, 0, true},
		{2001, 0, 1, 0, 0, 62, 0, false},
		{2001, 0, 1, 0, 0, 0, 1000, false},
		{2001, 0, 1, 0, 0, 0, -1, false},
		{-1, 0, 1, 0, 0, 0, 0, false},
	};
	for (const Case& c : cases) {
		DateTime v;
		v.year = c.year; v.month = c.month; v.day = c.day; v.hour = c.hour; v.minute = c.minute; v.second = c.second;
		v.millisecond = c.millisecond;
		EXPECT_EQ(DateTime::IsValid(v), c.valid) << Describe(v);
	}
}

TEST(DateTimeTest, NowFollowsTheWallClock)
{
	// Bracketed by the precise wall clock: time() reads a coarse clock that can lag a few
	// milliseconds behind, so a reading taken after it may still fall past its second.
	const auto wallMilliseconds = [] {
		return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
	};
	std::int64_t before = wallMilliseconds();
	std::int64_t now = DateTime::UnixMillisecondsNow();
	std::int64_t after = wallMilliseconds() + 1;
	EXPECT_GE(now, before);
	EXPECT_LT(now, after);

	// The test seam stands in for the wall clock until it is taken away.
	DateTime::SetNowSource([]() -> std::int64_t { return 1766019723000; });
	EXPECT_EQ(DateTime::UnixMillisecondsNow(), 1766019723000);
	DateTime::SetNowSource(nullptr);
	EXPECT_GE(DateTime::UnixMillisecondsNow(), before);
}

TEST(DateTimeTest, LocalTimeFollowsTheTimeZone)
{
	struct Case
	{
		const char* zone;
		std::int64_t milliseconds;
		Expected expected;
	};
	// POSIX zone rules need no zone database. Past 2038 and before 1970 the standard-time offset
	// applies all year, since daylight saving rules are not known there.
	const Case cases[] = {
		{"TZ=UTC0", 0, {1970, 1, 1, 0, 0, 0, 0, 0, 4, DateTime::LocalTime}},
		{"TZ=CET-1CEST,M3.5.0,M10.5.0/3", 1688212800500, {2023, 7, 1, 14, 0, 0, 500, 181, 6, DateTime::LocalTime}},
		{"TZ=CET-1CEST,M3.5.0,M10.5.0/3", 1704110400000, {2024, 1, 1, 13, 0, 0, 0, 0, 1, DateTime::LocalTime}},
		{"TZ=CET-1CEST,M3.5.0,M10.5.0/3", 2224080000000, {2040, 6, 23, 17, 0, 0, 0, 174, -1, 0}},
		{"TZ=EST5EDT,M3.2.0,M11.1.0", -1, {1969, 12, 31, 18, 59, 59, 999, 364, -1, 0}},
		{"TZ=EST5EDT,M3.2.0,M11.1.0", 2224080000000, {2040, 6, 23, 11, 0, 0, 0, 174, -1, 0}},
		{"TZ=<+0545>-5:45", 0, {1970, 1, 1, 5, 45, 0, 0, 0, 4, DateTime::LocalTime}},
		{"TZ=<+0545>-5:45", -60000, {1970, 1, 1, 5, 44, 0, 0, 0, -1, 0}},
	};
	for (const Case& c : cases) {
		std::string expected = Describe(c.expected);
		Testing::ChildOptions options;
		options.env = {c.zone};
		auto result = Testing::RunInChild([&] {
			::tzset();
			std::string got = Describe(DateTime::FromUnixMilliseconds(c.milliseconds, DateTime::LocalTime));
			std::printf("%s", got.c_str());
			return got == expected ? 0 : 1;
		}, options);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << c.zone << ": got " << result.out << ", expected " << expected << result.err;
	}
}
