// The xxHash library's own exported XXH3-64, taken before the engine's header includes a copy
// inlined under other names: the engine's hashes must stay bit for bit the library's.
#include <xxhash.h>
namespace
{
	XXH64_hash_t (*const LibraryXxh3)(const void*, size_t) = &XXH3_64bits;
}

#include <Vorn/Base/HashMap.h>

#include <Shared/Containers/String.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Vorn::Implementation
{
	/** Reads what the map keeps private: control bytes, counters and the block's invariants. */
	struct HashMapInspector
	{
		template<class M>
		static std::int8_t ctrl(const M& map, std::size_t index) { return map._ctrl[index]; }

		template<class M>
		static std::size_t growthLeft(const M& map) { return map._growthLeft; }

		template<class M>
		static std::size_t countCtrl(const M& map, std::int8_t value)
		{
			std::size_t n = 0;
			for (std::size_t i = 0; i < map._capacity; i++) {
				n += (map._ctrl[i] == value);
			}
			return n;
		}

		/** Mirrors, sentinel, the padding of small tables and the counters agree with each other. */
		template<class M>
		static ::testing::AssertionResult consistent(const M& map)
		{
			const std::size_t capacity = map._capacity;
			if (capacity == 0) {
				if (map._size != 0 || map._growthLeft != 0 || map._slots != nullptr) {
					return ::testing::AssertionFailure() << "empty map with state";
				}
				return ::testing::AssertionSuccess();
			}
			if (map._ctrl[capacity] != HashTable::SENTINEL) {
				return ::testing::AssertionFailure() << "no sentinel";
			}
			std::size_t full = 0, deleted = 0;
			for (std::size_t i = 0; i < capacity; i++) {
				full += (map._ctrl[i] >= 0);
				deleted += (map._ctrl[i] == HashTable::DELETED);
			}
			for (std::size_t i = 0; i < 15; i++) {
				std::int8_t expected = i < capacity ? map._ctrl[i] : HashTable::EMPTY;
				if (map._ctrl[capacity + 1 + i] != expected) {
					return ::testing::AssertionFailure() << "mirror byte " << i << " differs";
				}
			}
			if (full != map._size) {
				return ::testing::AssertionFailure() << full << " full bytes for size " << map._size;
			}
			if (map._growthLeft != capacity - capacity / 8 - full - deleted) {
				return ::testing::AssertionFailure() << "growthLeft " << map._growthLeft << " with " << full << " full, " << deleted << " deleted";
			}
			return ::testing::AssertionSuccess();
		}
	};
}

namespace
{
	using Inspector = Vorn::Implementation::HashMapInspector;
	using Vorn::Implementation::HashTable::DELETED;
	using Vorn::Implementation::HashTable::EMPTY;

	/** Lets a test choose each key's hash: the key is its own hash. */
	struct IdentityHash
	{
		std::uint64_t operator()(std::uint64_t key) const noexcept { return key; }
	};
	using IdentityMap = Vorn::HashMap<std::uint64_t, int, IdentityHash>;

	/** The documented mixing, written out independently of the map. */
	std::uint64_t documentedMix(std::uint64_t hash)
	{
		__extension__ using U128 = unsigned __int128;
		U128 product = U128(hash) * U128(0xDE5FB9D2630458E9ull);
		return std::uint64_t(product >> 64) + std::uint64_t(product);
	}

	std::size_t probeStart(std::uint64_t hash, std::size_t capacity) { return (documentedMix(hash) >> 7) & capacity; }

	/** `count` keys (identity-hashed) whose probe sequence starts at `start`, each above `after`. */
	std::vector<std::uint64_t> keysStartingAt(std::size_t start, std::size_t capacity, std::size_t count, std::uint64_t after = 0)
	{
		std::vector<std::uint64_t> keys;
		for (std::uint64_t k = after + 1; keys.size() < count; k++) {
			if (probeStart(k, capacity) == start) {
				keys.push_back(k);
			}
		}
		return keys;
	}

	/** `count` keys (identity-hashed) whose probe sequence starts at `start` and whose control byte is `h2`. */
	std::vector<std::uint64_t> keysWithProbe(std::size_t start, std::int8_t h2, std::size_t capacity, std::size_t count)
	{
		std::vector<std::uint64_t> keys;
		for (std::uint64_t k = 1; keys.size() < count; k++) {
			if (probeStart(k, capacity) == start && std::int8_t(documentedMix(k) & 0x7F) == h2) {
				keys.push_back(k);
			}
		}
		return keys;
	}

	/** The slot a key occupies. */
	template<class M>
	std::int64_t slotOf(const M& map, const typename M::key_type& key)
	{
		return map.find(key, typename M::hasher{}(key));
	}
}

