/*
 * Exercises the growable Array by where its storage comes from and what becomes of it: array-new
 * memory with a null deleter, memory with a foreign deleter, and blocks of the malloc and object
 * allocators. The tests read the word in front of an allocator block to pin down exact growth, and
 * compare deleters to see who owns the storage. Counted elements and the log of deleter calls are
 * global state, so they are reset before use. Parameterised tables cover resize and reserve, and
 * requests that cannot be met, after which existing contents must be unchanged.
 */
#include "CountedElement.h"

#include <Support/TestSupport.h>

#include <Shared/Containers/Array.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

// Allocation-failure tests need malloc to return null for impossible sizes; AddressSanitizer and
// ThreadSanitizer report such requests as errors unless told otherwise. Options in ASAN_OPTIONS
// and TSAN_OPTIONS still win.
extern "C" const char* __asan_default_options()
{
	// The sanitizer runtime looks this function up by name at start-up, hence the C linkage and
	// the exact spelling. In a build without the sanitizer nothing calls it.
	return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options()
{
	return "allocator_may_return_null=1";
}

using Haxel::Containers::Array;
using Haxel::Containers::ArrayMallocAllocator;
using Haxel::Containers::ArrayObjectAllocator;
using Haxel::Containers::ArrayView;
using Haxel::Containers::NoInit;
using Testing::Counted;
using Testing::valuesOf;

namespace
{
	/** The header in front of an allocator block: total bytes (malloc) or capacity (object). */
	std::size_t header(const void* data)
	{
		// Call this only for storage whose deleter is an allocator's: other storage has no such
		// word, and the read would fall outside it. memcpy makes no assumption about alignment.
		std::size_t value;
		std::memcpy(&value, static_cast<const char*>(data) - 8, sizeof(value));
		return value;
	}

	std::string text(const Array<char>& array)
	{
		return std::string(array.data(), array.size());
	}

	// Gives array-new storage, whose deleter is null, filled without the terminating zero. Tests
	// use it as a start that an allocator does not own, so the first growth has to change the
	// owner.
	Array<char> arrayNewChars(const char* contents)
	{
		Array<char> array(NoInit, std::strlen(contents));
		std::memcpy(array.data(), contents, array.size());
		return array;
	}

	/** A foreign deleter that records its calls and then releases array-new'ed storage. */
	struct DeleterCall
	{
		// Kept for comparing addresses; the storage behind it is already gone when a test looks at
		// it.
		const void* data;
		std::size_t size;
	};
	// Filled by recordingDeleter() and shared by the tests, so the fixtures clear it in SetUp().
	std::vector<DeleterCall> g_deleterCalls;

	template<class T>
	void recordingDeleter(T* data, std::size_t size)
	{
		g_deleterCalls.push_back({data, size});
		delete[] data;
	}

	// The storage comes from new[] because recordingDeleter() releases it with delete[]; the two
	// must stay matched.
	template<class T>
	Array<T> foreign(std::initializer_list<T> values)
	{
		T* data = new T[values.size()];
		std::copy(values.begin(), values.end(), data);
		return Array<T>(data, values.size(), &recordingDeleter<T>);
	}

	class ArrayTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Counted::reset();
			g_deleterCalls.clear();
		}
		// Runs after the test body's locals are destroyed, so a nonzero balance means an element
		// was leaked or destroyed twice.
		void TearDown() override { EXPECT_EQ(Counted::counts.live(), 0); }
	};
}

TEST_F(ArrayTest, ByteBlocksDoubleThenGrowByHalf)
{
	// First append: 8 bytes of room in a 16-byte block; then 32, 64 (doubling), 96, 144, 216 (by half).
	Array<char> array;
	// Holds a block size once for each change, not once for each append, so the list reads as the
	// growth sequence.
	std::vector<std::size_t> blocks;
	for (int i = 0; i < 200; i++) {
		ASSERT_NE(array.append(char('a' + i % 26)), nullptr);
		if (blocks.empty() || blocks.back() != header(array.data())) {
			blocks.push_back(header(array.data()));
		}
	}
	EXPECT_EQ(blocks, (std::vector<std::size_t>{16, 32, 64, 96, 144, 216}));
	EXPECT_EQ(array.deleter(), &ArrayMallocAllocator<char>::deleter);
	// The 216-byte block less the 8 bytes in front. The previous block of 144 had room for 136
	// characters, so the 137th append caused the last growth.
	EXPECT_EQ(array.capacity(), 208u);
	EXPECT_EQ(array.size(), 200u);
	EXPECT_EQ(array[199], char('a' + 199 % 26));
}

