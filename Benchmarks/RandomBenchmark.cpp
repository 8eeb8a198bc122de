// The engine's generator beside the standard library's usual choice for the same draws.

#include <Vorn/Base/Random.h>

#include <benchmark/benchmark.h>

#include <random>

static void BM_RandomGenerator_Next(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.Next());
	}
}
BENCHMARK(BM_RandomGenerator_Next);

static void BM_Mt19937_Next(benchmark::State& state)
{
	std::mt19937 random(42);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random());
	}
}
BENCHMARK(BM_Mt19937_Next);

static void BM_RandomGenerator_Bounded(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.Next(0, 1000));
	}
}
BENCHMARK(BM_RandomGenerator_Bounded);

static void BM_Mt19937_Bounded(benchmark::State& state)
{
	std::mt19937 random(42);
	std::uniform_int_distribution<std::uint32_t> range(0, 999);
	for (auto _ : state) {
		benchmark::DoNotOptimize(range(random));
	}
}
BENCHMARK(BM_Mt19937_Bounded);

static void BM_RandomGenerator_FloatRange(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.NextFloatRange(-1.0f, 1.0f));
	}
}
BENCHMARK(BM_RandomGenerator_FloatRange);

static void BM_RandomGenerator_FastFloatRange(benchmark::State& state)
{
	Vorn::RandomGenerator random(42, 54);
	for (auto _ : state) {
		benchmark::DoNotOptimize(random.FastFloatRange(-1.0f, 1.0f));
	}
}
BENCHMARK(BM_RandomGenerator_FastFloatRange);

static void BM_Mt19937_FloatRange(benchmark::State& state)
{
	std::mt19937 random(42);
	std::uniform_real_distribution<float> range(-1.0f, 1.0f);
	for (auto _ : state) {
		benchmark::DoNotOptimize(range(random));
	}
}
BENCHMARK(BM_Mt19937_FloatRange);