TEST(HashMapTest, EmptyMapOwnsNothingAndFindsNothing)
{
	Vorn::HashMap<std::uint32_t, int> map;
	const auto& constant = map;
	EXPECT_EQ(map.size(), 0u);
	EXPECT_EQ(map.capacity(), 0u);
	EXPECT_TRUE(map.find(7) == map.end());
	EXPECT_TRUE(constant.find(7) == constant.end());
	EXPECT_EQ(map.find(7, Vorn::HashFunc<std::uint32_t>{}(7)), -1);
	EXPECT_TRUE(map.begin() == map.end());
	EXPECT_FALSE(map.contains(7));
	EXPECT_FALSE(map.erase(7));

	map.clear();
	EXPECT_EQ(map.capacity(), 0u);
	EXPECT_TRUE(Inspector::consistent(map));

	map[7] = 1;
	EXPECT_EQ(map.capacity(), 1u);
	EXPECT_EQ(map.size(), 1u);
}

TEST(HashMapTest, CapacityGrowsThroughTwoToTheNMinusOne)
{
	// After the n-th insertion of a distinct key; a table of c slots holds c - c / 8 elements.
	const std::vector<std::pair<std::size_t, std::size_t>> expected = {
		{1, 1}, {2, 3}, {3, 3}, {4, 7}, {7, 7}, {8, 15}, {14, 15}, {15, 31},
		{28, 31}, {29, 63}, {56, 63}, {57, 127}, {112, 127}, {113, 255}};
	Vorn::HashMap<std::uint32_t, std::uint32_t> map;
	std::size_t inserted = 0;
	for (auto [count, capacity] : expected) {
		while (inserted < count) {
			ASSERT_TRUE(map.tryEmplace(std::uint32_t(inserted * 7919), std::uint32_t(inserted)).second);
			inserted++;
		}
		EXPECT_EQ(map.capacity(), capacity) << "after " << count << " insertions";
		EXPECT_TRUE(Inspector::consistent(map));
	}
	for (std::size_t i = 0; i < inserted; i++) {
		auto it = map.find(std::uint32_t(i * 7919));
		ASSERT_TRUE(it != map.end());
		EXPECT_EQ(it->second, i);
	}
}

TEST(HashMapTest, InitialCapacityIsRoundedUpToTwoToTheNMinusOne)
{
	const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 3}, {63, 63}, {64, 127}, {127, 127}};
	for (auto [requested, capacity] : cases) {
		Vorn::HashMap<std::uint64_t, int> map(requested);
		EXPECT_EQ(map.capacity(), capacity) << requested;
		EXPECT_EQ(Inspector::growthLeft(map), capacity - capacity / 8);
		EXPECT_TRUE(Inspector::consistent(map));
	}

	Vorn::HashMap<std::uint64_t, int> map;
	map.reserve(100);
	EXPECT_EQ(map.capacity(), 127u);
	for (std::uint64_t k = 0; k < 100; k++) {
		map[k] = 1;
	}
	EXPECT_EQ(map.capacity(), 127u);
}

TEST(HashMapTest, InsertionAndLookupForms)
{
	Vorn::HashMap<std::uint32_t, std::string> map;

	auto [first, inserted] = map.tryEmplace(1, "one");
	EXPECT_TRUE(inserted);
	EXPECT_EQ(first->first, 1u);
	EXPECT_EQ(first->second, "one");

	auto again = map.tryEmplace(1, "uno");
	EXPECT_FALSE(again.second);
	EXPECT_EQ(again.first->second, "one") << "an existing element is left untouched";
	EXPECT_FALSE(map.emplace(1u, "eins").second);

	EXPECT_EQ(map[2], "") << "operator[] inserts a value-initialised value";
	map[2] = "two";
	EXPECT_FALSE(map.insertOrAssign(2, std::string("deux")).second);
	EXPECT_TRUE(map.insertOrAssign(3, std::string("three")).second);
	EXPECT_EQ(map.size(), 3u);
	EXPECT_EQ(map.find(2)->second, "deux");

	std::int64_t index = map.find(3, Vorn::HashFunc<std::uint32_t>{}(3));
	ASSERT_GE(index, 0);
	EXPECT_EQ(map.iteratorAt(index)->second, "three");
	EXPECT_TRUE(map.iteratorAt(-1) == map.end());

	Vorn::HashMap<int, int> zero;
	EXPECT_EQ(zero[5], 0);
}

TEST(HashMapTest, EraseByKeyAndAtIterator)
{
	Vorn::HashMap<std::uint32_t, std::string> map;
	for (std::uint32_t k = 0; k < 100; k++) {
		map[k] = std::to_string(k) + std::string(30, '.');
	}
	EXPECT_TRUE(map.erase(10));
	EXPECT_FALSE(map.erase(10)) << "erasing an absent key";
	EXPECT_FALSE(map.erase(1000));
	EXPECT_TRUE(map.find(10) == map.end());

	// erase(it++) walks on: remove every key divisible by 3.
	for (auto it = map.begin(); it != map.end();) {
		if (it->first % 3 == 0) {
			map.erase(it++);
		} else {
			++it;
		}
	}
	for (std::uint32_t k = 0; k < 100; k++) {
		bool expected = k != 10 && k % 3 != 0;
		EXPECT_EQ(map.contains(k), expected) << k;
	}
	EXPECT_EQ(map.size(), std::size_t(std::count_if(map.begin(), map.end(), [](auto&) { return true; })));
	EXPECT_TRUE(Inspector::consistent(map));
}

