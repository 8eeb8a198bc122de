/*
 * Exercises read-only windows onto part of a file, whose underlying file streams are borrowed from
 * a shared pool. A window takes the pool's idle stream or opens a new one, moves it to its own
 * offset, and gives it back at the end, when the pool keeps at most one. Descriptor counts and log
 * messages show whether a stream was reused, opened or closed, so those tests depend on the exact
 * message text and on when the windows are destroyed.
 */
#include "StreamTestSupport.h"

#include <Support/TestSupport.h>

#include <Shared/IO/BoundedFileStream.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Haxel::TraceLevel;
using Haxel::IO::BoundedFileStream;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::FileStreamPool;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;
using StreamTesting::DescriptorsOf;
using StreamTesting::ReadString;

namespace
{
	// The pattern repeats every 90 bytes, so a read from a wrong offset shows up unless the error
	// is a multiple of 90.
	std::string content(std::size_t size)
	{
		std::string text(size, ' ');
		for (std::size_t i = 0; i < size; i++) {
			text[i] = char(' ' + i % 90);
		}
		return text;
	}

	class BoundedFileStreamTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			path = dir.file("archive.pak");
			data = content(300);
			ASSERT_TRUE(Testing::WriteFile(path, data));
			pool = std::make_shared<FileStreamPool>(Haxel::Containers::StringView(path.data(), path.size()));
		}

		Testing::TempDir dir;
		std::string path;
		std::string data;
		// Declared last and therefore destroyed first, before the directory that holds its file.
		std::shared_ptr<FileStreamPool> pool;
	};
}

TEST_F(BoundedFileStreamTest, WindowPositionsAndReads)
{
	// Covers file bytes 50 to 149; positions in the window count from 0, so position 5 is file
	// byte 55.
	BoundedFileStream window(pool, 50, 100, 16);
	ASSERT_TRUE(window.IsValid());
	EXPECT_EQ(window.GetSize(), 100);
	EXPECT_EQ(window.GetPosition(), 0);
	EXPECT_EQ(ReadString(window, 5), data.substr(50, 5));

	struct Case
	{
		std::int64_t offset;
		SeekOrigin origin;
		std::int64_t result;
	};
	// The order matters, since seeks from Current build on the row before: 10, then 15, then 15 -
	// 16 = -1, which is refused. With the position at 15, adding `LLONG_MAX` would overflow, so
	// the range must be checked without a plain addition.
	const std::vector<Case> cases = {
		{0, SeekOrigin::End, 100},
		{1, SeekOrigin::End, Stream::OutOfRange},
		{-1, SeekOrigin::Begin, Stream::OutOfRange},
		{-100, SeekOrigin::End, 0},
		{-101, SeekOrigin::End, Stream::OutOfRange},
		{10, SeekOrigin::Begin, 10},
		{5, SeekOrigin::Current, 15},
		{-16, SeekOrigin::Current, Stream::OutOfRange},
		{0, SeekOrigin(7), Stream::OutOfRange},
		{LLONG_MAX, SeekOrigin::Current, Stream::OutOfRange},
		{LLONG_MIN, SeekOrigin::End, Stream::OutOfRange},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(window.Seek(c.offset, c.origin), c.result) << c.offset << " from " << int(c.origin);
	}
	// The failed seeks after the move to 15 must not have changed the position.
	EXPECT_EQ(window.GetPosition(), 15);

	// A read never passes the end of the window.
	EXPECT_EQ(window.Seek(90, SeekOrigin::Begin), 90);
	// Only 10 bytes remain, from 50 + 90 = 140, although the file itself goes on to 300.
	EXPECT_EQ(ReadString(window, 1000), data.substr(140, 10));
	EXPECT_EQ(ReadString(window, 1000), "");

	EXPECT_EQ(window.Write("x", 1), -1);
	EXPECT_EQ(window.SetSize(10), -1);
	EXPECT_TRUE(window.Flush());

	window.Dispose();
	EXPECT_FALSE(window.IsValid());
	EXPECT_EQ(window.GetPosition(), -1);
	EXPECT_EQ(window.Seek(0, SeekOrigin::Begin), -1);
	char byte;
	EXPECT_EQ(window.Read(&byte, 1), -1);
}

