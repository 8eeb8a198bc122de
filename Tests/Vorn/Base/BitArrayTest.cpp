/*
 * Checks a growable bit array through its public calls and through the raw bytes behind data(), so
 * the packed layout is tested along with the logical bits. Each test builds its own arrays and
 * shares no state with the others. The one process-wide piece is the sanitizer option hook, which
 * the failed-allocation test relies on under AddressSanitizer.
 */
#include <Support/TestSupport.h>

#include <Vorn/Base/BitArray.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

// An impossible allocation must come back as null here so that the failure path can be tested.
extern "C" const char* __asan_default_options()
{
	return "allocator_may_return_null=1";
}

TEST(BitArrayTest, GrowsFromEmptyAndKeepsBits)
{
	Vorn::BitArray bits;
	EXPECT_EQ(bits.size(), 0u);
	EXPECT_EQ(bits.data(), nullptr);

	ASSERT_TRUE(bits.resize(10));
	EXPECT_EQ(bits.byteCount(), 2u);
	EXPECT_EQ(bits.data()[0], 0u);
	EXPECT_EQ(bits.data()[1], 0u);
	EXPECT_FALSE(bits.test(10));

	bits.set(3, true);
	bits.set(9, true);
	ASSERT_TRUE(bits.resize(20));
	EXPECT_EQ(bits.byteCount(), 3u);
	EXPECT_TRUE(bits.test(3));
	EXPECT_TRUE(bits.test(9));
	// Bits are packed lowest first: bit 3 is 1 << 3 in byte 0, and bit 9 is 1 << (9 - 8) in byte
	// 1.
	EXPECT_EQ(bits.data()[0], 0x08u);
	EXPECT_EQ(bits.data()[1], 0x02u);
	EXPECT_EQ(bits.data()[2], 0x00u);
	for (std::uint64_t i = 0; i < 20; i++) {
		EXPECT_EQ(bits.test(i), i == 3 || i == 9) << i;
	}
}

TEST(BitArrayTest, ByteCountPerSize)
{
	// Sizes round up to whole bytes, so 8 bits still fit in one byte and 9 need two.
	const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {1000, 125}};
	for (auto [size, bytes] : cases) {
		Vorn::BitArray bits(size);
		EXPECT_EQ(bits.size(), size);
		EXPECT_EQ(bits.byteCount(), bytes) << size;
		EXPECT_EQ(bits.data() == nullptr, size == 0) << size;
	}
}

TEST(BitArrayTest, SameSizeKeepsTheBytes)
{
	Vorn::BitArray bits(12);
	bits.set(11, true);
	const std::uint8_t* before = bits.data();
	EXPECT_TRUE(bits.resize(12));
	EXPECT_EQ(bits.data(), before);
	EXPECT_TRUE(bits.test(11));
}

TEST(BitArrayTest, SetChangesOnlyItsBitAndIgnoresOutOfRange)
{
	Vorn::BitArray bits(12);
	for (std::uint64_t i = 0; i < 8; i++) {
		bits.set(i, true);
	}
	bits.set(5, false);
	// 0xFF without bit 5 (0x20) is 0xDF; clearing it again must not toggle it back.
	EXPECT_EQ(bits.data()[0], 0xDFu);
	bits.set(5, false);
	EXPECT_EQ(bits.data()[0], 0xDFu);

	// Past the size, even inside the last byte: nothing is written and reads say false.
	bits.set(12, true);
	bits.set(15, true);
	bits.set(1u << 20, true);
	bits.set(UINT64_MAX, true);
	EXPECT_EQ(bits.data()[1], 0x00u);
	EXPECT_FALSE(bits.test(12));
	EXPECT_FALSE(bits.test(UINT64_MAX));

	Vorn::BitArray empty;
	empty.set(0, true);
	EXPECT_FALSE(empty.test(0));
}

TEST(BitArrayTest, ShrinkKeepsThePrefixAndDropsTheRest)
{
	Vorn::BitArray bits(24);
	for (std::uint64_t i : {1u, 6u, 7u, 15u, 23u}) {
		bits.set(i, true);
	}
	// Byte 0 holds bits 1, 6 and 7 (0xC2) before the cut. Size 6 still needs that byte, so the
	// resize itself must clear bits 6 and 7 to leave 0x02.
	ASSERT_TRUE(bits.resize(6));
	EXPECT_EQ(bits.byteCount(), 1u);
	EXPECT_TRUE(bits.test(1));
	EXPECT_FALSE(bits.test(6));
	EXPECT_EQ(bits.data()[0], 0x02u);

	// Bits that were cut off stay clear when the array grows back.
	ASSERT_TRUE(bits.resize(24));
	for (std::uint64_t i = 0; i < 24; i++) {
		EXPECT_EQ(bits.test(i), i == 1) << i;
	}

	ASSERT_TRUE(bits.resize(0));
	EXPECT_EQ(bits.size(), 0u);
	EXPECT_EQ(bits.data(), nullptr);
	EXPECT_FALSE(bits.test(1));
}

TEST(BitArrayTest, ImpossibleSizeFailsAndKeepsTheBits)
{
	Testing::LogCapture capture;
	Vorn::BitArray bits(16);
	bits.set(4, true);
	// Rounding up gives 2^61 bytes. Adding 7 to the size before dividing by 8 would wrap to 6 and
	// ask for 0 bytes.
	EXPECT_FALSE(bits.resize(UINT64_MAX));
	EXPECT_EQ(bits.size(), 16u);
	EXPECT_TRUE(bits.test(4));
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "Cannot allocate 2305843009213693952 bytes for 18446744073709551615 bits"));
}

TEST(BitArrayTest, MoveTransfersTheBytes)
{
	Vorn::BitArray a(9);
	a.set(8, true);
	Vorn::BitArray b(std::move(a));
	EXPECT_EQ(a.size(), 0u);
	EXPECT_EQ(a.data(), nullptr);
	EXPECT_TRUE(b.test(8));

	// The target already owns a byte, so the assignment has to replace existing storage.
	Vorn::BitArray c(3);
	c = std::move(b);
	EXPECT_EQ(c.size(), 9u);
	EXPECT_TRUE(c.test(8));
	EXPECT_EQ(b.size(), 0u);
}
