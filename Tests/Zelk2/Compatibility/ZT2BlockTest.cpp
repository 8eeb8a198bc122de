/*
 * Checks how ZT2Block takes a stored or zlib-packed block out of a stream and how its reads behave
 * at the end of the data. Construction is driven by a table of cases that also records where the
 * source stream must stand afterwards, since the next block is read from there. The other tests
 * use stored blocks for typed reads, strings, skips and seeks, which share one position and one
 * exhausted state: a read or skip beyond the data enters that state, and a seek to a valid
 * position leaves it. The last test writes seeds for the fuzz target.
 */
#include "Fixtures/BlockWriter.h"
#include "Fixtures/FuzzSeeds.h"

#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Compatibility/ZT2Block.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Fixtures::BlockWriter;
using Haxel::TraceLevel;
using Haxel::Containers::StringViewFlags;
using Haxel::IO::MemoryStream;
using Haxel::IO::Stream;
using Testing::LogCapture;
using Testing::str;
using Zelk2::Compatibility::ZT2Block;

namespace
{
	/** A stream over `bytes`, which must outlive it. */
	std::unique_ptr<Stream> streamOver(const std::string& bytes)
	{
		return std::make_unique<MemoryStream>(static_cast<const void*>(bytes.data()), std::int64_t(bytes.size()));
	}

	// Rewinds before and after reading, so the result does not depend on earlier reads and the
	// block can be used again from its start.
	std::string contentOf(ZT2Block& block)
	{
		std::string bytes(std::size_t(block.GetLength()), '\0');
		block.Seek(0);
		block.ReadBytes(bytes.data(), block.GetLength());
		block.Seek(0);
		return bytes;
	}

	/**
		A complete zlib stream of exactly 10 bytes (header and deflate data, without the checksum,
		which readers never look at): "A" followed by matches at distance 1, the most a fixed-Huffman
		block of eight bytes can hold. Returns the bytes and, through `produced`, what they unpack to.
	*/
	std::string tenBytePackedBlock(std::size_t& produced)
	{
		// Find the longest run of 'A' whose deflate data fits eight bytes.
		std::string best;
		// The loop runs through all lengths and keeps the last one that fits. It does not stop at
		// the first that is too long, so it needs no assumption that the packed size grows
		// steadily with n.
		for (std::size_t n = 1; n < 2000; n++) {
			const std::string deflated = BlockWriter::Deflate(std::string(n, 'A'));
			if (deflated.size() <= 8) {
				best = deflated;
				produced = n;
			}
		}
		// Fills up to eight bytes, which with the two-byte zlib header gives the ten bytes the
		// expansion tests calculate with. The padding lies after the end of the deflate data.
		best.resize(8, '\0');
		return BlockWriter::ZlibHeader() + best;
	}

	// One block to construct and what must be true afterwards. The name becomes part of the test's
	// name, so it has to be unique and made of letters, digits or underscores.
	struct ConstructionCase
	{
		const char* name;
		std::string stream;
		std::int32_t packed;
		// Zero marks a stored block, whose bytes are taken as they are; another value is the
		// length to unpack to.
		std::int32_t unpacked;
		std::int32_t expectedLength;
		/** Where the stream stands afterwards. */
		std::int64_t expectedStreamPosition;
		/** The block's bytes; compared when not empty. */
		std::string expectedContent;
		/** A logged message (at Warning unless `level` says otherwise); none when empty. */
		std::string expectedMessage;
		TraceLevel level = TraceLevel::Warning;
	};

