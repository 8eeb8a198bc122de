/*
 * Checks MemoryStream in its three modes: a growable buffer, a read-only view and a writable view
 * of the caller's bytes. The tests move one position and one size through writes, reads, seeks and
 * resizes, then compare return values and stored bytes, with bytesOf() copying the content out.
 * They also pin how refusal is reported: a refused read or Write() gives 0, a refused seek gives
 * Stream::OutOfRange. One test writes the same values through MemoryStream's helpers and through
 * the Stream base and demands identical bytes, so a change to one encoding has to be made in both.
 */
#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using Haxel::TraceLevel;
using Haxel::IO::MemoryStream;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Copies from the start of the buffer up to the size, whatever the current position is. The
	// stream must not be disposed, since GetSize() is then -1 and the range would be invalid.
	Bytes bytesOf(const MemoryStream& stream)
	{
		const std::uint8_t* data = stream.GetBuffer();
		return Bytes(data, data + stream.GetSize());
	}
}

TEST(MemoryStreamTest, GrowableStreamFollowsTheHighestPositionWritten)
{
	MemoryStream stream(0);
	EXPECT_TRUE(stream.IsValid());
	EXPECT_EQ(stream.GetMode(), MemoryStream::Growable);
	EXPECT_EQ(stream.Write("abc", 3), 3);
	EXPECT_EQ(stream.GetSize(), 3);
	EXPECT_EQ(stream.GetPosition(), 3);

	EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), 0);
	// Overwriting at position 0 moves the position to 1 but leaves the size at 3, so the read of 8
	// bytes below gets only the 2 that remain.
	EXPECT_EQ(stream.Write("X", 1), 1);
	EXPECT_EQ(stream.GetSize(), 3);
	EXPECT_EQ(bytesOf(stream), (Bytes{'X', 'b', 'c'}));

	// Zeroed so that the 2 bytes read are followed by a terminator, which EXPECT_STREQ needs.
	char buffer[8] = {};
	EXPECT_EQ(stream.Read(buffer, 8), 2);
	EXPECT_STREQ(buffer, "bc");
	EXPECT_EQ(stream.Read(buffer, 8), 0);

	// Many small writes: the content stays exact however the storage grows.
	MemoryStream many(0);
	for (int i = 0; i < 100000; i++) {
		// The factor 13 is odd, so the byte pattern runs through all 256 values before it repeats;
		// a byte lost or moved while growing shows up as a mismatch.
		const std::uint8_t byte = std::uint8_t(i * 13);
		ASSERT_EQ(many.Write(&byte, 1), 1);
	}
	ASSERT_EQ(many.GetSize(), 100000);
	for (int i = 0; i < 100000; i++) {
		ASSERT_EQ(many.GetBuffer()[i], std::uint8_t(i * 13));
	}
}

TEST(MemoryStreamTest, InitialCapacityAvoidsReallocation)
{
	MemoryStream stream(64);
	EXPECT_EQ(stream.GetSize(), 0);
	stream.Write("a", 1);
	// Taken after the first write, so the test does not depend on the buffer pointer of an empty
	// stream. The 63 writes that follow fill the capacity exactly.
	const std::uint8_t* first = stream.GetBuffer();
	for (int i = 1; i < 64; i++) {
		stream.Write("b", 1);
	}
	EXPECT_EQ(stream.GetBuffer(), first);
	EXPECT_EQ(stream.GetSize(), 64);
}

TEST(MemoryStreamTest, SeekBoundsLeaveThePositionUnchanged)
{
	const char data[] = "0123456789";
	// The count of 10 leaves out the literal's terminator. The cast to const void* picks the
	// read-only constructor.
	MemoryStream stream(static_cast<const void*>(data), 10);
	stream.Seek(4, SeekOrigin::Begin);
	struct Case
	{
		std::int64_t offset;
		SeekOrigin origin;
		std::int64_t result;
	};
	// Positions 0 to 10 are allowed, the end itself included. Adding the largest offset to the end
	// at 10 would overflow a signed 64-bit sum, so the range check has to come before the
	// addition.
	const std::vector<Case> cases = {
		{0, SeekOrigin::End, 10},
		{1, SeekOrigin::End, Stream::OutOfRange},
		{-1, SeekOrigin::Begin, Stream::OutOfRange},
		{11, SeekOrigin::Begin, Stream::OutOfRange},
		{0, SeekOrigin(3), Stream::OutOfRange},
		{std::numeric_limits<std::int64_t>::max(), SeekOrigin::End, Stream::OutOfRange},
		{std::numeric_limits<std::int64_t>::min(), SeekOrigin::Current, Stream::OutOfRange},
	};
	for (const auto& c : cases) {
		// Each case starts from 4 again, because a successful seek moves the position: the first
		// one leaves it at 10.
		stream.Seek(4, SeekOrigin::Begin);
		EXPECT_EQ(stream.Seek(c.offset, c.origin), c.result) << c.offset;
		// A non-negative result is the new position; an error code must leave the position at 4.
		// This relies on OutOfRange being negative.
		EXPECT_EQ(stream.GetPosition(), c.result >= 0 ? c.result : 4) << c.offset;
	}
}

