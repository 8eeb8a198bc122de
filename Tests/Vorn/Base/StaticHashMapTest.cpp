#include <Vorn/Base/StaticHashMap.h>

#include <Shared/Containers/String.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::TraceLevel;

namespace Vorn::Implementation
{
	/** Reads the links and stored hashes the map keeps private. */
	struct StaticHashMapInspector
	{
		template<class M>
		static unsigned firstDelta(const M& map, std::uint32_t bucket) { return map._firstDelta[bucket]; }
		template<class M>
		static unsigned nextDelta(const M& map, std::uint32_t slot) { return map._nextDelta[slot]; }
		template<class M>
		static Vorn::hash_t hash(const M& map, std::uint32_t slot) { return map._hashes[slot]; }
		/** The slot holding `key`, or -1. */
		template<class M, class Q>
		static int slotOf(const M& map, const Q& key)
		{
			for (std::uint32_t i = 0; i < sizeof(map._hashes) / sizeof(map._hashes[0]); i++) {
				if (map._hashes[i] != Vorn::NullHash && map.node(i)->key == key) {
					return int(i);
				}
			}
			return -1;
		}
	};
}

namespace
{
	using Inspector = Vorn::Implementation::StaticHashMapInspector;

	/** Lets a test choose each key's hash: key = hash << 8 | a tag telling keys of one hash apart. */
	struct ChosenHash
	{
		Vorn::hash_t operator()(std::uint64_t key) const noexcept { return Vorn::hash_t(key >> 8); }
	};
	constexpr std::uint64_t keyOf(std::uint64_t hash, std::uint64_t tag) { return hash << 8 | tag; }

	template<std::uint32_t Capacity>
	using ChosenMap = Vorn::StaticHashMap<std::uint64_t, std::string, Capacity, ChosenHash>;

	struct Insertion
	{
		std::uint64_t key;
		int slot;                // where it must land
		int homeFirstDelta;      // _firstDelta of its home bucket afterwards
		int previousSlot;        // the chain slot linked to it through _nextDelta, or -1
		int previousNextDelta;
	};
}

TEST(StaticHashMapTest, CollidingKeysAreChainedAfterTheirHome)
{
	ChosenMap<8> map;
	const Insertion steps[] = {
		// Two keys of home 2: the second takes the next free slot and the bucket records the distance.
		{keyOf(2, 0), 2, 0, -1, 0},
		{keyOf(10, 1), 3, 1, -1, 0},
		// A third of home 2 goes after the second, linked from the second's slot.
		{keyOf(18, 2), 4, 1, 3, 1},
		// Home 3 is taken by a key of bucket 2: bucket 3 gets its own chain starting at slot 5.
		{keyOf(3, 3), 5, 2, -1, 0},
		// Home 7 with slots 0-2 free: the overflow wraps to slot 0 with a distance of 1.
		{keyOf(7, 4), 7, 0, -1, 0},
		{keyOf(15, 5), 0, 1, -1, 0},
		// Another of home 2: the chain 2 -> 3 -> 4 ends at 4; slots 5, 7, 0 are taken, 6 is free.
		{keyOf(26, 6), 6, 1, 4, 2},
	};
	for (const Insertion& step : steps) {
		SCOPED_TRACE(step.key);
		map[step.key] = std::to_string(step.key);
		EXPECT_EQ(Inspector::slotOf(map, step.key), step.slot);
		EXPECT_EQ(Inspector::firstDelta(map, std::uint32_t(step.key >> 8) % 8), unsigned(step.homeFirstDelta));
		if (step.previousSlot >= 0) {
			EXPECT_EQ(Inspector::nextDelta(map, std::uint32_t(step.previousSlot)), unsigned(step.previousNextDelta));
		}
	}
	EXPECT_EQ(map.size(), std::size(steps));
	for (const Insertion& step : steps) {
		std::string* value = map.find(step.key);
		ASSERT_NE(value, nullptr) << step.key;
		EXPECT_EQ(*value, std::to_string(step.key));
		EXPECT_EQ(&map[step.key], value) << "a present key is not added again";
	}
	EXPECT_EQ(map.size(), std::size(steps));
	// Absent keys of a chained bucket, of a bucket whose home holds a stranger, and of an empty home.
	EXPECT_EQ(map.find(keyOf(34, 7)), nullptr);
	EXPECT_EQ(map.find(keyOf(11, 7)), nullptr);
	EXPECT_EQ(map.find(keyOf(2, 9)), nullptr) << "same hash as a stored key, other key";
	EXPECT_EQ(map.find(keyOf(1, 7)), nullptr);
}