TEST(HashMapTest, SmallTablesNeverKeepTombstones)
{
	// In 1, 3, 7 and 15 slots every probe group reaches an empty byte, so an erase always frees its slot.
	std::mt19937 random(7);
	for (std::size_t capacity : {1u, 3u, 7u, 15u}) {
		for (int round = 0; round < 50; round++) {
			Vorn::HashMap<std::uint32_t, int> map(capacity);
			std::vector<std::uint32_t> keys;
			while (map.size() < capacity - capacity / 8) {
				std::uint32_t key = random();
				if (map.tryEmplace(key, 0).second) {
					keys.push_back(key);
				}
			}
			ASSERT_EQ(map.capacity(), capacity);
			std::shuffle(keys.begin(), keys.end(), random);
			for (std::uint32_t key : keys) {
				ASSERT_TRUE(map.erase(key));
				ASSERT_EQ(Inspector::countCtrl(map, DELETED), 0u) << "capacity " << capacity;
				ASSERT_TRUE(Inspector::consistent(map));
			}
			EXPECT_EQ(Inspector::growthLeft(map), capacity - capacity / 8);
		}
	}
}

TEST(HashMapTest, EraseInsideALongRunLeavesATombstoneThatProbesPass)
{
	// Twenty keys that all start probing at slot 0 of a 31-slot table fill slots 0-19 in order.
	auto keys = keysStartingAt(0, 31, 20);
	IdentityMap map(31);
	for (std::size_t i = 0; i < keys.size(); i++) {
		map[keys[i]] = int(i);
		ASSERT_EQ(slotOf(map, keys[i]), std::int64_t(i));
	}
	std::size_t growthLeft = Inspector::growthLeft(map);

	ASSERT_TRUE(map.erase(keys[5]));
	EXPECT_EQ(Inspector::ctrl(map, 5), DELETED);
	EXPECT_EQ(Inspector::growthLeft(map), growthLeft) << "a tombstone still counts as used";
	for (std::size_t i = 0; i < keys.size(); i++) {
		if (i != 5) {
			auto it = map.find(keys[i]);
			ASSERT_TRUE(it != map.end()) << "key placed after the tombstone, at slot " << i;
			EXPECT_EQ(it->second, int(i));
		}
	}
	EXPECT_TRUE(Inspector::consistent(map));

	// The next key of the same probe sequence reuses the tombstone.
	std::uint64_t next = keysStartingAt(0, 31, 1, keys.back())[0];
	map[next] = 99;
	EXPECT_EQ(slotOf(map, next), 5);
	EXPECT_EQ(Inspector::growthLeft(map), growthLeft);
}

TEST(HashMapTest, LookupsBeyondTheFirstMatchOfTheFirstGroupWalkOn)
{
	// Lookups are settled early when the first group decides them: a hit at its first matching
	// control byte, a miss at an empty byte. Forty keys sharing both probe start and control byte
	// defeat that: the first match is another key, the first groups hold no empty byte, and the
	// keys lie in three groups along the probe sequence: slots 120-126 and 0-7 (around the sentinel
	// at 127), then 8-23, then 40-48.
	const std::size_t capacity = 127;
	const std::int8_t h2 = 0x2A;
	auto keys = keysWithProbe(120, h2, capacity, 43);
	const std::vector<std::uint64_t> absentSameByte(keys.end() - 3, keys.end());
	keys.resize(40);
	IdentityMap map(capacity);
	for (std::size_t i = 0; i < keys.size(); i++) {
		map[keys[i]] = int(i);
	}
	ASSERT_EQ(map.capacity(), capacity);
	EXPECT_EQ(slotOf(map, keys[0]), 120);
	EXPECT_EQ(slotOf(map, keys[7]), 0);
	EXPECT_EQ(slotOf(map, keys[15]), 8);
	EXPECT_EQ(slotOf(map, keys[39]), 48);

	const auto& constant = map;
	for (std::size_t i = 0; i < keys.size(); i++) {
		auto it = map.find(keys[i]);
		ASSERT_TRUE(it != map.end()) << i;
		EXPECT_EQ(it->first, keys[i]);
		EXPECT_EQ(it->second, int(i));
		EXPECT_TRUE(constant.find(keys[i]) != constant.end()) << i;
		EXPECT_TRUE(map.contains(keys[i])) << i;
	}
	// Absent keys: the same control byte all the way, or another one where the first group has no empty byte.
	std::vector<std::uint64_t> absent = absentSameByte;
	for (std::uint64_t k : keysWithProbe(120, h2 ^ 1, capacity, 3)) {
		absent.push_back(k);
	}
	for (std::uint64_t k : absent) {
		EXPECT_TRUE(map.find(k) == map.end()) << k;
		EXPECT_FALSE(map.contains(k)) << k;
		EXPECT_EQ(map.find(k, k), -1) << k;
	}

	// Taking the first key away leaves a tombstone where lookups settled early before.
	ASSERT_TRUE(map.erase(keys[0]));
	EXPECT_EQ(Inspector::ctrl(map, 120), DELETED);
	EXPECT_TRUE(map.find(keys[0]) == map.end());
	for (std::size_t i = 1; i < keys.size(); i++) {
		ASSERT_TRUE(map.contains(keys[i])) << i;
	}
	EXPECT_TRUE(Inspector::consistent(map));
}

