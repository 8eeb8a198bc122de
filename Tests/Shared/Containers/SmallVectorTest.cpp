/*
 * Checks SmallVector's memory layout, growth, element lifetimes, assignment, editing and behaviour
 * when memory runs out. Typed tests repeat the growth checks for int, char and Counted, while
 * table-driven tests cover assignment and allocation failure. Most lifetime checks take a snapshot
 * of Counted::counts, run one operation and compare the difference, so setup work has to be
 * finished before the snapshot. The counters are static and shared, so tests that rely on totals
 * reset them first and expect no live elements at the end. Allocation failures abort the process
 * and therefore run in a child process.
 */
#include "CountedElement.h"

#include <Support/TestSupport.h>

#include <Shared/Base/TraceLogger.h>
#include <Shared/Containers/SmallVector.h>
#include <Shared/Containers/String.h>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <string>

// Allocation-failure tests need malloc to return null for impossible sizes; AddressSanitizer
// reports such requests as errors unless told otherwise. Options in ASAN_OPTIONS still win.
extern "C" const char* __asan_default_options()
{
	return "allocator_may_return_null=1";
}

using Haxel::Containers::SmallVector;
using Haxel::Containers::SmallVectorImpl;
using Testing::Counted;
using Testing::valuesOf;

namespace
{
	// Gives the distance in bytes from the start of the vector object to its data, which is only
	// meaningful while the elements are stored inline.
	std::ptrdiff_t inlineOffset(const void* vector, const void* data)
	{
		return static_cast<const char*>(data) - static_cast<const char*>(vector);
	}

	template<class T>
	class SmallVectorGrowthTest : public ::testing::Test
	{
	protected:
		void SetUp() override { Counted::reset(); }
		void TearDown() override
		{
			// Only Counted updates the counters, so the balance is checked for that element type
			// alone.
			if constexpr (std::is_same_v<T, Counted>) {
				EXPECT_EQ(Counted::counts.live(), 0);
			}
		}
	};

	// Plain 32-bit counters, plain 64-bit counters, element-by-element moves.
	using GrowthTypes = ::testing::Types<int, char, Counted>;
	TYPED_TEST_SUITE(SmallVectorGrowthTest, GrowthTypes);
}

TEST(SmallVectorTest, InlineStorageFollowsTheHeader)
{
	SmallVector<int, 4> ints;
	// An 8-byte pointer and two 4-byte counters make a 16-byte header; four ints add 16 more,
	// which gives the size of 32.
	EXPECT_EQ(inlineOffset(&ints, ints.data()), 16);
	EXPECT_EQ(sizeof(ints), 32u);
	EXPECT_TRUE(ints.isSmall());
	EXPECT_EQ(ints.capacity(), 4u);
	EXPECT_TRUE(ints.empty());

	SmallVector<char, 8> bytes;
	// One- and two-byte elements use 8-byte counters, so the header is 8 + 8 + 8 = 24 bytes and
	// eight chars bring the object to 32.
	EXPECT_EQ(inlineOffset(&bytes, bytes.data()), 24);
	EXPECT_EQ(sizeof(bytes), 32u);
	SmallVector<std::uint16_t, 4> shorts;
	EXPECT_EQ(inlineOffset(&shorts, shorts.data()), 24);

	SmallVector<double, 0> none;
	EXPECT_EQ(sizeof(none), 16u);
	// With no inline room, data() still points just past the header instead of being null, and the
	// vector still counts as small.
	EXPECT_EQ(inlineOffset(&none, none.data()), 16);
	EXPECT_EQ(none.capacity(), 0u);
	EXPECT_TRUE(none.isSmall());

	EXPECT_EQ((SmallVector<int, 1>::max_size()), 0xFFFFFFFFu);
	EXPECT_EQ((SmallVector<char, 1>::max_size()), UINT64_MAX);
}

