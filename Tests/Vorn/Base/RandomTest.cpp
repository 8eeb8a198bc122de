/*
 * Checks the random generator against a small PCG32 implementation kept here as the yardstick.
 * Most tests seed both alike, draw from both in step and compare values. Comparing the internal
 * state as well shows that both consumed the same number of outputs, including rejected ones.
 * Where a particular output matters, a helper works backwards from it to a seed. The remaining
 * tests cover time-based UUIDs, shuffling and the shared instance.
 */
#include <Vorn/Base/Random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
	/** PCG32 written from the published minimal C version, as the yardstick. */
	struct ReferencePcg32
	{
		std::uint64_t state;
		std::uint64_t inc;

		// The first step from state 0 leaves state = inc, and the second gives (inc + initstate) ×
		// multiplier + inc. generatorWithNextOutput inverts this closed form.
		ReferencePcg32(std::uint64_t initstate, std::uint64_t initseq)
		{
			state = 0u;
			// The low bit is forced to 1 because the generator reaches its full period only with
			// an odd increment; the top bit of initseq is shifted out.
			inc = (initseq << 1u) | 1u;
			next();
			state += initstate;
			next();
		}

		// The output is computed from the state before the step, so a known state fixes the very
		// next output.
		std::uint32_t next()
		{
			std::uint64_t oldstate = state;
			state = oldstate * 6364136223846793005ULL + inc;
			std::uint32_t xorshifted = std::uint32_t(((oldstate >> 18u) ^ oldstate) >> 27u);
			std::uint32_t rot = std::uint32_t(oldstate >> 59u);
			// Masking with 31 keeps the left shift at 0 when rot is 0; a shift by 32 would be
			// undefined.
			return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
		}

		// Returns a value in [0, bound) without modulo bias; bound must not be 0.
		std::uint32_t bounded(std::uint32_t bound)
		{
			// Unsigned negation makes this 2^32 mod bound. For bound 6 it is 4: outputs 0 to 3 are
			// dropped, and the 4294967292 left divide evenly by 6.
			std::uint32_t threshold = -bound % bound;
			for (;;) {
				std::uint32_t r = next();
				if (r >= threshold) {
					return r % bound;
				}
			}
		}
	};

	constexpr std::uint64_t Multiplier = 0x5851f42d4c957f2dULL;

	// Finds the inverse modulo 2^64, which exists only for odd numbers.
	std::uint64_t inverseOf(std::uint64_t odd)
	{
		std::uint64_t x = odd; // correct to 3 bits; each Newton step doubles that
		// The correct bits grow 3, 6, 12, 24, 48, 96, so all 64 are right after five steps and the
		// sixth leaves x unchanged.
		for (int i = 0; i < 6; i++) {
			x *= 2 - odd * x;
		}
		return x;
	}

	/**
		A generator whose next output is `output`: with rot = 0 the output is bits 27-58 of
		state ^ (state >> 18), so the wanted state is that xorshift undone; Initialize's closed form
		state = (increment + initState) × multiplier + increment is then solved for initState.
	*/
	Vorn::RandomGenerator generatorWithNextOutput(std::uint32_t output, std::uint64_t sequence = 7)
	{
		const std::uint64_t y = std::uint64_t(output) << 27;
		// XORing this with itself shifted right by 18 cancels all terms but y, as a shift by 72
		// would leave nothing. Bits 59-63 stay 0, which keeps rot at 0.
		const std::uint64_t state = y ^ (y >> 18) ^ (y >> 36) ^ (y >> 54);
		const std::uint64_t increment = (sequence << 1) | 1u;
		// Unsigned arithmetic wraps modulo 2^64, so multiplying by the inverse undoes the
		// multiplication exactly.
		const std::uint64_t initState = (state - increment) * inverseOf(Multiplier) - increment;
		return Vorn::RandomGenerator(initState, sequence);
	}

	struct Seed
	{
		std::uint64_t state, sequence;
	};
	const Seed Seeds[] = {
		{42, 54},
		{0, 0},
		{0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL},
		{UINT64_MAX, UINT64_MAX},
		{0x0123456789ABCDEFULL, 1},
	};
}

TEST(RandomTest, PublishedReferenceSequence)
{
	Vorn::RandomGenerator random(42, 54);
	for (std::uint32_t expected : {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu}) {
		EXPECT_EQ(random.Next(), expected);
	}
}