namespace
{
	/** Fills a map with keys of only two home buckets (1 and 2), then adds one key too many. */
	template<std::uint32_t Capacity>
	void fillAndOverflow()
	{
		SCOPED_TRACE(Capacity);
		ChosenMap<Capacity> map;
		std::vector<std::uint64_t> keys;
		for (std::uint32_t i = 0; i < Capacity; i++) {
			std::uint64_t key = keyOf(i % 2 == 0 ? 1 + Capacity * i : 2 + Capacity * i, i);
			keys.push_back(key);
			map.emplace(key, 30, char('a' + i)); // long enough to live on the heap
		}
		ASSERT_EQ(map.size(), Capacity);

		Testing::LogCapture capture;
		std::string& refused = map[keyOf(5, 99)];
		EXPECT_TRUE(capture.contains(TraceLevel::Fatal, "FATAL_ASSERT(_size < Capacity)"));
		EXPECT_TRUE(capture.contains(TraceLevel::Fatal, "FATAL_ASSERT(_hashes[index] == NullHash)"));
		auto records = capture.records();
		ASSERT_FALSE(records.empty());
		EXPECT_NE(records[0].function.find("StaticHashMap"), std::string::npos) << records[0].function;
		EXPECT_NE(records[0].function.find("addNode"), std::string::npos) << records[0].function;

		// The refused value is usable but not stored; nothing else changed.
		refused = std::string(40, 'z');
		EXPECT_EQ(map.find(keyOf(5, 99)), nullptr);
		EXPECT_EQ(map.size(), Capacity);
		capture.clear();
		std::string& again = map.emplace(keyOf(1, 200), 50, 'y');
		EXPECT_EQ(again, std::string(50, 'y'));
		EXPECT_TRUE(capture.contains(TraceLevel::Fatal, "FATAL_ASSERT(_size < Capacity)"));
		for (std::uint32_t i = 0; i < Capacity; i++) {
			std::string* value = map.find(keys[i]);
			ASSERT_NE(value, nullptr) << i;
			EXPECT_EQ(*value, std::string(30, char('a' + i)));
		}
	}
}

TEST(StaticHashMapTest, AFullMapReportsAndRefusesWithinItsBounds)
{
	fillAndOverflow<4>();
	fillAndOverflow<8>();
	fillAndOverflow<16>();
}

TEST(StaticHashMapTest, KeyHashingToTheEmptyMarkerIsStoredAndFound)
{
	// 0xFFFFFFFF is the empty-slot marker; such a key must neither vanish nor be overwritten, also
	// beside keys whose hash is the value it is stored under.
	ChosenMap<4> map;
	const std::uint64_t keys[] = {keyOf(0xFFFFFFFFu, 1), keyOf(0x7FFFFFFFu, 2), keyOf(3, 3), keyOf(0xFFFFFFFFu, 4)};
	for (std::uint64_t key : keys) {
		map[key] = std::to_string(key);
	}
	EXPECT_EQ(map.size(), 4u);
	for (std::uint64_t key : keys) {
		std::string* value = map.find(key);
		ASSERT_NE(value, nullptr) << key;
		EXPECT_EQ(*value, std::to_string(key));
		EXPECT_NE(Inspector::hash(map, std::uint32_t(Inspector::slotOf(map, key))), Vorn::NullHash);
	}
	map[keys[0]] = "again";
	EXPECT_EQ(map.size(), 4u);
	EXPECT_EQ(*map.find(keys[0]), "again");
}

TEST(StaticHashMapTest, StringKeysWithBothHashFunctions)
{
	auto exercise = [](auto& map) {
		std::vector<std::string> names;
		for (int i = 0; i < 16; i++) {
			names.push_back("uniform" + std::to_string(i) + (i % 4 == 0 ? "WithAVeryLongNameOnTheHeap" : ""));
			map[String(names.back().c_str())] = i;
		}
		EXPECT_EQ(map.size(), 16u);
		for (int i = 0; i < 16; i++) {
			const int* value = map.find(StringView(names[i].c_str()));
			ASSERT_NE(value, nullptr) << names[i];
			EXPECT_EQ(*value, i);
		}
		EXPECT_EQ(*map.find("uniform1"), 1) << "a literal finds the key";
		EXPECT_EQ(*map.find(String::borrowNullTerminated("uniform2")), 2);
		EXPECT_EQ(map.find("uniform"), nullptr);
		EXPECT_EQ(map["uniform3"], 3);
		EXPECT_EQ(map.size(), 16u);
	};
	Vorn::StaticHashMap<String, int, 16> xx;
	exercise(xx);
	Vorn::StaticHashMap<String, int, 16, Vorn::FNV1aHashFunc> fnv;
	exercise(fnv);

	const auto copy = xx;
	EXPECT_EQ(*copy.find("uniform8WithAVeryLongNameOnTheHeap"), 8);
}

