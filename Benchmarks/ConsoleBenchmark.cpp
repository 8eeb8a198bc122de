// The console sink beside spdlog's colour console sink, each turning one record into a coloured
// line and handing it to the system with one write to /dev/null:
// - Vorn: Application::OnTraceReceived, which also reduces the full signature to its display name
//   and highlights quotations on 24-bit terminals.
// - Spdlog: ansicolor_sink::log with the pattern "%^%!%$ ‡ %v" (level colour over the function
//   name, which it is given already short) into a buffered FILE that it flushes per line.
// The Format variants build the line only, without the write, so that the system call does not
// hide the difference.
// The counter "allocs" is heap allocations per line (operator new); the sink's goal is none.
// After the run, our time is printed as a ratio of spdlog's for every line, with and without colours.

#include <Shared/Base/Console.h>
#include <Vorn/Application.h>

#include "BenchmarkSupport.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace
{
	std::atomic<std::uint64_t> g_allocations{0};
}

void* operator new(std::size_t size)
{
	g_allocations.fetch_add(1, std::memory_order_relaxed);
	if (void* block = std::malloc(size != 0 ? size : 1)) {
		return block;
	}
	std::abort();
}

void operator delete(void* block) noexcept
{
	std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
	std::free(block);
}

namespace
{
	constexpr const char* Signature = "virtual bool Vorn::Backends::SdlInputManager::isJoyPresent(int) const";
	constexpr const char* ShortName = "Vorn::Backends::SdlInputManager::isJoyPresent";
	constexpr const char* Message = "Cannot open \"Data/Cache/Episode1/castle1.qzl\" (No such file or directory), skipping";

	/** Points standard output at /dev/null while it exists. */
	class SilencedStandardOutput
	{
	public:
		SilencedStandardOutput()
		{
			std::fflush(stdout);
			_saved = ::dup(STDOUT_FILENO);
			const int null = ::open("/dev/null", O_WRONLY);
			::dup2(null, STDOUT_FILENO);
			::close(null);
		}
		~SilencedStandardOutput()
		{
			::dup2(_saved, STDOUT_FILENO);
			::close(_saved);
		}

	private:
		int _saved;
	};

	void reportAllocations(benchmark::State& state, std::uint64_t before)
	{
		state.counters["allocs"] = benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
	}

	void ConsoleLine_Vorn(benchmark::State& state)
	{
		const bool colors = state.range(0) != 0;
		Haxel::Console::SetColorSupport(colors ? Haxel::ConsoleColorSupport::TrueColor : Haxel::ConsoleColorSupport::None);
		Vorn::Application application;
		SilencedStandardOutput silenced;
		const std::uint64_t before = g_allocations.load();
		for (auto _ : state) {
			application.OnTraceReceived(Haxel::TraceLevel::Warning, 0, "", Signature, Message);
		}
		reportAllocations(state, before);
	}

	void ConsoleLine_spdlog(benchmark::State& state)
	{
		const bool colors = state.range(0) != 0;
		FILE* null = std::fopen("/dev/null", "w");
		{
			spdlog::sinks::ansicolor_sink<spdlog::details::console_nullmutex> sink(null, colors ? spdlog::color_mode::always : spdlog::color_mode::never);
			sink.set_pattern("%^%!%$ \xe2\x80\xa1 %v");
			const spdlog::details::log_msg record(spdlog::source_loc{"Input.cpp", 1, ShortName}, "", spdlog::level::warn, Message);
			const std::uint64_t before = g_allocations.load();
			for (auto _ : state) {
				sink.log(record);
			}
			reportAllocations(state, before);
		}
		std::fclose(null);
	}

	void ConsoleLineFormat_Vorn(benchmark::State& state)
	{
		const bool colors = state.range(0) != 0;
		const Haxel::ConsoleColorSupport support = (colors ? Haxel::ConsoleColorSupport::TrueColor : Haxel::ConsoleColorSupport::None);
		const std::uint64_t before = g_allocations.load();
		for (auto _ : state) {
			char line[Vorn::Application::LineBufferSize];
			benchmark::DoNotOptimize(Vorn::Application::FormatConsoleLine(line, support, true, Haxel::TraceLevel::Warning, Signature, Message));
			benchmark::ClobberMemory();
		}
		reportAllocations(state, before);
	}

	void ConsoleLineFormat_spdlog(benchmark::State& state)
	{
		// The colour sequences are put around the range the formatter marks, as the sink does.
		const bool colors = state.range(0) != 0;
		spdlog::pattern_formatter formatter("%^%!%$ \xe2\x80\xa1 %v", spdlog::pattern_time_type::local, "");
		const spdlog::details::log_msg record(spdlog::source_loc{"Input.cpp", 1, ShortName}, "", spdlog::level::warn, Message);
		const std::uint64_t before = g_allocations.load();
		for (auto _ : state) {
			spdlog::memory_buf_t formatted;
			formatter.format(record, formatted);
			if (colors) {
				spdlog::memory_buf_t line;
				line.append(formatted.data(), formatted.data() + record.color_range_start);
				line.append(std::string_view("\033[33m\033[1m"));
				line.append(formatted.data() + record.color_range_start, formatted.data() + record.color_range_end);
				line.append(std::string_view("\033[m"));
				line.append(formatted.data() + record.color_range_end, formatted.data() + formatted.size());
				benchmark::DoNotOptimize(line.data());
			}
			benchmark::DoNotOptimize(formatted.data());
			benchmark::ClobberMemory();
		}
		reportAllocations(state, before);
	}
}

BENCHMARK(ConsoleLineFormat_Vorn)->ArgName("colors")->Arg(0)->Arg(1);
BENCHMARK(ConsoleLineFormat_spdlog)->ArgName("colors")->Arg(0)->Arg(1);
BENCHMARK(ConsoleLine_Vorn)->ArgName("colors")->Arg(0)->Arg(1);
BENCHMARK(ConsoleLine_spdlog)->ArgName("colors")->Arg(0)->Arg(1);

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Vorn", "Vorn time / spdlog time (below 1: Vorn is faster)");
}