TEST_F(BoundedFileStreamTest, PoolKeepsOneIdleDescriptor)
{
	Testing::LogCapture capture;
	const std::string opened = "File \"" + path + "\" opened";
	const std::string closed = "File \"" + path + "\" closed";
	auto countOf = [&](const std::string& message) {
		std::size_t n = 0;
		for (const auto& record : capture.records()) {
			n += (record.message == message ? 1 : 0);
		}
		return n;
	};

	{
		// Both windows are alive together, so they cannot share one stream and its single file
		// position.
		BoundedFileStream first(pool, 0, 10, 16);
		BoundedFileStream second(pool, 100, 10, 16);
		EXPECT_EQ(DescriptorsOf(path).size(), 2u);
		EXPECT_EQ(ReadString(first, 10), data.substr(0, 10));
		EXPECT_EQ(ReadString(second, 10), data.substr(100, 10));
	}
	// One stream went back to the pool, the other one was closed.
	EXPECT_EQ(DescriptorsOf(path).size(), 1u);
	EXPECT_EQ(countOf(opened), 2u);
	EXPECT_EQ(countOf(closed), 1u);

	{
		// The idle stream serves the next window, repositioned and with another buffer size.
		BoundedFileStream third(pool, 200, 50, 4096);
		EXPECT_EQ(DescriptorsOf(path).size(), 1u);
		EXPECT_EQ(ReadString(third, 100), data.substr(200, 50));
	}
	EXPECT_EQ(countOf(opened), 2u);

	// With the windows gone, dropping this pointer destroys the pool and closes its idle stream.
	pool.reset();
	EXPECT_EQ(DescriptorsOf(path).size(), 0u);
	EXPECT_EQ(countOf(closed), 2u);
}

TEST_F(BoundedFileStreamTest, FailedStreamsAreNotPooled)
{
	auto missing = std::make_shared<FileStreamPool>("/nonexistent/archive.pak");
	Testing::LogCapture capture;
	{
		BoundedFileStream window(missing, 0, 10, 16);
		EXPECT_FALSE(window.IsValid());
		char byte;
		EXPECT_EQ(window.Read(&byte, 1), -1);
	}
	{
		BoundedFileStream window(missing, 0, 10, 16);
		EXPECT_FALSE(window.IsValid());
	}
	// Two failures for two windows show that each one tried to open the file afresh.
	std::size_t failures = 0;
	for (const auto& record : capture.records()) {
		failures += (record.level == TraceLevel::Error && record.message.find("Failed to open file \"/nonexistent/archive.pak\" with error 2") == 0);
	}
	EXPECT_EQ(failures, 2u);
}

TEST_F(BoundedFileStreamTest, HostileOffsetsReadNothingOutsideTheFile)
{
	Testing::LogCapture capture;
	// An offset before the file: the descriptor cannot be moved there, and nothing is read from where it stands.
	BoundedFileStream negative(pool, -50, 100, 16);
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to change position in file \"" + path + "\" with error 22 (Invalid argument)"));
	char buffer[100];
	// Must fail instead of returning the bytes at the start of the file, where the descriptor
	// still stands.
	EXPECT_EQ(negative.Read(buffer, sizeof(buffer)), -1);

	// A window whose end does not fit in 64 bits.
	BoundedFileStream huge(pool, LLONG_MAX - 10, 100, 16);
	// `LLONG_MAX` - 10 + 100 is 90 above the largest value, so this end has no valid file
	// position.
	EXPECT_EQ(huge.Seek(0, SeekOrigin::End), Stream::OutOfRange);
	EXPECT_EQ(huge.Read(buffer, sizeof(buffer)), -1);
}

TEST_F(BoundedFileStreamTest, AStreamPutIntoThePoolServesTheNextWindow)
{
	Testing::LogCapture capture;
	// How an archive hands the stream it read its index with to its first item.
	auto stream = std::make_unique<FileStream>(pool->GetPath(), FileAccess::Read, 8192);
	// Leaves the stream away from where the window begins, so the window must reposition it before
	// reading.
	stream->Seek(250, SeekOrigin::Begin);
	// Ownership moves to the pool; the null result means that nothing was handed back.
	EXPECT_EQ(pool->PutIdle(std::move(stream)), nullptr);
	EXPECT_EQ(DescriptorsOf(path).size(), 1u);

	BoundedFileStream window(pool, 20, 30, 64);
	EXPECT_EQ(ReadString(window, 30), data.substr(20, 30));
	std::size_t opened = 0;
	for (const auto& record : capture.records()) {
		opened += (record.message.find("opened") != std::string::npos);
	}
	EXPECT_EQ(opened, 1u);
	// The window still holds the stream, so the idle place is empty, and asking for it opens
	// nothing new.
	EXPECT_EQ(pool->TakeIdle(), nullptr);
}

TEST_F(BoundedFileStreamTest, WindowsOnSeveralThreadsShareThePool)
{
	std::vector<std::thread> threads;
	// Each thread writes only its own element, so no lock is needed, and the values are read after
	// the joins.
	std::vector<int> failures(4, 0);
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t] {
			for (int i = 0; i < 200; i++) {
				// Offsets stay below 250, so all 50 bytes lie within the 300-byte file and a short
				// read counts as a failure.
				const std::int64_t offset = (t * 37 + i * 11) % 250;
				// The buffer size cycles through 0, 16 and 32, so reused streams keep changing
				// size, down to no buffer.
				BoundedFileStream window(pool, offset, 50, (i % 3) * 16);
				if (ReadString(window, 50) != data.substr(std::size_t(offset), 50)) {
					failures[std::size_t(t)]++;
				}
			}
		});
	}
	for (auto& thread : threads) {
		thread.join();
	}
	EXPECT_EQ(failures, std::vector<int>(4, 0));
	EXPECT_EQ(DescriptorsOf(path).size(), 1u);
}
