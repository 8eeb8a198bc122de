// Reading the bodies of the video layouts: a legacy sub-stream's chunks through the shared read
// cache, and native frame records through the ring buffer, filled by the main thread or by its
// reader thread, taken in place or copied out when they wrap or are too large.

#include "Zelk2/UI/Fixtures/NativeVideoWriter.h"
#include "Zelk2/UI/Fixtures/VideoFiles.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Zelk2/Formats/CinematicsVideo.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Fixtures::NativeRecord;
using Fixtures::NativeVideoFile;
using Fixtures::NativeVideoWriter;
using namespace Zelk2::Formats;

namespace
{
	/** Bytes that differ from place to place, so that a misplaced copy shows. */
	std::string pattern(std::size_t size, std::uint32_t seed)
	{
		std::string bytes(size, '\0');
		std::uint32_t state = seed * 2654435761u + 1;
		for (char& c : bytes) {
			state = state * 1103515245u + 12345u;
			c = char(state >> 24);
		}
		return bytes;
	}

	TEST(CinematicsVideoReadingTest, AChunkedStreamReadsItsChunksInOrderThroughTheCacheAndPastIt)
	{
		const std::string file = pattern(300000, 1);
		SharedSource source;
		source.File = Fixtures::OwnedStream(file);
		source.Cache.reset(new std::uint8_t[SharedSource::CacheSize]());
		// A small chunk, one larger than the cache, one far back in the file, one at its very end.
		const LegacyVideoChunkList chunks = {{100, 10}, {70000, 100000}, {5, 3}, {299990, 10}};
		const std::string expected = file.substr(100, 10) + file.substr(70000, 100000) + file.substr(5, 3) + file.substr(299990, 10);

		ChunkedStream stream;
		EXPECT_FALSE(stream.IsValid());
		stream.Reset(&source, &chunks);
		EXPECT_TRUE(stream.IsValid());
		EXPECT_EQ(stream.GetSize(), std::int64_t(expected.size()));

		for (const std::int64_t step : {std::int64_t(1), std::int64_t(7), std::int64_t(4096), std::int64_t(65536), std::int64_t(70000)}) {
			SCOPED_TRACE(step);
			ASSERT_EQ(stream.Seek(0, Haxel::IO::SeekOrigin::Begin), 0);
			std::string read;
			std::string part(std::size_t(step), '\0');
			while (true) {
				const std::int64_t n = stream.Read(part.data(), step);
				if (n <= 0) {
					break;
				}
				read.append(part.data(), std::size_t(n));
			}
			EXPECT_EQ(read, expected);
			EXPECT_EQ(stream.GetPosition(), std::int64_t(expected.size()));
		}

		// Going back into an earlier chunk starts the chunk walk over.
		ASSERT_EQ(stream.Seek(-13, Haxel::IO::SeekOrigin::End), std::int64_t(expected.size()) - 13);
		ASSERT_EQ(stream.Seek(-100008, Haxel::IO::SeekOrigin::Current), 2);
		std::string part(20, '\0');
		ASSERT_EQ(stream.Read(part.data(), 20), 20);
		EXPECT_EQ(part, expected.substr(2, 20));
		EXPECT_EQ(stream.Seek(-1, Haxel::IO::SeekOrigin::Begin), Haxel::IO::Stream::OutOfRange);

		stream.Dispose();
		EXPECT_FALSE(stream.IsValid());
		EXPECT_EQ(stream.Read(part.data(), 20), 0);
	}

	TEST(CinematicsVideoReadingTest, AChunkThatRunsPastTheFileDeliversWhatTheFileHas)
	{
		const std::string file = pattern(1000, 2);
		SharedSource source;
		source.File = Fixtures::OwnedStream(file);
		source.Cache.reset(new std::uint8_t[SharedSource::CacheSize]());
		const LegacyVideoChunkList chunks = {{990, 50}};
		ChunkedStream stream;
		stream.Reset(&source, &chunks);
		std::string part(50, '\0');
		EXPECT_EQ(stream.Read(part.data(), 50), 10);
		EXPECT_EQ(part.substr(0, 10), file.substr(990));
		EXPECT_EQ(stream.Read(part.data(), 50), 0);
	}

	/** A native file whose records are `sizes` bytes of pattern, the header at the front. */
	struct RecordFile
	{
		std::string bytes;
		std::vector<std::string> records;
		std::int64_t bodyOffset = 0;

		explicit RecordFile(const std::vector<std::uint32_t>& sizes)
		{
			NativeVideoFile file;
			for (std::size_t i = 0; i < sizes.size(); i++) {
				records.push_back(pattern(sizes[i], std::uint32_t(i + 10)));
				file.records.push_back(NativeRecord().Raw(records.back()));
			}
			// An extension that leaves the body off the ring's 32-byte grid: the first bytes are dropped.
			file.extension = "odd";
			bytes = NativeVideoWriter::Write(file);
			bodyOffset = 25 + 3;
		}
	};