	std::vector<ConstructionCase> constructionCases()
	{
		std::vector<ConstructionCase> cases;
		// The text is 32 bytes long, the unpacked length of the cases that ask for exactly what
		// the data holds.
		const std::string packedText = BlockWriter::Pack("level data level data level data");

		cases.push_back({"StoredBlock", "stored bytes!", 13, 0, 13, 13, "stored bytes!", ""});
		cases.push_back({"StoredBlockLeavesTheRest", "abcdefXYZ", 6, 0, 6, 6, "abcdef", ""});
		// The packed length is cut to what the stream still has: 10 bytes are asked for, 3 are
		// there, and the block ends up with 3 without a warning.
		cases.push_back({"StoredBlockClampedToTheFile", "abc", 10, 0, 3, 3, "abc", ""});
		cases.push_back({"EmptyStoredBlock", "abc", 0, 0, 0, 0, "", ""});
		// A negative length, packed or unpacked, gives no distance to move by, so the stream stays
		// at 0. The refusals below have a usable packed length and do move past the block.
		cases.push_back({"NegativePackedLengthStays", "0123456789", -1, 10, 0, 0, "", "Block has invalid length -1 (unpacked 10)"});
		cases.push_back({"NegativeUnpackedLengthStays", "0123456789", 4, -5, 0, 0, "", "Block has invalid length 4 (unpacked -5)"});
		cases.push_back({"OnePackedByteMovesOnByOne", "0123456789", 1, 100, 0, 1, "", "Block has invalid unpacked length 100 for 1 packed bytes"});
		// Ten packed bytes may unpack to at most 10 * 1032 = 10320 bytes, so 10321 is one too
		// many.
		cases.push_back({"BeyondExpansionMovesOn", std::string(20, 'x'), 10, 10321, 0, 10, "", "Block has invalid unpacked length 10321 for 10 packed bytes"});
		// Shows the order of the checks. Measured by the declared 10 bytes, 5200 would be allowed;
		// the stream holds only 5, the limit drops to 5160 and the block is refused. The message
		// names the 5 bytes as well.
		cases.push_back({"ClampedBeforeExpansionCheck", std::string(5, 'x'), 10, 5200, 0, 5, "", "Block has invalid unpacked length 5200 for 5 packed bytes"});
		// The bytes of "tail" follow the block so that a reader taking too much from the stream
		// would show in the expected position.
		cases.push_back({"PackedBlock", packedText + "tail", std::int32_t(packedText.size()), 32, 32, std::int64_t(packedText.size()),
			"level data level data level data", ""});
		// The data ends after 32 bytes: the rest is zero and the stream still moves past the whole block.
		cases.push_back({"ShortZlibDataIsZeroFilled", packedText + "tail", std::int32_t(packedText.size()), 40, 40, std::int64_t(packedText.size()),
			std::string("level data level data level data") + std::string(8, '\0'), ""});
		// Fewer bytes requested than the data holds: the stream still moves past the whole block.
		cases.push_back({"UnpackedPrefix", packedText + "tail", std::int32_t(packedText.size()), 10, 10, std::int64_t(packedText.size()), "level data", ""});
		// Packed bytes after the end of the deflate data belong to the block.
		cases.push_back({"JunkAfterDeflateData", packedText + "junk", std::int32_t(packedText.size()) + 4, 32, 32, std::int64_t(packedText.size()) + 4,
			"level data level data level data", ""});
		// In the first byte after the header, FF, the two bits for the block type are both set, a
		// type deflate reserves, so inflating fails at once. The block becomes empty, yet the
		// stream moves on by all eight bytes.
		cases.push_back({"CorruptDataIsEmpty", BlockWriter::ZlibHeader() + std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6), 8, 50, 0, 8, "",
			"Failed to inflate compressed stream with error", TraceLevel::Error});
		// Here the deflate data breaks off before its end mark, which is an error and leaves the
		// block empty. In ShortZlibDataIsZeroFilled the data ends properly and is only shorter
		// than asked for, so there the missing bytes become zero.
		const std::string truncated = packedText.substr(0, 6);
		cases.push_back({"TruncatedPackedDataIsEmpty", truncated, std::int32_t(packedText.size()), 32, 0, 6, "",
			"Failed to inflate compressed stream with error", TraceLevel::Error});
		return cases;
	}

	class ZT2BlockConstructionTest : public testing::TestWithParam<ConstructionCase>
	{
	};
}