TEST_F(ArrayTest, GrowthFromGivenBlockSizes)
{
	struct Case
	{
		std::size_t startSize;   // resized to this first: a block of exactly startSize + 8 bytes
		std::size_t needed;
		std::size_t expectedBlock;
	};
	// In the first row 9 bytes plus the 8 in front need 17, and doubling 16 gives 32. In the last
	// row 40 plus 8 need 48, which is more than the doubled 32, so the block is exactly 48.
	const Case cases[] = {
		{8, 9, 32},     // 16-byte block: doubles
		{56, 57, 96},   // 64-byte block: grows by half
		{5, 6, 16},     // 13-byte block: 8 bytes of room
		{8, 40, 48},    // the need wins over the growth
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.startSize);
		Array<char> array;
		// Resizing an empty array allocates exactly what is asked, which is how a row sets its
		// starting block size.
		ASSERT_TRUE(array.resize(c.startSize));
		ASSERT_EQ(header(array.data()), c.startSize + 8);
		// A known pattern lets the last check of the loop prove that growth carried the old bytes
		// over.
		std::memset(array.data(), 'x', c.startSize);
		ASSERT_NE(array.growBy(c.needed - c.startSize), nullptr);
		EXPECT_EQ(header(array.data()), c.expectedBlock);
		EXPECT_EQ(array.size(), c.needed);
		EXPECT_EQ(std::string(array.data(), c.startSize), std::string(c.startSize, 'x'));
	}

	Array<std::int32_t> ints;
	EXPECT_NE(ints.append(1), nullptr);
	EXPECT_EQ(header(ints.data()), 16u);   // at least 8 bytes of room
	// Three integers take 12 bytes, 20 with the 8 in front. That no longer fits in 16, so the
	// block doubles to 32.
	EXPECT_NE(ints.append({2, 3}), nullptr);
	EXPECT_EQ(header(ints.data()), 32u);
	EXPECT_EQ(valuesOf(ints), (std::vector<int>{1, 2, 3}));
}

TEST_F(ArrayTest, ObjectBlocksMoveEveryElementAndDestroyInOrder)
{
	std::vector<int> destroyed;
	{
		Array<Counted> array;
		std::vector<std::size_t> capacities;
		for (int i = 1; i <= 7; i++) {
			// Lives until the end of the iteration, after the counts are taken, so its own
			// construction and destruction stay out of `done`.
			Counted value(i);
			const Testing::ElementCounts before = Counted::counts;
			std::size_t size = array.size();
			std::size_t capacity = array.capacity();
			EXPECT_NE(array.append(value), nullptr);
			const Testing::ElementCounts done = Counted::counts - before;
			EXPECT_EQ(done.copied, 1);
			// When the block is full the existing elements move to the new one and their old
			// copies are destroyed; otherwise nothing but the copy of `value` happens. At the
			// third append capacity is 2, so two elements move.
			EXPECT_EQ(done.moved, capacity < size + 1 ? int(size) : 0);
			EXPECT_EQ(done.destroyed, done.moved);
			capacities.push_back(header(array.data()));
		}
		EXPECT_EQ(array.deleter(), &ArrayObjectAllocator<Counted>::deleter);
		// Exactly one at first; then blocks of 12 bytes (8 of room), 16 (doubles to 32), 32 (doubles to 64).
		EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 6, 6, 6, 6, 14}));
		EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
		// Set last, so that the list holds just the destructions at the end of the scope and not
		// those from growth.
		Counted::destroyedValues = &destroyed;
	}
	EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ArrayTest, ArrayNewStorageMovesIntoABlockOfExactlyTheNeededSize)
{
	{
		Array<Counted> array(3);
		EXPECT_EQ(array.deleter(), nullptr);
		for (int i = 0; i < 3; i++) {
			array[i].value = i + 1;
		}
		// Taken after the three elements are built, so what follows counts the append alone, with
		// its temporary.
		const Testing::ElementCounts before = Counted::counts;
		EXPECT_NE(array.append(Counted(4)), nullptr);
		const Testing::ElementCounts done = Counted::counts - before;
		EXPECT_EQ(array.deleter(), &ArrayObjectAllocator<Counted>::deleter);
		// For object blocks the word is a capacity: three old elements plus one, with no spare
		// room on leaving array-new storage.
		EXPECT_EQ(header(array.data()), 4u);
		EXPECT_EQ(done.moved, 4);        // three old elements and the new one
		EXPECT_EQ(done.destroyed, 4);    // array-delete of the old three, the temporary
		EXPECT_EQ(done.copied, 0);
		EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 2, 3, 4}));
	}

	Array<char> bytes = arrayNewChars("twenty bytes of text");
	ASSERT_EQ(bytes.size(), 20u);
	EXPECT_NE(bytes.append('!'), nullptr);
	// 21 characters plus the 8 bytes in front: the first move out of array-new storage is exact
	// here as well.
	EXPECT_EQ(header(bytes.data()), 29u);
	EXPECT_EQ(text(bytes), "twenty bytes of text!");
}

