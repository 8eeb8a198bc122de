// The metadata requests of a cold level start with every actor kind, over the base game's data as the
// conversion writes it (a library with a look at every position, converted for real) and the shipped
// metadata:
// - "LevelStart_Zelk2": every file the classes' tables name requested through the resolver, which
//   reads the documents, loads the sheets of animations that are not deferred and the sounds' entries;
// - "LevelStart_sheets": the same sheets requested directly, the natural floor of that work;
// - "LevelStart_documents": the work the metadata's form asks for beyond the sheets, done plainly:
//   every file read whole with stdio from where it lies and parsed into a JSON document, then the
//   same sheets requested directly. Its ratio is the resolver's own overhead.
// Each iteration starts from empty caches (an empty loading scope releases everything).

#include <Zelk2/Actors/ActorContentList.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/JsonDocument.h>

#include "BenchmarkSupport.h"
#include "Zelk2/ContentTestSupport.h"
#include "Zelk2/Actors/ShippedMetadataReading.h"

#include <Support/TestSupport.h>

#include <benchmark/benchmark.h>

#include <cstdio>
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
		/** Where each file lies, found once. */
		std::vector<std::string> files;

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
			for (const std::string& path : paths) {
				const Haxel::Containers::String file = Zelk2::ContentResolver::Get().ResolveContentPath(Testing::view("Metadata/" + path + ".res"));
				files.emplace_back(file.data(), file.size());
			}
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

	void LevelStart_documents(benchmark::State& state)
	{
		AllKinds& kinds = allKinds();
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		std::string text;
		for (auto _ : state) {
			coldStart(state);
			for (const std::string& file : kinds.files) {
				text.clear();
				if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
					char buffer[8192];
					std::size_t read;
					while ((read = std::fread(buffer, 1, sizeof(buffer), in)) > 0) {
						text.append(buffer, read);
					}
					std::fclose(in);
				}
				Zelk2::Resources::JsonDocument document;
				benchmark::DoNotOptimize(document.Parse(Haxel::Containers::StringView(text.data(), text.size())));
			}
			for (const std::string& sheet : kinds.sheets) {
				benchmark::DoNotOptimize(resolver.RequestGraphics(Testing::view(sheet), 0, true));
			}
			state.PauseTiming();
			resolver.EndLoading();
			state.ResumeTiming();
		}
		state.counters["files"] = double(kinds.files.size());
		state.counters["sheets"] = double(kinds.sheets.size());
	}

	BENCHMARK(LevelStart_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(LevelStart_sheets)->Unit(benchmark::kMillisecond);
	BENCHMARK(LevelStart_documents)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "metadata requests / the same sheets decoded directly (1: no cost beyond the sheets)");
}
