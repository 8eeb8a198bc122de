/*
 * Checks the raw, zlib-wrapped and gzip forms of deflate data by pairing the streams with an
 * independent judge: zlib called directly, bytes written out by hand, or the system's gzip
 * program. Most tests build input with randomBytes or text, compress it on one side, read it back
 * on the other and compare bytes, positions and sizes. Failures are provoked with cut or broken
 * data, a source that stops half-way, a target without room and a pipe. Log captures are opened
 * before the call under test, because the expected message is logged during that call.
 */
#include <Support/TestSupport.h>

#include <Shared/Base/TraceLogger.h>
#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/FileStream.h>
#include <Shared/IO/MemoryStream.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Haxel::TraceLevel;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::MemoryStream;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;
using Haxel::IO::Compression::DeflateStream;
using Haxel::IO::Compression::DeflateWriter;
using Haxel::IO::Compression::ReadsAsGzipMember;
using Haxel::IO::Compression::WriteGzipMember;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// The fixed seed gives the same bytes on each run. Random bytes hardly compress, so the
	// deflated form is about as long as the input; the tests that cut data in half or overflow a
	// target rely on that.
	Bytes randomBytes(std::size_t size, unsigned seed)
	{
		std::mt19937 random(seed);
		Bytes bytes(size);
		for (auto& b : bytes) {
			b = std::uint8_t(random());
		}
		return bytes;
	}

	// Compressible bytes that do not simply repeat. The index steps by 7 through the 67 characters
	// (the sizeof less the closing zero), and i / 13 shifts it by one more every 13 bytes: i = 13
	// gives 91 + 1 = 92, and 92 % 67 = 25, the space before "over".
	Bytes text(std::size_t size)
	{
		static const char words[] = "the quick brown fox jumps over the lazy dog while seven caves echo ";
		Bytes bytes(size);
		for (std::size_t i = 0; i < size; i++) {
			bytes[i] = std::uint8_t(words[(i * 7 + i / 13) % (sizeof(words) - 1)]);
		}
		return bytes;
	}

	Bytes bytesOf(const std::string& s)
	{
		return Bytes(s.begin(), s.end());
	}

	// Takes the whole content from the start, wherever the stream's position stands.
	Bytes bytesOf(const MemoryStream& stream)
	{
		return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
	}

	/** zlib's own raw deflate, with a sync flush after the data when `finish` is false. */
	Bytes zlibDeflate(const Bytes& input, bool finish = true)
	{
		// Zeroed so that zlib finds null allocator pointers and uses its own allocation.
		z_stream z{};
		// Negative window bits ask for raw deflate, with neither zlib header nor checksum; 15 is
		// the 32 KiB window.
		EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
		// All output has to fit, since deflate() is called just once below. The 16 spare bytes
		// leave room for the marker of a sync flush.
		Bytes output(deflateBound(&z, uLong(input.size())) + 16);
		z.next_in = const_cast<Bytef*>(input.data());
		z.avail_in = uInt(input.size());
		z.next_out = output.data();
		z.avail_out = uInt(output.size());
		// Z_STREAM_END proves that the final block was written completely. A sync flush returns
		// Z_OK instead and leaves the data open but ending on a byte boundary, so a test can
		// append the start of another block.
		EXPECT_EQ(deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH), finish ? Z_STREAM_END : Z_OK);
		output.resize(z.total_out);
		deflateEnd(&z);
		// Larger outputs are not handed on as seeds.
		if (output.size() <= 65536) {
			Testing::KeepFuzzSeed("InflateFuzzer", std::string(output.begin(), output.end()));
		}
		return output;
	}

	/** zlib's own inflate of a whole buffer (raw or zlib-wrapped). */
	Bytes zlibInflate(const Bytes& input, bool raw)
	{
		z_stream z{};
		EXPECT_EQ(inflateInit2(&z, raw ? -15 : 15), Z_OK);
		Bytes output;
		std::uint8_t chunk[65536];
		z.next_in = const_cast<Bytef*>(input.data());
		z.avail_in = uInt(input.size());
		int result;
		// The inflated length is not known beforehand, so the output grows chunk by chunk. Input
		// that ends too early makes inflate() return Z_BUF_ERROR, which leaves the loop and fails
		// the check for Z_STREAM_END instead of looping for good.
		do {
			z.next_out = chunk;
			z.avail_out = sizeof(chunk);
			result = inflate(&z, Z_NO_FLUSH);
			output.insert(output.end(), chunk, chunk + (sizeof(chunk) - z.avail_out));
		} while (result == Z_OK);
		EXPECT_EQ(result, Z_STREAM_END);
		inflateEnd(&z);
		return output;
	}

	/** Deflates through DeflateWriter into memory, writing in pieces of `piece` bytes. */
	Bytes writerDeflate(const Bytes& input, bool raw, std::size_t piece = 777, std::int32_t level = 9)
	{
		MemoryStream target(0);
		{
			DeflateWriter writer(target, level, raw);
			// The last piece is shorter: 1000 bytes in pieces of 777 are written as 777 and then
			// 223. Empty input makes no Write call at all.
			for (std::size_t i = 0; i < input.size(); i += piece) {
				const std::int64_t n = std::int64_t(std::min(piece, input.size() - i));
				EXPECT_EQ(writer.Write(input.data() + i, n), n);
			}
			// Dispose() finishes the deflate data, so the target is complete only from here on.
			// Flush() afterwards tells whether all of it reached the target.
			writer.Dispose();
			EXPECT_TRUE(writer.Flush());
		}
		return bytesOf(target);
	}

	// Reads until a call returns 0, so short reads in between are fine. A negative result fails
	// the test but still returns the bytes collected so far.
	Bytes readAll(Stream& stream, std::int64_t piece)
	{
		Bytes output;
		Bytes chunk(static_cast<std::size_t>(piece));
		while (true) {
			const std::int64_t n = stream.Read(chunk.data(), piece);
			if (n <= 0) {
				EXPECT_EQ(n, 0);
				break;
			}
			output.insert(output.end(), chunk.begin(), chunk.begin() + n);
		}
		return output;
	}

	/** A source that delivers the first `good` bytes of its data, then fails. */
	class FailingSource final : public Stream
	{
	public:
		// `good` must not be larger than the number of bytes given, because Read() copies up to
		// that mark.
		FailingSource(Bytes bytes, std::int64_t good) : _data(std::move(bytes)), _good(good) {}

		void Dispose() override {}
		std::int64_t Seek(std::int64_t, SeekOrigin) override { return OutOfRange; }
		std::int64_t GetPosition() const override { return _position; }
		std::int64_t Read(void* destination, std::int64_t size) override
		{
			// Cuts the request at the failure point: with 20000 good bytes and the position at
			// 16384, a read of 8192 returns 3616 and the next one fails.
			const std::int64_t n = std::min(size, _good - _position);
			if (n <= 0) {
				// Reports a failure and not 0, which a reader would take for the regular end of
				// the data.
				return Invalid;
			}
			std::memcpy(destination, _data.data() + _position, std::size_t(n));
			_position += n;
			return n;
		}
		std::int64_t Write(const void*, std::int64_t) override { return Invalid; }
		bool Flush() override { return true; }
		bool IsValid() override { return true; }
		// Reports the full length, including the bytes that Read() will refuse to deliver.
		std::int64_t GetSize() const override { return std::int64_t(_data.size()); }
		std::int64_t SetSize(std::int64_t) override { return Invalid; }

	private:
		Bytes _data;
		std::int64_t _good;
		std::int64_t _position = 0;
	};

	// Reads four bytes as a little-endian number, whatever the machine's own order: 03 00 00 00
	// gives 3. Each byte is widened before its shift, so a high top byte cannot run into a sign
	// bit. The caller makes sure that at + 3 is inside the bytes.
	std::uint32_t readUint32(const Bytes& bytes, std::size_t at)
	{
		return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
	}
}