TEST(StaticHashMapTest, CopiesAndMovesKeepEverySlot)
{
	ChosenMap<8> map;
	// Three keys of one home bucket make a chain; a fourth has a home of its own.
	const std::uint64_t keys[] = {keyOf(1, 0), keyOf(9, 1), keyOf(17, 2), keyOf(4, 3)};
	for (std::uint64_t key : keys) {
		map.emplace(key, 30, char('a' + (key & 0xFF)));  // on the heap
	}
	const ChosenMap<8> copy(map);
	ChosenMap<8> moved(std::move(map));
	for (const ChosenMap<8>* result : {&copy, static_cast<const ChosenMap<8>*>(&moved)}) {
		EXPECT_EQ(result->size(), 4u);
		for (std::uint64_t key : keys) {
			const std::string* value = result->find(key);
			ASSERT_NE(value, nullptr) << key;
			EXPECT_EQ(*value, std::string(30, char('a' + (key & 0xFF))));
			EXPECT_EQ(Inspector::slotOf(*result, key), Inspector::slotOf(map, key));
		}
		EXPECT_EQ(Inspector::firstDelta(*result, 1), 1u);
		EXPECT_EQ(Inspector::nextDelta(*result, 2), 1u);
	}
}

TEST(StaticHashMapTest, EmplaceConstructsOnlyWhenAbsent)
{
	Vorn::StaticHashMap<String, std::string, 8> map;
	EXPECT_EQ(map.emplace("a", 3, 'x'), "xxx");
	EXPECT_EQ(map.emplace("a", 5, 'y'), "xxx");
	EXPECT_EQ(map["b"], "");
	EXPECT_EQ(map.size(), 2u);
	Vorn::StaticHashMap<std::uint32_t, int, 4> numbers;
	EXPECT_EQ(numbers[7], 0);
	EXPECT_EQ(numbers.find(8), nullptr);
	numbers[7] = 5;
	EXPECT_EQ(*numbers.find(7), 5) << "an int argument is converted to the key type before hashing";
}

TEST(StaticHashMapTest, HashFunctionValues)
{
	const std::pair<const char*, Vorn::hash_t> fnv[] = {
		{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
	for (auto [text, hash] : fnv) {
		EXPECT_EQ(Vorn::FNV1aHashFunc{}(StringView(text)), hash) << text;
		EXPECT_EQ(Vorn::FNV1aHashFunc{}(String(text)), hash) << text;
	}
	EXPECT_EQ(Vorn::FNV1aHashFunc{}(std::uint32_t(0x64636261)), Vorn::FNV1aHashFunc{}("abcd"));
	EXPECT_EQ(Vorn::xxHash32Func{}("abc"), 0x892F3950u);
	EXPECT_EQ(Vorn::xxHash32Func{}(std::uint16_t(0x6261)), Vorn::xxHash32Func{}("ab"));
}

TEST(StaticHashMapTest, ClearEmptiesAndIterationVisitsSlotsInOrder)
{
	ChosenMap<8> map;
	// Homes 5, 1 and 5 again: the third lands in the next free slot after 5.
	map[keyOf(5, 0)] = "a";
	map[keyOf(1, 0)] = "b";
	map[keyOf(5, 1)] = "c";
	std::vector<std::string> visited;
	for (auto& entry : map) {
		visited.push_back(entry.value);
	}
	EXPECT_EQ(visited, (std::vector<std::string>{"b", "a", "c"}));
	const auto& constant = map;
	EXPECT_EQ(std::distance(constant.begin(), constant.end()), 3);

	map.clear();
	EXPECT_EQ(map.size(), 0u);
	EXPECT_TRUE(map.empty());
	EXPECT_EQ(map.begin(), map.end());
	EXPECT_EQ(map.find(keyOf(5, 0)), nullptr);
	for (std::uint32_t i = 0; i < 8; i++) {
		EXPECT_EQ(Inspector::firstDelta(map, i), 0u);
		EXPECT_EQ(Inspector::hash(map, i), Vorn::NullHash);
	}
	// As new: the same keys land where they did.
	map[keyOf(5, 1)] = "c";
	EXPECT_EQ(Inspector::slotOf(map, keyOf(5, 1)), 5);
}

