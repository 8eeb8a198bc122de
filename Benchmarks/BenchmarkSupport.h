#pragma once

// Helpers shared by the benchmarks that run our code beside a peer in the same run: synthetic
// content, and a reporter that prints how our time compares.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Benchmarks
{
	/** The CPU time `clock` counted, in seconds: a thread's own time is what a loaded machine disturbs least. */
	inline double ThreadCpuSeconds(clockid_t clock)
	{
		timespec now;
		clock_gettime(clock, &now);
		return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
	}

	/** The CPU clock of the calling thread, for ThreadCpuSeconds() from it or from another thread. */
	inline clockid_t CurrentThreadClock()
	{
		clockid_t clock;
		pthread_getcpuclockid(pthread_self(), &clock);
		return clock;
	}

	/** Waits for `condition` of another thread (a connection, the last packets back), at most `timeoutMs`; false when it never held. */
	template<class Condition>
	bool WaitUntil(Condition condition, int timeoutMs = 10000)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > deadline) {
				return false;
			}
			std::this_thread::sleep_for(std::chrono::microseconds(100));
		}
		return true;
	}

	/** Level- or sprite-like bytes: runs of repeated values with some noise, compressing about 4:1. The same `seed` gives the same bytes. */
	inline std::vector<std::uint8_t> TileLikeContent(std::size_t size, unsigned seed)
	{
		std::vector<std::uint8_t> bytes(size);
		std::mt19937 random(seed);
		std::size_t i = 0;
		while (i < bytes.size()) {
			const std::uint8_t value = std::uint8_t(random() % 24);
			const std::size_t run = 1 + random() % 12;
			for (std::size_t k = 0; k < run && i < bytes.size(); k++) {
				bytes[i++] = (random() % 16 == 0 ? std::uint8_t(random()) : value);
			}
		}
		return bytes;
	}

	/**
		Fills `cells` as a level layer looks: runs of 1 to 16 cells of one tile, a third of the runs
		empty (tile 0), the others of tiles 1 to 400. `makeCell(tile)` gives each cell; it may draw
		from `random` too.
	*/
	template<class Cell, class MakeCell>
	inline void FillTileRuns(std::vector<Cell>& cells, std::mt19937& random, MakeCell makeCell)
	{
		std::size_t t = 0;
		while (t < cells.size()) {
			const std::uint16_t tile = (random() % 3 == 0 ? 0 : std::uint16_t(1 + random() % 400));
			const std::size_t run = 1 + random() % 16;
			for (std::size_t k = 0; k < run && t < cells.size(); k++) {
				cells[t++] = makeCell(tile);
			}
		}
	}

	/**
		Prints as usual, then our time as a ratio of each peer's, per line. Benchmarks are named
		"<Line>_<Implementation>", split at the first '_'; `ours` is our implementation's name. Arguments
		and thread counts belong to the line: "Find_Haxel/1000" and "Find_memchr/1000" make the line
		"Find/1000", "Call_Haxel/threads:16" the line "Call/threads:16" (iteration counts, minimum times
		and the time type are not part of it). Names without '_' are shown in the table only. Lines are
		listed in the order they ran. When the whole run has one peer, a row reads "<Line> <ratio>";
		with several, "<Line> vs <Peer> <ratio>" for each peer of the line.

		The time compared is the real time per iteration, whatever the unit each benchmark prints in,
		so both sides of a line must do the same work per iteration; with repetitions it is their
		median (also when only the aggregates are reported), else their mean.
		Each name in `counters` adds "<counter> <ratio>" to a row where both sides report it (for goals
		that are not time, e.g. how late a frame starts).
	*/
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		/** `heading` is printed above the ratios, e.g. "Haxel time / zlib time (below 1: Haxel is faster)". */
		RatioReporter(std::string ours, std::string heading, std::vector<std::string> counters = {}, OutputOptions options = OO_Defaults)
			: ConsoleReporter(options), _ours(std::move(ours)), _heading(std::move(heading)), _counters(std::move(counters))
		{
		}

		void ReportRuns(const std::vector<Run>& runs) override
		{
			ConsoleReporter::ReportRuns(runs);
			for (const Run& run : runs) {
				// A median stands for its repetitions, which then count no more.
				const bool median = (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median");
				if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred || run.iterations <= 0) {
					continue;
				}
				const std::string& function = run.run_name.function_name;
				const std::size_t split = function.find('_');
				if (split == std::string::npos || split == 0 || split + 1 == function.size()) {
					continue;
				}
				std::string line = function.substr(0, split);
				for (const std::string* part : {&run.run_name.args, &run.run_name.threads}) {
					if (!part->empty()) {
						line += "/" + *part;
					}
				}
				Measure& measure = LineOf(line).Of(function.substr(split + 1));
				if (median && !measure.median) {
					measure = Measure();
					measure.median = true;
				} else if (measure.median) {
					continue;
				}
				measure.seconds += run.real_accumulated_time / double(run.iterations);
				for (const std::string& counter : _counters) {
					const auto found = run.counters.find(counter);
					if (found != run.counters.end()) {
						measure.counters[counter] += found->second.value;
					}
				}
				measure.runs++;
			}
		}

		void Finalize() override
		{
			ConsoleReporter::Finalize();
			std::set<std::string> peers;
			int lineWidth = 0;
			int peerWidth = 0;
			for (const Line& line : _lines) {
				lineWidth = std::max(lineWidth, int(line.name.size()) + 1);
				for (const auto& [implementation, measure] : line.implementations) {
					if (implementation != _ours) {
						peers.insert(implementation);
						peerWidth = std::max(peerWidth, int(implementation.size()) + 1);
					}
				}
			}

			std::printf("\n%s\n", _heading.c_str());
			for (const Line& line : _lines) {
				const Measure* ours = line.Find(_ours);
				if (ours == nullptr) {
					continue;
				}
				for (const auto& [peer, measure] : line.implementations) {
					if (peer == _ours || measure.seconds <= 0) {
						continue;
					}
					const std::string ratio = FormatRatio((ours->seconds / ours->runs) / (measure.seconds / measure.runs));
					if (peers.size() == 1) {
						std::printf("  %-*s %s", lineWidth, line.name.c_str(), ratio.c_str());
					} else {
						std::printf("  %-*s vs %-*s %s", lineWidth, line.name.c_str(), peerWidth, peer.c_str(), ratio.c_str());
					}
					for (const std::string& counter : _counters) {
						const auto our = ours->counters.find(counter);
						const auto their = measure.counters.find(counter);
						if (our != ours->counters.end() && their != measure.counters.end() && their->second > 0) {
							std::printf("  %s %s", counter.c_str(), FormatRatio((our->second / ours->runs) / (their->second / measure.runs)).c_str());
						}
					}
					std::printf("\n");
				}
			}
		}

	private:
		/** Two decimals, or two significant digits below 0.1 so that a far faster side does not read 0.00. */
		static std::string FormatRatio(double ratio)
		{
			char text[32];
			std::snprintf(text, sizeof(text), (ratio > 0 && ratio < 0.1) ? "%.2g" : "%.2f", ratio);
			return text;
		}

		/** Sums over the repetitions of one implementation on one line, or their median alone. */
		struct Measure
		{
			double seconds = 0;
			std::map<std::string, double> counters;
			int runs = 0;
			bool median = false;
		};

		/** The implementations of one line, in the order they ran. */
		struct Line
		{
			std::string name;
			std::vector<std::pair<std::string, Measure>> implementations;

			const Measure* Find(const std::string& implementation) const
			{
				for (const auto& [name, measure] : implementations) {
					if (name == implementation) {
						return &measure;
					}
				}
				return nullptr;
			}

			Measure& Of(const std::string& implementation)
			{
				for (auto& [name, measure] : implementations) {
					if (name == implementation) {
						return measure;
					}
				}
				return implementations.emplace_back(implementation, Measure{}).second;
			}
		};

		Line& LineOf(const std::string& name)
		{
			for (Line& line : _lines) {
				if (line.name == name) {
					return line;
				}
			}
			return _lines.emplace_back(Line{name, {}});
		}

		std::string _ours;
		std::string _heading;
		std::vector<std::string> _counters;
		std::vector<Line> _lines;
	};

	/**
		Whether the table is coloured: as --benchmark_color says ("true"/"yes"/"1", "false"/"no"/"0"),
		by default ("auto") only on a terminal. The library decides this for its own reporter only, so
		it is read here before Initialize() takes the flag out of `argv`.
	*/
	inline bool WantsColor(int argc, char** argv)
	{
		constexpr std::string_view flag = "--benchmark_color=";
		std::string_view value = "auto";
		for (int i = 1; i < argc; i++) {
			const std::string_view argument = argv[i];
			if (argument.substr(0, flag.size()) == flag) {
				value = argument.substr(flag.size());
			}
		}
		if (value == "true" || value == "yes" || value == "1") {
			return true;
		}
		if (value == "false" || value == "no" || value == "0") {
			return false;
		}
		return ::isatty(STDOUT_FILENO) != 0;
	}

	/**
		The body of main() for a benchmark that ends with the ratios of RatioReporter; `counters` are
		compared besides the time, see RatioReporter.
	*/
	inline int RunWithRatios(int argc, char** argv, const std::string& ours, const std::string& heading, std::vector<std::string> counters = {})
	{
		const bool color = WantsColor(argc, argv);
		benchmark::Initialize(&argc, argv);
		if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
			return 1;
		}
		RatioReporter reporter(ours, heading, std::move(counters), color ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
		benchmark::RunSpecifiedBenchmarks(&reporter);
		benchmark::Shutdown();
		return 0;
	}
}