TEST(HashMapTest, FullTableReusesATombstoneGrowsOrCleansInPlace)
{
	// 28 keys starting at slot 0 fill slots 0-27 of 31: the growth limit, growthLeft 0.
	auto keys = keysStartingAt(0, 31, 28);
	auto fill = [&](IdentityMap& map) {
		for (std::size_t i = 0; i < keys.size(); i++) {
			map[keys[i]] = int(i);
		}
		ASSERT_EQ(map.capacity(), 31u);
		ASSERT_EQ(Inspector::growthLeft(map), 0u);
	};

	{
		SCOPED_TRACE("first free slot is a tombstone: reused, no growth");
		IdentityMap map;
		fill(map);
		ASSERT_TRUE(map.erase(keys[3]));
		ASSERT_EQ(Inspector::ctrl(map, 3), DELETED);
		std::uint64_t key = keysStartingAt(0, 31, 1, keys.back())[0];
		map[key] = 1;
		EXPECT_EQ(map.capacity(), 31u);
		EXPECT_EQ(slotOf(map, key), 3);
		EXPECT_TRUE(Inspector::consistent(map));
	}
	{
		SCOPED_TRACE("first free slot empty, size above half the limit: grows");
		IdentityMap map;
		fill(map);
		std::uint64_t key = keysStartingAt(0, 31, 1, keys.back())[0];
		map[key] = 1;
		EXPECT_EQ(map.capacity(), 63u);
		EXPECT_EQ(map.size(), 29u);
		EXPECT_TRUE(Inspector::consistent(map));
	}
	{
		SCOPED_TRACE("first free slot empty, tombstones take half the limit: rehashed in place");
		IdentityMap map;
		fill(map);
		for (std::size_t i = 0; i < 14; i++) {
			ASSERT_TRUE(map.erase(keys[i]));
		}
		ASSERT_EQ(Inspector::countCtrl(map, DELETED), 14u);
		ASSERT_EQ(Inspector::growthLeft(map), 0u);
		// A key that starts probing at the empty slot 28.
		std::uint64_t key = keysStartingAt(28, 31, 1, keys.back())[0];
		map[key] = 1;
		EXPECT_EQ(map.capacity(), 31u);
		EXPECT_EQ(Inspector::countCtrl(map, DELETED), 0u);
		EXPECT_EQ(Inspector::growthLeft(map), 28u - 15u);
		EXPECT_TRUE(Inspector::consistent(map));
		for (std::size_t i = 14; i < keys.size(); i++) {
			auto it = map.find(keys[i]);
			ASSERT_TRUE(it != map.end());
			EXPECT_EQ(it->second, int(i));
		}
		EXPECT_EQ(map.find(key)->second, 1);
	}
}

TEST(HashMapTest, InPlaceRehashSwapsElementsBackTowardsTheirProbeStart)
{
	// 20 keys starting at slot 28 of 31 wrap around: slots 28-30 and 0-16. Eight more starting at
	// 17 take 17-24, which makes 28, the growth limit.
	auto wrapped = keysStartingAt(28, 31, 20);
	auto others = keysStartingAt(17, 31, 8, wrapped.back());
	IdentityMap map;
	for (std::size_t i = 0; i < wrapped.size(); i++) {
		map[wrapped[i]] = int(i);
	}
	for (std::uint64_t key : others) {
		map[key] = -1;
	}
	ASSERT_EQ(map.capacity(), 31u);
	ASSERT_EQ(slotOf(map, wrapped[19]), 16);
	// Erasing the eight and the wrapped keys in slots 0-5 leaves 14 tombstones beside 14 elements.
	for (std::uint64_t key : others) {
		ASSERT_TRUE(map.erase(key));
	}
	for (std::size_t i = 3; i < 9; i++) {
		ASSERT_TRUE(map.erase(wrapped[i]));
	}
	ASSERT_EQ(Inspector::countCtrl(map, DELETED), 14u);
	ASSERT_EQ(Inspector::growthLeft(map), 0u);

	// The rehash puts the elements far from their start (slots 13-16) back into its first group,
	// swapping them with elements not yet placed there.
	std::uint64_t trigger = keysStartingAt(25, 31, 1, others.back())[0];
	map[trigger] = 100;
	EXPECT_EQ(map.capacity(), 31u);
	EXPECT_EQ(Inspector::countCtrl(map, DELETED), 0u);
	EXPECT_TRUE(Inspector::consistent(map));
	for (std::size_t i = 0; i < wrapped.size(); i++) {
		if (i >= 3 && i < 9) {
			EXPECT_TRUE(map.find(wrapped[i]) == map.end());
			continue;
		}
		auto it = map.find(wrapped[i]);
		ASSERT_TRUE(it != map.end()) << i;
		EXPECT_EQ(it->second, int(i));
		std::size_t distance = (std::size_t(slotOf(map, wrapped[i])) - 28) & 31;
		EXPECT_LT(distance, 16u) << "key " << i << " is in the first group of its probe sequence";
	}
	EXPECT_EQ(map.find(trigger)->second, 100);
}

