#include <Shared/IO/Stream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	/** The smallest stream that exercises the generic helpers: a byte vector, with a target that can refuse bytes. */
	class VectorStream final : public Stream
	{
	public:
		VectorStream() = default;
		explicit VectorStream(Bytes bytes) : data(std::move(bytes)) {}

		void Dispose() override {}
		std::int64_t Seek(std::int64_t, SeekOrigin) override { return NotSeekable; }
		std::int64_t GetPosition() const override { return position; }
		std::int64_t Read(void* destination, std::int64_t size) override
		{
			readCalls++;
			if (position >= failReadsAt) {
				return Invalid;
			}
			const std::int64_t n = std::min<std::int64_t>({size, std::int64_t(data.size()) - position, readPiece});
			std::copy_n(data.begin() + position, n, static_cast<std::uint8_t*>(destination));
			position += n;
			return n;
		}
		std::int64_t Write(const void* source, std::int64_t size) override
		{
			if (failWrites) {
				return Invalid;
			}
			const std::int64_t n = std::min(size, acceptLimit);
			acceptLimit -= n;
			const auto* bytes = static_cast<const std::uint8_t*>(source);
			data.insert(data.end(), bytes, bytes + n);
			return n;
		}
		bool Flush() override { return true; }
		bool IsValid() override { return true; }
		std::int64_t GetSize() const override { return std::int64_t(data.size()); }
		std::int64_t SetSize(std::int64_t) override { return Invalid; }

		Bytes data;
		std::int64_t position = 0;
		std::int64_t acceptLimit = std::numeric_limits<std::int64_t>::max();
		bool failWrites = false;
		std::int64_t readPiece = std::numeric_limits<std::int64_t>::max();   // the most one Read() delivers
		std::int64_t failReadsAt = std::numeric_limits<std::int64_t>::max(); // reads from here on fail
		int readCalls = 0;
	};

	template<class T>
	struct VarCase
	{
		T value;
		Bytes bytes;
	};
}

