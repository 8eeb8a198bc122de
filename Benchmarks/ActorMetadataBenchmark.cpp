// The metadata requests of a cold level start with every actor kind, over the base game's data as the
// conversion writes it (a library with a look at every position, converted for real) and the shipped
// metadata:
// - "LevelStart_Zelk2": every file the classes' tables name requested through the resolver, which
//   reads the documents, loads the sheets of animations that are not deferred and the sounds' entries;
// - "LevelStart_sheets": the same sheets requested directly, the natural floor of that work.
// Each iteration starts from empty caches (an empty loading scope releases everything).

#include <Zelk2/Actors/ActorContentList.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include "BenchmarkSupport.h"
#include "Zelk2/ContentTestSupport.h"
#include "Zelk2/Actors/ShippedMetadataReading.h"

#include <Support/TestSupport.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
	struct AllKinds
	{
		ContentTesting::ContentFolder folder;
		std::vector<std::string> paths;
		std::vector<std::string> sheets;

		AllKinds()
		{
			folder.Write("Source.pak", ShippedMetadataReading::ConvertedEdition(Zelk2::Compatibility::ZT2Version::BaseGame));
			std::set<std::string> unique;
			for (const auto& [path, requested] : ShippedMetadataReading::RequestedPaths()) {
				paths.push_back(path);
				const std::string text = ShippedMetadataReading::ReadShipped(path);
				folder.WriteContent("Metadata/" + path + ".res", text);
				// The sheets a level start loads at once: a deferred one waits until it is shown.
				for (const ShippedMetadataReading::ShippedAnimation& animation : ShippedMetadataReading::ShippedAnimations(text)) {
					if (!animation.Deferred() && unique.insert(animation.sheet).second) {
						sheets.push_back(animation.sheet + ".aura");
					}
				}
			}
			Zelk2::ContentResolver::Get().RemountPaks();
			Zelk2::ContentResolver::Get().SetHeadless(true);
		}
	};

	AllKinds& allKinds()
	{
		static AllKinds kinds;
		return kinds;
	}

	/** Releases everything the last iteration cached, outside the measured time. */
	void coldStart(benchmark::State& state)
	{
		state.PauseTiming();
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		resolver.BeginLoading();
		resolver.EndLoading();
		resolver.BeginLoading();
		state.ResumeTiming();
	}

	void LevelStart_Zelk2(benchmark::State& state)
	{
		AllKinds& kinds = allKinds();
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		for (auto _ : state) {
			coldStart(state);
			for (const std::string& path : kinds.paths) {
				benchmark::DoNotOptimize(resolver.RequestMetadata(Testing::view(path), false));
			}
			state.PauseTiming();
			resolver.EndLoading();
			state.ResumeTiming();
		}
		state.counters["files"] = double(kinds.paths.size());
		state.counters["sheets"] = double(kinds.sheets.size());
	}

	void LevelStart_sheets(benchmark::State& state)
	{
		AllKinds& kinds = allKinds();
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		for (auto _ : state) {
			coldStart(state);
			for (const std::string& sheet : kinds.sheets) {
				benchmark::DoNotOptimize(resolver.RequestGraphics(Testing::view(sheet), 0, true));
			}
			state.PauseTiming();
			resolver.EndLoading();
			state.ResumeTiming();
		}
		state.counters["sheets"] = double(kinds.sheets.size());
	}

	BENCHMARK(LevelStart_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(LevelStart_sheets)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "metadata requests / the same sheets decoded directly (1: no cost beyond the sheets)");
}