TEST(HashMapTest, InPlaceRehashKeepsEveryElementOfALargeChurnedTable)
{
	// Many erasures in a big table leave tombstones everywhere; the in-place rehash has to move and
	// swap elements between slots. Every element must survive with its value.
	Vorn::HashMap<std::uint64_t, std::string> map;
	std::unordered_map<std::uint64_t, std::string> reference;
	std::mt19937_64 random(11);
	for (int i = 0; i < 1000; i++) {
		std::uint64_t key = random();
		map[key] = reference[key] = std::to_string(key);
	}
	const std::size_t capacity = map.capacity();
	for (int round = 0; round < 40; round++) {
		std::vector<std::uint64_t> present;
		for (auto& [key, value] : reference) {
			present.push_back(key);
		}
		std::sort(present.begin(), present.end());
		for (std::size_t i = 0; i < present.size(); i += 2) {
			ASSERT_TRUE(map.erase(present[i]));
			reference.erase(present[i]);
		}
		while (reference.size() < 1000) {
			std::uint64_t key = random();
			map[key] = reference[key] = std::to_string(key);
		}
		ASSERT_TRUE(Inspector::consistent(map));
	}
	EXPECT_EQ(map.capacity(), capacity) << "churn at constant size is cleaned in place";
	ASSERT_EQ(map.size(), reference.size());
	for (auto& [key, value] : reference) {
		auto it = map.find(key);
		ASSERT_TRUE(it != map.end());
		EXPECT_EQ(it->second, value);
	}
}

TEST(HashMapTest, IterationFollowsSlotOrderOfTheDocumentedHash)
{
	// In a sparse table with no collisions every key sits at its first probe position, so the
	// iteration order is fixed by the hash alone: the same on every run.
	Vorn::HashMap<std::uint64_t, int, IdentityHash> map(1023);
	std::vector<std::pair<std::size_t, std::uint64_t>> expected;
	std::vector<bool> taken(1023);
	for (std::uint64_t key = 1; expected.size() < 40; key++) {
		std::size_t slot = probeStart(key, 1023);
		if (!taken[slot]) {
			taken[slot] = true;
			expected.emplace_back(slot, key);
			map[key] = 0;
		}
	}
	std::sort(expected.begin(), expected.end());
	std::vector<std::uint64_t> visited;
	for (auto& entry : map) {
		visited.push_back(entry.first);
	}
	ASSERT_EQ(visited.size(), expected.size());
	for (std::size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(visited[i], expected[i].second) << i;
	}
}

TEST(HashMapTest, IdenticalHistoriesGiveIdenticalIterationOrder)
{
	auto build = [] {
		auto map = std::make_unique<Vorn::HashMap<String, int>>();
		for (int i = 0; i < 500; i++) {
			(*map)[String(("key " + std::to_string(i * 37)).c_str())] = i;
		}
		for (int i = 0; i < 500; i += 3) {
			map->erase(String(("key " + std::to_string(i * 37)).c_str()));
		}
		return map;
	};
	auto a = build();
	auto filler = std::make_unique<char[]>(4096); // the second map's block lands elsewhere
	auto b = build();
	auto order = [](const Vorn::HashMap<String, int>& map) {
		std::vector<int> values;
		for (auto& entry : map) {
			values.push_back(entry.second);
		}
		return values;
	};
	EXPECT_EQ(order(*a), order(*b));

	Vorn::HashMap<String, int> copy(*a);
	EXPECT_EQ(order(copy), order(*a)) << "a copy keeps the layout";
	Vorn::HashMap<String, int> moved(std::move(*b));
	EXPECT_EQ(order(moved), order(*a));
	EXPECT_EQ(b->size(), 0u);
	EXPECT_EQ(b->capacity(), 0u);
	EXPECT_TRUE(b->begin() == b->end());
}