TEST(StreamTest, VariableUint32EncodingAndRoundTrip)
{
	const std::vector<VarCase<std::uint32_t>> cases = {
		{0, {0x00}},
		{127, {0x7F}},
		{128, {0x80, 0x01}},
		{300, {0xAC, 0x02}},
		{16384, {0x80, 0x80, 0x01}},
		{4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
	};
	for (const auto& c : cases) {
		VectorStream stream;
		Stream& generic = stream;
		EXPECT_EQ(generic.WriteVariableUint32(c.value), std::int64_t(c.bytes.size())) << c.value;
		EXPECT_EQ(stream.data, c.bytes) << c.value;
		EXPECT_EQ(generic.ReadVariableUint32(), c.value);
		EXPECT_EQ(stream.position, std::int64_t(c.bytes.size()));
	}
}

TEST(StreamTest, VariableInt32ZigZagEncodingAndRoundTrip)
{
	const std::vector<VarCase<std::int32_t>> cases = {
		{0, {0x00}},
		{-1, {0x01}},
		{1, {0x02}},
		{-64, {0x7F}},
		{64, {0x80, 0x01}},
		{std::numeric_limits<std::int32_t>::min(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
		{std::numeric_limits<std::int32_t>::max(), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
	};
	for (const auto& c : cases) {
		VectorStream stream;
		Stream& generic = stream;
		EXPECT_EQ(generic.WriteVariableInt32(c.value), std::int64_t(c.bytes.size())) << c.value;
		EXPECT_EQ(stream.data, c.bytes) << c.value;
		EXPECT_EQ(generic.ReadVariableInt32(), c.value);
	}
}

TEST(StreamTest, VariableSixtyFourBitExtremes)
{
	const Bytes tenBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};

	VectorStream unsignedStream;
	Stream& u = unsignedStream;
	EXPECT_EQ(u.WriteVariableUint64(std::numeric_limits<std::uint64_t>::max()), 10);
	EXPECT_EQ(unsignedStream.data, tenBytes);
	EXPECT_EQ(u.ReadVariableUint64(), std::numeric_limits<std::uint64_t>::max());

	VectorStream signedStream;
	Stream& s = signedStream;
	EXPECT_EQ(s.WriteVariableInt64(std::numeric_limits<std::int64_t>::min()), 10);
	EXPECT_EQ(signedStream.data, tenBytes);
	EXPECT_EQ(s.ReadVariableInt64(), std::numeric_limits<std::int64_t>::min());

	for (std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40, -(std::int64_t{1} << 40) - 7,
							   std::numeric_limits<std::int64_t>::max()}) {
		VectorStream stream;
		Stream& generic = stream;
		generic.WriteVariableInt64(value);
		EXPECT_EQ(generic.ReadVariableInt64(), value);
	}
}

TEST(StreamTest, VariableReadsOfOverlongAndTruncatedInput)
{
	struct ReadCase
	{
		Bytes bytes;
		std::uint32_t value32;
		std::uint64_t value64;
		std::int64_t consumed;
	};
	const std::vector<ReadCase> cases = {
		// Empty input: nothing gathered.
		{{}, 0, 0, 0},
		// A continuation byte and then the end of the data.
		{{0x80}, 0, 0, 1},
		// Six groups: the fifth contributes its low 4 bits to a 32-bit value, the sixth is read and ignored.
		{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0xFFFFFFFFu, 0x7FFFFFFFFull, 6},
		// Twelve groups: a 64-bit value keeps ten of them (the tenth contributes its lowest bit).
		{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, 12},
	};
	for (const auto& c : cases) {
		VectorStream stream32(c.bytes);
		EXPECT_EQ(static_cast<Stream&>(stream32).ReadVariableUint32(), c.value32);
		EXPECT_EQ(stream32.position, c.consumed);

		VectorStream stream64(c.bytes);
		EXPECT_EQ(static_cast<Stream&>(stream64).ReadVariableUint64(), c.value64);
		EXPECT_EQ(stream64.position, c.consumed);
	}
}

TEST(StreamTest, ReadValueKeepsUndeliveredBytesZero)
{
	VectorStream stream({0x34, 0x12});
	Stream& generic = stream;
	EXPECT_EQ(generic.ReadValue<std::uint32_t>(), 0x1234u);
	EXPECT_EQ(stream.readCalls, 1);
	EXPECT_EQ(generic.ReadValue<std::uint32_t>(), 0u);

	VectorStream out;
	EXPECT_EQ(static_cast<Stream&>(out).WriteValue<std::uint32_t>(0x11223344u), 4);
	EXPECT_EQ(out.data, (Bytes{0x44, 0x33, 0x22, 0x11}));
}

TEST(StreamTest, WritersReportTheEncodedLengthEvenWhenTheTargetRefuses)
{
	VectorStream refusing;
	refusing.failWrites = true;
	Stream& generic = refusing;
	EXPECT_EQ(generic.WriteVariableUint32(300), 2);
	EXPECT_EQ(generic.WriteVariableInt64(-1), 1);
	EXPECT_TRUE(refusing.data.empty());
}

TEST(StreamTest, CopyToCopiesEverythingInBlocks)
{
	Bytes content(40000);
	for (std::size_t i = 0; i < content.size(); i++) {
		content[i] = std::uint8_t(i * 7 + 3);
	}
	VectorStream source(content);
	VectorStream target;
	EXPECT_EQ(source.CopyTo(target), 40000);
	EXPECT_EQ(target.data, content);
	// Three blocks of 16384 bytes at most, then the read that finds the end.
	EXPECT_EQ(source.readCalls, 4);
}

TEST(StreamTest, CopyToFromEmptyAndIntoRefusingTargets)
{
	VectorStream empty;
	VectorStream target;
	EXPECT_EQ(empty.CopyTo(target), 0);
	EXPECT_TRUE(target.data.empty());

	// A target that takes part of a block: what it accepted, and no further reads.
	VectorStream source(Bytes(50000, 0xAB));
	VectorStream partial;
	partial.acceptLimit = 20000;
	EXPECT_EQ(source.CopyTo(partial), 20000);
	EXPECT_EQ(partial.data.size(), 20000u);
	EXPECT_EQ(source.readCalls, 2);

	// A failing target accepted nothing; its error code is not counted as bytes.
	VectorStream again(Bytes(50000, 0xAB));
	VectorStream failing;
	failing.failWrites = true;
	EXPECT_EQ(again.CopyTo(failing), 0);
	EXPECT_EQ(again.readCalls, 1);
}

TEST(StreamTest, ReadFullyRepeatsShortReadsAndStopsAtTheEndOrAFailure)
{
	const Bytes bytes{1, 2, 3, 4, 5, 6, 7};
	struct Case
	{
		const char* name;
		std::int64_t piece;
		std::int64_t failAt;
		std::int64_t wanted;
		std::int64_t expected;
	};
	for (const Case& c : {Case{"whole in one read", 100, 100, 5, 5}, Case{"two bytes a read", 2, 100, 7, 7},
			 Case{"past the end", 3, 100, 10, 7}, Case{"failure after four", 2, 4, 7, 4}, Case{"nothing wanted", 2, 100, 0, 0}}) {
		SCOPED_TRACE(c.name);
		VectorStream stream(bytes);
		stream.readPiece = c.piece;
		stream.failReadsAt = c.failAt;
		Bytes into(10, 0);
		EXPECT_EQ(stream.ReadFully(into.data(), c.wanted), c.expected);
		EXPECT_TRUE(std::equal(into.begin(), into.begin() + c.expected, bytes.begin()));
	}
}
