#pragma once

#include "Vorn/Base/Clock.h"

#include <compare>
#include <cstdint>

namespace Vorn
{
	/** One reading of Clock's counter, in its ticks; 0 is the clock's origin. */
	class TimeStamp
	{
	public:
		constexpr TimeStamp() noexcept : _counter(0) {}
		constexpr explicit TimeStamp(std::uint64_t ticks) noexcept : _counter(ticks) {}

		/** The current counter of Clock::Get(). */
		static TimeStamp Now() noexcept;
		/**
			Seconds from `stamp` to now in single precision. The difference is taken unsigned, so a
			stamp in the future (a clock that ran backwards) gives a huge value, not a negative one.
		*/
		static float SecondsSince(TimeStamp stamp) noexcept;

		constexpr std::uint64_t Ticks() const noexcept { return _counter; }
		/** The tick count converted to seconds (single precision). */
		float Seconds() const noexcept;

		/** The difference in ticks; `other` must not be later (asserts, then wraps). */
		TimeStamp operator-(const TimeStamp& other) const noexcept;
		constexpr TimeStamp operator+(const TimeStamp& other) const noexcept { return TimeStamp(_counter + other._counter); }
		constexpr TimeStamp& operator+=(const TimeStamp& other) noexcept
		{
			_counter += other._counter;
			return *this;
		}

		friend constexpr bool operator==(const TimeStamp& a, const TimeStamp& b) noexcept = default;
		friend constexpr auto operator<=>(const TimeStamp& a, const TimeStamp& b) noexcept = default;

	private:
		std::uint64_t _counter;
	};
}