TEST(RandomTest, MatchesReferenceForManySeeds)
{
	for (const Seed& seed : Seeds) {
		Vorn::RandomGenerator random(seed.state, seed.sequence);
		ReferencePcg32 reference(seed.state, seed.sequence);
		EXPECT_EQ(random.GetState(), reference.state);
		EXPECT_EQ(random.GetIncrement(), reference.inc);
		EXPECT_EQ(random.GetIncrement() & 1u, 1u);
		for (int i = 0; i < 1000; i++) {
			ASSERT_EQ(random.Next(), reference.next()) << seed.state << "/" << seed.sequence << " #" << i;
		}

		// Initialize restarts the same stream.
		random.Initialize(seed.state, seed.sequence);
		// A fresh reference is needed, since the first one has already advanced by 1000 draws.
		ReferencePcg32 again(seed.state, seed.sequence);
		EXPECT_EQ(random.Next(), again.next());
	}

	Vorn::RandomGenerator defaults;
	ReferencePcg32 reference(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
	EXPECT_EQ(defaults.Next(), reference.next());
}

TEST(RandomTest, BoundedDrawsAreUnbiasedLikeTheReference)
{
	struct Range
	{
		std::uint32_t min, max;
	};
	// 0x80000001 rejects almost half of all outputs, so the retry path runs many times.
	const Range ranges[] = {{0, 2}, {0, 6}, {10, 17}, {1000, 1000000}, {0, 0x80000001u}, {5, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}};
	for (const Range& range : ranges) {
		Vorn::RandomGenerator random(99, 3);
		ReferencePcg32 reference(99, 3);
		for (int i = 0; i < 500; i++) {
			const std::uint32_t value = random.Next(range.min, range.max);
			// The upper end is exclusive, so the reference draws an offset below max - min.
			ASSERT_EQ(value, range.min + reference.bounded(range.max - range.min)) << range.min << ".." << range.max;
			ASSERT_GE(value, range.min);
			ASSERT_LT(value, range.max);
			// Equal states prove that both sides rejected the same number of outputs, not just
			// that the results agree.
			ASSERT_EQ(random.GetState(), reference.state);
		}
	}
}

TEST(RandomTest, RejectedOutputsAreDrawnAgain)
{
	// threshold for bound 0x80000001 is 0x7FFFFFFF: an output of 5 is rejected, the next one is used.
	Vorn::RandomGenerator random = generatorWithNextOutput(5);
	// Drawing from a copy reveals the coming outputs while the original stays at its starting
	// state.
	Vorn::RandomGenerator copy = random;
	EXPECT_EQ(copy.Next(), 5u);
	const std::uint32_t second = copy.Next();
	// The second output must itself be acceptable, or the bounded draw would go on to a third and
	// the expectation below would not apply.
	ASSERT_GE(second, 0x7FFFFFFFu) << "pick another sequence for this test";
	EXPECT_EQ(random.Next(0, 0x80000001u), second % 0x80000001u);
	EXPECT_EQ(random.GetState(), copy.GetState());
}

TEST(RandomTest, EmptyAndSingleRanges)
{
	Vorn::RandomGenerator random(1, 2);
	const std::uint64_t state = random.GetState();
	// An empty range returns its minimum and leaves the state alone.
	EXPECT_EQ(random.Next(5, 5), 5u);
	EXPECT_EQ(random.GetState(), state);

	ReferencePcg32 reference(1, 2);
	for (int i = 0; i < 3; i++) {
		// A range of one value has a known result but still consumes one output.
		EXPECT_EQ(random.Next(0, 1), 0u);
		reference.next();
		EXPECT_EQ(random.GetState(), reference.state);
	}
	EXPECT_EQ(random.Next(7, 8), 7u);
}

TEST(RandomTest, FloatDrawsFromKnownOutputs)
{
	struct Case
	{
		std::uint32_t output;
		float nextFloat;
	};
	// Floats just below 2^32 are 256 apart. 0xFFFFFF7F therefore rounds down to 0xFFFFFF00, while
	// 0xFFFFFF80 is a tie that goes to 2^32 and so yields 1.
	const Case cases[] = {
		{0u, 0.0f},
		{0x80000000u, 0.5f},
		{0x00000001u, 2.3283064e-10f},
		{0xFFFFFF7Fu, 0.99999994f},   // just below the rounding point
		{0xFFFFFF80u, 1.0f},          // the 128 largest outputs round to exactly 1
		{0xFFFFFFFFu, 1.0f},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.output);
		Vorn::RandomGenerator random = generatorWithNextOutput(c.output);
		Vorn::RandomGenerator check = random;
		ASSERT_EQ(check.Next(), c.output);

		Vorn::RandomGenerator a = random, b = random, d = random;
		EXPECT_EQ(a.NextFloat(), c.nextFloat);
		// For output 0x80000000 this is 8 × 0.5 - 3 = 1.
		EXPECT_EQ(b.NextFloatRange(-3.0f, 5.0f), 8.0f * c.nextFloat - 3.0f);
		EXPECT_EQ(d.FastFloatRange(-3.0f, 5.0f), float(c.output) * 0x1p-32f * 8.0f - 3.0f);
		// Each kind of float draw must consume exactly one output.
		EXPECT_EQ(a.GetState(), check.GetState());
		EXPECT_EQ(b.GetState(), check.GetState());
		EXPECT_EQ(d.GetState(), check.GetState());
	}
}

