// Reading a server configuration file of 1 MiB (10,000 player ids with notes in the admin list, 200
// playlist entries) through NetworkManager::LoadServerConfigurationFromFile, beside jsoncpp parsing
// the same file alone. Ours reads the file too and fills the record from the parsed keys, so the
// line shows what the reader adds to the parse. After the run our time is printed as a ratio.

#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
	/** The configuration file, written once into a folder of this process and removed at exit. */
	const std::string& configurationPath()
	{
		static const std::string path = [] {
			const std::string p = "/tmp/ServerConfigurationBenchmark." + std::to_string(::getpid()) + ".json";
			std::string text = "{\n\t\"ServerName\": \"Benchmark\",\n\t\"MaxPlayerCount\": 64,\n\t\"AdminUniquePlayerIDs\": {\n";
			char id[64];
			for (int i = 0; i < 10000; i++) {
				std::snprintf(id, sizeof(id), "%04X:%04X:%04X:%04X:%04X:%04X:%04X:%04X", i, i * 7 & 0xFFFF, i * 13 & 0xFFFF, 0x1234, 0xABCD, i * 3 & 0xFFFF,
					0x0F0F, i);
				text += std::string("\t\t\"") + id + "\": \"note for this player, who helps keep the server tidy " + std::to_string(i) + "\"" +
					(i + 1 < 10000 ? ",\n" : "\n");
			}
			text += "\t},\n\t\"Playlist\": [\n";
			for (int i = 0; i < 200; i++) {
				text += "\t\t{\"LevelName\": \"episode" + std::to_string(i % 7) + "/level" + std::to_string(i) +
					"\", \"GameMode\": \"battle\", \"TotalKills\": " + std::to_string(10 + i % 20) + ", \"PreGameSecs\": 20, \"ReforgedGameplay\": true}" +
					(i + 1 < 200 ? ",\n" : "\n");
			}
			text += "\t]\n}\n";
			// Pad with white space to 1 MiB.
			if (text.size() < (1u << 20)) {
				text.insert(text.size() - 2, (1u << 20) - text.size(), ' ');
			}
			std::ofstream(p, std::ios::binary) << text;
			std::atexit([] { std::remove(configurationPath().c_str()); });
			return p;
		}();
		return path;
	}

	void Load_Zelk2(benchmark::State& state)
	{
		const std::string& path = configurationPath();
		for (auto _ : state) {
			Zelk2::Multiplayer::ServerConfiguration record =
				Zelk2::Multiplayer::NetworkManager::LoadServerConfigurationFromFile(Haxel::Containers::StringView(path.data(), path.size()));
			if (record.AdminUniquePlayerIDs.size() != 10000 || record.Playlist.size() != 200) {
				state.SkipWithError("the file was not read whole");
				return;
			}
			benchmark::DoNotOptimize(record);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * (1 << 20));
	}

	void Load_jsoncpp(benchmark::State& state)
	{
		const std::string& path = configurationPath();
		Json::CharReaderBuilder builder;
		for (auto _ : state) {
			std::ifstream file(path, std::ios::binary);
			std::stringstream contents;
			contents << file.rdbuf();
			const std::string text = contents.str();
			std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
			Json::Value root;
			std::string errors;
			if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
				state.SkipWithError("jsoncpp refused the file");
				return;
			}
			benchmark::DoNotOptimize(root);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * (1 << 20));
	}
}

BENCHMARK(Load_Zelk2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_jsoncpp)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
	// The log of every load goes nowhere in particular; the absolute path is used as it is.
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / jsoncpp time (at most 1.5)");
}