TEST_F(ArrayTest, ForeignStorageIsReleasedThroughItsDeleter)
{
	Array<int> array = foreign({1, 2, 3});
	// Kept to compare with the address the deleter received; it must not be dereferenced after the
	// append.
	const int* old = array.data();
	EXPECT_NE(array.append(4), nullptr);
	ASSERT_EQ(g_deleterCalls.size(), 1u);
	EXPECT_EQ(g_deleterCalls[0].data, old);
	EXPECT_EQ(g_deleterCalls[0].size, 3u);
	EXPECT_EQ(array.deleter(), &ArrayMallocAllocator<int>::deleter);
	EXPECT_EQ(array.capacity(), 4u);
	EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 2, 3, 4}));

	{
		Array<int> owned = foreign({5, 6});
		const int* data = owned.data();
		g_deleterCalls.clear();
		// Moving takes over the pointer, size and deleter and leaves `owned` empty. Both arrays
		// end with this scope, and the single call checked after it shows that the storage is
		// released once.
		Array<int> moved(std::move(owned));
		EXPECT_EQ(owned.data(), nullptr);
		EXPECT_EQ(owned.size(), 0u);
		EXPECT_EQ(owned.deleter(), nullptr);
		EXPECT_EQ(moved.data(), data);
		EXPECT_TRUE(g_deleterCalls.empty());
	}
	ASSERT_EQ(g_deleterCalls.size(), 1u);
	EXPECT_EQ(g_deleterCalls[0].size, 2u);
}

TEST_F(ArrayTest, NullStorageIsEmptyWhateverDeleterCameWithIt)
{
	// An allocator's deleter without its block would make the array look allocator-owned.
	Array<char> array(nullptr, 5, &ArrayMallocAllocator<char>::deleter);
	// The given size of 5 must be dropped too, since there are no elements behind a null pointer.
	EXPECT_EQ(array.size(), 0u);
	EXPECT_EQ(array.deleter(), nullptr);
	EXPECT_NE(array.append('a'), nullptr);
	EXPECT_EQ(text(array), "a");
	EXPECT_EQ(array.deleter(), &ArrayMallocAllocator<char>::deleter);
}

namespace
{
	/** Where an array's storage comes from before it is appended to. */
	enum class Start
	{
		Empty,
		NullWithAllocatorDeleter,
		ArrayNew,
		Foreign,
		ObjectAllocatorBlock,
		FullMallocBlock,
		MallocBlockWithRoom,
	};

	// Builds the same starting state whenever it is called with the same value, so that two arrays
	// can be compared step by step. It returns a value and therefore uses EXPECT, as ASSERT needs
	// a void function.
	template<class T>
	Array<T> startingArray(Start start)
	{
		Array<T> array;
		switch (start) {
			case Start::Empty:
				break;
			case Start::NullWithAllocatorDeleter:
				array = Array<T>(nullptr, 5, &ArrayMallocAllocator<T>::deleter);
				break;
			case Start::ArrayNew:
				array = Array<T>(NoInit, 5);
				break;
			case Start::Foreign:
				array = Array<T>(new T[3], 3, &recordingDeleter<T>);
				break;
			case Start::ObjectAllocatorBlock:
				// Naming the allocator forces an object block for a type that would otherwise get
				// a malloc block.
				for (int i = 0; i < 5; i++) {
					EXPECT_NE(array.template append<ArrayObjectAllocator<T>>(T(i)), nullptr);
				}
				break;
			case Start::FullMallocBlock:
				// Reserving 8 and then filling all 8 leaves no room, so the next append has to
				// grow. The case below keeps 17 free places instead.
				EXPECT_TRUE(array.reserve(8));
				EXPECT_TRUE(array.resize(8));
				break;
			case Start::MallocBlockWithRoom:
				EXPECT_TRUE(array.reserve(20));
				EXPECT_TRUE(array.resize(3));
				break;
		}
		// Array-new storage made with NoInit has indeterminate contents; writing every element
		// makes two arrays from the same start compare equal.
		for (std::size_t i = 0; i < array.size(); i++) {
			array[i] = T(100 + i);
		}
		return array;
	}