TYPED_TEST(SmallVectorGrowthTest, FifthElementMovesFourInlineOnesToNine)
{
	SmallVector<TypeParam, 4> v;
	const void* inlineStorage = v.data();
	for (int i = 1; i <= 4; i++) {
		v.push_back(TypeParam(i));
	}
	EXPECT_TRUE(v.isSmall());
	EXPECT_EQ(v.data(), inlineStorage);
	EXPECT_EQ(v.capacity(), 4u);

	// Growth goes to twice the old capacity plus one, here 2 * 4 + 1 = 9, and the four inline
	// elements move to the heap.
	v.push_back(TypeParam(5));
	EXPECT_FALSE(v.isSmall());
	EXPECT_NE(v.data(), inlineStorage);
	EXPECT_EQ(v.capacity(), 9u);
	EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 2, 3, 4, 5}));
}

TYPED_TEST(SmallVectorGrowthTest, WithoutInlineRoomCapacitiesGoOneThreeSevenFifteen)
{
	// Starting from capacity 0, the rule of doubling plus one gives 1, 3, 7 and 15. Each value
	// repeats in the list until that block is full.
	SmallVector<TypeParam, 0> v;
	std::vector<std::size_t> capacities;
	for (int i = 1; i <= 9; i++) {
		v.push_back(TypeParam(i));
		capacities.push_back(v.capacity());
		EXPECT_FALSE(v.isSmall());
	}
	EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 3, 3, 7, 7, 7, 7, 15, 15}));
	EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TYPED_TEST(SmallVectorGrowthTest, GrowTakesTheLargerOfDoubleAndMinimum)
{
	SmallVector<TypeParam, 2> v{TypeParam(1), TypeParam(2)};
	// Without an argument the result is 2 * 2 + 1 = 5. Next, 40 beats 2 * 5 + 1 = 11, while for 41
	// the doubled value 2 * 40 + 1 = 81 wins. A request below the current capacity changes
	// nothing.
	v.grow();
	EXPECT_EQ(v.capacity(), 5u);
	v.grow(40);
	EXPECT_EQ(v.capacity(), 40u);
	v.reserve(41);
	EXPECT_EQ(v.capacity(), 81u);
	v.reserve(3);
	EXPECT_EQ(v.capacity(), 81u);
	EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 2}));
}

TYPED_TEST(SmallVectorGrowthTest, ElementsOfTheVectorItselfSurviveTheGrowthTheyCause)
{
	// Each addition below finds the vector full, so the argument's storage moves while it is used.
	SmallVector<TypeParam, 2> v{TypeParam(10), TypeParam(20)};
	// This reference points into the inline storage that push_back is about to leave, so the value
	// must be taken before the old element is moved from or destroyed.
	const TypeParam& first = v[0];
	v.push_back(first);
	EXPECT_EQ(valuesOf(v), (std::vector<int>{10, 20, 10}));

	v.push_back(TypeParam(30));
	v.push_back(TypeParam(40));
	ASSERT_EQ(v.size(), v.capacity());
	v.emplace_back(v[1]);
	EXPECT_EQ(valuesOf(v), (std::vector<int>{10, 20, 10, 30, 40, 20}));

	while (v.size() < v.capacity()) {
		v.push_back(TypeParam(50));
	}
	// Inserting at the front both grows the vector and shifts its elements. The new v[0] and the
	// shifted original, now v[4], must both be 30, and the old v[2] with value 10 ends up at v[3].
	v.insert(v.begin(), v[3]);
	EXPECT_EQ(v[0], TypeParam(30));
	EXPECT_EQ(v[4], TypeParam(30));
	EXPECT_EQ(v[3], TypeParam(10));

	std::size_t size = v.size();
	// Adding as many elements as the whole capacity to a non-empty vector forces growth, so every
	// copy has to come from a value that outlives the old block.
	v.append(v.capacity(), v[4]);
	EXPECT_EQ(v.back(), TypeParam(30));
	EXPECT_EQ(v[size], TypeParam(30));

	while (v.size() < v.capacity()) {
		v.push_back(TypeParam(50));
	}
	size = v.size();
	// The range itself lies in the full vector, so its iterators point into the old block; the
	// appended values must still be 30, 10 and 20.
	v.append(v.begin(), v.begin() + 3);
	EXPECT_EQ(v[size], TypeParam(30));
	EXPECT_EQ(v[size + 1], TypeParam(10));
	EXPECT_EQ(v[size + 2], TypeParam(20));
}