TEST(RandomTest, FloatAndBoolDrawsFollowTheReference)
{
	Vorn::RandomGenerator random(2024, 11);
	ReferencePcg32 reference(2024, 11);
	for (int i = 0; i < 2000; i++) {
		// One output for each of the four draws below, in the same order; the declarators are
		// initialized left to right.
		const std::uint32_t r1 = reference.next(), r2 = reference.next(), r3 = reference.next(), r4 = reference.next();

		const float f = random.NextFloat();
		// A double holds any 32-bit integer exactly, so the only rounding is the final conversion
		// to float.
		ASSERT_EQ(f, float(std::ldexp(double(r1), -32)));
		ASSERT_GE(f, 0.0f);
		ASSERT_LE(f, 1.0f);

		const float ranged = random.NextFloatRange(10.0f, 20.0f);
		ASSERT_EQ(ranged, 10.0f * float(std::ldexp(double(r2), -32)) + 10.0f);
		ASSERT_GE(ranged, 10.0f);
		ASSERT_LE(ranged, 20.0f);

		const float fast = random.FastFloatRange(-1.0f, 1.0f);
		ASSERT_GE(fast, -1.0f);
		ASSERT_LE(fast, 1.0f);
		// The fast variant is held to a tolerance here, not to bit equality.
		ASSERT_NEAR(fast, 2.0f * float(std::ldexp(double(r3), -32)) - 1.0f, 1e-6f);

		ASSERT_EQ(random.NextBool(), (r4 & 1u) != 0);
	}
	EXPECT_EQ(random.GetState(), reference.state);
}

TEST(RandomTest, UuidCarriesTimeVersionAndVariant)
{
	const std::uint64_t micros = 1700000000123456ULL; // 2023-11-14, 123 ms and 456 µs past the second
	Vorn::RandomGenerator random(5, 6);
	ReferencePcg32 reference(5, 6);
	const Vorn::Uuid uuid = random.NextUuid(micros);
	const std::uint32_t r1 = reference.next(), r2 = reference.next();
	EXPECT_EQ(random.GetState(), reference.state);

	std::uint64_t word = 0;
	// Bytes 0-7 are read as a little-endian word: milliseconds in bits 16-63, version in bits
	// 12-15, leftover microseconds in bits 0-11.
	for (int i = 7; i >= 0; i--) {
		word = (word << 8) | uuid.Bytes[i];
	}
	EXPECT_EQ(word >> 16, 1700000000123ULL);
	EXPECT_EQ((word >> 12) & 0xF, 7u);
	EXPECT_EQ(word & 0xFFF, 456u);

	// The variant takes the top two bits of byte 8, leaving six for the low bits of the first
	// draw.
	EXPECT_EQ(uuid.Bytes[8] & 0xC0, 0x80);
	EXPECT_EQ(uuid.Bytes[8] & 0x3F, r1 & 0x3F);
	for (int i = 1; i < 4; i++) {
		EXPECT_EQ(uuid.Bytes[8 + i], std::uint8_t(r1 >> (8 * i)));
		EXPECT_EQ(uuid.Bytes[12 + i], std::uint8_t(r2 >> (8 * i)));
	}
	EXPECT_EQ(uuid.Bytes[12], std::uint8_t(r2));

	// A sub-millisecond part of 999 and a whole millisecond stay in their fields.
	for (std::uint64_t t : {999ULL, 1000ULL, 0ULL}) {
		const Vorn::Uuid u = random.NextUuid(t);
		// For 999 the low 16 bits are 0x73E7 and the millisecond is 0; for 1000 they are 0x7000
		// and the millisecond is 1.
		EXPECT_EQ(u.Bytes[0] | (u.Bytes[1] << 8), int(0x7000 | (t % 1000))) << t;
		EXPECT_EQ(u.Bytes[2], std::uint8_t(t / 1000)) << t;
	}
}

