// How late the frame limiter lets a frame start, beside the two usual ways of waiting for the next
// frame: one absolute clock_nanosleep() to the deadline, and SDL_Delay() by whole milliseconds.
// The time per iteration is one frame of 1/240 s; "off_us" is how far from the deadline each way
// returned on average, early or late, and "max_late_us" the worst lateness (lower is better; the
// limiter trades a little processor time for it).
// After the run, each row gives our time per frame as a ratio of the peer's (near 1 by design, as
// every way waits for the same deadline; below 1 only means it returned earlier), then the ratios
// of both counters, which are what the limiter aims at (below 1: ours returned nearer the deadline).

#include <Vorn/Base/Clock.h>
#include <Vorn/Base/TimeStamp.h>
#include <Vorn/MainApplication.h>

#include "BenchmarkSupport.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace
{
	constexpr std::uint32_t FrameLimit = 240;
	constexpr std::uint64_t FrameNanoseconds = 1'000'000'000 / FrameLimit;

	/** Runs one frame per iteration: a little work, then `wait` until the frame's end; records the lateness. */
	template<class Wait>
	void measure(benchmark::State& state, Wait wait)
	{
		double offSum = 0.0;
		double lateMax = 0.0;
		for (auto _ : state) {
			const Vorn::TimeStamp frameStart = Vorn::TimeStamp::Now();
			wait(frameStart);
			const double late = double(Vorn::TimeStamp::Now().Ticks() - frameStart.Ticks()) - double(FrameNanoseconds);
			offSum += (late < 0.0 ? -late : late);
			lateMax = std::max(lateMax, late);
		}
		state.counters["off_us"] = benchmark::Counter(offSum / 1000.0, benchmark::Counter::kAvgIterations);
		state.counters["max_late_us"] = lateMax / 1000.0;
	}
}

static void FrameLimiter_Vorn(benchmark::State& state)
{
	measure(state, [](Vorn::TimeStamp frameStart) { Vorn::MainApplication::WaitForFrameEnd(frameStart, FrameLimit); });
}
BENCHMARK(FrameLimiter_Vorn)->Iterations(480)->UseRealTime();

static void FrameLimiter_clock_nanosleep(benchmark::State& state)
{
	measure(state, [](Vorn::TimeStamp frameStart) {
		const std::uint64_t deadline = frameStart.Ticks() + FrameNanoseconds;
		struct timespec until;
		until.tv_sec = time_t(deadline / 1'000'000'000);
		until.tv_nsec = long(deadline % 1'000'000'000);
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
		}
	});
}
BENCHMARK(FrameLimiter_clock_nanosleep)->Iterations(480)->UseRealTime();

static void FrameLimiter_SDL_Delay(benchmark::State& state)
{
	measure(state, [](Vorn::TimeStamp frameStart) {
		const std::uint64_t elapsed = Vorn::TimeStamp::Now().Ticks() - frameStart.Ticks();
		if (elapsed < FrameNanoseconds) {
			SDL_Delay(std::uint32_t((FrameNanoseconds - elapsed) / 1'000'000));
		}
	});
}
BENCHMARK(FrameLimiter_SDL_Delay)->Iterations(480)->UseRealTime();

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Vorn", "Vorn / peer: time per frame, then off_us and max_late_us (below 1: Vorn is nearer the deadline)", {"off_us", "max_late_us"});
}