TEST(SmallVectorTest, MovingAnOwnElementInWhenFullMovesTheRightOne)
{
	Counted::reset();
	{
		SmallVector<Counted, 2> v;
		v.emplace_back(1);
		v.emplace_back(2);
		// The new element has to receive the 2, while the slot it came from is carried to the new
		// block as MovedFrom. Relocating the old elements first would make the argument refer to
		// an emptied one.
		v.push_back(std::move(v[1]));
		EXPECT_EQ(valuesOf(v), (std::vector<int>{1, Counted::MovedFrom, 2}));
	}
	EXPECT_EQ(Counted::counts.live(), 0);
}

TEST(SmallVectorTest, EmplaceWhenFullBuildsOnceAndMovesTheOthers)
{
	Counted::reset();
	{
		SmallVector<Counted, 3> v;
		for (int i = 0; i < 3; i++) {
			v.emplace_back(i);
		}
		const Testing::ElementCounts before = Counted::counts;
		v.emplace_back(7);
		const Testing::ElementCounts done = Counted::counts - before;
		// The new element is built directly in its final place. A temporary would show up as a
		// fourth move and a fourth destruction; the three of each here belong to the elements
		// leaving the old storage.
		EXPECT_EQ(done.constructed, 1);
		EXPECT_EQ(done.copied, 0);
		EXPECT_EQ(done.moved, 3);
		EXPECT_EQ(done.destroyed, 3);
		EXPECT_EQ(v.capacity(), 7u);
		EXPECT_EQ(valuesOf(v), (std::vector<int>{0, 1, 2, 7}));
	}
	EXPECT_EQ(Counted::counts.live(), 0);
}

TEST(SmallVectorTest, EmplaceBuildsAggregatesFromTheirFields)
{
	struct Record
	{
		std::int32_t a, b, c, d, e;
	};
	SmallVector<Record, 1> records;
	// Record has no constructor, so emplace_back must fill its fields in order from the arguments.
	// The second call exceeds the inline room of one and grows it to 3.
	records.emplace_back(1, 2, 3, 4, 5);
	records.emplace_back(6, 7, 8, 9, 10);
	EXPECT_EQ(records[1].a, 6);
	EXPECT_EQ(records[0].e, 5);
	EXPECT_EQ(records.capacity(), 3u);
}

TEST(SmallVectorTest, EraseUnorderedIfMovesTheLastElementIntoEachGap)
{
	SmallVector<std::unique_ptr<int>, 2> v;
	for (int i = 1; i <= 6; i++) {
		v.push_back(std::make_unique<int>(i));
	}
	// The last element fills each gap and is looked at in turn: 2, 4 and 6 go, 6 without moving.
	std::vector<int> seen;
	EXPECT_EQ(v.eraseUnorderedIf([&seen](std::unique_ptr<int>& p) {
		seen.push_back(*p);
		return *p % 2 == 0;
	}),
		3u);
	// Removing 2 brings 6 into its slot, and removing 6 brings 5 there. 5 and 3 stay, and 4 is by
	// then the last element, so nothing has to fill its place.
	EXPECT_EQ(seen, (std::vector<int>{1, 2, 6, 5, 3, 4}));
	std::vector<int> left;
	for (const auto& p : v) {
		left.push_back(*p);
	}
	EXPECT_EQ(left, (std::vector<int>{1, 5, 3}));
	EXPECT_EQ(v.eraseUnorderedIf([](std::unique_ptr<int>&) { return true; }), 3u);
	EXPECT_TRUE(v.empty());
}

TEST(SmallVectorTest, ElementsAreDestroyedLastToFirst)
{
	Counted::reset();
	std::vector<int> destroyed;
	{
		SmallVector<Counted, 2> v;
		for (int i = 1; i <= 4; i++) {
			v.emplace_back(i);
		}
		// Set only after the loop, because growing from 2 to 5 also destroys moved-from elements,
		// which would otherwise appear in the list.
		Counted::destroyedValues = &destroyed;
	}
	EXPECT_EQ(destroyed, (std::vector<int>{4, 3, 2, 1}));

	destroyed.clear();
	SmallVector<Counted, 4> cleared;
	cleared.emplace_back(1);
	cleared.emplace_back(2);
	cleared.clear();
	EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
	EXPECT_EQ(cleared.capacity(), 4u);
	// The static pointer outlives this test, so it must be cleared before the local vector it
	// points to goes away.
	Counted::destroyedValues = nullptr;
}