TEST(HashMapTest, AssignmentReplacesTheContents)
{
	auto fill = [](Vorn::HashMap<String, String>& map, int count, char letter) {
		for (int i = 0; i < count; i++) {
			map[String(std::to_string(i).c_str())] = String(std::string(40, letter).c_str());
		}
	};
	auto values = [](const Vorn::HashMap<String, String>& map) {
		std::vector<std::string> seen;
		for (auto& entry : map) {
			seen.push_back(std::string(entry.first.data(), entry.first.size()) + "=" + std::string(entry.second.data(), entry.second.size()));
		}
		return seen;
	};
	Vorn::HashMap<String, String> source;
	fill(source, 50, 'a');
	const std::vector<std::string> expected = values(source);

	// The earlier elements (on the heap) go; the address sanitizer reports any that leak.
	Vorn::HashMap<String, String> copied;
	fill(copied, 200, 'b');
	copied = source;
	EXPECT_EQ(values(copied), expected);
	EXPECT_EQ(copied.capacity(), source.capacity());
	EXPECT_TRUE(Inspector::consistent(copied));

	Vorn::HashMap<String, String> moved;
	fill(moved, 3, 'c');
	moved = std::move(source);
	EXPECT_EQ(values(moved), expected);
	EXPECT_EQ(source.size(), 0u);
	EXPECT_EQ(source.capacity(), 0u);
	EXPECT_TRUE(Inspector::consistent(source));
	source[String("reused")] = String("fine");
	EXPECT_EQ(source.size(), 1u);

	// Assigning a map to itself changes nothing.
	Vorn::HashMap<String, String>& self = moved;
	moved = self;
	EXPECT_EQ(values(moved), expected);
	moved = std::move(self);
	EXPECT_EQ(values(moved), expected);
}

TEST(HashMapTest, ClearReturnsToTheEmptyState)
{
	Vorn::HashMap<String, String> map;
	for (int i = 0; i < 100; i++) {
		map[String(std::to_string(i).c_str())] = String(std::string(40, char('a' + i % 26)).c_str());
	}
	map.clear();
	EXPECT_EQ(map.size(), 0u);
	EXPECT_EQ(map.capacity(), 0u);
	EXPECT_TRUE(map.begin() == map.end());
	int visited = 0;
	for ([[maybe_unused]] auto& entry : map) {
		visited++;
	}
	EXPECT_EQ(visited, 0);
	EXPECT_TRUE(Inspector::consistent(map));
	map[String("again")] = String("fine");
	EXPECT_EQ(map.capacity(), 1u);
}

TEST(HashMapTest, StringKeysAreTheirTextWhereverItIsStored)
{
	static const char longText[] = "a key that is far too long to be stored inline";
	Vorn::HashMap<String, int> map;
	map[String("short")] = 1;
	map[String(longText)] = 2;

	String borrowed = String::borrowNullTerminated("short");
	ASSERT_FALSE(borrowed.isSmall());
	EXPECT_EQ(map.find(borrowed)->second, 1) << "heap text finds the inline key";
	EXPECT_FALSE(map.tryEmplace(borrowed, 5).second);

	String heap = String::borrowNullTerminated(longText);
	EXPECT_EQ(map[heap], 2);
	EXPECT_EQ(map.size(), 2u);

	// Views and literals look up without building a String; inserting with one builds the key.
	EXPECT_EQ(map.find(StringView("short"))->second, 1);
	EXPECT_EQ(map.find("short")->second, 1);
	EXPECT_TRUE(map.contains(StringView(longText)));
	EXPECT_TRUE(map.find("shorter") == map.end());
	EXPECT_TRUE(map.tryEmplace(StringView("view"), 3).second);
	EXPECT_EQ(map["view"], 3);
	EXPECT_TRUE(map.erase("view"));
	EXPECT_EQ(map.size(), 2u);

	// The empty text is a key like any other.
	map[String()] = 4;
	EXPECT_EQ(map.find("")->second, 4);
}

TEST(HashMapTest, HashesAreXxh3OfTheStoredBytes)
{
	EXPECT_EQ(Vorn::HashFunc<String>{}("abc"), 0x78AF5F94892F3950ull);
	EXPECT_EQ(Vorn::HashFunc<StringView>{}(StringView("abc")), 0x78AF5F94892F3950ull);
	EXPECT_EQ(Vorn::HashFunc<String>{}(String::borrowNullTerminated("abc")), 0x78AF5F94892F3950ull);
	// Fixed-size keys hash their little-endian bytes: the same bytes as text hash alike.
	EXPECT_EQ(Vorn::HashFunc<std::uint16_t>{}(0x6261), Vorn::HashFunc<String>{}("ab"));
	EXPECT_EQ(Vorn::HashFunc<std::uint32_t>{}(0x64636261u), Vorn::HashFunc<String>{}("abcd"));
	EXPECT_EQ(Vorn::HashFunc<std::uint64_t>{}(0x6867666564636261ull), Vorn::HashFunc<String>{}("abcdefgh"));
	struct PeerId
	{
		std::uint64_t high, low;
	};
	PeerId peer{0x6867666564636261ull, 0x706F6E6D6C6B6A69ull};
	EXPECT_EQ(Vorn::HashFunc<PeerId>{}(peer), Vorn::HashFunc<String>{}("abcdefghijklmnop"));
}

