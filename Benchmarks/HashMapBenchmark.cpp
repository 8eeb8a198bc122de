// Vorn::HashMap beside absl::flat_hash_map and std::unordered_map in the same run: successful and
// failed lookups and insertions into a growing map, at 10^3 to 10^6 elements, with 64-bit keys and
// with text keys (our String against std::string for the peers). Each peer uses its own default
// hash. Rows of one operation and size sit together; after the run, our time is printed as a ratio
// of each peer's for every operation, key kind and size (lookups are one key per iteration, inserts
// a whole map of the size, on every side).

#include <Shared/Containers/String.h>
#include <Vorn/Base/HashMap.h>

#include "BenchmarkSupport.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
	using Haxel::Containers::String;

	/** Distinct keys: the first `count` are stored, the next `count` are the misses. */
	std::vector<std::uint64_t> distinctNumbers(std::size_t count)
	{
		std::mt19937_64 random(0xBE7C4);
		std::vector<std::uint64_t> keys;
		keys.reserve(count * 2);
		while (keys.size() < count * 2) {
			keys.push_back(random());
		}
		std::sort(keys.begin(), keys.end());
		keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
		std::shuffle(keys.begin(), keys.end(), random);
		return keys;
	}

	/** Resource-like names of 20 to 40 characters, most too long to be stored inline. */
	std::vector<std::string> distinctNames(std::size_t count)
	{
		static const char* folders[] = {"Animations/", "Sounds/Objects/", "Tiles/", "Music/", "UI/Font/"};
		std::vector<std::string> names;
		names.reserve(count * 2);
		for (std::size_t i = 0; i < count * 2; i++) {
			names.push_back(std::string(folders[i % 5]) + "item_" + std::to_string(i * 2654435761u % 100000007u) + ".res");
		}
		std::shuffle(names.begin(), names.end(), std::mt19937_64(0x4A3E5));
		return names;
	}

	template<class Key>
	struct Keys;
	template<>
	struct Keys<std::uint64_t>
	{
		static std::vector<std::uint64_t> make(std::size_t count) { return distinctNumbers(count); }
	};
	template<>
	struct Keys<std::string>
	{
		static std::vector<std::string> make(std::size_t count) { return distinctNames(count); }
	};
	template<>
	struct Keys<String>
	{
		static std::vector<String> make(std::size_t count)
		{
			std::vector<String> keys;
			for (const std::string& name : distinctNames(count)) {
				keys.emplace_back(name.c_str());
			}
			return keys;
		}
	};

	/**
		Keys of one kind and count, made once for every map of the run: `keys` holds the stored keys
		then the misses, `hitOrder` the stored keys again in another random order, so that no map is
		read in the order it was filled (which would favour node-based maps).
	*/
	template<class Key>
	struct Fixture
	{
		std::vector<Key> keys;
		std::vector<Key> hitOrder;

		static const Fixture& get(std::size_t count)
		{
			static std::size_t cachedCount = 0;
			static Fixture fixture;
			if (cachedCount != count) {
				fixture.keys = Keys<Key>::make(count);
				fixture.hitOrder.assign(fixture.keys.begin(), fixture.keys.begin() + std::ptrdiff_t(count));
				std::shuffle(fixture.hitOrder.begin(), fixture.hitOrder.end(), std::mt19937_64(1));
				cachedCount = count;
			}
			return fixture;
		}
	};

	/** A map holding the first `count` keys of the fixture, built once per map type and count. */
	template<class Map>
	const Map& filledMap(std::size_t count)
	{
		using Key = typename Map::key_type;
		static std::size_t cachedCount = 0;
		static std::unique_ptr<Map> map;
		if (!map || cachedCount != count) {
			map.reset();
			const Fixture<Key>& fixture = Fixture<Key>::get(count);
			map = std::make_unique<Map>();
			for (std::size_t i = 0; i < count; i++) {
				(*map)[fixture.keys[i]] = i;
			}
			cachedCount = count;
		}
		return *map;
	}

	enum class Lookup
	{
		Hit,
		Miss,
	};

	/**
		Looks keys up round and round in a map of `count` keys: hits walk the stored keys in another
		order than they were filled in, misses walk the `count` keys after them.
	*/
	template<class Map, Lookup Kind>
	void lookUp(benchmark::State& state)
	{
		using Key = typename Map::key_type;
		const std::size_t count = std::size_t(state.range(0));
		const Fixture<Key>& fixture = Fixture<Key>::get(count);
		const std::vector<Key>& keys = (Kind == Lookup::Hit ? fixture.hitOrder : fixture.keys);
		const std::size_t first = (Kind == Lookup::Hit ? 0 : count);
		const Map& map = filledMap<Map>(count);
		std::size_t i = first, found = 0;
		for (auto _ : state) {
			found += (map.find(keys[i]) != map.end());
			i = (i + 1 == first + count) ? first : i + 1;
		}
		benchmark::DoNotOptimize(found);
		state.SetItemsProcessed(std::int64_t(state.iterations()));
	}

	/** Fills an empty map with `count` keys (growing as it goes), then destroys it. */
	template<class Map>
	void insert(benchmark::State& state)
	{
		using Key = typename Map::key_type;
		const std::size_t count = std::size_t(state.range(0));
		const std::vector<Key>& keys = Fixture<Key>::get(count).keys;
		for (auto _ : state) {
			Map map;
			for (std::size_t i = 0; i < count; i++) {
				map[keys[i]] = i;
			}
			benchmark::DoNotOptimize(map);
		}
		state.SetItemsProcessed(std::int64_t(state.iterations() * count));
	}

	/** Per size, the three operations, each with our map and its two peers side by side. */
	template<class Key, class PeerKey>
	void registerAll(const char* kind)
	{
		using Ours = Vorn::HashMap<Key, std::uint64_t>;
		using Absl = absl::flat_hash_map<PeerKey, std::uint64_t>;
		using Standard = std::unordered_map<PeerKey, std::uint64_t>;
		using Function = void (*)(benchmark::State&);
		struct Operation
		{
			const char* name;
			Function ours, absl, standard;
		};
		const Operation operations[] = {
			{"FindHit", lookUp<Ours, Lookup::Hit>, lookUp<Absl, Lookup::Hit>, lookUp<Standard, Lookup::Hit>},
			{"FindMiss", lookUp<Ours, Lookup::Miss>, lookUp<Absl, Lookup::Miss>, lookUp<Standard, Lookup::Miss>},
			{"Insert", insert<Ours>, insert<Absl>, insert<Standard>},
		};
		for (std::int64_t size : {1000, 10000, 100000, 1000000}) {
			for (const Operation& operation : operations) {
				const std::string prefix = std::string(operation.name) + "/" + kind + "_";
				benchmark::RegisterBenchmark((prefix + "Vorn::HashMap").c_str(), operation.ours)->Arg(size);
				benchmark::RegisterBenchmark((prefix + "absl::flat_hash_map").c_str(), operation.absl)->Arg(size);
				benchmark::RegisterBenchmark((prefix + "std::unordered_map").c_str(), operation.standard)->Arg(size);
			}
		}
	}

	const bool registered = [] {
		registerAll<std::uint64_t, std::uint64_t>("uint64");
		registerAll<String, std::string>("text");
		return true;
	}();
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Vorn::HashMap", "Vorn::HashMap time / peer time (below 1: Vorn::HashMap is faster)");
}