TYPED_TEST(SmallVectorGrowthTest, MoveAssigningFromTheHeapTakesTheBlock)
{
	SmallVector<TypeParam, 2> source;
	for (int i = 1; i <= 5; i++) {
		source.push_back(TypeParam(i));
	}
	const TypeParam* block = source.data();
	std::size_t capacity = source.capacity();

	SmallVector<TypeParam, 8> target{TypeParam(9)};
	// Assigning through the base class lets vectors with different inline sizes, here 2 and 8,
	// exchange their contents.
	SmallVectorImpl<TypeParam>& targetImpl = target;
	const Testing::ElementCounts before = Counted::counts;
	targetImpl = std::move(source);
	const Testing::ElementCounts done = Counted::counts - before;

	EXPECT_EQ(target.data(), block);
	// The capacity comes with the block: the target drops from its inline 8 to the source's 5.
	EXPECT_EQ(target.capacity(), capacity);
	EXPECT_EQ(valuesOf(target), (std::vector<int>{1, 2, 3, 4, 5}));
	if constexpr (std::is_same_v<TypeParam, Counted>) {
		EXPECT_EQ(done.moved + done.moveAssigned + done.copied, 0);
		EXPECT_EQ(done.destroyed, 1);   // the target's own element
	}

	// After giving up its block the source reports capacity 0, not its inline 2, so the next
	// push_back allocates room for 2 * 0 + 1 = 1 element on the heap.
	EXPECT_TRUE(source.isSmall());
	EXPECT_EQ(source.size(), 0u);
	EXPECT_EQ(source.capacity(), 0u);
	source.push_back(TypeParam(6));
	EXPECT_FALSE(source.isSmall());
	EXPECT_EQ(source.capacity(), 1u);
	EXPECT_EQ(valuesOf(source), (std::vector<int>{6}));
}

namespace
{
	struct AssignCase
	{
		const char* name;
		int targetSize;
		bool targetFewInline;   // inline room 1 instead of 4
		int sourceSize;
		// For a move (a copy counts the same in its copy counters):
		int assigned;
		int constructed;
		int destroyed;   // target elements destroyed (a move also destroys the source's)
		// Capacity after the assignment, which stays at the inline room unless the source has more
		// elements than fit.
		std::size_t targetCapacity;
	};

	// Elements present on both sides are assigned, extra source elements are constructed and
	// surplus target elements are destroyed. With 1 in the target and 3 in the source, that means
	// 1 assigned and 2 constructed. If the target is too small, its old elements are destroyed
	// instead of assigned, so all 3 are constructed in the new block.
	const AssignCase AssignCases[] = {
		{"TargetLarger", 3, false, 2, 2, 0, 1, 4},
		{"SameSize", 2, false, 2, 2, 0, 0, 4},
		{"TargetTooSmall", 1, true, 3, 0, 3, 1, 3},
		{"TargetHasRoom", 1, false, 3, 1, 2, 0, 4},
		{"TargetEmpty", 0, false, 4, 0, 4, 0, 4},
		{"SourceEmpty", 2, false, 0, 0, 0, 2, 4},
	};

	class SmallVectorAssignTest : public ::testing::TestWithParam<AssignCase>
	{
	protected:
		void SetUp() override { Counted::reset(); }
		void TearDown() override { EXPECT_EQ(Counted::counts.live(), 0); }

		// Runs the body while both candidate vectors are alive; the unused one stays empty and
		// adds nothing to the counts. Target values start at 100, so a leftover cannot pass for a
		// source value, which start at 1.
		template<class Body>
		void withTarget(const AssignCase& c, Body body)
		{
			SmallVector<Counted, 1> few;
			SmallVector<Counted, 4> many;
			SmallVectorImpl<Counted>& target = c.targetFewInline ? static_cast<SmallVectorImpl<Counted>&>(few) : many;
			for (int i = 0; i < c.targetSize; i++) {
				target.emplace_back(100 + i);
			}
			body(target);
		}

