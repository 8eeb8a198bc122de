// Reading a downloaded public server list of 1,000 entries into server descriptions, beside jsoncpp
// parsing the same body alone (into its own value tree, nothing read from it). One iteration is one
// whole list. After the run our time is printed as a ratio of jsoncpp's.

#include <Zelk2/Multiplayer/ServerDiscovery.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>

namespace
{
	/** A list as the service sends it: every key an entry may have, names and endpoints of realistic length. */
	const std::string& listBody()
	{
		static const std::string body = [] {
			std::string text = "{\"s\":[";
			for (int i = 0; i < 1000; i++) {
				if (i != 0) {
					text += ",";
				}
				text += "{\"n\":\"Server number " + std::to_string(i) + " of the list\",\"u\":\"0001:0203:0405:0607:0809:0A0B:0C0D:" + std::to_string(1000 + i) +
						"\",\"e\":\"198.51.100." + std::to_string(i % 250) + ":7438|[2001:db8::" + std::to_string(i) + "]:7438\",\"c\":" + std::to_string(i % 32) +
						",\"m\":32,\"v\":\"3.9.0\",\"vmin\":\"3.9.0\",\"vmax\":\"3.9.0\",\"h\":" + std::to_string(i % 8) + ",\"w\":7440,\"wss\":" +
						(i % 2 == 0 ? "true" : "false") + ",\"l\":12,\"s\":1766019723,\"g\":3}";
			}
			return text + "]}";
		}();
		return body;
	}

	void ReadList_Zelk2(benchmark::State& state)
	{
		const std::string& body = listBody();
		for (auto _ : state) {
			Haxel::Containers::SmallVector<Zelk2::Multiplayer::ServerDescription, 0> found;
			Haxel::Containers::String error;
			const std::int64_t count = Zelk2::Multiplayer::ServerDiscovery::ParsePublicServerList(Haxel::Containers::StringView(body.data(), body.size()), found, error);
			benchmark::DoNotOptimize(count);
			benchmark::DoNotOptimize(found.data());
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
	}

	void ReadList_jsoncpp(benchmark::State& state)
	{
		const std::string& body = listBody();
		Json::CharReaderBuilder builder;
		const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
		for (auto _ : state) {
			Json::Value root;
			std::string errors;
			const bool parsed = reader->parse(body.data(), body.data() + body.size(), &root, &errors);
			benchmark::DoNotOptimize(parsed);
			benchmark::DoNotOptimize(root);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
	}
}

BENCHMARK(ReadList_Zelk2)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadList_jsoncpp)->Repetitions(5)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / jsoncpp time (at most 1.3)");
}
