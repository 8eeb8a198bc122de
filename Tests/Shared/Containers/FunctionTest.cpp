/*
 * Checks how Function stores, moves, replaces and calls its callable. Counted captures reveal
 * copies and leaks through static counters, which the fixture clears before each test and balances
 * after it. The tests go from callables that stay usable in the source after a move to those with
 * a single owner, then to argument passing and empty calls, where LogCapture reads the logged
 * assertion.
 */
#include "CountedElement.h"

#include <Support/TestSupport.h>

#include <Shared/Containers/Function.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Haxel::Containers::Function;
using Testing::Counted;

static_assert(sizeof(Function<int(int)>) == 32, "four words");

namespace
{
	int twice(int value)
	{
		return 2 * value;
	}

	class FunctionTest : public ::testing::Test
	{
	protected:
		void SetUp() override { Counted::reset(); }
		// Runs once the test body's locals are gone, so a count other than zero means a callable
		// was leaked or destroyed twice.
		void TearDown() override { EXPECT_EQ(Counted::counts.live(), 0); }
	};
}

TEST_F(FunctionTest, InlineCallablesStayCallableAfterAMove)
{
	struct Case
	{
		const char* name;
		Function<int(int)> function;
		int expected;   // for argument 5
	};
	int offset = 100;
	std::int64_t wide[2] = {1, 2};
	Case cases[] = {
		{"FunctionPointer", Function<int(int)>(&twice), 10},
		{"CapturelessLambda", Function<int(int)>([](int v) { return v + 1; }), 6},
		{"CaptureByReference", Function<int(int)>([&offset](int v) { return v + offset; }), 105},
		{"SixteenBytesByValue", Function<int(int)>([wide](int v) { return int(wide[0] + wide[1]) + v; }), 8},
	};
	for (Case& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(bool(c.function));
		Function<int(int)> moved(std::move(c.function));
		EXPECT_EQ(moved(5), c.expected);
		// For these four callables a move leaves the source intact, so both objects must answer:
		// twice(5) is 10 from either.
		EXPECT_TRUE(bool(c.function));
		EXPECT_EQ(c.function(5), c.expected);

		Function<int(int)> assigned;
		assigned = std::move(moved);
		EXPECT_EQ(assigned(5), c.expected);
		EXPECT_EQ(moved(5), c.expected);
	}
}

TEST_F(FunctionTest, DestructibleCallablesHaveOneOwner)
{
	{
		Counted state(7);
		Function<int()> original([state] { return state.value; });
		// One is `state`, the other the copy captured in the callable; temporaries are already
		// gone, so `before` leaves them out.
		EXPECT_EQ(Counted::counts.live(), 2);
		const Testing::ElementCounts before = Counted::counts;

		Function<int()> moved(std::move(original));
		EXPECT_FALSE(bool(original));
		EXPECT_TRUE(original == nullptr);
		ASSERT_TRUE(bool(moved));
		EXPECT_EQ(moved(), 7);

		Function<int()> assigned;
		assigned = std::move(moved);
		EXPECT_FALSE(bool(moved));
		EXPECT_EQ(assigned(), 7);

		const Testing::ElementCounts done = Counted::counts - before;
		EXPECT_EQ(done.copied + done.moved + done.destroyed, 0);   // the callable itself never moved
		EXPECT_EQ(Counted::counts.live(), 2);
	}
	// The copy inside the callable was destroyed exactly once, with `assigned`.
	EXPECT_EQ(Counted::counts.live(), 0);

	// Plain state too large for the 16 inline bytes is held on the heap with the same rules.
	std::int64_t a = 1, b = 2, c = 3;
	// Three captured 8-byte integers take 24 bytes, and unlike the inline cases the source is
	// empty after the move.
	Function<int()> large([a, b, c] { return int(a + b + c); });
	Function<int()> moved(std::move(large));
	EXPECT_FALSE(bool(large));
	EXPECT_EQ(moved(), 6);
}

TEST_F(FunctionTest, ReplacingACallableDestroysTheOldOne)
{
	Function<int()> function([held = Counted(1)] { return held.value; });
	EXPECT_EQ(Counted::counts.live(), 1);
	function = [held = Counted(2)] { return held.value; };
	EXPECT_EQ(Counted::counts.live(), 1);
	EXPECT_EQ(function(), 2);
	function = nullptr;
	EXPECT_FALSE(bool(function));
	EXPECT_EQ(Counted::counts.live(), 0);

	Function<int()> self([held = Counted(3)] { return held.value; });
	Function<int()>& alias = self;
	// Destroying the held callable before taking over the source would leave nothing to call and a
	// live count of 0.
	self = std::move(alias);
	EXPECT_EQ(self(), 3);
	EXPECT_EQ(Counted::counts.live(), 1);
}

TEST_F(FunctionTest, ArgumentsAndResultsPassThrough)
{
	Function<void(std::string&, std::unique_ptr<int>)> append([](std::string& out, std::unique_ptr<int> value) {
		out += std::to_string(*value);
	});
	std::string out = "n=";
	append(out, std::make_unique<int>(42));
	EXPECT_EQ(out, "n=42");

	auto owned = std::make_unique<int>(9);
	// The captured unique_ptr makes this lambda move-only, so Function must accept callables that
	// cannot be copied.
	Function<int(int)> heapState([owned = std::move(owned)](int v) { return *owned * v; });
	EXPECT_EQ(heapState(3), 27);

	Function<void(int)> discardsResult(&twice);
	discardsResult(1);

	Function<std::string()> large([text = std::string(64, 'x')] { return text; });
	Function<std::string()> moved(std::move(large));
	EXPECT_EQ(moved(), std::string(64, 'x'));
}

TEST_F(FunctionTest, EmptyFunctionsAreReportedWhenCalled)
{
	int (*none)(int) = nullptr;
	Function<int(int)> fromNullPointer(none);
	Function<int(int)> defaulted;
	Function<int(int)> fromNull(nullptr);
	// All three ways of being empty must behave alike: the call logs an assertion and returns a
	// zero int.
	for (Function<int(int)>* f : {&fromNullPointer, &defaulted, &fromNull}) {
		EXPECT_FALSE(bool(*f));
		Testing::LogCapture capture;
		EXPECT_EQ((*f)(3), 0);
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "Cannot call an empty function"));
	}

	Function<void()> empty;
	Function<void()> moved(std::move(empty));
	// Created after the move, so the one assertion counted comes from the call.
	Testing::LogCapture capture;
	moved();
	EXPECT_EQ(capture.count(Haxel::TraceLevel::Assert), 1u);
}
