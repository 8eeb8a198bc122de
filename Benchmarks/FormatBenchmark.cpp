// The "{}" formatter beside fmt's format_to_n and the C library's snprintf, each writing the same
// text into a stack buffer the size of a log call's. After the run, our time is printed as a ratio
// of each peer's for every line.

#include <Shared/Base/Format.h>
#include <Shared/Containers/String.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace
{
	constexpr std::size_t LogBufferSize = 8192;

	struct LogLineValues
	{
		const char* levelName = "Caves of the Eastern Ridge";
		int index = 7;
		int count = 24;
		double milliseconds = 153.4219;
		unsigned actors = 1342;
		std::uint64_t seed = 0x9E3779B97F4A7C15ull;
	};

	struct IntegerValues
	{
		long long offset = 1234567890123;
		int size = -48213;
	};

	struct FloatValues
	{
		double x = 1024.5, y = -0.001953125, z = 3.14159265358979;
	};

	/**
		Times `write(buffer, size)`, which formats into a stack buffer the size of a log call's and
		returns the length. The `inputs` are hidden from the optimiser on every iteration, so that none
		of them is folded into the text at compile time.
	*/
	template<typename Write, typename... Inputs>
	void FormatLoop(benchmark::State& state, Write write, Inputs&... inputs)
	{
		char buffer[LogBufferSize];
		for (auto _ : state) {
			(benchmark::DoNotOptimize(inputs), ...);
			auto length = write(buffer, sizeof(buffer));
			benchmark::DoNotOptimize(length);
			benchmark::ClobberMemory();
		}
	}

	// A typical log line: a string, integers, a float with a precision and a hexadecimal number.
	void LogLine_Haxel(benchmark::State& state)
	{
		const LogLineValues v;
		const Haxel::Containers::String name(v.levelName);
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return Haxel::formatInto(buffer, size, "Loaded level \"{}\" ({} of {}) in {:.2f} ms, {} actors, seed {:x}",
				name, v.index, v.count, v.milliseconds, v.actors, v.seed);
		}, v);
	}

	void LogLine_fmt(benchmark::State& state)
	{
		const LogLineValues v;
		const std::string name(v.levelName);
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return fmt::format_to_n(buffer, size, "Loaded level \"{}\" ({} of {}) in {:.2f} ms, {} actors, seed {:x}",
				std::string_view(name), v.index, v.count, v.milliseconds, v.actors, v.seed).size;
		}, v);
	}

	void LogLine_snprintf(benchmark::State& state)
	{
		const LogLineValues v;
		const std::string name(v.levelName);
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return std::snprintf(buffer, size, "Loaded level \"%s\" (%d of %d) in %.2f ms, %u actors, seed %llx",
				name.c_str(), v.index, v.count, v.milliseconds, v.actors, static_cast<unsigned long long>(v.seed));
		}, v);
	}

	// Integers and text only, the most common kind of message.
	void Integers_Haxel(benchmark::State& state)
	{
		IntegerValues v;
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return Haxel::formatInto(buffer, size, "Read {} bytes at offset {} from \"{}\" (block {:.4X})", v.size, v.offset, "Content/Tiles.pak", 255);
		}, v.offset, v.size);
	}

	void Integers_fmt(benchmark::State& state)
	{
		IntegerValues v;
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return fmt::format_to_n(buffer, size, "Read {} bytes at offset {} from \"{}\" (block {:04X})", v.size, v.offset, "Content/Tiles.pak", 255).size;
		}, v.offset, v.size);
	}

	void Integers_snprintf(benchmark::State& state)
	{
		IntegerValues v;
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return std::snprintf(buffer, size, "Read %d bytes at offset %lld from \"%s\" (block %.4X)", v.size, v.offset, "Content/Tiles.pak", 255);
		}, v.offset, v.size);
	}

	// Floats in their default form, the shortest of "%g" with precision 6.
	void Floats_Haxel(benchmark::State& state)
	{
		FloatValues v;
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return Haxel::formatInto(buffer, size, "Position {}, {}, {}", v.x, v.y, v.z);
		}, v.x);
	}

	void Floats_fmt(benchmark::State& state)
	{
		FloatValues v;
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return fmt::format_to_n(buffer, size, "Position {:g}, {:g}, {:g}", v.x, v.y, v.z).size;
		}, v.x);
	}

	void Floats_snprintf(benchmark::State& state)
	{
		FloatValues v;
		FormatLoop(state, [&](char* buffer, std::size_t size) {
			return std::snprintf(buffer, size, "Position %g, %g, %g", v.x, v.y, v.z);
		}, v.x);
	}

	// A new String of exactly the text's length (measure, allocate once, format) beside fmt::format.
	void ToString_Haxel(benchmark::State& state)
	{
		int slot = 3;
		for (auto _ : state) {
			benchmark::DoNotOptimize(slot);
			Haxel::Containers::String text = Haxel::format("Saves/Slot{}-{}.sav", slot, "Episode2");
			benchmark::DoNotOptimize(text.data());
		}
	}

	void ToString_fmt(benchmark::State& state)
	{
		int slot = 3;
		for (auto _ : state) {
			benchmark::DoNotOptimize(slot);
			std::string text = fmt::format("Saves/Slot{}-{}.sav", slot, "Episode2");
			benchmark::DoNotOptimize(text.data());
		}
	}

	BENCHMARK(LogLine_Haxel);
	BENCHMARK(LogLine_fmt);
	BENCHMARK(LogLine_snprintf);
	BENCHMARK(Integers_Haxel);
	BENCHMARK(Integers_fmt);
	BENCHMARK(Integers_snprintf);
	BENCHMARK(Floats_Haxel);
	BENCHMARK(Floats_fmt);
	BENCHMARK(Floats_snprintf);
	BENCHMARK(ToString_Haxel);
	BENCHMARK(ToString_fmt);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Haxel", "Haxel time / peer time (below 1: Haxel is faster)");
}