	/**
		Appends of one value and of runs (from outside and from the array itself) take their own short
		paths; growBy() followed by a copy takes the general one. From every kind of storage, a random
		series of appends must leave both arrays alike after each step: the same elements, the same
		deleter and the same block size.
	*/
	template<class T>
	void appendsGrowAsGrowByDoes(Start start, std::uint64_t seed)
	{
		Array<T> appended = startingArray<T>(start);
		Array<T> grown = startingArray<T>(start);
		// A fixed seed makes a failing step repeatable.
		std::mt19937_64 random(seed);
		std::vector<T> outside(64);
		for (std::size_t i = 0; i < outside.size(); i++) {
			outside[i] = T(i * 7 + 1);
		}
		for (int step = 0; step < 400; step++) {
			// One random number serves the whole step: its remainder by 10 picks the kind of
			// append (six in ten a single value, three an outside run, one a run from the array
			// itself), and higher bits give the value or the position and length.
			const std::uint64_t r = random();
			std::vector<T> run;
			if (r % 10 < 6) {
				const T value = T(r >> 8);
				ASSERT_NE(appended.append(value), nullptr);
				run.push_back(value);
			} else if (r % 10 < 9 || appended.empty()) {
				// Empty runs included: they change nothing, whatever the storage.
				const std::size_t length = (r >> 8) % 41;
				// An empty run returns the end pointer and leaves the storage alone, so the
				// pointer taken before the call is still the right one to compare with.
				const T* end = appended.data() + appended.size();
				const T* first = appended.append(ArrayView<const T>(outside.data(), length));
				ASSERT_EQ(first, length == 0 ? end : appended.data() + appended.size() - length);
				run.assign(outside.begin(), outside.begin() + std::ptrdiff_t(length));
			} else {
				const std::size_t first = (r >> 8) % appended.size();
				// Between 1 and the number of elements left after `first`, so the slice stays
				// inside the array.
				const std::size_t length = 1 + (r >> 32) % (appended.size() - first);
				// Copied out first, because the append may move the storage that the slice points
				// into.
				run.assign(appended.begin() + first, appended.begin() + first + length);
				ASSERT_NE(appended.append(appended.view().slice(first, first + length)), nullptr);
			}
			T* room = grown.growBy(run.size());
			// growBy(0) on an array without storage returns null, which is no failure; for a
			// nonempty run null means that allocation failed.
			ASSERT_TRUE(room != nullptr || run.empty());
			std::copy(run.begin(), run.end(), room);

			ASSERT_EQ(appended.size(), grown.size()) << "step " << step;
			ASSERT_TRUE(std::equal(appended.begin(), appended.end(), grown.begin())) << "step " << step;
			ASSERT_EQ(appended.deleter(), grown.deleter()) << "step " << step;
			// Array-new and foreign storage have no word in front to compare. They can still be in
			// place after the first steps if the runs were empty.
			if (appended.deleter() == &ArrayMallocAllocator<T>::deleter || appended.deleter() == &ArrayObjectAllocator<T>::deleter) {
				ASSERT_EQ(header(appended.data()), header(grown.data())) << "step " << step;
			}
		}
		// Whatever the start, enough has been appended by now to outgrow it, so even the object
		// block has been replaced by one of the default allocator.
		EXPECT_EQ(appended.deleter(), &ArrayMallocAllocator<T>::deleter);
	}
}

TEST_F(ArrayTest, AppendsGrowAsGrowByDoes)
{
	const Start starts[] = {Start::Empty, Start::NullWithAllocatorDeleter, Start::ArrayNew, Start::Foreign,
		Start::ObjectAllocatorBlock, Start::FullMallocBlock, Start::MallocBlockWithRoom};
	// Just one of the seven starts uses the recording deleter. It is run for two element types
	// with two arrays each, which gives the four calls expected at the end.
	for (Start start : starts) {
		SCOPED_TRACE(int(start));
		appendsGrowAsGrowByDoes<char>(start, 0xA77 + std::uint64_t(start));
		appendsGrowAsGrowByDoes<std::int32_t>(start, 0xB77 + std::uint64_t(start));
	}
	// Foreign storage went back through its own deleter, once per array.
	EXPECT_EQ(g_deleterCalls.size(), 4u);
}