		static std::vector<int> sourceValues(const AssignCase& c)
		{
			std::vector<int> values;
			for (int i = 0; i < c.sourceSize; i++) {
				values.push_back(i + 1);
			}
			return values;
		}

		/** A small source vector holding sourceValues(c). */
		static SmallVector<Counted, 4> sourceOf(const AssignCase& c)
		{
			SmallVector<Counted, 4> source;
			for (int value : sourceValues(c)) {
				source.emplace_back(value);
			}
			return source;
		}
	};
}

TEST_P(SmallVectorAssignTest, MoveFromASmallSource)
{
	const AssignCase& c = GetParam();
	withTarget(c, [&](SmallVectorImpl<Counted>& target) {
		SmallVector<Counted, 4> source = sourceOf(c);
		// Taken after both vectors are filled, so building them does not count.
		const Testing::ElementCounts before = Counted::counts;
		target = std::move(source);
		const Testing::ElementCounts done = Counted::counts - before;

		EXPECT_EQ(valuesOf(target), sourceValues(c));
		EXPECT_EQ(target.capacity(), c.targetCapacity);
		EXPECT_EQ(done.moveAssigned, c.assigned);
		EXPECT_EQ(done.moved, c.constructed);
		EXPECT_EQ(done.copied + done.copyAssigned, 0);
		// The source's moved-from elements are destroyed as part of the assignment: TargetLarger
		// expects 1 + 2 = 3.
		EXPECT_EQ(done.destroyed, c.destroyed + c.sourceSize);
		EXPECT_TRUE(source.isSmall());
		EXPECT_EQ(source.size(), 0u);
		// A small source gets its full inline capacity back, because there was no block to hand
		// over.
		EXPECT_EQ(source.capacity(), 4u);
	});
}

TEST_P(SmallVectorAssignTest, CopyFollowsTheSameRules)
{
	const AssignCase& c = GetParam();
	withTarget(c, [&](SmallVectorImpl<Counted>& target) {
		SmallVector<Counted, 4> source = sourceOf(c);
		const Testing::ElementCounts before = Counted::counts;
		target = source;
		const Testing::ElementCounts done = Counted::counts - before;

		EXPECT_EQ(valuesOf(target), sourceValues(c));
		// Unlike a move, a copy must leave the source's values as they were and destroy none of
		// its elements.
		EXPECT_EQ(valuesOf(source), sourceValues(c));
		EXPECT_EQ(target.capacity(), c.targetCapacity);
		EXPECT_EQ(done.copyAssigned, c.assigned);
		EXPECT_EQ(done.copied, c.constructed);
		EXPECT_EQ(done.moved + done.moveAssigned, 0);
		EXPECT_EQ(done.destroyed, c.destroyed);
	});
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SmallVectorAssignTest, ::testing::ValuesIn(AssignCases),
	[](const ::testing::TestParamInfo<AssignCase>& info) { return std::string(info.param.name); });

TEST(SmallVectorTest, MoveAssigningSmallStringVectorsMovesTheStrings)
{
	using Haxel::Containers::String;
	const std::string longText(40, 'L');
	// Target shorter than, as long as and longer than the source: move-construction and move-assignment.
	for (int targetSize : {0, 2, 3}) {
		SCOPED_TRACE(targetSize);
		SmallVector<String, 4> source;
		source.push_back(String("short"));
		source.push_back(String(longText.c_str()));
		const char* longCharacters = source[1].data();

		SmallVector<String, 4> target;
		for (int i = 0; i < targetSize; i++) {
			target.push_back(String(std::string(30, char('a' + i)).c_str()));
		}
		target = std::move(source);

		ASSERT_EQ(target.size(), 2u);
		EXPECT_EQ(std::string(target[0].data(), target[0].size()), "short");
		// The same character pointer must turn up in the target, which shows that the long
		// string's buffer was handed over and not copied.
		EXPECT_EQ(target[1].data(), longCharacters);
		EXPECT_TRUE(source.empty());
		EXPECT_TRUE(source.isSmall());
		EXPECT_EQ(source.capacity(), 4u);

		source.push_back(String("again"));
		EXPECT_EQ(std::string(source[0].data(), source[0].size()), "again");
	}
}

