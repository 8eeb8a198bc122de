#pragma once

#include <cstdint>

namespace Haxel
{
	/**
		Calendar fields of one instant, in local time or at a fixed offset from UTC.

		Times the C library cannot convert (before 1970, past 2038-01-19 03:14:06.999 UTC, or a
		shifted time before the epoch) are computed arithmetically in the proleptic Gregorian
		calendar; such values carry offset 0 and day of the week -1. The ten fields are signed
		32-bit numbers in this order; the layout is part of the contract.
	*/
	class DateTime
	{
	public:
		/** Offset argument that asks for local time. */
		static constexpr std::int32_t LocalTime = INT32_MIN;
		/** Milliseconds value that stands for "no time"; it converts to the empty value. */
		static constexpr std::int64_t EmptyTime = INT64_MIN;
		/** Largest time (Unix milliseconds) converted through the C library. */
		static constexpr std::int64_t MaxLibraryMilliseconds = 2147483646999;

		std::int32_t millisecond = 0;   // 0-999
		std::int32_t second = 0;        // 0-60 (61 still accepted as valid)
		std::int32_t minute = 0;        // 0-59
		std::int32_t hour = 0;          // 0-23
		std::int32_t day = 0;           // day of the month, 1-31
		std::int32_t dayOfYear = 0;     // 0-365, counted from 1 January
		std::int32_t month = 0;         // 0-11
		std::int32_t year = -1;         // full Gregorian year; -1 marks the empty value
		std::int32_t offset = 0;        // the offset argument the value was made with (or 0, see above)
		std::int32_t dayOfWeek = -1;    // 0-6 from Sunday; -1 when not computed

		/** The empty value (all fields 0, year -1, day of the week -1). */
		constexpr DateTime() noexcept = default;

		/** The wall clock as Unix milliseconds, or the test source's value while one is set. */
		static std::int64_t UnixMillisecondsNow();

		/**
			Test seam: while set, UnixMillisecondsNow() returns `source()`, so that date-dependent code
			(seasonal looks, stamps) can be driven with a chosen date. Null restores the wall clock.
			Not for product code.
		*/
		using NowSource = std::int64_t (*)();
		static void SetNowSource(NowSource source) noexcept;

		/**
			The calendar fields of `milliseconds` (Unix time): in local time when `offset` is
			`LocalTime`, otherwise shifted by `offset` seconds east of UTC. Thread-safe.
		*/
		static DateTime FromUnixMilliseconds(std::int64_t milliseconds, std::int32_t offset = LocalTime);

		/** False for the empty value and for any field out of its range (negative ones included). */
		static bool IsValid(const DateTime& value);
		bool IsValid() const { return IsValid(*this); }
	};

	static_assert(sizeof(DateTime) == 40, "DateTime is ten 32-bit fields");
}