TEST_F(ArrayTest, AppendingFromItselfSurvivesGrowth)
{
	Array<char> bytes = arrayNewChars("ab");
	// Each pass doubles the text, so 2 characters become 64. The source is the array's own
	// storage, which must stay readable until it has been copied even when the append grows the
	// block.
	for (int i = 0; i < 5; i++) {
		ASSERT_NE(bytes.append(bytes.view()), nullptr);
	}
	std::string expected;
	for (int i = 0; i < 64; i++) {
		expected += (i % 2 == 0 ? 'a' : 'b');
	}
	EXPECT_EQ(text(bytes), expected);
	EXPECT_NE(bytes.append(ArrayView<const char>(bytes.data() + 1, 3)), nullptr);
	EXPECT_EQ(text(bytes).substr(64), "bab");

	{
		Array<Counted> objects;
		EXPECT_NE(objects.append(Counted(1)), nullptr);
		for (int i = 0; i < 5; i++) {
			// Each pass adds a copy of the first element and then moves the last one into a new
			// place. From [1] the copy gives [1, 1] and the move gives [1, -1, 1], where -1 marks
			// the moved-from element.
			EXPECT_NE(objects.append(objects[0]), nullptr);
			EXPECT_NE(objects.append(std::move(objects.back())), nullptr);
		}
		EXPECT_EQ(valuesOf(objects), (std::vector<int>{1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1}));
		EXPECT_NE(objects.append(Counted(2)), nullptr);
		// Ensures that the next append has to grow: there are 12 elements, and fewer than 24 fit,
		// while the source lies in the block being replaced.
		ASSERT_LT(objects.capacity(), 2 * objects.size());
		EXPECT_NE(objects.append(objects.view()), nullptr);
		EXPECT_EQ(objects.size(), 24u);
		// Spans the seam: the last two of the 12 old elements, then the first three of the
		// appended copy.
		EXPECT_EQ(valuesOf(objects.view().slice(10, 15)), (std::vector<int>{1, 2, 1, -1, 1}));
	}
}

namespace
{
	enum class Storage { Allocator, Foreign };
	enum class Operation { Resize, Reserve };
	/** What becomes of the storage: kept as it is, replaced by an allocator block, or handed to realloc (which may or may not move it). */
	enum class Block { Kept, Replaced, Reallocated };

	// One row of the storage table: a starting state, one operation, and the state expected after
	// it. A `block` of 0 skips the header check, for storage that stays foreign.
	struct StorageCase
	{
		const char* name;
		Storage storage;
		std::size_t startSize;
		std::size_t startCapacity;   // for allocator storage
		Operation operation;
		std::size_t count;
		Block outcome;
		std::size_t block;            // expected block bytes when it is an allocator block
		std::size_t size;
	};

	// Allocator rows start with room for 20 in a 28-byte block, and an exact new block is the
	// count plus 8, as in 50 to 58. Foreign storage is kept as long as its size need not change
	// and nothing more is reserved; even shrinking from 6 to 2 moves it to a block of 10.
	const StorageCase StorageCases[] = {
		{"ResizeWithinCapacity", Storage::Allocator, 4, 20, Operation::Resize, 16, Block::Kept, 28, 16},
		{"ResizeShrinksInPlace", Storage::Allocator, 10, 20, Operation::Resize, 3, Block::Kept, 28, 3},
		{"ResizeBeyondCapacityIsExact", Storage::Allocator, 4, 20, Operation::Resize, 50, Block::Reallocated, 58, 50},
		{"ResizeForeignUp", Storage::Foreign, 6, 0, Operation::Resize, 10, Block::Replaced, 18, 10},
		{"ResizeForeignDown", Storage::Foreign, 6, 0, Operation::Resize, 2, Block::Replaced, 10, 2},
		{"ResizeForeignToItsSize", Storage::Foreign, 6, 0, Operation::Resize, 6, Block::Kept, 0, 6},
		{"ReserveBelowCapacity", Storage::Allocator, 4, 20, Operation::Reserve, 10, Block::Kept, 28, 4},
		{"ReserveBeyondCapacityIsExact", Storage::Allocator, 4, 20, Operation::Reserve, 33, Block::Reallocated, 41, 4},
		{"ReserveForeignBeyondSize", Storage::Foreign, 6, 0, Operation::Reserve, 9, Block::Replaced, 17, 6},
		{"ReserveForeignWithinSize", Storage::Foreign, 6, 0, Operation::Reserve, 4, Block::Kept, 0, 6},
	};

	class ArrayStorageTest : public ::testing::TestWithParam<StorageCase>
	{
	protected:
		void SetUp() override { g_deleterCalls.clear(); }
	};
}