// Crosses both directions: zlib inflates what DeflateWriter wrote, and DeflateStream reads what
// the writer and zlib wrote. A mistake shared by the project's reader and writer would pass a
// plain round trip but not this one.
TEST(DeflateStreamTest, RoundTripsAgainstZlib)
{
	// One byte, short text, data that does not compress and long text that does, so small and
	// large compressed blocks both occur.
	const std::vector<Bytes> inputs = {{0x42}, text(1000), randomBytes(100000, 1), text(300000)};
	for (const Bytes& input : inputs) {
		for (bool raw : {true, false}) {
			SCOPED_TRACE(testing::Message() << input.size() << " bytes, raw " << raw);
			const Bytes compressed = writerDeflate(input, raw);
			// zlib reads what the writer wrote.
			EXPECT_EQ(zlibInflate(compressed, raw), input);

			// The reader gets either the exact compressed length or -1 for unknown; the result
			// must be the same.
			for (std::int32_t compressedSize : {std::int32_t(compressed.size()), -1}) {
				MemoryStream source(static_cast<const void*>(compressed.data()), std::int64_t(compressed.size()));
				DeflateStream stream(source, compressedSize, raw);
				EXPECT_TRUE(stream.IsValid());
				// The inflated length is not known until the end has been reached, so GetSize()
				// changes its answer between here and the check after readAll().
				EXPECT_EQ(stream.GetSize(), Stream::NotSeekable);
				EXPECT_EQ(readAll(stream, 1000), input);
				EXPECT_EQ(stream.GetSize(), std::int64_t(input.size()));
				EXPECT_EQ(stream.GetPosition(), std::int64_t(input.size()));
				EXPECT_TRUE(stream.IsValid());
			}
		}
		// The reader reads what zlib wrote.
		const Bytes compressed = zlibDeflate(input);
		MemoryStream source(static_cast<const void*>(compressed.data()), std::int64_t(compressed.size()));
		DeflateStream stream(source, -1, true);
		EXPECT_EQ(readAll(stream, 65536), input);
	}
}

// With no data the writer puts out nothing, although zlib's own finished raw stream of no data
// still takes two bytes. The reader has to match this: an empty source is an end and not truncated
// data.
TEST(DeflateStreamTest, EmptyDataWritesNothingAndReadsAsTheEnd)
{
	MemoryStream target(0);
	{
		DeflateWriter writer(target, 9, true);
		EXPECT_TRUE(writer.IsValid());
		// A write of size 0 succeeds but does not count as data, so destroying the writer still
		// leaves the target empty.
		EXPECT_EQ(writer.Write("x", 0), 0);
	}
	EXPECT_EQ(target.GetSize(), 0);

	target.Seek(0, SeekOrigin::Begin);
	DeflateStream stream(target, -1, true);
	char buffer[16];
	EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 0);
	// Asked again, the end is still the end and does not turn into a failure.
	EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 0);
	EXPECT_TRUE(stream.IsValid());
	EXPECT_EQ(stream.GetPosition(), 0);
}

