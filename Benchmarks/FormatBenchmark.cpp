// The "{}" formatter beside fmt's format_to_n and the C library's snprintf, each writing the same
// text into a stack buffer the size of a log call's. After the run, our time is printed as a ratio
// of each peer's for every line.

#include <Shared/Base/Format.h>
#include <Shared/Containers/String.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

	// A typical log line: a string, integers, a float with a precision and a hexadecimal number.
	void LogLine_Haxel(benchmark::State& state)
	{
		const LogLineValues v;
		const Haxel::Containers::String name(v.levelName);
		char buffer[LogBufferSize];
		for (auto _ : state) {
			benchmark::DoNotOptimize(v);
			std::size_t length = Haxel::formatInto(buffer, sizeof(buffer), "Loaded level \"{}\" ({} of {}) in {:.2f} ms, {} actors, seed {:x}",
				name, v.index, v.count, v.milliseconds, v.actors, v.seed);
			benchmark::DoNotOptimize(length);
			benchmark::ClobberMemory();
		}
	}

	void LogLine_fmt(benchmark::State& state)
	{
		const LogLineValues v;
		const std::string name(v.levelName);
		char buffer[LogBufferSize];
		for (auto _ : state) {
			benchmark::DoNotOptimize(v);
			auto result = fmt::format_to_n(buffer, sizeof(buffer), "Loaded level \"{}\" ({} of {}) in {:.2f} ms, {} actors, seed {:x}",
				std::string_view(name), v.index, v.count, v.milliseconds, v.actors, v.seed);
			benchmark::DoNotOptimize(result.size);
			benchmark::ClobberMemory();
		}
	}

	void LogLine_snprintf(benchmark::State& state)
	{
		const LogLineValues v;
		const std::string name(v.levelName);
		char buffer[LogBufferSize];
		for (auto _ : state) {
			benchmark::DoNotOptimize(v);
			int length = std::snprintf(buffer, sizeof(buffer), "Loaded level \"%s\" (%d of %d) in %.2f ms, %u actors, seed %llx",
				name.c_str(), v.index, v.count, v.milliseconds, v.actors, static_cast<unsigned long long>(v.seed));
			benchmark::DoNotOptimize(length);
			benchmark::ClobberMemory();
		}
	}

	// Integers and text only, the most common kind of message.
	void Integers_Haxel(benchmark::State& state)
	{
		char buffer[LogBufferSize];
		long long offset = 1234567890123;
		int size = -48213;
		for (auto _ : state) {
			benchmark::DoNotOptimize(offset);
			benchmark::DoNotOptimize(size);
			std::size_t length = Haxel::formatInto(buffer, sizeof(buffer), "Read {} bytes at offset {} from \"{}\" (block {:.4X})", size, offset, "Content/Tiles.pak", 255);
			benchmark::DoNotOptimize(length);
			benchmark::ClobberMemory();
		}
	}

	void Integers_fmt(benchmark::State& state)
	{
		char buffer[LogBufferSize];
		long long offset = 1234567890123;
		int size = -48213;
		for (auto _ : state) {
			benchmark::DoNotOptimize(offset);
			benchmark::DoNotOptimize(size);
			auto result = fmt::format_to_n(buffer, sizeof(buffer), "Read {} bytes at offset {} from \"{}\" (block {:04X})", size, offset, "Content/Tiles.pak", 255);
			benchmark::DoNotOptimize(result.size);
			benchmark::ClobberMemory();
		}
	}

	void Integers_snprintf(benchmark::State& state)
	{
		char buffer[LogBufferSize];
		long long offset = 1234567890123;
		int size = -48213;
		for (auto _ : state) {
			benchmark::DoNotOptimize(offset);
			benchmark::DoNotOptimize(size);
			int length = std::snprintf(buffer, sizeof(buffer), "Read %d bytes at offset %lld from \"%s\" (block %.4X)", size, offset, "Content/Tiles.pak", 255);
			benchmark::DoNotOptimize(length);
			benchmark::ClobberMemory();
		}
	}

	// Floats in their default form, the shortest of "%g" with precision 6.
	void Floats_Haxel(benchmark::State& state)
	{
		char buffer[LogBufferSize];
		double x = 1024.5, y = -0.001953125, z = 3.14159265358979;
		for (auto _ : state) {
			benchmark::DoNotOptimize(x);
			std::size_t length = Haxel::formatInto(buffer, sizeof(buffer), "Position {}, {}, {}", x, y, z);
			benchmark::DoNotOptimize(length);
			benchmark::ClobberMemory();
		}
	}

	void Floats_fmt(benchmark::State& state)
	{
		char buffer[LogBufferSize];
		double x = 1024.5, y = -0.001953125, z = 3.14159265358979;
		for (auto _ : state) {
			benchmark::DoNotOptimize(x);
			auto result = fmt::format_to_n(buffer, sizeof(buffer), "Position {:g}, {:g}, {:g}", x, y, z);
			benchmark::DoNotOptimize(result.size);
			benchmark::ClobberMemory();
		}
	}

	void Floats_snprintf(benchmark::State& state)
	{
		char buffer[LogBufferSize];
		double x = 1024.5, y = -0.001953125, z = 3.14159265358979;
		for (auto _ : state) {
			benchmark::DoNotOptimize(x);
			int length = std::snprintf(buffer, sizeof(buffer), "Position %g, %g, %g", x, y, z);
			benchmark::DoNotOptimize(length);
			benchmark::ClobberMemory();
		}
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

	// Prints as usual, then our time as a ratio of each peer's, per line ("<Line>_<Implementation>").
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& runs) override
		{
			ConsoleReporter::ReportRuns(runs);
			for (const Run& run : runs) {
				if (run.run_type != Run::RT_Iteration || run.error_occurred) {
					continue;
				}
				const std::string name = run.benchmark_name();
				const std::size_t split = name.find('_');
				if (split != std::string::npos) {
					_times[name.substr(0, split)][name.substr(split + 1)] = run.GetAdjustedRealTime();
				}
			}
		}

		void Finalize() override
		{
			ConsoleReporter::Finalize();
			std::printf("\nHaxel time / peer time (below 1: Haxel is faster)\n");
			for (const auto& [line, times] : _times) {
				const auto ours = times.find("Haxel");
				if (ours == times.end()) {
					continue;
				}
				for (const auto& [peer, time] : times) {
					if (peer != "Haxel" && time > 0) {
						std::printf("  %-10s vs %-9s %.2f\n", line.c_str(), peer.c_str(), ours->second / time);
					}
				}
			}
		}

	private:
		std::map<std::string, std::map<std::string, double>> _times;
	};
}

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