TEST_P(ArrayStorageTest, ByteArraysKeepTheirBytes)
{
	const StorageCase& c = GetParam();
	Array<char> array;
	if (c.storage == Storage::Allocator) {
		// Reserving first fixes the capacity, and the resize within it then leaves the block
		// alone.
		ASSERT_TRUE(array.reserve(c.startCapacity));
		ASSERT_TRUE(array.resize(c.startSize));
		ASSERT_EQ(array.capacity(), c.startCapacity);
	} else {
		array = foreign({'0', '1', '2', '3', '4', '5'});
	}
	for (std::size_t i = 0; i < c.startSize; i++) {
		array[i] = char('0' + i);
	}
	const char* data = array.data();
	// Both are taken just before the operation, so the switch below can tell storage that was kept
	// from storage that was replaced.
	auto deleter = array.deleter();

	ASSERT_TRUE(c.operation == Operation::Resize ? array.resize(c.count) : array.reserve(c.count));

	EXPECT_EQ(array.size(), c.size);
	switch (c.outcome) {
		case Block::Kept:
			EXPECT_EQ(array.data(), data);
			EXPECT_EQ(array.deleter(), deleter);
			break;
		case Block::Replaced:
			EXPECT_NE(array.deleter(), deleter);
			break;
		case Block::Reallocated:
			// realloc may extend the block where it is or move it; either way it stays the allocator's.
			EXPECT_EQ(array.deleter(), deleter);
			break;
	}
	if (c.block != 0) {
		EXPECT_EQ(array.deleter(), &ArrayMallocAllocator<char>::deleter);
		EXPECT_EQ(header(array.data()), c.block);
	}
	// Only elements present before and after are compared; those added by a resize have no earlier
	// value.
	for (std::size_t i = 0; i < std::min(c.size, c.startSize); i++) {
		EXPECT_EQ(array[i], char('0' + i)) << i;
	}
	// Foreign storage that is kept is still owned by the living array here, so its deleter must
	// not have run yet.
	bool releasedForeign = c.storage == Storage::Foreign && c.outcome == Block::Replaced;
	EXPECT_EQ(g_deleterCalls.size(), releasedForeign ? 1u : 0u);
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ArrayStorageTest, ::testing::ValuesIn(StorageCases),
	[](const ::testing::TestParamInfo<StorageCase>& info) { return std::string(info.param.name); });

TEST_F(ArrayTest, GrowByHandsOutUninitialisedRoom)
{
	Array<char> array;
	EXPECT_EQ(array.growBy(0), nullptr);   // the end pointer of an empty array
	EXPECT_EQ(array.deleter(), nullptr);

	char* first = array.growBy(5);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first, array.data());
	std::memcpy(first, "hello", 5);
	char* end = array.growBy(0);
	// Asking for no room returns the end without changing the size, which the next line confirms.
	EXPECT_EQ(end, array.data() + 5);
	EXPECT_EQ(array.size(), 5u);
	// Twelve characters do not fit in the 8 bytes of room of the first block, so this call may
	// move the storage. `first` and `end` must not be used afterwards; the new pointer is.
	std::memcpy(array.growBy(7), ", world", 7);
	EXPECT_EQ(text(array), "hello, world");
}

TEST_F(ArrayTest, RemovingElementsDestroysThem)
{
	Array<Counted> array(4);
	for (int i = 0; i < 4; i++) {
		array[i].value = i + 1;
	}
	std::vector<int> destroyed;
	Counted::destroyedValues = &destroyed;
	// Array-new storage cannot shrink: the kept elements move into an allocator block.
	ASSERT_TRUE(array.pop_back());
	EXPECT_EQ(array.deleter(), &ArrayObjectAllocator<Counted>::deleter);
	EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 2, 3}));
	// The three kept elements are moved out before the old storage goes. Array-delete destroys
	// from last to first, so the dropped 4 comes before the three moved-from ones.
	EXPECT_EQ(destroyed, (std::vector<int>{4, Counted::MovedFrom, Counted::MovedFrom, Counted::MovedFrom}));

	destroyed.clear();
	const Counted* data = array.data();
	// In an allocator block the removal happens in place, last element first, and the data pointer
	// stays the same.
	ASSERT_TRUE(array.removeSuffix(2));
	EXPECT_EQ(array.data(), data);
	EXPECT_EQ(destroyed, (std::vector<int>{3, 2}));
	ASSERT_TRUE(array.resize(3));
	// Elements added by resize() are value-initialised, here to 0, and do not bring back the old 2
	// and 3.
	EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 0, 0}));

	destroyed.clear();
	// Unlike removeSuffix(), this gives the storage up as well, and the elements are destroyed
	// from first to last.
	array.clear();
	EXPECT_EQ(array.data(), nullptr);
	EXPECT_EQ(array.deleter(), nullptr);
	EXPECT_EQ(destroyed, (std::vector<int>{1, 0, 0}));
	// The pointer must not outlive the local vector it refers to.
	Counted::destroyedValues = nullptr;
}

TEST_F(ArrayTest, ReleasedStorageBelongsToTheCaller)
{
	Array<char> array;
	EXPECT_NE(array.append({'a', 'b', 'c'}), nullptr);
	// Deleter and size have to be read before release(), which resets them; without them the
	// caller could not free the storage properly.
	auto deleter = array.deleter();
	std::size_t size = array.size();
	char* data = array.release();
	EXPECT_EQ(array.data(), nullptr);
	EXPECT_EQ(array.size(), 0u);
	EXPECT_EQ(array.deleter(), nullptr);

	// Handing back the same three values makes the new array the owner, and it releases the block
	// with the allocator's deleter.
	Array<char> adopted(data, size, deleter);
	EXPECT_EQ(text(adopted), "abc");
	ArrayView<const char> view = adopted;
	EXPECT_EQ(view.data(), data);
	EXPECT_EQ(view.size(), 3u);

	Array<int> listed{4, 5, 6};
	EXPECT_EQ(listed.deleter(), nullptr);
	EXPECT_EQ(valuesOf(listed), (std::vector<int>{4, 5, 6}));
}