TEST(MemoryStreamTest, ReadOnlyAndWritableViews)
{
	const char data[] = "0123456789";
	MemoryStream readOnly(static_cast<const void*>(data), 10);
	EXPECT_EQ(readOnly.GetMode(), MemoryStream::ReadOnly);
	EXPECT_EQ(readOnly.Write("x", 1), 0);
	EXPECT_EQ(readOnly.WriteValue<std::uint32_t>(7), 0);
	EXPECT_EQ(readOnly.SetSize(2), -1);
	char buffer[16] = {};
	// A huge count is cut to what is left, without overflowing the position arithmetic.
	EXPECT_EQ(readOnly.Read(buffer, std::numeric_limits<std::int64_t>::max()), 10);
	EXPECT_STREQ(buffer, "0123456789");

	std::uint8_t storage[4] = {};
	MemoryStream writable(static_cast<void*>(storage), 4);
	EXPECT_EQ(writable.GetMode(), MemoryStream::Writable);
	// Six bytes offered to four bytes of storage: the first four are stored and counted, and the
	// next write finds no room and returns 0.
	EXPECT_EQ(writable.Write("abcdef", 6), 4);
	EXPECT_EQ(writable.Write("g", 1), 0);
	EXPECT_EQ(std::memcmp(storage, "abcd", 4), 0);
	EXPECT_EQ(writable.SetSize(8), -1);
	EXPECT_EQ(writable.GetSize(), 4);

	// The bound value writer stores what fits and says so, as Write() does.
	writable.Seek(2, SeekOrigin::Begin);
	// The value is laid out low byte first as "ABCD". From position 2 only two bytes fit, so "AB"
	// lands after "ab" and the result is 2.
	EXPECT_EQ(writable.WriteValue<std::uint32_t>(0x44434241u), 2);
	EXPECT_EQ(std::memcmp(storage, "abAB", 4), 0);
}

TEST(MemoryStreamTest, DisposeAndResize)
{
	MemoryStream stream(0);
	stream.Write("abcdef", 6);
	EXPECT_EQ(stream.SetSize(-1), Stream::OutOfRange);
	// Shrinking below the position pulls it back from 6 to 3. Growing again further down leaves it
	// at 3.
	EXPECT_EQ(stream.SetSize(3), 3);
	EXPECT_EQ(stream.GetPosition(), 3);
	EXPECT_EQ(bytesOf(stream), (Bytes{'a', 'b', 'c'}));
	// Growing exposes zero bytes, never stale ones.
	EXPECT_EQ(stream.SetSize(6), 6);
	EXPECT_EQ(bytesOf(stream), (Bytes{'a', 'b', 'c', 0, 0, 0}));
	EXPECT_EQ(stream.GetPosition(), 3);
	EXPECT_TRUE(stream.Flush());

	// A disposed stream reports size -1, which tells it apart from an empty one with size 0. Reads
	// and writes then transfer nothing, and even a seek to 0 is refused.
	stream.Dispose();
	EXPECT_FALSE(stream.IsValid());
	EXPECT_EQ(stream.GetSize(), -1);
	EXPECT_EQ(stream.GetPosition(), 0);
	char byte;
	EXPECT_EQ(stream.Read(&byte, 1), 0);
	EXPECT_EQ(stream.Write("x", 1), 0);
	EXPECT_EQ(stream.ReadValue<std::uint32_t>(), 0u);
	EXPECT_EQ(stream.ReadVariableUint32(), 0u);
	EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), Stream::OutOfRange);
}

TEST(MemoryStreamTest, NullPointersAreAssertions)
{
	MemoryStream stream(0);
	Testing::LogCapture capture;
	// The null check applies even for a count of 0: the call is still traced as an assertion, and
	// it returns instead of stopping the program.
	EXPECT_EQ(stream.Write(nullptr, 0), 0);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "source is null"));
	stream.Write("abc", 3);
	stream.Seek(0, SeekOrigin::Begin);
	EXPECT_EQ(stream.Read(nullptr, 2), 0);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "destination is null"));
	EXPECT_EQ(stream.GetPosition(), 0);

	// A view of a null pointer holds nothing to read.
	MemoryStream empty(static_cast<const void*>(nullptr), 10);
	EXPECT_EQ(empty.GetSize(), 0);
}