// Compressed blocks can be embedded in a larger stream: whoever reads the source next must find it
// right behind the block, even though the reader fetches input ahead of what it inflates.
TEST(DeflateStreamTest, SourceIsLeftRightAfterTheCompressedBlock)
{
	const Bytes input = text(50000);
	const Bytes block = zlibDeflate(input);
	struct Case
	{
		std::int32_t compressedSize;
		std::size_t padding;
		// Position of the source, in compressed bytes, once the reader has returned everything.
		std::int64_t expectedPosition;
	};
	const std::int64_t end = std::int64_t(block.size());
	const std::vector<Case> cases = {
		{std::int32_t(end), 0, end},
		// The stated size covers bytes after the deflate data: the source skips them too.
		{std::int32_t(end + 3), 3, end + 3},
		// Unknown size: the bytes read past the deflate data are given back.
		{-1, 0, end},
	};
	for (const auto& c : cases) {
		Bytes source = block;
		// The padding belongs to the stated size, while TAIL stands for foreign data after it.
		// With a stated size of end + 3, the source must stop after the three 0xEE bytes and
		// before the T.
		source.insert(source.end(), c.padding, 0xEE);
		source.insert(source.end(), {'T', 'A', 'I', 'L'});
		MemoryStream memory(static_cast<const void*>(source.data()), std::int64_t(source.size()));
		DeflateStream stream(memory, c.compressedSize, true);
		EXPECT_EQ(readAll(stream, 4096), input);
		EXPECT_EQ(memory.GetPosition(), c.expectedPosition) << c.compressedSize;
		EXPECT_EQ(memory.ReadValue<std::uint32_t>(), readUint32(bytesOf("TAIL"), 0));
	}

	// Disposing before the end also leaves a known-size block behind.
	Bytes source = block;
	source.insert(source.end(), {'T', 'A', 'I', 'L'});
	MemoryStream memory(static_cast<const void*>(source.data()), std::int64_t(source.size()));
	DeflateStream stream(memory, std::int32_t(end), true);
	char buffer[100];
	// Reads 100 of the 50000 bytes, so most of the block is still to be inflated when Dispose() is
	// called.
	EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 100);
	stream.Dispose();
	EXPECT_EQ(memory.GetPosition(), end);
	EXPECT_FALSE(stream.IsValid());
	EXPECT_EQ(stream.GetSize(), -1);
	// A disposed reader reports failure rather than the end of the data.
	EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), -1);
}

// Positions count inflated bytes and can only grow, since deflate data has no way back. Seeking
// therefore works from the current position alone.
TEST(DeflateStreamTest, SizeAndForwardSeeking)
{
	const Bytes input = text(20000);
	const Bytes compressed = zlibDeflate(input);
	MemoryStream source(static_cast<const void*>(compressed.data()), std::int64_t(compressed.size()));
	DeflateStream stream(source, -1, true);
	EXPECT_EQ(stream.GetSize(), Stream::NotSeekable);
	// Refused even though the stream stands at 0 and would not have to move.
	EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), Stream::OutOfRange);
	EXPECT_EQ(stream.Seek(0, SeekOrigin::End), Stream::OutOfRange);
	{
		Testing::LogCapture capture;
		EXPECT_EQ(stream.Seek(-1, SeekOrigin::Current), Stream::OutOfRange);
		EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Cannot seek to negative values"));
	}
	EXPECT_EQ(stream.Seek(10000, SeekOrigin::Current), 10000);
	// Shows that the seek skipped exactly 10000 inflated bytes. Reading this one moves the
	// position to 10001, which the empty seek below reports.
	EXPECT_EQ(stream.ReadValue<std::uint8_t>(), input[10000]);
	EXPECT_EQ(stream.Seek(0, SeekOrigin::Current), 10001);
	EXPECT_EQ(stream.GetSize(), Stream::NotSeekable);
	// Past the end: the data ends first.
	EXPECT_EQ(stream.Seek(1000000, SeekOrigin::Current), 0);
	// The seek asked for position 1010001 and returned 0, but it consumed the data up to its end.
	// That makes the size known and leaves the position at 20000.
	EXPECT_EQ(stream.GetSize(), 20000);
	EXPECT_EQ(stream.GetPosition(), 20000);
	EXPECT_EQ(stream.Write("x", 1), -1);
	EXPECT_EQ(stream.SetSize(1), -1);
	EXPECT_TRUE(stream.Flush());
}

