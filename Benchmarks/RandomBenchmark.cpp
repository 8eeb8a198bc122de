// The engine's generator beside the standard library's usual choice for the same draws, one draw per
// iteration on both sides. After the run, our time is printed as a ratio of std::mt19937's for every
// kind of draw; FastFloatRange, the cheaper float draw, has no peer of its own and is in the table
// only.

#include <Vorn/Base/Random.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <random>

static void Next_Vorn(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.Next());
	}
}
BENCHMARK(Next_Vorn);

static void Next_mt19937(benchmark::State& state)
{
	std::mt19937 random(42);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random());
	}
}
BENCHMARK(Next_mt19937);

static void Bounded_Vorn(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.Next(0, 1000));
	}
}
BENCHMARK(Bounded_Vorn);

static void Bounded_mt19937(benchmark::State& state)
{
	std::mt19937 random(42);
	std::uniform_int_distribution<std::uint32_t> range(0, 999);
	for (auto _ : state) {
		benchmark::DoNotOptimize(range(random));
	}
}
BENCHMARK(Bounded_mt19937);

static void FloatRange_Vorn(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.NextFloatRange(-1.0f, 1.0f));
	}
}
BENCHMARK(FloatRange_Vorn);

static void FastFloatRange_Vorn(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.FastFloatRange(-1.0f, 1.0f));
	}
}
BENCHMARK(FastFloatRange_Vorn);

static void FloatRange_mt19937(benchmark::State& state)
{
	std::mt19937 random(42);
	std::uniform_real_distribution<float> range(-1.0f, 1.0f);
	for (auto _ : state) {
		benchmark::DoNotOptimize(range(random));
	}
}
BENCHMARK(FloatRange_mt19937);

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Vorn", "Vorn time / std::mt19937 time (below 1: Vorn is faster)");
}