TEST(HashMapTest, InlinedHashesAreTheLibrarysXxh3)
{
	struct PeerId
	{
		std::uint64_t high, low;
	};
	std::mt19937_64 random(0x7A3);
	for (int i = 0; i < 10000; i++) {
		const std::uint64_t bits = random();
		const PeerId peer{bits, random()};
		const auto u8 = std::uint8_t(bits);
		const auto u16 = std::uint16_t(bits);
		const auto u32 = std::uint32_t(bits);
		const void* pointer = reinterpret_cast<const void*>(bits);
		ASSERT_EQ(Vorn::HashFunc<std::uint8_t>{}(u8), LibraryXxh3(&u8, 1)) << bits;
		ASSERT_EQ(Vorn::HashFunc<std::uint16_t>{}(u16), LibraryXxh3(&u16, 2)) << bits;
		ASSERT_EQ(Vorn::HashFunc<std::uint32_t>{}(u32), LibraryXxh3(&u32, 4)) << bits;
		ASSERT_EQ(Vorn::HashFunc<std::uint64_t>{}(bits), LibraryXxh3(&bits, 8)) << bits;
		ASSERT_EQ(Vorn::HashFunc<const void*>{}(pointer), LibraryXxh3(&pointer, 8)) << bits;
		ASSERT_EQ(Vorn::HashFunc<PeerId>{}(peer), LibraryXxh3(&peer, 16)) << bits;
		// Text of every length up to past the sizes where the algorithm changes (16, 128, 240 bytes).
		const std::string text(std::size_t(i % 300), char('a' + i % 26));
		ASSERT_EQ(Vorn::HashFunc<String>{}(StringView(text.data(), text.size())), LibraryXxh3(text.data(), text.size())) << text.size();
	}
}

TEST(HashMapTest, HoldsMoveOnlyAndOverAlignedValues)
{
	Vorn::HashMap<int, std::unique_ptr<int>> owners;
	for (int i = 0; i < 200; i++) {
		owners.tryEmplace(i, std::make_unique<int>(i));
	}
	for (int i = 0; i < 200; i += 2) {
		owners.erase(i);
	}
	for (int i = 1; i < 200; i += 2) {
		ASSERT_EQ(*owners.find(i)->second, i);
	}
	Vorn::HashMap<int, std::unique_ptr<int>> taken(std::move(owners));
	EXPECT_EQ(taken.size(), 100u);

	struct alignas(64) Wide
	{
		int value = 0;
	};
	Vorn::HashMap<int, Wide> wide;
	for (int i = 0; i < 100; i++) {
		wide[i].value = i;
	}
	for (auto& entry : wide) {
		EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&entry.second) % 64, 0u);
		EXPECT_EQ(entry.second.value, entry.first);
	}
}

namespace
{
	/**
		32 consecutive keys share one hash: long runs of equal probe starts, so erasures leave
		tombstones, swept by in-place rehashes that move and swap elements.
	*/
	struct ClusteringHash
	{
		std::uint64_t operator()(std::uint32_t key) const noexcept { return key / 32; }
	};

