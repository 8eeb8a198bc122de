/*
 * Picks a time source once, at construction, and then reads it as a single tick count whose unit
 * matches the stored frequency.
 */
#include "Vorn/Base/Clock.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace Vorn
{
	namespace
	{
		std::atomic<Clock::CounterSource> g_counterSource{nullptr};
	}

	const Clock& Clock::Get() noexcept
	{
		// Concurrent first callers wait here until one of them has finished the probe.
		static const Clock clock(true);
		return clock;
	}

	Clock::Clock(bool useMonotonicClock) noexcept : _hasMonotonicClock(false), _frequency(1000000u)
	{
		timespec resolution;
		if (useMonotonicClock && ::clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
			_hasMonotonicClock = true;
			_frequency = 1000000000u;
		}
	}

	std::uint64_t Clock::GetCounter() const noexcept
	{
		// Loaded once, so a reset to null between test and call cannot matter.
		if (CounterSource source = g_counterSource.load(std::memory_order_relaxed)) [[unlikely]] {
			return source();
		}
		if (_hasMonotonicClock) {
			timespec now;
			::clock_gettime(CLOCK_MONOTONIC, &now);
			// 2 s and 5 ns give 2,000,000,005; the cast keeps the product 64-bit.
			return std::uint64_t(now.tv_sec) * _frequency + std::uint64_t(now.tv_nsec);
		}
		timeval now;
		::gettimeofday(&now, nullptr);
		return std::uint64_t(now.tv_sec) * _frequency + std::uint64_t(now.tv_usec);
	}

	void Clock::SetCounterSource(CounterSource source) noexcept
	{
		g_counterSource.store(source, std::memory_order_relaxed);
	}
}