	/** Takes every record in turn and compares it; how many were taken in place. */
	std::size_t takeAll(RingBuffer& ring, const RecordFile& file)
	{
		std::unique_ptr<std::uint8_t[]> scratch;
		std::uint32_t capacity = 0;
		std::size_t inPlace = 0;
		for (std::size_t i = 0; i < file.records.size(); i++) {
			SCOPED_TRACE(i);
			RingBuffer::Record record;
			if (!ring.TakeRecord(scratch, capacity, record)) {
				ADD_FAILURE() << "record " << i << " was not taken";
				return inPlace;
			}
			EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Data), record.Size), file.records[i]);
			inPlace += (record.InPlace ? 1 : 0);
			ring.ReleaseRecord(record);
		}
		RingBuffer::Record end;
		EXPECT_FALSE(ring.TakeRecord(scratch, capacity, end));
		return inPlace;
	}

	const std::vector<std::uint32_t> RecordSizes = {
		// Small ones, then one larger than the ring less a chunk (copied), then ones that wrap the ring's end (copied).
		100, 5000, 70000, 60000, RingBuffer::Capacity - RingBuffer::ChunkSize + 1, 90000, 90000, 90000, 1, 2, 3, 40000};

	TEST(CinematicsVideoReadingTest, RecordsAreTakenInPlaceOrCopiedWithoutTheThread)
	{
		const RecordFile file(RecordSizes);
		std::unique_ptr<Haxel::IO::Stream> source = Fixtures::OwnedStream(file.bytes);
		RingBuffer ring;
		ASSERT_TRUE(ring.Reset(source.get(), file.bodyOffset));
		ASSERT_TRUE(ring.Prime());
		EXPECT_FALSE(ring.IsThreadRunning());
		const std::size_t inPlace = takeAll(ring, file);
		EXPECT_GT(inPlace, 3u);
		EXPECT_LT(inPlace, RecordSizes.size());
		EXPECT_TRUE(ring.IsEndOfFile());
		EXPECT_EQ(ring.GetFileOffset(), std::int64_t(file.bytes.size()));
	}

	TEST(CinematicsVideoReadingTest, RecordsAreTheSameWhenTheReaderThreadFillsTheRing)
	{
		const RecordFile file(RecordSizes);
		for (int run = 0; run < 5; run++) {
			SCOPED_TRACE(run);
			std::unique_ptr<Haxel::IO::Stream> source = Fixtures::OwnedStream(file.bytes);
			RingBuffer ring;
			ASSERT_TRUE(ring.Reset(source.get(), file.bodyOffset));
			ASSERT_TRUE(ring.Prime());
			ASSERT_TRUE(ring.StartThread());
			EXPECT_TRUE(ring.IsThreadRunning());
			takeAll(ring, file);
			ring.StopThread();
			EXPECT_FALSE(ring.IsThreadRunning());
		}
	}

	TEST(CinematicsVideoReadingTest, AReaderThreadWaitingForSpaceIsStoppedAndJoined)
	{
		// More than the ring holds: the thread fills it and waits for space that never comes.
		const RecordFile file({RingBuffer::Capacity, RingBuffer::Capacity});
		std::unique_ptr<Haxel::IO::Stream> source = Fixtures::OwnedStream(file.bytes);
		{
			RingBuffer ring;
			ASSERT_TRUE(ring.Reset(source.get(), file.bodyOffset));
			ASSERT_TRUE(ring.Prime());
			ASSERT_TRUE(ring.StartThread());
			EXPECT_GE(ring.WaitForData(RingBuffer::Capacity - RingBuffer::ChunkSize), RingBuffer::Capacity - RingBuffer::ChunkSize);
			// Starting over stops the thread first.
			ASSERT_TRUE(ring.Reset(source.get(), file.bodyOffset));
			EXPECT_FALSE(ring.IsThreadRunning());
			ASSERT_TRUE(ring.Prime());
			ASSERT_TRUE(ring.StartThread());
		}
		// The destructor stopped and joined it: the source may go now.
		source.reset();
	}

	TEST(CinematicsVideoReadingTest, RecordSizesOutOfRangeAndCutRecordsAreNotTaken)
	{
		struct Case
		{
			const char* name;
			std::string body;
		};
		Fixtures::BlockWriter zero, huge, cut, sizeCut;
		zero.U32(0).Append("x");
		huge.U32(MaxNativeRecordSize + 1).Append("x");
		cut.U32(10).Append("12345");
		sizeCut.U16(10);
		const Case cases[] = {{"size 0", zero.Data()}, {"above 8 MiB", huge.Data()}, {"cut short", cut.Data()}, {"size cut short", sizeCut.Data()}};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			std::unique_ptr<Haxel::IO::Stream> source = Fixtures::OwnedStream(c.body);
			RingBuffer ring;
			ASSERT_TRUE(ring.Reset(source.get(), 0));
			ASSERT_TRUE(ring.Prime());
			std::unique_ptr<std::uint8_t[]> scratch;
			std::uint32_t capacity = 0;
			RingBuffer::Record record;
			EXPECT_FALSE(ring.TakeRecord(scratch, capacity, record));
		}
	}

	TEST(CinematicsVideoReadingTest, ABodyPastTheFileCannotBeSoughtOrPrimed)
	{
		const std::string bytes = pattern(98, 3);
		std::unique_ptr<Haxel::IO::Stream> source = Fixtures::OwnedStream(bytes);
		RingBuffer ring;
		EXPECT_FALSE(ring.Reset(source.get(), 200)) << "the seek does not land";
		// Read from 96 on: the 4 bytes before the body are dropped, and only 2 are there.
		ASSERT_TRUE(ring.Reset(source.get(), 100));
		EXPECT_FALSE(ring.Prime());
		ASSERT_TRUE(ring.Reset(source.get(), 97));
		EXPECT_TRUE(ring.Prime());
		EXPECT_EQ(ring.GetFilled(), 1u);
		EXPECT_FALSE(ring.Reset(nullptr, 0));
	}
}