TEST(MemoryStreamTest, BoundHelpersMatchTheGenericOnes)
{
	// Values around the steps of a 7-bit-per-byte encoding: 127 takes one byte, 128 and 300 take
	// two, 16384 takes three and ~0 takes ten.
	const std::vector<std::uint64_t> values = {0, 1, 127, 128, 300, 16384, 0xFFFFFFFFull, 0x123456789ABCDEFull, ~0ull};
	MemoryStream bound(0);
	MemoryStream generic(0);
	// The static type picks the helpers: calls through this reference are looked up in Stream,
	// calls on `bound` in MemoryStream first.
	Stream& viaBase = generic;
	for (std::uint64_t value : values) {
		EXPECT_EQ(bound.WriteVariableUint64(value), viaBase.WriteVariableUint64(value));
		EXPECT_EQ(bound.WriteVariableUint32(std::uint32_t(value)), viaBase.WriteVariableUint32(std::uint32_t(value)));
		EXPECT_EQ(bound.WriteVariableInt32(std::int32_t(value)), viaBase.WriteVariableInt32(std::int32_t(value)));
		// Negating gives the signed encoding negative input for most values; ~0 becomes -1 by the
		// cast and so is written as 1.
		EXPECT_EQ(bound.WriteVariableInt64(-std::int64_t(value)), viaBase.WriteVariableInt64(-std::int64_t(value)));
		EXPECT_EQ(bound.WriteValue(std::uint16_t(value)), viaBase.WriteValue(std::uint16_t(value)));
		EXPECT_EQ(bound.WriteValue(std::uint8_t(value)), viaBase.WriteValue(std::uint8_t(value)));
	}
	ASSERT_EQ(bytesOf(bound), bytesOf(generic));

	// The bytes carry no field markers, so the reads below must follow the order of the writes
	// exactly.
	bound.Seek(0, SeekOrigin::Begin);
	generic.Seek(0, SeekOrigin::Begin);
	for (std::uint64_t value : values) {
		EXPECT_EQ(bound.ReadVariableUint64(), value);
		EXPECT_EQ(viaBase.ReadVariableUint64(), value);
		EXPECT_EQ(bound.ReadVariableUint32(), std::uint32_t(value));
		EXPECT_EQ(viaBase.ReadVariableUint32(), std::uint32_t(value));
		EXPECT_EQ(bound.ReadVariableInt32(), std::int32_t(value));
		EXPECT_EQ(viaBase.ReadVariableInt32(), std::int32_t(value));
		EXPECT_EQ(bound.ReadVariableInt64(), -std::int64_t(value));
		EXPECT_EQ(viaBase.ReadVariableInt64(), -std::int64_t(value));
		EXPECT_EQ(bound.ReadValue<std::uint16_t>(), std::uint16_t(value));
		EXPECT_EQ(viaBase.ReadValue<std::uint16_t>(), std::uint16_t(value));
		EXPECT_EQ(bound.ReadValue<std::uint8_t>(), std::uint8_t(value));
		EXPECT_EQ(viaBase.ReadValue<std::uint8_t>(), std::uint8_t(value));
	}
	// Ending exactly at the size shows that the readers consumed as many bytes as the writers
	// produced.
	EXPECT_EQ(bound.GetPosition(), bound.GetSize());

	// At the end of the data: a partial value keeps its missing bytes zero.
	const std::uint8_t two[] = {0x34, 0x12};
	MemoryStream tail(static_cast<const void*>(two), 2);
	EXPECT_EQ(tail.ReadValue<std::uint32_t>(), 0x1234u);
	const std::uint8_t continuation[] = {0x80};
	// 0x80 announces another byte that never comes: the result is 0, and the lone byte still
	// counts as consumed.
	MemoryStream cut(static_cast<const void*>(continuation), 1);
	EXPECT_EQ(cut.ReadVariableUint32(), 0u);
	EXPECT_EQ(cut.GetPosition(), 1);

	// A read-only stream drops the bytes; the variable-length writers still report the encoded length.
	MemoryStream readOnly(static_cast<const void*>(two), 2);
	// 300 needs two 7-bit groups, hence 2, although nothing is stored.
	EXPECT_EQ(readOnly.WriteVariableUint32(300), 2);
	EXPECT_EQ(bytesOf(readOnly), (Bytes{0x34, 0x12}));
}