namespace
{
	/** A tree node holding its children by value: Array<TreeNode> is used while TreeNode is incomplete. */
	struct TreeNode
	{
		// Declared before `children`, so it is destroyed after them. The destruction orders
		// expected below depend on this.
		Counted value;
		Array<TreeNode> children;
	};

	/** Values depth first, each node before its children. */
	void collect(const TreeNode& node, std::vector<int>& values)
	{
		values.push_back(node.value.value);
		for (const TreeNode& child : node.children) {
			collect(child, values);
		}
	}
}

TEST_F(ArrayTest, ElementsMayHoldArraysOfTheirOwnType)
{
	std::vector<int> destroyed;
	{
		TreeNode root{Counted(1), {}};
		for (int i = 0; i < 3; i++) {
			// Stays valid until the next append to root.children, which may move the nodes. The
			// inner loop grows the child's own array and leaves this one alone.
			TreeNode* child = root.children.append(TreeNode{Counted(10 + i), {}});
			ASSERT_NE(child, nullptr);
			for (int j = 0; j < 2; j++) {
				ASSERT_NE(child->children.append(TreeNode{Counted(100 + 10 * i + j), {}}), nullptr);
			}
		}
		// Growth moved the children along with their own arrays; nothing was copied.
		EXPECT_EQ(Counted::counts.copied, 0);
		EXPECT_EQ(root.children.deleter(), &ArrayObjectAllocator<TreeNode>::deleter);
		EXPECT_GE(root.children.capacity(), 3u);
		std::vector<int> values;
		collect(root, values);
		// Child i has the value 10 + i and its children 100 + 10 * i + j, so each value shows its
		// place in the tree.
		EXPECT_EQ(values, (std::vector<int>{1, 10, 100, 101, 11, 110, 111, 12, 120, 121}));

		// Moving a node hands its storage over: the grandchildren stay where they are.
		const TreeNode* grandchild = &root.children[1].children[0];
		// `root` stays alive with a moved-from value and no children, and it is destroyed after
		// `moved`, being declared earlier.
		TreeNode moved = std::move(root);
		EXPECT_TRUE(root.children.empty());
		EXPECT_EQ(&moved.children[1].children[0], grandchild);
		ArrayView<const TreeNode> view = moved.children;
		EXPECT_EQ(view.size(), 3u);
		EXPECT_EQ(view[2].children[1].value.value, 121);

		// Removing a child destroys its whole subtree, the node's own children first.
		Counted::destroyedValues = &destroyed;
		ASSERT_TRUE(moved.children.pop_back());
		EXPECT_EQ(destroyed, (std::vector<int>{120, 121, 12}));
		// Leaves just the destructions at the end of the scope for the last check.
		destroyed.clear();
	}
	// Destruction order: `moved`'s array (each child's children, then the child), then its own
	// value, then the moved-from root.
	EXPECT_EQ(destroyed, (std::vector<int>{100, 101, 10, 110, 111, 11, 1, Counted::MovedFrom}));
	Counted::destroyedValues = nullptr;
}

namespace
{
	// One request that cannot be met. `run` makes its own array, tries the operation, returns
	// whether it succeeded and writes out what the array holds; the lambdas capture nothing, so
	// they convert to a plain function pointer.
	struct FailureCase
	{
		const char* name;
		bool (*run)(std::string& contentsAfter);
		const char* message;
		const char* allocator;   // the signature the message is logged under names it
		const char* after;       // what the array holds afterwards
	};