// Data that breaks at once and data that breaks after good bytes are reported differently: the
// first is logged and fails, the second first delivers what it has.
TEST(DeflateStreamTest, CorruptData)
{
	// Broken from the first byte (a reserved block type): logged with zlib's code, -1.
	{
		// Deflate reads bits from the low end: 0xFF starts with a final-block flag of 1 and then
		// block type 3, which the format reserves. Zlib answers with Z_DATA_ERROR, -3.
		const Bytes garbage = {0xFF, 0xFF, 0xFF, 0xFF};
		MemoryStream source(static_cast<const void*>(garbage.data()), std::int64_t(garbage.size()));
		DeflateStream stream(source, -1, true);
		Testing::LogCapture capture;
		char buffer[64];
		EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), -1);
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to inflate compressed stream with error -3"));
		// The failure sticks: later reads fail too.
		EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), -1);
		EXPECT_FALSE(stream.IsValid());
	}
	// Good data, then a broken block: the good bytes come back without a message, then -1.
	{
		const Bytes input = text(5000);
		// Ended by a sync flush and not finished, so the 0xFF added next is read as the header of
		// one more block.
		Bytes data = zlibDeflate(input, false);
		data.push_back(0xFF);
		MemoryStream source(static_cast<const void*>(data.data()), std::int64_t(data.size()));
		DeflateStream stream(source, -1, true);
		Testing::LogCapture capture;
		Bytes buffer(100000);
		// The read meets the broken block while it still has room, yet returns the 5000 good
		// bytes. The failure has to wait for the next call, or the caller would lose them.
		EXPECT_EQ(stream.Read(buffer.data(), std::int64_t(buffer.size())), 5000);
		EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5000), input);
		EXPECT_EQ(stream.Read(buffer.data(), 1), -1);
		EXPECT_EQ(capture.count(TraceLevel::Error), 0u);
	}
	// A zlib header that is not one.
	{
		// The first two bytes of a zlib header, taken as a big-endian number, must divide by 31.
		// Here 0x1234 is 4660, which leaves 10.
		const Bytes data = {0x12, 0x34, 0x56, 0x78};
		MemoryStream source(static_cast<const void*>(data.data()), std::int64_t(data.size()));
		DeflateStream stream(source, -1, false);
		Testing::LogCapture capture;
		char byte;
		EXPECT_EQ(stream.Read(&byte, 1), -1);
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to inflate compressed stream with error -3"));
	}
}

// A source that ends before the final block must not look like a shorter but complete stream,
// whether or not the compressed size was stated.
TEST(DeflateStreamTest, TruncatedDataIsAFailureNotTheEnd)
{
	// Random data keeps input and output in step: half of the compressed bytes hold roughly half
	// of the 50000.
	const Bytes input = randomBytes(50000, 7);
	const Bytes compressed = zlibDeflate(input);
	for (std::int32_t compressedSize : {-1, std::int32_t(compressed.size())}) {
		// Only half of the block is there.
		MemoryStream source(static_cast<const void*>(compressed.data()), std::int64_t(compressed.size() / 2));
		DeflateStream stream(source, compressedSize, true);
		Testing::LogCapture capture;
		Bytes buffer(100000);
		const std::int64_t got = stream.Read(buffer.data(), std::int64_t(buffer.size()));
		EXPECT_GT(got, 0);
		EXPECT_LT(got, 50000);
		EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + got), Bytes(input.begin(), input.begin() + got));
		EXPECT_EQ(stream.Read(buffer.data(), 1), -1);
		// -5 is zlib's Z_BUF_ERROR: it could go no further without more input.
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to inflate compressed stream with error -5"));
	}
}