TEST(RandomTest, UuidUsesTheSystemClock)
{
	auto nowMs = [] { return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count()); };
	Vorn::RandomGenerator random;
	// Readings on both sides bound the timestamp without assuming how long the calls take.
	const std::uint64_t before = nowMs();
	const Vorn::Uuid a = random.NextUuid();
	const Vorn::Uuid b = random.NextUuid();
	const std::uint64_t after = nowMs();

	std::uint64_t word = 0;
	for (int i = 7; i >= 0; i--) {
		word = (word << 8) | a.Bytes[i];
	}
	EXPECT_GE(word >> 16, before);
	EXPECT_LE(word >> 16, after);
	EXPECT_FALSE(a == b);
}

TEST(RandomTest, ShuffleIsFisherYatesFromTheBack)
{
	for (std::size_t n : {2u, 3u, 10u, 257u}) {
		std::vector<int> values(n);
		std::iota(values.begin(), values.end(), 0);
		std::vector<int> expected = values;

		Vorn::RandomGenerator random(77, 8);
		random.Shuffle(Haxel::Containers::ArrayView<int>(values.data(), values.size()));

		ReferencePcg32 reference(77, 8);
		// Position i - 1 swaps with an index in [0, i), so an element may stay put. Stopping at 2
		// avoids a draw for the last single element.
		for (std::size_t i = n; i >= 2; i--) {
			std::swap(expected[i - 1], expected[reference.bounded(std::uint32_t(i))]);
		}
		EXPECT_EQ(values, expected) << n;
		EXPECT_EQ(random.GetState(), reference.state) << n;
	}
}

TEST(RandomTest, ShuffleOfFewerThanTwoDrawsNothing)
{
	Vorn::RandomGenerator random(3, 4);
	const std::uint64_t state = random.GetState();
	int one[] = {42};
	random.Shuffle(Haxel::Containers::ArrayView<int>(one));
	random.Shuffle(Haxel::Containers::ArrayView<int>());
	EXPECT_EQ(one[0], 42);
	// An unchanged state shows that neither call consumed an output.
	EXPECT_EQ(random.GetState(), state);
}

TEST(RandomTest, ShuffleMovesOwningElements)
{
	// Unique pointers cannot be copied, so the shuffle has to move them.
	std::vector<std::unique_ptr<int>> items;
	std::vector<int*> addresses;
	for (int i = 0; i < 20; i++) {
		items.push_back(std::make_unique<int>(i));
		addresses.push_back(items.back().get());
	}
	Vorn::RandomGenerator random(1, 1);
	random.Shuffle(Haxel::Containers::ArrayView<std::unique_ptr<int>>(items.data(), items.size()));

	std::vector<int> seen;
	for (const auto& item : items) {
		ASSERT_NE(item, nullptr);
		EXPECT_EQ(item.get(), addresses[std::size_t(*item)]); // each value still owned by its own box
		seen.push_back(*item);
	}
	// After sorting, a lost or duplicated value would show as a difference from 0 to 19.
	std::sort(seen.begin(), seen.end());
	std::vector<int> all(20);
	std::iota(all.begin(), all.end(), 0);
	EXPECT_EQ(seen, all);
}

TEST(RandomTest, SharedGeneratorIsOneInstance)
{
	Vorn::RandomGenerator* first = &Vorn::Random();
	EXPECT_EQ(first, &Vorn::Random());
	// Drawing changes the state but not the increment, so this holds even if other code has
	// already used the shared generator.
	EXPECT_EQ(first->GetIncrement(), (Vorn::RandomGenerator::DefaultInitSequence << 1) | 1u);
}