	// The sizes in the messages include the 8 bytes in front of a block: 2^62 characters give
	// 4611686018427387912, and 2^60 Counted elements of 4 bytes give the same. Array-new storage
	// has no such word, so the last row reports 2^62 itself.
	const FailureCase FailureCases[] = {
		{"ReserveForeign",
			[](std::string& after) {
				Array<char> array = arrayNewChars("abcd");
				bool ok = array.reserve(std::size_t(1) << 62);
				// The added "?" would make the comparison fail if the storage had changed its
				// owner despite the failure.
				after = text(array) + (array.deleter() == nullptr ? "" : "?");
				return ok;
			},
			"Cannot allocate 4611686018427387912 bytes", "ArrayMallocAllocator", "abcd"},
		{"ReserveOwned",
			[](std::string& after) {
				Array<char> array;
				EXPECT_NE(array.append({'a', 'b'}), nullptr);
				bool ok = array.reserve(std::size_t(1) << 62);
				// Adding the block size to the text, 16 here, shows that the old block is intact
				// as well as its contents.
				after = text(array) + std::to_string(header(array.data()));
				return ok;
			},
			"Cannot reallocate 4611686018427387912 bytes", "ArrayMallocAllocator", "ab16"},
		{"SizeOverflow",
			[](std::string& after) {
				Array<char> array;
				EXPECT_NE(array.append('a'), nullptr);
				// Adding the 8 bytes to SIZE_MAX would wrap round to 7, a size that malloc could
				// satisfy. The expected message shows the size held at the maximum instead.
				bool ok = array.resize(SIZE_MAX);
				after = text(array);
				return ok;
			},
			"Cannot reallocate 18446744073709551615 bytes", "ArrayMallocAllocator", "a"},
		{"GrowBy",
			[](std::string& after) {
				Array<char> array;
				EXPECT_NE(array.append('a'), nullptr);
				bool ok = array.growBy(std::size_t(1) << 62) != nullptr;
				after = text(array);
				return ok;
			},
			"Cannot reallocate 4611686018427387913 bytes", "ArrayMallocAllocator", "a"},
		{"AppendRun",
			[](std::string& after) {
				Array<char> array = arrayNewChars("xy");
				// The view claims far more than the two characters behind it, so the request has
				// to fail before anything is copied from it.
				bool ok = array.append(ArrayView<const char>(array.data(), std::size_t(1) << 61)) != nullptr;
				after = text(array);
				return ok;
			},
			"Cannot allocate 2305843009213693962 bytes", "ArrayMallocAllocator", "xy"},
		{"Objects",
			[](std::string& after) {
				Array<Counted> array;
				EXPECT_NE(array.append(Counted(7)), nullptr);
				bool ok = array.reserve(std::size_t(1) << 60);
				after = std::to_string(array[0].value);
				return ok;
			},
			"Cannot allocate 4611686018427387912 bytes", "ArrayObjectAllocator", "7"},
		// Sizes past SIZE_MAX are refused before any allocator is asked.
		{"GrowByPastTheLargestSize",
			[](std::string& after) {
				Array<char> array;
				EXPECT_NE(array.append('a'), nullptr);
				// One element plus SIZE_MAX wraps round to 0, so the check has to come before the
				// sum is used. The message counts elements, not bytes, and names growBy rather
				// than an allocator.
				bool ok = array.growBy(SIZE_MAX) != nullptr;
				after = text(array);
				return ok;
			},
			"Cannot grow an array of 1 elements by 18446744073709551615", "growBy", "a"},
		{"AppendRunPastTheLargestSize",
			[](std::string& after) {
				Array<char> array = arrayNewChars("xy");
				// The smallest run that overflows for two elements: 2 + (SIZE_MAX - 1) is one past
				// SIZE_MAX.
				bool ok = array.append(ArrayView<const char>(array.data(), SIZE_MAX - 1)) != nullptr;
				after = text(array) + (array.deleter() == nullptr ? "" : "?");
				return ok;
			},
			"Cannot grow an array of 2 elements by 18446744073709551614", "append", "xy"},
		{"ArrayNew",
			[](std::string& after) {
				Array<char> array(std::size_t(1) << 62);
				after = array.data() == nullptr ? "empty" : "?";
				// A constructor has no result to return, so success is judged by whether the array
				// has elements.
				return !array.empty();
			},
			"Cannot allocate 4611686018427387904 bytes", "Array", "empty"},
	};

	class ArrayFailureTest : public ::testing::TestWithParam<FailureCase>
	{
	};
}

TEST_P(ArrayFailureTest, AllocatorReportsAndTheArrayStaysIntact)
{
	const FailureCase& c = GetParam();
	// This suite's fixture has no SetUp() of its own, so the counters are cleared here for the
	// balance check at the end.
	Counted::reset();
	// Has to exist before the operation runs, so that its report is captured.
	Testing::LogCapture capture;
	std::string after;
	EXPECT_FALSE(c.run(after));
	EXPECT_EQ(after, c.after);
	std::vector<Testing::LogRecord> records = capture.records();
	// A failed request is reported exactly once, not again by a caller further up. The assertion
	// is fatal because the lines below read the first record.
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].level, Haxel::TraceLevel::Assert);
	EXPECT_EQ(records[0].message, c.message);
	EXPECT_NE(records[0].function.find(c.allocator), std::string::npos) << records[0].function;
	// The arrays are local to the lambdas and already gone, so this also covers the element of the
	// object row after its failed reserve.
	EXPECT_EQ(Counted::counts.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayFailureTest, ::testing::ValuesIn(FailureCases),
	[](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