// InflateWhole() takes the whole block from memory and reports the inflated length separately from
// the size of the output buffer, which may be larger. Each case checks the result, that length and
// the bytes in front.
TEST(DeflateStreamTest, AWholeBlockInflatesInOnePassWithinItsLimit)
{
	using Haxel::Containers::ArrayView;
	using Haxel::Containers::SmallVector;
	const Bytes input = randomBytes(50000, 11);
	const Bytes compressed = zlibDeflate(input);
	const ArrayView<const std::uint8_t> whole(compressed.data(), compressed.size());
	struct Case
	{
		const char* name;
		ArrayView<const std::uint8_t> data;
		// Size of the output buffer before the call, as if it were kept from an earlier block.
		std::size_t startSize;
		// Most bytes the output may hold; reaching it exactly is allowed, as the pair of cases
		// with 50000 and 49999 shows.
		std::size_t limit;
		DeflateStream::WholeResult result;
		/** Bytes of `input` expected in front; SIZE_MAX: the output's size is not checked beyond the prefix. */
		std::size_t size;
	};
	const Case cases[] = {
		{"grown from nothing", whole, 0, 1 << 20, DeflateStream::WholeResult::Inflated, 50000},
		{"into a larger buffer kept from before", whole, 80000, 1 << 20, DeflateStream::WholeResult::Inflated, 50000},
		{"exactly at its limit", whole, 0, 50000, DeflateStream::WholeResult::Inflated, 50000},
		{"one byte over its limit", whole, 0, 49999, DeflateStream::WholeResult::TooLarge, 49999},
		{"cut in half", ArrayView<const std::uint8_t>(compressed.data(), compressed.size() / 2), 0, 1 << 20, DeflateStream::WholeResult::Corrupt, SIZE_MAX},
		{"nothing", ArrayView<const std::uint8_t>(), 0, 1 << 20, DeflateStream::WholeResult::Inflated, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		SmallVector<std::uint8_t, 0> output;
		output.resize(c.startSize);
		// A value that no case expects, so the check fails if InflateWhole() leaves the size
		// unset, also where 0 is expected.
		std::size_t size = 12345;
		EXPECT_EQ(DeflateStream::InflateWhole(c.data, output, c.limit, size), c.result);
		EXPECT_GE(output.size(), c.startSize) << "a kept buffer never shrinks";
		EXPECT_LE(size, output.size());
		if (c.size != SIZE_MAX) {
			EXPECT_EQ(size, c.size);
		} else {
			EXPECT_GT(size, 0u);
			EXPECT_LT(size, input.size());
		}
		// Only the first `size` bytes count. This holds for the failing cases too: what was
		// inflated before the failure is a true prefix of the input.
		EXPECT_TRUE(std::equal(output.begin(), output.begin() + std::ptrdiff_t(size), input.begin()));
	}

	// Bytes that are no deflate data at all inflate to nothing usable.
	const Bytes garbage(64, 0xFF);
	SmallVector<std::uint8_t, 0> output;
	std::size_t size = 0;
	EXPECT_EQ(DeflateStream::InflateWhole(ArrayView<const std::uint8_t>(garbage.data(), garbage.size()), output, 1 << 20, size), DeflateStream::WholeResult::Corrupt);
}

// A failing source is told apart from an ended one, and bytes inflated before the failure are
// still handed out.
TEST(DeflateStreamTest, SourceFailures)
{
	const Bytes compressed = zlibDeflate(randomBytes(60000, 3));
	// Failing at the first read: -1.
	{
		FailingSource source(compressed, 0);
		DeflateStream stream(source, -1, true);
		char byte;
		EXPECT_EQ(stream.Read(&byte, 1), -1);
		EXPECT_EQ(stream.Read(&byte, 1), -1);
	}
	// Failing later: what was inflated, then the failure, logged.
	{
		FailingSource source(compressed, 20000);
		DeflateStream stream(source, -1, true);
		Testing::LogCapture capture;
		// Larger than the 60000 bytes of data, so a single read runs into the failure after 20000
		// compressed bytes.
		Bytes buffer(100000);
		const std::int64_t got = stream.Read(buffer.data(), std::int64_t(buffer.size()));
		EXPECT_GT(got, 0);
		EXPECT_EQ(stream.Read(buffer.data(), 1), -1);
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to read the underlying stream of a compressed stream"));
	}
}

// Writes a mix of one- to five-byte values and one large table, then reads them in the same order.
// The odd record lengths make values start at shifting places relative to the buffer's end.
TEST(DeflateStreamTest, BoundHelpersCrossInputBufferBoundaries)
{
	// Stored (level 0) data is larger than the input buffer, so values straddle refills.
	using Table = std::array<std::uint32_t, 256>;
	MemoryStream target(0);
	{
		DeflateWriter writer(target, 0, true);
		for (std::uint32_t i = 0; i < 3000; i++) {
			// The product wraps at 32 bits and spreads the values over the whole range, so
			// different encoded lengths occur.
			const std::uint32_t value = i * 2654435761u;
			// Each byte carries 7 bits of the value. 0 takes one byte; i = 1 gives 2654435761,
			// which is above 1 << 28 and takes five.
			const std::int64_t groups = 1 + (value >= 1u << 7) + (value >= 1u << 14) + (value >= 1u << 21) + (value >= 1u << 28);
			EXPECT_EQ(writer.WriteVariableUint32(value), groups);
			EXPECT_EQ(writer.WriteVariableUint32(0), 1);
			// The same call through the base class must write the same byte. That is why the
			// reading loop below expects two zeros.
			EXPECT_EQ(static_cast<Stream&>(writer).WriteVariableUint32(0), 1);
			EXPECT_EQ(writer.WriteValue(std::uint32_t(i)), 4);
			EXPECT_EQ(writer.WriteValue(std::uint16_t(i)), 2);
			EXPECT_EQ(writer.WriteValue(std::uint8_t(i)), 1);
		}
		Table table;
		for (std::uint32_t i = 0; i < 256; i++) {
			table[i] = i * 3;
		}
		EXPECT_EQ(writer.WriteValue(table), 1024);
	}
	// Guards the point of the test: with less data the values might not cross a refill.
	ASSERT_GT(target.GetSize(), DeflateStream::BufferSize * 2);

	target.Seek(0, SeekOrigin::Begin);
	DeflateStream stream(target, std::int32_t(target.GetSize()), true);
	for (std::uint32_t i = 0; i < 3000; i++) {
		// ASSERT and not EXPECT, since one value of the wrong length would shift all that follow.
		ASSERT_EQ(stream.ReadVariableUint32(), i * 2654435761u);
		ASSERT_EQ(stream.ReadVariableUint32(), 0u);
		ASSERT_EQ(stream.ReadVariableUint32(), 0u);
		ASSERT_EQ(stream.ReadValue<std::uint32_t>(), i);
		ASSERT_EQ(stream.ReadValue<std::uint16_t>(), std::uint16_t(i));
		ASSERT_EQ(stream.ReadValue<std::uint8_t>(), std::uint8_t(i));
	}
	const Table table = stream.ReadValue<Table>();
	EXPECT_EQ(table[255], 255u * 3);
	// Past the end ReadValue() gives 0. This read also makes the reader notice the end, so that
	// its size equals its position below.
	EXPECT_EQ(stream.ReadValue<std::uint32_t>(), 0u);
	EXPECT_EQ(stream.GetSize(), stream.GetPosition());
}

// A write that the target cannot take must show up somewhere: in Write() when zlib passes data on,
// or at the latest after Dispose(). Callers therefore need to check Flush() after Dispose().
TEST(DeflateStreamTest, WriterReportsLostWrites)
{
	const Bytes incompressible = randomBytes(200000, 5);
	struct Case
	{
		const char* name;
		std::size_t inputSize;
		// True when Write() itself must report the loss, false when it first shows in Dispose().
		bool failsInWrite;
	};
	// Large input fails while writing; small input stays inside zlib until Dispose() finishes it.
	const std::vector<Case> cases = {{"large", incompressible.size(), true}, {"small", 100, false}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		std::uint8_t small[10];
		// Ten bytes of fixed memory, too few for even the small input, as 100 random bytes do not
		// shrink that far.
		MemoryStream tooSmall(static_cast<void*>(small), sizeof(small));
		// The device accepts being opened but refuses written data for lack of space. Buffer size
		// 0 makes the refusal immediate.
		FileStream full("/dev/full", FileAccess::Write, 0);
		for (Stream* target : {static_cast<Stream*>(&tooSmall), static_cast<Stream*>(&full)}) {
			Testing::LogCapture capture;
			DeflateWriter writer(*target, 6, true);
			const std::int64_t written = writer.Write(incompressible.data(), std::int64_t(c.inputSize));
			if (c.failsInWrite) {
				EXPECT_EQ(written, -1);
				EXPECT_FALSE(writer.Flush());
				EXPECT_FALSE(writer.IsValid());
				EXPECT_EQ(writer.Write("x", 1), -1);
			} else {
				EXPECT_EQ(written, std::int64_t(c.inputSize));
				// Flush() reports no loss yet, because the 100 bytes have not been offered to the
				// target.
				EXPECT_TRUE(writer.Flush());
			}
			writer.Dispose();
			EXPECT_FALSE(writer.Flush());
			EXPECT_FALSE(writer.IsValid());
			EXPECT_EQ(writer.WriteValue(std::uint32_t(1)), -1);
			EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to write the underlying stream of a compressed stream"));
		}
	}
}

// After a successful Dispose() the writer stays valid and Flush() stays true, although further
// writes fail. This is how success differs from the lost writes in the test above.
TEST(DeflateStreamTest, WriterAfterDisposeAndOtherOperations)
{
	MemoryStream target(0);
	DeflateWriter writer(target, 9, true);
	EXPECT_EQ(writer.Write("abc", 3), 3);
	EXPECT_EQ(writer.Seek(0, SeekOrigin::Begin), Stream::NotSeekable);
	EXPECT_EQ(writer.GetPosition(), Stream::NotSeekable);
	EXPECT_EQ(writer.GetSize(), Stream::NotSeekable);
	char byte;
	EXPECT_EQ(writer.Read(&byte, 1), -1);
	EXPECT_EQ(writer.SetSize(0), -1);
	{
		Testing::LogCapture capture;
		// A null source is logged and counts as nothing written. It does not spoil the writer,
		// which still finishes "abc" below.
		EXPECT_EQ(writer.Write(nullptr, 1), 0);
		EXPECT_TRUE(capture.contains(TraceLevel::Assert, "source is null"));
	}
	writer.Dispose();
	EXPECT_TRUE(writer.IsValid());
	EXPECT_TRUE(writer.Flush());
	EXPECT_EQ(writer.Write("d", 1), -1);
	EXPECT_EQ(zlibInflate(bytesOf(target), true), bytesOf(std::string("abc")));
	// A second Dispose() changes nothing.
	const std::int64_t size = target.GetSize();
	writer.Dispose();
	EXPECT_EQ(target.GetSize(), size);

	Testing::LogCapture capture;
	DeflateWriter badLevel(target, 42, true);
	// Zlib accepts levels from -1 to 9, and 42 is answered with Z_STREAM_ERROR, -2. The
	// constructor only logs this, so callers must ask IsValid().
	EXPECT_FALSE(badLevel.IsValid());
	EXPECT_EQ(badLevel.Write("x", 1), -1);
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to initialize compressed stream with error -2"));
}

// Pins the member byte by byte: a 10-byte fixed header, a 10-byte extra field with the member's
// length at offset 16, the name, the raw deflate data and the 8-byte trailer.
TEST(DeflateStreamTest, GzipMemberLayout)
{
	const Bytes input = bytesOf(std::string("abc"));
	MemoryStream in(static_cast<const void*>(input.data()), 3);
	MemoryStream out(0);
	ASSERT_TRUE(WriteGzipMember(out, in, "x.log"));
	const Bytes member = bytesOf(out);
	// The parts around the data take 20 + 6 + 8 = 34 bytes, so the slices below stay in range.
	ASSERT_GT(member.size(), 34u);
	// The length at offset 16 is known only after the data; once it is filled in, the position
	// must be back at the end so that another member can follow.
	EXPECT_EQ(out.GetPosition(), std::int64_t(member.size()));

	const std::int64_t start = Haxel::TraceLogger::GetStartTime();
	// The gzip signature, method 8 for deflate, and flags 0x0C: 0x04 for an extra field plus 0x08
	// for a name.
	const Bytes header = {0x1F, 0x8B, 0x08, 0x0C};
	EXPECT_EQ(Bytes(member.begin(), member.begin() + 4), header);
	// Gzip keeps whole seconds, so the start time is divided by 1000; a start time that is not
	// positive is stored as 0, gzip's value for no time stamp.
	EXPECT_EQ(readUint32(member, 4), start > 0 ? std::uint32_t(start / 1000) : 0u);
	// No extra flags, unknown system, then an extra field of 8 bytes: the two-byte id 44 7A, the
	// length 4 and, at offset 16, those four bytes.
	EXPECT_EQ(Bytes(member.begin() + 8, member.begin() + 16), (Bytes{0x00, 0xFF, 0x08, 0x00, 0x44, 0x7A, 0x04, 0x00}));
	EXPECT_EQ(readUint32(member, 16), std::uint32_t(member.size()));
	EXPECT_EQ(Bytes(member.begin() + 20, member.begin() + 26), (Bytes{'x', '.', 'l', 'o', 'g', 0}));
	EXPECT_EQ(zlibInflate(Bytes(member.begin() + 26, member.end() - 8), true), input);
	// The CRC-32 of "abc", 0x352441C2, and the input length 3, both with the low byte first.
	EXPECT_EQ(Bytes(member.end() - 8, member.end()), (Bytes{0xC2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00}));
}

TEST(DeflateStreamTest, GzipMembersPassTheSystemGzip)
{
	Testing::TempDir dir;
	const std::string path = dir.file("Zelk2.log.gz");
	const Bytes first = text(200000);
	const Bytes second = randomBytes(40000, 9);
	{
		FileStream out(Haxel::Containers::StringView(path.data(), path.size()), FileAccess::Write, 8192);
		// Two members go into one file; gzip unpacks such a file as the two inputs joined.
		for (const Bytes* input : {&first, &second}) {
			MemoryStream in(static_cast<const void*>(input->data()), std::int64_t(input->size()));
			ASSERT_TRUE(WriteGzipMember(out, in, "Zelk2.log"));
		}
		EXPECT_TRUE(out.Flush());
	}

	const Testing::ChildResult check = Testing::RunProgram({"gzip", "-t", path});
	EXPECT_TRUE(check.exited && check.exitCode == 0) << check.err;
	const Testing::ChildResult unpacked = Testing::RunProgram({"gzip", "-dc", path});
	ASSERT_TRUE(unpacked.exited && unpacked.exitCode == 0) << unpacked.err;
	Bytes expected = first;
	expected.insert(expected.end(), second.begin(), second.end());
	EXPECT_TRUE(bytesOf(unpacked.out) == expected);

	// Each member records its own length, so the archive can be walked without inflating.
	const Bytes archive = bytesOf(Testing::ReadFile(path));
	const std::uint32_t firstLength = readUint32(archive, 16);
	// Makes sure that the second member's length field, at offsets 16 to 19 from its start, lies
	// inside the archive.
	ASSERT_LT(firstLength + 20u, archive.size());
	EXPECT_EQ(archive[firstLength], 0x1F);
	EXPECT_EQ(firstLength + readUint32(archive, firstLength + 16), archive.size());
}

// WriteGzipMember() must return false whenever the member is not complete, including when just the
// length could not be filled in.
TEST(DeflateStreamTest, GzipMemberFailures)
{
	const Bytes input = randomBytes(50000, 11);
	Testing::TempDir dir;
	const std::string fifo = dir.file("fifo");
	ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

	// A full device.
	{
		MemoryStream in(static_cast<const void*>(input.data()), std::int64_t(input.size()));
		FileStream full("/dev/full", FileAccess::Write, 0);
		EXPECT_FALSE(WriteGzipMember(full, in, "a"));
	}
	// An input that fails part-way must not become a complete-looking member.
	{
		FailingSource in(input, 20000);
		MemoryStream out(0);
		EXPECT_FALSE(WriteGzipMember(out, in, "a"));
	}
	// An output without a position.
	{
		MemoryStream in(static_cast<const void*>(input.data()), std::int64_t(input.size()));
		MemoryStream sink(0);
		// Used as an output because DeflateWriter reports no position, without which the length
		// field could not be found again.
		DeflateWriter unseekable(sink, 9, true);
		EXPECT_FALSE(WriteGzipMember(unseekable, in, "a"));
	}
	// An output that cannot go back to fill in the length: a pipe.
	{
		// A reader must exist first, or opening the pipe for writing would wait. O_NONBLOCK lets
		// this end open without a writer.
		const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
		ASSERT_GE(reader, 0);
		// Nothing drains the pipe, so the member has to stay small enough for the pipe to hold it.
		const Bytes small = text(5000);
		MemoryStream in(static_cast<const void*>(small.data()), std::int64_t(small.size()));
		FileStream pipe(Haxel::Containers::StringView(fifo.data(), fifo.size()), FileAccess::Write, 0);
		Testing::LogCapture capture;
		EXPECT_FALSE(WriteGzipMember(pipe, in, "a"));
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "with error 29 (Illegal seek)"));
		::close(reader);
	}
}

