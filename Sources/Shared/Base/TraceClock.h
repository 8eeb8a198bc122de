#pragma once

// Log records carry raw time-stamp-counter readings, the cheapest clock there is; the logger's
// backend turns them into wall-clock time with this class. The counter's rate is measured once
// per process against the monotonic clock, the counter is anchored to the wall clock, and the
// anchor is renewed every 500 ms (or when a reading lies further past it than that), so that a
// wall-clock step shows up in the log within half a second.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#	include <x86intrin.h>
#endif

namespace Haxel
{
	namespace Implementation
	{
		/** The reading of `clock` (CLOCK_MONOTONIC, CLOCK_REALTIME) in nanoseconds. */
		std::int64_t ReadClockNanoseconds(clockid_t clock) noexcept;
		/** Sleeps for `nanoseconds` (less than a second), resuming the sleep after a signal interrupts it. */
		void SleepNanoseconds(long nanoseconds) noexcept;
	}

	/**
		Converts time-stamp-counter readings to nanoseconds since the Unix epoch.
		Only one thread at a time may call Initialize(), Resync() and Convert() (the logger's backend);
		ReadTsc() and Calibrate() may be called from anywhere.
	*/
	class TraceClock
	{
	public:
		/** One wall-clock reading paired with the counter value at that moment. */
		struct Anchor
		{
			std::int64_t wallNanoseconds = 0;
			std::uint64_t tsc = 0;
		};

		/** Outcome of the convergence rule of Calibrate(). */
		struct CalibrationResult
		{
			double ticksPerNanosecond = 0.0;
			std::uint32_t trials = 0;
		};

		static constexpr std::uint32_t MaxCalibrationTrials = 15;
		static constexpr std::int64_t ResyncPeriodNanoseconds = 500'000'000;
		static constexpr std::int64_t DefaultLagLimit = 10'000;

		/** The raw counter. Costs a few nanoseconds and never enters the kernel. */
		static std::uint64_t ReadTsc() noexcept
		{
#if defined(__x86_64__) || defined(__i386__)
			// Without the fence the counter may be read before an earlier load completes: a thread
			// that logs after seeing another thread's store could stamp an earlier time than the
			// record that other thread logged before that store.
			_mm_lfence();
			return __rdtsc();
#else
			return std::uint64_t(Implementation::ReadClockNanoseconds(CLOCK_MONOTONIC));
#endif
		}

		/**
			The readings the clock takes for itself: the counter and the wall clock when it anchors, the
			counter and the monotonic clock when it measures the counter's rate.
		*/
		struct Readings
		{
			std::uint64_t (*counter)();
			std::int64_t (*wallNanoseconds)();
			std::int64_t (*monotonicNanoseconds)();
		};

		/**
			Test seam: while set, Resync() and MeasureRate() take `readings` instead of the processor's
			and the system's, so that tests decide what time it is. Null restores the real ones. The
			table must outlive its use. Not for product code.
		*/
		static void SetReadings(const Readings* readings) noexcept;

		/** Nanoseconds per counter tick, measured on the first call (50 to 150 ms) and cached for the process. */
		static double Calibrate();
		/** One measurement as Calibrate() makes it, not cached: Converge() over trials of 10 ms of the monotonic clock each. */
		static double MeasureRate();

		/**
			The rule Calibrate() applies to its trials (ticks per nanosecond each): after every odd trial
			count from 3 on, the median of the trials so far is final when it differs from the previous
			such median by less than 1 %; after 15 trials the median of all of them is final.
			`trial` is called once per trial.
		*/
		template<class Trial>
		static CalibrationResult Converge(Trial&& trial);

		/** Takes the calibrated rate, sets the resync interval to 500 ms of ticks and anchors the clock. */
		void Initialize();

		/**
			Takes a new anchor when a clean reading can be had: up to four attempts, each reading the
			counter, the wall clock and the counter again, succeed when the two counter readings lie at
			most `lagLimit` ticks apart. On success the interval returns to 500 ms; when every attempt
			fails, the old anchor stays and the interval doubles so that retries become rarer.
		*/
		bool Resync(std::int64_t lagLimit);

		/** Nanoseconds since the Unix epoch for a counter reading; resyncs first when it lies past the interval. */
		std::int64_t Convert(std::uint64_t tsc);

		double GetNanosecondsPerTick() const { return _nanosecondsPerTick; }
		std::int64_t GetResyncInterval() const { return _resyncInterval; }
		std::uint32_t GetVersion() const { return _version.load(std::memory_order_acquire); }
		/** The anchor that Convert() uses now. */
		Anchor GetAnchor() const { return _anchors[GetVersion() & 1]; }

	private:
		static double MedianOf(double* values, std::size_t count);

		double _nanosecondsPerTick = 1.0;
		std::int64_t _resyncInterval = INT64_MAX;
		std::int64_t _nominalResyncInterval = INT64_MAX;
		Anchor _anchors[2];
		// Its lowest bit selects the current anchor; the other one is written before the switch.
		std::atomic<std::uint32_t> _version{0};
	};

	template<class Trial>
	TraceClock::CalibrationResult TraceClock::Converge(Trial&& trial)
	{
		// The last trial is an odd count from 3 on, so the loop always ends in one of its returns.
		static_assert(MaxCalibrationTrials >= 3 && MaxCalibrationTrials % 2 == 1);
		double trials[MaxCalibrationTrials];
		double scratch[MaxCalibrationTrials];
		double previousMedian = 0.0;
		for (std::uint32_t n = 1;; n++) {
			trials[n - 1] = double(trial());
			if (n < 3 || (n % 2) == 0) {
				continue;
			}
			for (std::uint32_t i = 0; i < n; i++) {
				scratch[i] = trials[i];
			}
			double median = MedianOf(scratch, n);
			if (median != 0.0) {
				double change = (median - previousMedian) / median;
				if (change < 0.0) {
					change = -change;
				}
				if (change < 0.01) {
					return {median, n};
				}
			}
			if (n == MaxCalibrationTrials) {
				return {median, n};
			}
			previousMedian = median;
		}
	}
}
