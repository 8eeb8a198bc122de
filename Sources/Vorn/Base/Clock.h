#pragma once

#include <cstdint>

namespace Vorn
{
	/**
		The platform's monotonic clock as a 64-bit tick counter with a known frequency:
		nanoseconds from CLOCK_MONOTONIC, or microseconds of the wall clock where the monotonic
		clock is missing (which can then run backwards; FrameTimer copes with that).
		Get() and GetCounter() are safe from any thread.
	*/
	class Clock
	{
	public:
		/** The process-wide clock, probed on the first call. */
		static const Clock& Get() noexcept;

		/** Probes CLOCK_MONOTONIC when `useMonotonicClock` is set; the wall clock otherwise or when it is missing. */
		explicit Clock(bool useMonotonicClock) noexcept;

		bool HasMonotonicClock() const noexcept { return _hasMonotonicClock; }
		/** Counter ticks per second: 1,000,000,000 with the monotonic clock, 1,000,000 without. */
		std::uint32_t GetFrequency() const noexcept { return _frequency; }
		/** The current counter, or the test source's value while one is set. */
		std::uint64_t GetCounter() const noexcept;

		/**
			Test seam: while set, every GetCounter() returns `source()` instead of reading the
			platform clock, so timing code can be driven with exact tick values. Null restores the
			platform clock. Not for product code.
		*/
		using CounterSource = std::uint64_t (*)();
		static void SetCounterSource(CounterSource source) noexcept;

	private:
		bool _hasMonotonicClock;
		std::uint32_t _frequency;
	};
}