// Builds members by hand, valid and damaged, and expects ReadsAsGzipMember() and the system's gzip
// to give the same verdict on each.
TEST(DeflateStreamTest, AMemberReadsWholeExactlyWhenTheSystemGzipReadsIt)
{
	const Bytes data = text(70000);
	const Bytes deflated = zlibDeflate(data);
	const std::uint32_t dataCrc = std::uint32_t(crc32(0, data.data(), uInt(data.size())));

	/** A member by hand: the flags and the optional fields after the fixed header, then `body`. */
	auto member = [&](std::uint8_t flags, const Bytes& optional, const Bytes& body) {
		// The modification time and the extra flags are 0 and the system byte is 0xFF for unknown;
		// the tests vary only the flags and what follows.
		Bytes bytes = {0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0x00, 0xFF};
		bytes.insert(bytes.end(), optional.begin(), optional.end());
		bytes.insert(bytes.end(), body.begin(), body.end());
		return bytes;
	};
	auto trailer = [](std::uint32_t crc, std::uint32_t size) {
		// Low byte first, the CRC before the size, as gzip orders them.
		return Bytes{std::uint8_t(crc), std::uint8_t(crc >> 8), std::uint8_t(crc >> 16), std::uint8_t(crc >> 24),
			std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16), std::uint8_t(size >> 24)};
	};
	auto join = [](Bytes a, const Bytes& b) {
		a.insert(a.end(), b.begin(), b.end());
		return a;
	};
	const Bytes body = join(deflated, trailer(dataCrc, std::uint32_t(data.size())));
	// Extra field, name, comment and the header's own CRC-16, as another gzip writer may put them.
	Bytes everyField = {0x03, 0x00, 'a', 'b', 'c', 'n', 'a', 'm', 'e', 0, 'n', 'o', 't', 'e', 0};
	{
		// 0x1E sets the bits for header CRC, extra field, name and comment. The header CRC covers
		// all header bytes before it, so it is computed over this unfinished header and its low 16
		// bits are appended.
		const Bytes header = member(0x1E, everyField, {});
		const std::uint32_t headerCrc = std::uint32_t(crc32(0, header.data(), uInt(header.size())));
		everyField.push_back(std::uint8_t(headerCrc));
		everyField.push_back(std::uint8_t(headerCrc >> 8));
	}
	Bytes wrongHeaderCrc = everyField;
	// Flips a single bit, which leaves the layout intact so that only the CRC comparison can
	// refuse it.
	wrongHeaderCrc.back() ^= 0x01;
	Bytes ours;
	{
		MemoryStream in(static_cast<const void*>(data.data()), std::int64_t(data.size()));
		MemoryStream out(0);
		ASSERT_TRUE(WriteGzipMember(out, in, "Zelk2.log"));
		ours = bytesOf(out);
	}

	const struct
	{
		const char* name;
		Bytes bytes;
		bool reads;
	} cases[] = {
		{"one of ours", ours, true},
		{"without any optional field", member(0x00, {}, body), true},
		{"with every optional field", member(0x1E, everyField, body), true},
		{"a header CRC that does not match", member(0x1E, wrongHeaderCrc, body), false},
		{"a reserved flag", member(0x20, {}, body), false},
		{"another method", join(Bytes{0x1F, 0x8B, 0x07, 0x00, 0, 0, 0, 0, 0x00, 0xFF}, body), false},
		{"a wrong data CRC", member(0x00, {}, join(deflated, trailer(dataCrc ^ 1u, std::uint32_t(data.size())))), false},
		{"a wrong size", member(0x00, {}, join(deflated, trailer(dataCrc, std::uint32_t(data.size()) + 1))), false},
		{"a byte between the data and the trailer", member(0x00, {}, join(join(deflated, {0}), trailer(dataCrc, std::uint32_t(data.size())))), false},
		{"cut before its trailer ends", Bytes(ours.begin(), ours.end() - 1), false},
		{"cut inside its data", Bytes(ours.begin(), ours.begin() + std::ptrdiff_t(ours.size() / 2)), false},
		{"a name that never ends", member(0x08, Bytes(40, 'x'), {}), false},
		{"data of a reserved block type", member(0x00, {}, join(Bytes{0xFF, 0xFF}, trailer(0, 0))), false},
	};
	Testing::TempDir dir;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		MemoryStream input(static_cast<const void*>(c.bytes.data()), std::int64_t(c.bytes.size()));
		EXPECT_EQ(ReadsAsGzipMember(input, std::int64_t(c.bytes.size())), c.reads);
		// Holds for the refused members as well: a damaged one must not lead the reader beyond the
		// length it was given.
		EXPECT_LE(input.GetPosition(), std::int64_t(c.bytes.size()));

		const std::string path = dir.file("member.gz");
		ASSERT_TRUE(Testing::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end())));
		const Testing::ChildResult check = Testing::RunProgram({"gzip", "-t", path});
		EXPECT_EQ(check.exited && check.exitCode == 0, c.reads) << check.err;
	}

	// Only the given length is read: what follows a member is no part of it.
	const Bytes two = join(ours, ours);
	MemoryStream input(static_cast<const void*>(two.data()), std::int64_t(two.size()));
	EXPECT_TRUE(ReadsAsGzipMember(input, std::int64_t(ours.size())));
	EXPECT_EQ(input.GetPosition(), std::int64_t(ours.size()));
	input.Seek(0, SeekOrigin::Begin);
	// Two joined members fill this length, yet the answer is false: the length must hold exactly
	// one member, although gzip would unpack such a file.
	EXPECT_FALSE(ReadsAsGzipMember(input, std::int64_t(two.size())));
}