TEST(SmallVectorTest, AssigningAVectorToItselfChangesNothing)
{
	Counted::reset();
	{
		SmallVector<Counted, 2> v;
		for (int i = 1; i <= 3; i++) {
			v.emplace_back(i);
		}
		// Three elements exceed the inline room of two, so this covers a heap vector. A move that
		// released the target's block first would destroy the elements it is about to take.
		SmallVectorImpl<Counted>& alias = v;
		const Counted* data = v.data();
		const Testing::ElementCounts before = Counted::counts;
		v = alias;
		v = std::move(alias);
		const Testing::ElementCounts done = Counted::counts - before;
		EXPECT_EQ(v.data(), data);
		EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 2, 3}));
		EXPECT_EQ(done.copied + done.copyAssigned + done.moved + done.moveAssigned + done.destroyed, 0);
	}
	EXPECT_EQ(Counted::counts.live(), 0);
}

TEST(SmallVectorTest, ConstructionCopyAndMove)
{
	// Two int arguments must be read as a count and a value, not as a pair of iterators.
	SmallVector<int, 2> filled(3, 7);
	EXPECT_EQ(valuesOf(filled), (std::vector<int>{7, 7, 7}));
	SmallVector<int, 2> zeros(4);
	EXPECT_EQ(valuesOf(zeros), (std::vector<int>{0, 0, 0, 0}));

	const int raw[] = {1, 2, 3};
	SmallVector<int, 8> fromRange(std::begin(raw), std::end(raw));
	SmallVector<int, 8> fromView{Haxel::Containers::ArrayView<const int>(raw)};
	EXPECT_TRUE(fromRange == fromView);

	SmallVector<int, 8> copy(fromRange);
	EXPECT_EQ(valuesOf(copy), (std::vector<int>{1, 2, 3}));
	SmallVector<int, 8> moved(std::move(copy));
	EXPECT_EQ(valuesOf(moved), (std::vector<int>{1, 2, 3}));
	// The three ints were stored inline, so they are transferred one by one and the source is left
	// empty.
	EXPECT_TRUE(copy.empty());

	SmallVector<int, 1> heap{1, 2, 3, 4};
	const int* block = heap.data();
	SmallVector<int, 1> stolen(std::move(heap));
	// Heap storage changes owner without touching the elements, which leaves the source with
	// capacity 0.
	EXPECT_EQ(stolen.data(), block);
	EXPECT_EQ(heap.capacity(), 0u);

	Haxel::Containers::ArrayView<const int> view = stolen;
	// The view refers to the vector's own storage, so it is valid only while that block stays in
	// place.
	EXPECT_EQ(view.data(), block);
	EXPECT_EQ(view.size(), 4u);
}

TEST(SmallVectorTest, EditingInTheMiddle)
{
	Counted::reset();
	{
		SmallVector<Counted, 8> v;
		for (int i = 1; i <= 5; i++) {
			v.emplace_back(i);
		}
		// erase returns the position of the element that followed the removed one, here 3 after
		// removing 2.
		Counted* at = v.erase(v.begin() + 1);
		EXPECT_EQ(at->value, 3);
		EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 3, 4, 5}));

		// The end of the range is excluded: 3 and 4 go, and the returned position holds 5.
		at = v.erase(v.begin() + 1, v.begin() + 3);
		EXPECT_EQ(at->value, 5);
		EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 5}));

		at = v.insert(v.begin() + 1, Counted(9));
		EXPECT_EQ(at->value, 9);
		v.insert(v.end(), Counted(10));
		EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 9, 5, 10}));

		v.pop_back();
		// After 10 is popped three elements remain, so two default-constructed ones with value 0
		// are added.
		v.resize(5);
		EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 9, 5, 0, 0}));
		// When shrinking, the fill value is not used. The next call fills from v[0], an element of
		// the vector itself, which must give two more 1s.
		v.resize(2, Counted(3));
		v.resize(4, v[0]);
		EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 9, 1, 1}));
		v = {Counted(4), Counted(2)};
		EXPECT_EQ(valuesOf(v), (std::vector<int>{4, 2}));
	}
	EXPECT_EQ(Counted::counts.live(), 0);
}

