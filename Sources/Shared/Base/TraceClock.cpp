#include "TraceClock.h"

#include <algorithm>
#include <cerrno>

namespace Haxel
{
	std::int64_t Implementation::ReadClockNanoseconds(clockid_t clock) noexcept
	{
		struct timespec ts;
		clock_gettime(clock, &ts);
		return std::int64_t(ts.tv_sec) * 1'000'000'000 + std::int64_t(ts.tv_nsec);
	}

	void Implementation::SleepNanoseconds(long nanoseconds) noexcept
	{
		struct timespec request = {0, nanoseconds};
		struct timespec remaining;
		while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
			request = remaining;
		}
	}

	using Implementation::ReadClockNanoseconds;

	namespace
	{
		std::uint64_t readCounter()
		{
			return TraceClock::ReadTsc();
		}

		std::int64_t readWall()
		{
			return ReadClockNanoseconds(CLOCK_REALTIME);
		}

		std::int64_t readMonotonic()
		{
			return ReadClockNanoseconds(CLOCK_MONOTONIC);
		}

		constexpr TraceClock::Readings SystemReadings = {&readCounter, &readWall, &readMonotonic};
		std::atomic<const TraceClock::Readings*> readings{&SystemReadings};

		/** One calibration trial: counter ticks per nanosecond over at least 10 ms of monotonic time. */
		double measureTicksPerNanosecond()
		{
			const TraceClock::Readings& read = *readings.load(std::memory_order_acquire);
			const std::int64_t start = read.monotonicNanoseconds();
			const std::uint64_t startTsc = read.counter();
			std::int64_t elapsed;
			do {
				elapsed = read.monotonicNanoseconds() - start;
			} while (elapsed < 10'000'000);
			const std::uint64_t endTsc = read.counter();
			return double(endTsc - startTsc) / double(elapsed);
		}
	}

	void TraceClock::SetReadings(const Readings* table) noexcept
	{
		readings.store(table != nullptr ? table : &SystemReadings, std::memory_order_release);
	}

	double TraceClock::MedianOf(double* values, std::size_t count)
	{
		std::nth_element(values, values + count / 2, values + count);
		return values[count / 2];
	}

	double TraceClock::Calibrate()
	{
		// Thread-safe one-time initialisation: every later backend start reuses the measured rate.
		static const double nanosecondsPerTick = MeasureRate();
		return nanosecondsPerTick;
	}

	double TraceClock::MeasureRate()
	{
		const CalibrationResult result = Converge(measureTicksPerNanosecond);
		return result.ticksPerNanosecond > 0.0 ? 1.0 / result.ticksPerNanosecond : 1.0;
	}

	void TraceClock::Initialize()
	{
		_nanosecondsPerTick = Calibrate();
		const double ticks = double(ResyncPeriodNanoseconds) / _nanosecondsPerTick;
		_nominalResyncInterval = (ticks >= 1.0 && ticks < 9.2e18 ? std::int64_t(ticks) : INT64_MAX);
		_resyncInterval = _nominalResyncInterval;

		// A failed attempt has already doubled the interval; the second try allows twice the lag.
		if (!Resync(DefaultLagLimit)) {
			Resync(2 * DefaultLagLimit);
		}
	}

	bool TraceClock::Resync(std::int64_t lagLimit)
	{
		const Readings& read = *readings.load(std::memory_order_acquire);
		for (int attempt = 0; attempt < 4; attempt++) {
			const std::uint64_t before = read.counter();
			const std::int64_t wall = read.wallNanoseconds();
			const std::uint64_t after = read.counter();
			if (std::int64_t(after - before) <= lagLimit) {
				Anchor& next = _anchors[(_version.load(std::memory_order_relaxed) & 1) ^ 1];
				next.wallNanoseconds = wall;
				// The midpoint of the two readings, without overflowing.
				next.tsc = (before & after) + ((before ^ after) >> 1);
				_version.fetch_add(1, std::memory_order_acq_rel);
				_resyncInterval = _nominalResyncInterval;
				return true;
			}
		}
		// Readings keep straddling interruptions: keep the old anchor and retry less often.
		if (_resyncInterval <= INT64_MAX / 2) {
			_resyncInterval *= 2;
		}
		return false;
	}

	std::int64_t TraceClock::Convert(std::uint64_t tsc)
	{
		const Anchor* anchor = &_anchors[_version.load(std::memory_order_acquire) & 1];
		std::int64_t delta = std::int64_t(tsc - anchor->tsc);
		if (delta > _resyncInterval) {
			Resync(DefaultLagLimit);
			anchor = &_anchors[_version.load(std::memory_order_acquire) & 1];
			delta = std::int64_t(tsc - anchor->tsc);
		}
		// The offset is scaled in double precision and added as an integer: a double holding
		// nanoseconds since 1970 would keep only about 256 ns of resolution.
		return anchor->wallNanoseconds + std::int64_t(double(delta) * _nanosecondsPerTick);
	}
}
