#include "Shared/Base/DateTime.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace Haxel
{
	namespace
	{
		constexpr std::int64_t MillisecondsPerDay = 86400000;
		constexpr std::int64_t DaysPer400Years = 146097;
		constexpr std::int64_t UnixEpochJulianDay = 2440588;
		constexpr std::int32_t NotComputed = 0x7FFFFFFF;

		// Seconds west of UTC of local standard time (daylight saving removed); NotComputed until
		// first needed. Shared by all threads; every thread computes the same value, so a race only
		// repeats the work.
		std::atomic<std::int32_t> standardOffsetWest{NotComputed};

		std::int32_t StandardOffsetWest()
		{
			std::int32_t cached = standardOffsetWest.load(std::memory_order_relaxed);
			if (cached == NotComputed) {
				std::time_t now = std::time(nullptr);
				struct tm local;
				cached = 0;
				if (::localtime_r(&now, &local) != nullptr) {
					cached = std::int32_t((local.tm_isdst > 0 ? 3600 : 0) - local.tm_gmtoff);
				}
				standardOffsetWest.store(cached, std::memory_order_relaxed);
			}
			return cached;
		}

		bool IsLeapYear(std::int64_t year)
		{
			return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
		}

		constexpr std::int32_t DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

		DateTime FromFields(const struct tm& t, std::int64_t milliseconds, std::int32_t offset)
		{
			DateTime result;
			result.millisecond = std::int32_t(milliseconds % 1000);
			result.second = t.tm_sec;
			result.minute = t.tm_min;
			result.hour = t.tm_hour;
			result.day = t.tm_mday;
			result.dayOfYear = t.tm_yday;
			result.month = t.tm_mon;
			result.year = t.tm_year + 1900;
			result.offset = offset;
			result.dayOfWeek = t.tm_wday;
			return result;
		}

		/** Proleptic Gregorian date of any instant, without the C library. */
		DateTime Arithmetic(std::int64_t milliseconds, std::int32_t offsetSeconds)
		{
			// 128-bit so that shifting a time near either end of the 64-bit range cannot overflow.
			__int128 t = __int128(milliseconds) + __int128(offsetSeconds) * 1000;
			std::int64_t msOfDay = std::int64_t(t % MillisecondsPerDay);
			if (msOfDay < 0) {
				msOfDay += MillisecondsPerDay;
			}
			std::int64_t days = std::int64_t((t - msOfDay) / MillisecondsPerDay);

			// Fliegel and Van Flandern on the Julian day number. The method needs a non-negative day
			// number; the calendar repeats every 400 years, so earlier days are moved forward by whole
			// cycles and the years taken back afterwards.
			std::int64_t jd = days + UnixEpochJulianDay;
			std::int64_t cycles = 0;
			if (jd < 0) {
				cycles = (-jd + DaysPer400Years - 1) / DaysPer400Years;
				jd += cycles * DaysPer400Years;
			}
			std::int64_t l = jd + 68569;
			std::int64_t n = 4 * l / 146097;
			l = l - (146097 * n + 3) / 4;
			std::int64_t i = 4000 * (l + 1) / 1461001;
			l = l - 1461 * i / 4 + 31;
			std::int64_t j = 80 * l / 2447;
			std::int64_t d = l - 2447 * j / 80;
			l = j / 11;
			std::int64_t m = j + 2 - 12 * l;
			std::int64_t y = 100 * (n - 49) + i + l - 400 * cycles;

			DateTime result;
			result.year = std::int32_t(y);
			result.month = std::int32_t(m - 1);
			result.day = std::int32_t(d);
			result.dayOfYear = DaysBeforeMonth[m - 1] + std::int32_t(d - 1) + (m > 2 && IsLeapYear(y) ? 1 : 0);
			result.hour = std::int32_t(msOfDay / 3600000);
			result.minute = std::int32_t(msOfDay / 60000 % 60);
			result.second = std::int32_t(msOfDay / 1000 % 60);
			result.millisecond = std::int32_t(msOfDay % 1000);
			result.offset = 0;
			result.dayOfWeek = -1;
			return result;
		}
	}

	namespace
	{
		std::atomic<DateTime::NowSource> nowSource{nullptr};
	}

	void DateTime::SetNowSource(NowSource source) noexcept
	{
		nowSource.store(source, std::memory_order_release);
	}

	std::int64_t DateTime::UnixMillisecondsNow()
	{
		if (NowSource source = nowSource.load(std::memory_order_acquire)) {
			return source();
		}
		struct timeval now;
		::gettimeofday(&now, nullptr);
		return std::int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
	}

	DateTime DateTime::FromUnixMilliseconds(std::int64_t milliseconds, std::int32_t offset)
	{
		if (milliseconds == EmptyTime) {
			return DateTime();
		}

		if (std::uint64_t(milliseconds) <= std::uint64_t(MaxLibraryMilliseconds)) {
			std::time_t seconds = std::time_t(milliseconds / 1000);
			struct tm fields;
			if (offset == LocalTime) {
				if (::localtime_r(&seconds, &fields) != nullptr) {
					return FromFields(fields, milliseconds, offset);
				}
			} else {
				std::time_t shifted = seconds + offset;
				if (shifted >= 0 && ::gmtime_r(&shifted, &fields) != nullptr) {
					return FromFields(fields, milliseconds, offset);
				}
			}
		}

		// The fallback knows no daylight saving rules, so local time uses the standard-time offset.
		std::int32_t offsetSeconds = (offset == LocalTime ? -StandardOffsetWest() : offset);
		return Arithmetic(milliseconds, offsetSeconds);
	}

	bool DateTime::IsValid(const DateTime& value)
	{
		if (value.year == -1) {
			return false;
		}
		if (std::uint32_t(value.month) > 11) {
			return false;
		}
		static constexpr std::uint32_t DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
		std::uint32_t monthLength = DaysInMonth[value.month];
		if (value.month == 1 && IsLeapYear(value.year)) {
			monthLength = 29;
		}
		return std::uint32_t(value.day) >= 1 && std::uint32_t(value.day) <= monthLength &&
			std::uint32_t(value.hour) <= 23 && std::uint32_t(value.minute) <= 59 &&
			std::uint32_t(value.second) <= 61 && std::uint32_t(value.millisecond) <= 999;
	}
}
