#pragma once

// Helpers shared by the benchmarks that run our code beside a peer in the same run: synthetic
// content, and a reporter that prints how our time compares.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Benchmarks
{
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
		Prints as usual, then our time as a ratio of each peer's, per line. Benchmarks are named
		"<Line>_<Implementation>"; `ours` is our implementation's name. When the whole run has one peer,
		a row reads "<Line> <ratio>"; with several, "<Line> vs <Peer> <ratio>" for each peer of the line.
	*/
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		/** `heading` is printed above the ratios, e.g. "Haxel time / zlib time (below 1: Haxel is faster)". */
		RatioReporter(std::string ours, std::string heading) : _ours(std::move(ours)), _heading(std::move(heading)) {}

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
			std::set<std::string> peers;
			int lineWidth = 0;
			int peerWidth = 0;
			for (const auto& [line, times] : _times) {
				lineWidth = std::max(lineWidth, int(line.size()) + 1);
				for (const auto& [implementation, time] : times) {
					if (implementation != _ours) {
						peers.insert(implementation);
						peerWidth = std::max(peerWidth, int(implementation.size()) + 1);
					}
				}
			}

			std::printf("\n%s\n", _heading.c_str());
			for (const auto& [line, times] : _times) {
				const auto ours = times.find(_ours);
				if (ours == times.end()) {
					continue;
				}
				for (const auto& [peer, time] : times) {
					if (peer == _ours || time <= 0) {
						continue;
					}
					if (peers.size() == 1) {
						std::printf("  %-*s %.2f\n", lineWidth, line.c_str(), ours->second / time);
					} else {
						std::printf("  %-*s vs %-*s %.2f\n", lineWidth, line.c_str(), peerWidth, peer.c_str(), ours->second / time);
					}
				}
			}
		}

	private:
		std::string _ours;
		std::string _heading;
		std::map<std::string, std::map<std::string, double>> _times;
	};

	/** The body of main() for a benchmark that ends with the ratios of RatioReporter. */
	inline int RunWithRatios(int argc, char** argv, const std::string& ours, const std::string& heading)
	{
		benchmark::Initialize(&argc, argv);
		if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
			return 1;
		}
		RatioReporter reporter(ours, heading);
		benchmark::RunSpecifiedBenchmarks(&reporter);
		benchmark::Shutdown();
		return 0;
	}
}