TEST(SmallVectorTest, PopBackOnAnEmptyVectorIsReported)
{
	Testing::LogCapture capture;
	SmallVector<int, 2> v;
	// The size must stay at zero and the mistake be logged, instead of the counter going below
	// zero.
	v.pop_back();
	EXPECT_TRUE(v.empty());
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "Cannot remove an element from an empty vector"));
}

namespace
{
	struct OneByte
	{
		OneByte() : c(0) {}
		// A user-written copy constructor makes the type not trivially copyable, which selects the
		// element-by-element path. At one byte each, element count and byte count are the same.
		OneByte(const OneByte& other) : c(other.c) {}
		char c;
	};

	struct OutOfMemoryCase
	{
		const char* name;
		void (*grow)();
		// The byte count expected in the message, in decimal: 2^62 for the one-byte elements, and
		// 2^32 * 4 = 17179869184 for the ints.
		const char* bytes;
	};

	const OutOfMemoryCase OutOfMemoryCases[] = {
		// malloc refuses 2^62 bytes.
		{"BytesFromInline", [] { SmallVector<char, 4> v; v.reserve(std::size_t(1) << 62); }, "4611686018427387904"},
		{"BytesOnTheHeap", [] { SmallVector<char, 1> v{'a', 'b'}; v.reserve(std::size_t(1) << 62); }, "4611686018427387904"},
		{"ObjectsByElement", [] { SmallVector<OneByte, 1> v; v.reserve(std::size_t(1) << 62); }, "4611686018427387904"},
		// 2^32 elements do not fit 32-bit counters; nothing is allocated.
		{"BeyondThirtyTwoBitCounters", [] { SmallVector<int, 1> v; v.resize(std::size_t(1) << 32); }, "17179869184"},
	};

	class SmallVectorOutOfMemoryTest : public ::testing::TestWithParam<OutOfMemoryCase>
	{
	};

	/** Writes every record to standard error straight away, as a console would. */
	class StandardErrorSink : public Haxel::ITraceSink
	{
	public:
		void OnTraceReceived(Haxel::TraceLevel, std::uint64_t, Haxel::Containers::StringView, Haxel::Containers::StringView,
			Haxel::Containers::StringView message) override
		{
			// Writes by length, so the text needs no terminator. The flush matters because abort
			// need not write out buffered output.
			std::fwrite(message.data(), 1, message.size(), stderr);
			std::fputc('\n', stderr);
			std::fflush(stderr);
		}
		void OnTraceFlushed() override {}
	};
}

TEST_P(SmallVectorOutOfMemoryTest, AbortsAfterTheMessageIsWritten)
{
	const OutOfMemoryCase& c = GetParam();
	Testing::ChildResult result = Testing::RunInChild([&] {
		// Static, so the pointer given to the logger stays valid for as long as the child process
		// runs.
		static StandardErrorSink sink;
		Haxel::TraceLogger::AddSink(&sink);
		c.grow();
		// Reached only if the growth returns; the child is then expected to count as exited, which
		// fails the first check below.
		return 0;
	});
	EXPECT_FALSE(result.exited) << "exit code " << result.exitCode;
	EXPECT_EQ(result.signal, SIGABRT);
	// The output streams are searched together, so the message may arrive on either one and may
	// have other text around it.
	std::string expected = std::string("Out of memory allocating ") + c.bytes + " bytes for Containers::SmallVector";
	EXPECT_NE((result.out + result.err).find(expected), std::string::npos) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallVectorOutOfMemoryTest, ::testing::ValuesIn(OutOfMemoryCases),
	[](const ::testing::TestParamInfo<OutOfMemoryCase>& info) { return std::string(info.param.name); });