TEST_P(ZT2BlockConstructionTest, ReadsOrRefusesTheBlock)
{
	const ConstructionCase& c = GetParam();
	LogCapture log;
	// The constructor takes the pointer by reference and the test still uses the stream
	// afterwards, which is how the position it was left at can be checked.
	std::unique_ptr<Stream> stream = streamOver(c.stream);
	ZT2Block block(stream, c.packed, c.unpacked);

	EXPECT_EQ(block.GetLength(), c.expectedLength);
	EXPECT_EQ(block.GetPosition(), 0);
	// An empty or refused block does not start out exhausted; only a read or skip that asks for
	// too much, or a seek out of range, brings that about.
	EXPECT_FALSE(block.IsExhausted());
	EXPECT_EQ(stream->GetPosition(), c.expectedStreamPosition);
	if (!c.expectedContent.empty()) {
		EXPECT_EQ(contentOf(block), c.expectedContent);
	}
	// A case without a message demands silence: any warning or error fails it, not just an
	// unexpected text.
	if (c.expectedMessage.empty()) {
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
		EXPECT_EQ(log.count(TraceLevel::Error), 0u);
	} else {
		EXPECT_TRUE(log.contains(c.level, c.expectedMessage)) << c.expectedMessage;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, ZT2BlockConstructionTest, testing::ValuesIn(constructionCases()),
	[](const testing::TestParamInfo<ConstructionCase>& info) { return std::string(info.param.name); });

// 1032 is the most deflate can reach: a match of 258 bytes needs at least two bits, which makes
// 1032 bytes from one byte. The test takes both sides of that limit with the same ten packed
// bytes.
TEST(ZT2BlockTest, UnpackedSizeUpTo1032TimesThePackedSizeIsAccepted)
{
	std::size_t produced = 0;
	const std::string packed = tenBytePackedBlock(produced);
	ASSERT_EQ(packed.size(), 10u);
	// Makes sure that the helper found a real run, so that the content check below compares
	// unpacked data and not just zeros.
	ASSERT_GT(produced, 100u);

	LogCapture log;
	std::unique_ptr<Stream> stream = streamOver(packed);
	ZT2Block accepted(stream, 10, 10320);
	EXPECT_EQ(accepted.GetLength(), 10320);
	EXPECT_EQ(stream->GetPosition(), 10);
	// The data unpacks to far fewer than 10320 bytes; the block keeps the requested length and the
	// rest is zero.
	EXPECT_EQ(contentOf(accepted), std::string(produced, 'A') + std::string(10320 - produced, '\0'));
	EXPECT_EQ(log.count(TraceLevel::Warning), 0u);

	// The first block consumed its stream, so the second needs a new one that starts at 0.
	stream = streamOver(packed);
	ZT2Block refused(stream, 10, 10321);
	EXPECT_EQ(refused.GetLength(), 0);
	EXPECT_EQ(stream->GetPosition(), 10);
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Block has invalid unpacked length 10321 for 10 packed bytes"));
}

TEST(ZT2BlockTest, UnpackedSizeIsCappedAt64MiB)
{
	// Data that really unpacks to more than 64 MiB, and whose packed size allows it.
	const std::string data(std::size_t(ZT2Block::MaxUnpackedLength) + 1, '\x07');
	const std::string packed = BlockWriter::Pack(data);
	// The expansion limit must not be what refuses this block. With this condition met, only the
	// 64 MiB cap can cause the warning, whose text is the same for both reasons.
	ASSERT_LE(std::int64_t(data.size()), std::int64_t(packed.size()) * ZT2Block::MaxExpansion);

	LogCapture log;
	std::unique_ptr<Stream> stream = streamOver(packed);
	ZT2Block refused(stream, std::int32_t(packed.size()), ZT2Block::MaxUnpackedLength + 1);
	EXPECT_EQ(refused.GetLength(), 0);
	EXPECT_EQ(stream->GetPosition(), std::int64_t(packed.size()));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Block has invalid unpacked length 67108865 for " + std::to_string(packed.size()) + " packed bytes"));

	stream = streamOver(packed);
	// The same data is accepted with one byte less: the block takes the first 67108864 bytes and
	// leaves out the last.
	ZT2Block accepted(stream, std::int32_t(packed.size()), ZT2Block::MaxUnpackedLength);
	ASSERT_EQ(accepted.GetLength(), ZT2Block::MaxUnpackedLength);
	// The last byte must be 07. A zero here would mean that the end was filled up and not
	// unpacked.
	accepted.Seek(ZT2Block::MaxUnpackedLength - 1);
	EXPECT_EQ(accepted.ReadUInt8(), 0x07);
}

TEST(ZT2BlockTest, ValuesAreLittleEndian)
{
	BlockWriter w;
	// The values are read back below in exactly this order. The fractions are sums of powers of
	// two, so the float comparisons can be exact.
	w.U8(2).I16(-2).U16(0xBEEF).I32(-100000).U32(0xCAFEF00D).F32(3.25f).Fixed16(-1.5).Fixed16(100.25);
	const std::string bytes = w.Data();
	std::unique_ptr<Stream> stream = streamOver(bytes);
	ZT2Block block(stream, std::int32_t(bytes.size()), 0);

	EXPECT_TRUE(block.ReadBool());
	EXPECT_EQ(block.ReadInt16(), -2);
	EXPECT_EQ(block.ReadUInt16(), 0xBEEF);
	EXPECT_EQ(block.ReadInt32(), -100000);
	EXPECT_EQ(block.ReadUInt32(), 0xCAFEF00Du);
	EXPECT_EQ(block.ReadFloat(), 3.25f);
	EXPECT_EQ(block.ReadFixed16(), -1.5f);
	EXPECT_EQ(block.ReadFixed16(), 100.25f);
	// Reading up to the last byte does not exhaust the block. Only the next read, which finds
	// nothing, does so and returns false.
	EXPECT_EQ(block.GetPosition(), block.GetLength());
	EXPECT_FALSE(block.IsExhausted());
	EXPECT_FALSE(block.ReadBool());
	EXPECT_TRUE(block.IsExhausted());
}

// A typed read is all or nothing: with too few bytes it returns zero and does not build a value
// from those that are left. The position then becomes ExhaustedPosition, so later reads fail too
// until a seek.
TEST(ZT2BlockTest, ReadWithTooFewBytesConsumesNothingAndExhausts)
{
	const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07";
	struct Case
	{
		const char* name;
		// How many bytes remain before the read, fewer than it needs. With 3 left the block is
		// moved to 4 of its 7 bytes.
		std::int32_t left;
		// The results are widened to one integer type so that a single table can hold reads of
		// different types.
		std::function<std::int64_t(ZT2Block&)> read;
	};
	const Case cases[] = {
		{"ReadUInt32", 3, [](ZT2Block& b) { return std::int64_t(b.ReadUInt32()); }},
		{"ReadInt32", 3, [](ZT2Block& b) { return std::int64_t(b.ReadInt32()); }},
		{"ReadFloat", 3, [](ZT2Block& b) { return std::int64_t(b.ReadFloat()); }},
		{"ReadFixed16", 2, [](ZT2Block& b) { return std::int64_t(b.ReadFixed16()); }},
		{"ReadUInt16", 1, [](ZT2Block& b) { return std::int64_t(b.ReadUInt16()); }},
		{"ReadInt16", 1, [](ZT2Block& b) { return std::int64_t(b.ReadInt16()); }},
		{"ReadUInt8", 0, [](ZT2Block& b) { return std::int64_t(b.ReadUInt8()); }},
		{"ReadBool", 0, [](ZT2Block& b) { return std::int64_t(b.ReadBool()); }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::unique_ptr<Stream> stream = streamOver(bytes);
		ZT2Block block(stream, 7, 0);
		block.Seek(7 - c.left);
		EXPECT_EQ(c.read(block), 0);
		EXPECT_TRUE(block.IsExhausted());
		EXPECT_EQ(block.GetPosition(), ZT2Block::ExhaustedPosition);
		// Nothing comes back once exhausted, although bytes were left.
		EXPECT_EQ(block.ReadUInt8(), 0);
		EXPECT_TRUE(block.IsExhausted());
	}
}

// Unlike the typed reads, ReadBytes hands over what is there and fills the rest of the request
// with zeros, so the caller's buffer holds no old content in the requested range.
TEST(ZT2BlockTest, ReadBytesZeroFillsWhatIsMissing)
{
	const std::string bytes = "abcdefghij";
	std::unique_ptr<Stream> stream = streamOver(bytes);
	ZT2Block block(stream, 10, 0);

	char target[8];
	std::memset(target, '#', sizeof(target));
	// A count of zero or less neither touches the buffer nor moves the position.
	block.ReadBytes(target, 0);
	block.ReadBytes(target, -3);
	EXPECT_EQ(target[0], '#');
	EXPECT_EQ(block.GetPosition(), 0);

	// Five of the eight requested bytes exist, so "fghij" is followed by three zeros and the block
	// is exhausted.
	block.Seek(5);
	block.ReadBytes(target, 8);
	EXPECT_EQ(std::string(target, 8), std::string("fghij\0\0\0", 8));
	EXPECT_TRUE(block.IsExhausted());

	std::memset(target, '#', sizeof(target));
	// Once exhausted, the whole request is filled with zeros, but no more than that: the fifth
	// byte keeps its '#'.
	block.ReadBytes(target, 4);
	EXPECT_EQ(std::string(target, 4), std::string(4, '\0'));
	EXPECT_EQ(target[4], '#');

	// The seek makes the block readable again, and the bytes come from the new position.
	block.Seek(2);
	block.ReadBytes(target, 3);
	EXPECT_EQ(std::string(target, 3), "cde");
	EXPECT_EQ(block.GetPosition(), 5);
}

// The second argument picks how a field ends. With true the text stops at the first zero byte and
// what follows is ignored; with false spaces and zeros are trimmed from the end. Either way the
// position moves on by the whole field.
TEST(ZT2BlockTest, ReadStringStopsAtNulOrTrimsPadding)
{
	BlockWriter w;
	w.Append(std::string("Zelkie\0leftover", 15)).Fill(17, 'x');	// a 32-byte name field
	w.Field("  Two Words", 24, ' ').Fill(4, 0).Fill(4, ' ');		// padded with spaces and zeros
	w.Append("tail");
	const std::string bytes = w.Data();
	std::unique_ptr<Stream> stream = streamOver(bytes);
	ZT2Block block(stream, std::int32_t(bytes.size()), 0);

	// The zero after six letters ends the name, so "leftover" and the filling do not show, but the
	// position is 32 and not 7.
	const auto name = block.ReadString(32, true);
	EXPECT_EQ(str(name), "Zelkie");
	EXPECT_EQ(name.flags(), StringViewFlags::None);
	EXPECT_EQ(block.GetPosition(), 32);

	// The field ends in spaces, then zeros, then spaces again, so the trimming has to go through
	// any mix of both. The two leading spaces belong to the text and stay.
	const auto padded = block.ReadString(32, false);
	EXPECT_EQ(str(padded), "  Two Words");
	EXPECT_EQ(padded.flags(), StringViewFlags::None);
	EXPECT_EQ(block.GetPosition(), 64);

	// Nothing asked for: an empty view, the position stays.
	EXPECT_TRUE(block.ReadString(0, true).empty());
	EXPECT_TRUE(block.ReadString(-4, false).empty());
	EXPECT_EQ(block.GetPosition(), 64);
	EXPECT_FALSE(block.IsExhausted());

	// Past the end: what is there, and the block is exhausted.
	EXPECT_EQ(str(block.ReadString(32, true)), "tail");
	EXPECT_TRUE(block.IsExhausted());
	// An exhausted block gives an empty view although four bytes are asked for.
	EXPECT_TRUE(block.ReadString(4, true).empty());

	// At the very end, only a request for bytes exhausts the block.
	block.Seek(block.GetLength());
	EXPECT_TRUE(block.ReadString(0, false).empty());
	EXPECT_FALSE(block.IsExhausted());
	EXPECT_TRUE(block.ReadString(1, false).empty());
	EXPECT_TRUE(block.IsExhausted());
}

TEST(ZT2BlockTest, SkipAndSeek)
{
	const std::string bytes = "0123456789";
	std::unique_ptr<Stream> stream = streamOver(bytes);
	ZT2Block block(stream, 10, 0);

	EXPECT_EQ(block.GetRemaining(), 10);
	// Skipping four bytes leads to the character '4', and reading it leaves five.
	block.Skip(4);
	EXPECT_EQ(block.ReadUInt8(), '4');
	EXPECT_EQ(block.GetRemaining(), 5);
	// A negative skip does not move back; it exhausts the block, and nothing counts as remaining.
	block.Skip(-1);
	EXPECT_TRUE(block.IsExhausted());
	EXPECT_EQ(block.GetRemaining(), 0);
	// A skip of zero does not bring an exhausted block back. That takes a seek.
	block.Skip(0);
	EXPECT_TRUE(block.IsExhausted());

	// A seek ends the exhausted state; the length itself is a valid target with nothing left to read.
	block.Seek(10);
	EXPECT_FALSE(block.IsExhausted());
	EXPECT_EQ(block.GetPosition(), 10);
	EXPECT_EQ(block.GetRemaining(), 0);
	block.Skip(0);
	EXPECT_FALSE(block.IsExhausted());
	EXPECT_EQ(block.ReadUInt8(), 0);
	EXPECT_TRUE(block.IsExhausted());

	block.Seek(8);
	// Two bytes remain at position 8, so skipping three exhausts the block, while skipping two
	// below ends exactly at its length and is allowed.
	block.Skip(3);
	EXPECT_TRUE(block.IsExhausted());
	block.Seek(8);
	block.Skip(2);
	EXPECT_EQ(block.GetPosition(), 10);

	block.Seek(11);
	EXPECT_TRUE(block.IsExhausted());
	// Returns to a valid state first, otherwise the block would still be exhausted from the seek
	// to 11 and the check for -1 would prove nothing.
	block.Seek(0);
	block.Seek(-1);
	EXPECT_TRUE(block.IsExhausted());
}

// Moving carries the bytes and the position over: after one skipped byte the new block goes on
// with 'b', and after the move assignment the next read gives 'c'. The source is read on purpose
// afterwards and must behave as an empty block.
TEST(ZT2BlockTest, MovedBlockKeepsItsBytes)
{
	const std::string bytes = "abcd";
	std::unique_ptr<Stream> stream = streamOver(bytes);
	ZT2Block first(stream, 4, 0);
	first.Skip(1);
	ZT2Block second(std::move(first));
	EXPECT_EQ(second.ReadUInt8(), 'b');
	EXPECT_EQ(first.GetLength(), 0);
	EXPECT_EQ(first.ReadUInt8(), 0);

	// A null stream gives an empty block even though four bytes are asked for.
	std::unique_ptr<Stream> none;
	ZT2Block empty(none, 4, 0);
	EXPECT_EQ(empty.GetLength(), 0);
	empty = std::move(second);
	EXPECT_EQ(empty.ReadUInt8(), 'c');
}

// Input of ZT2BlockFuzzer: int32 packed length, int32 unpacked length, uint16 script size, the
// script (operation bytes, some followed by an int16 argument), then the stream.
TEST(ZT2BlockTest, FuzzSeeds)
{
	BlockWriter script;
	// Contains each operation byte from 0 to 13 once. Those from 8 to 12 are followed by an
	// argument, and -1 and 0 are among them to reach the edge cases from the start.
	script.U8(5).U8(1).U8(3).U8(9).I16(32).U8(10).I16(8).U8(8).I16(12).U8(11).I16(-1).U8(12).I16(0).U8(7).U8(6).U8(2).U8(4).U8(0).U8(13);

	const std::string text = "level data, more level data and a name\0\0\0  ";
	const std::string packed = BlockWriter::Pack(text);
	std::size_t produced = 0;
	const std::string ten = tenBytePackedBlock(produced);
	struct Seed
	{
		const char* name;
		std::int32_t packedLength;
		std::int32_t unpackedLength;
		std::string stream;
	};
	// The seeds cover the ways a block can be built: stored, packed, packed with less data than
	// the 200 bytes asked for, exactly at the expansion limit, refused, and with a packed length
	// of 400 that the stream cannot supply.
	const Seed seeds[] = {
		{"stored", std::int32_t(text.size()), 0, text},
		{"packed", std::int32_t(packed.size()), std::int32_t(text.size()), packed + "after"},
		{"short-zlib", std::int32_t(packed.size()), 200, packed},
		{"expansion-limit", 10, 10320, ten},
		{"refused", 1, 100, "xyz"},
		{"clamped", 400, 0, text},
	};

	std::vector<Fixtures::FuzzSeed> files;
	for (const Seed& seed : seeds) {
		BlockWriter input;
		// The script's size comes before the script, so the reader of the input can tell where it
		// ends and the stream begins.
		input.I32(seed.packedLength).I32(seed.unpackedLength).U16(std::uint16_t(script.Size())).Append(script.Data()).Append(seed.stream);
		files.emplace_back(std::string(seed.name) + ".bin", input.Data());

		std::unique_ptr<Stream> stream = streamOver(seed.stream);
		ZT2Block block(stream, seed.packedLength, seed.unpackedLength);
		// Builds each block once to make sure that its seed does what its name says: only
		// "refused" may come out empty.
		EXPECT_EQ(block.GetLength() > 0, std::string(seed.name) != "refused") << seed.name;
	}
	Fixtures::WriteFuzzSeeds("ZT2BlockFuzzer", files);
}