	/** A million random operations on the map and on std::unordered_map must agree. */
	template<class Hash>
	void runDifferential(std::uint64_t seed)
	{
		Vorn::HashMap<std::uint32_t, std::string, Hash> map;
		std::unordered_map<std::uint32_t, std::string> reference;
		std::mt19937_64 random(seed);
		// Key ranges from tiny (small tables, full ones) to large (growth, tombstones). Two special
		// phases: Sliding, a window of 2500 keys moving one key per step whose oldest key is erased
		// (constant churn of new keys); Surge, 30000 keys: the table is filled up to its growth limit,
		// 60% of it erased in random order, then refilled by mostly insertions. With clustered hashes
		// the erasures leave tombstones and the refill cleans them in place.
		constexpr std::uint32_t Sliding = 0, Surge = 1;
		const std::uint32_t ranges[] = {4, 12, 64, Sliding, 700, Surge, 5000, Sliding, 200, Surge};
		std::uint32_t windowBase = 1u << 31;
		auto valueOf = [](std::uint32_t key, std::uint64_t salt) {
			std::string value = std::to_string(key) + ":" + std::to_string(salt % 1000);
			if (salt % 3 == 0) {
				value += std::string(24, 'x'); // on the heap
			}
			return value;
		};
		auto compareAll = [&](int step) {
			ASSERT_EQ(map.size(), reference.size()) << "step " << step;
			ASSERT_TRUE(Inspector::consistent(map)) << "step " << step;
			std::size_t visited = 0;
			for (auto& [key, value] : map) {
				auto it = reference.find(key);
				ASSERT_TRUE(it != reference.end()) << "step " << step << " key " << key;
				ASSERT_EQ(value, it->second) << "step " << step;
				visited++;
			}
			ASSERT_EQ(visited, reference.size()) << "step " << step;
		};

		const int steps = 1000000;
		const int phase = steps / 20;
		for (int step = 0; step < steps; step++) {
			const std::uint32_t range = ranges[(step / phase) % std::size(ranges)];
			const std::uint64_t r = random();
			const bool sliding = range == Sliding;
			const std::uint32_t key = sliding ? windowBase + std::uint32_t(r >> 32) % 2500
				: std::uint32_t(r >> 32) % (range == Surge ? 30000 : range);
			std::uint32_t op = std::uint32_t(r % 100);
			if (range == Surge) {
				if (step % phase == 0) {
					while (Inspector::growthLeft(map) > 0 || map.size() < 1000) {
						std::uint32_t k = std::uint32_t(random() % 30000);
						std::string value = valueOf(k, k);
						ASSERT_EQ(map.tryEmplace(k, value).second, reference.try_emplace(k, value).second);
					}
					// In random order, so that erased slots stay among full ones and become tombstones.
					std::vector<std::uint32_t> keys;
					for (auto& entry : reference) {
						keys.push_back(entry.first);
					}
					std::shuffle(keys.begin(), keys.end(), random);
					for (std::size_t i = 0; i < keys.size() * 6 / 10; i++) {
						ASSERT_TRUE(map.erase(keys[i]));
						reference.erase(keys[i]);
					}
					compareAll(step);
					if (::testing::Test::HasFatalFailure()) {
						return;
					}
				}
				op = std::uint32_t(r >> 16) % 100 < 80 ? op % 42 : 65 + op % 30;
			}
			if (op < 25) {
				std::string value = valueOf(key, r >> 8);
				bool inserted = map.tryEmplace(key, value).second;
				ASSERT_EQ(inserted, reference.try_emplace(key, value).second) << "step " << step;
			} else if (op < 33) {
				std::string value = valueOf(key, r >> 8);
				auto result = map.emplace(key, std::move(value));
				ASSERT_EQ(result.second, reference.emplace(key, result.first->second).second) << "step " << step;
			} else if (op < 40) {
				std::string value = valueOf(key, r >> 8);
				map[key] = value;
				reference[key] = value;
			} else if (op < 42) {
				std::string value = valueOf(key, r >> 8);
				map.insertOrAssign(key, value);
				reference.insert_or_assign(key, value);
			} else if (op < 62) {
				auto it = map.find(key);
				auto expected = reference.find(key);
				ASSERT_EQ(it == map.end(), expected == reference.end()) << "step " << step;
				if (expected != reference.end()) {
					ASSERT_EQ(it->first, key);
					ASSERT_EQ(it->second, expected->second) << "step " << step;
				}
			} else if (op < 65) {
				ASSERT_EQ(map.contains(key), reference.count(key) == 1) << "step " << step;
			} else if (op < 85) {
				ASSERT_EQ(map.erase(key), reference.erase(key) == 1) << "step " << step;
			} else if (op < 95) {
				auto it = map.find(key);
				if (it != map.end()) {
					map.erase(it);
					reference.erase(key);
				}
			} else if (op < 99) {
				ASSERT_EQ(map.find(key, Hash{}(key)) >= 0, reference.count(key) == 1) << "step " << step;
			} else if ((r >> 40) % 100 == 0) {
				map.reserve(reference.size() * 2 + 10);
			} else if ((r >> 40) % 100 == 1) {
				map.clear();
				reference.clear();
			}

			if (sliding) {
				ASSERT_EQ(map.erase(windowBase), reference.erase(windowBase) == 1) << "step " << step;
				windowBase++;
			}

			if (step % 25000 == 24999) {
				compareAll(step);
				if (::testing::Test::HasFatalFailure()) {
					return;
				}
				// Walk and erase a share of the elements through iterators.
				for (auto it = map.begin(); it != map.end();) {
					if ((it->first + std::uint32_t(step)) % 5 == 0) {
						reference.erase(it->first);
						map.erase(it++);
					} else {
						++it;
					}
				}
				compareAll(step);
				if (::testing::Test::HasFatalFailure()) {
					return;
				}
			}
		}
		compareAll(steps);
	}
}

TEST(HashMapTest, AgreesWithStdUnorderedMapOverAMillionRandomOperations)
{
	runDifferential<Vorn::HashFunc<std::uint32_t>>(0x5EED);
}

TEST(HashMapTest, AgreesWithStdUnorderedMapWhenKeysCollideInRuns)
{
	runDifferential<ClusteringHash>(0xC1A5);
}
