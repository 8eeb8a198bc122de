/*
 * Drives FileStream against real files, pipes, directories and devices, and compares three views
 * of the same state: what the stream reports, what the file holds and what the kernel says of the
 * descriptor. Much of it concerns the one buffer, which holds either read-ahead or pending writes,
 * so the stream's position can differ from the descriptor's. Tests reveal the buffer by changing
 * the file behind the stream or by reading it before a flush. Failures are checked by return
 * value, log message and, where it matters, errno.
 */
#include "StreamTestSupport.h"

#include <Support/TestSupport.h>

#include <Shared/IO/FileStream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Haxel::TraceLevel;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;
using StreamTesting::DescriptorsOf;
using StreamTesting::ReadString;

namespace
{
	using Testing::view;

	/** The kernel's offset of a descriptor ("pos:" of /proc/self/fdinfo). */
	long long descriptorOffset(int fd)
	{
		const std::string info = Testing::ReadFile("/proc/self/fdinfo/" + std::to_string(fd));
		// The number follows "pos:" after white space, which atoll() skips.
		return std::atoll(info.c_str() + info.find("pos:") + 4);
	}

	// Letters in a cycle of 26: with 'a', index 25 is 'z' and index 26 is 'a' again. Patterns
	// started with 'a' and 'A' differ at each position, which tells old bytes from new ones.
	std::string pattern(std::size_t size, char first)
	{
		std::string text(size, ' ');
		for (std::size_t i = 0; i < size; i++) {
			text[i] = char(first + i % 26);
		}
		return text;
	}

	/** Overwrites a file's bytes behind the stream's back, so a test can tell buffered data from a new read. */
	void overwrite(const std::string& path, const std::string& text)
	{
		// Opened without O_TRUNC, so the file keeps its length, and written through a descriptor
		// of its own, so the stream's offset does not move.
		const int fd = ::open(path.c_str(), O_WRONLY);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
		::close(fd);
	}
}

// A failed open does not throw; it leaves an object that can still be called. Each case tries
// reading, seeking and writing on it.
TEST(FileStreamTest, OpenFailuresAreLoggedAndLeaveTheStreamClosed)
{
	Testing::TempDir dir;
	const std::string missing = dir.file("missing.bin");
	struct Case
	{
		FileAccess mode;
		std::string message;
		// 0 marks modes that are refused for themselves, without a system error to compare.
		int errorNumber;
	};
	const std::vector<Case> cases = {
		{FileAccess::Read, "Failed to open file \"" + missing + "\" with error 2 (No such file or directory)", ENOENT},
		{FileAccess::ReadWrite, "Failed to open file \"" + missing + "\" with error 2 (No such file or directory)", ENOENT},
		{FileAccess::None, "Failed to open file \"" + missing + "\" because of invalid mode (0)", 0},
		{FileAccess::Sequential, "Failed to open file \"" + missing + "\" because of invalid mode (64)", 0},
		{FileAccess::Write, "Failed to open file \"" + dir.path() + "\" with error 21 (Is a directory)", EISDIR},
	};
	for (const auto& c : cases) {
		Testing::LogCapture capture;
		errno = 0;
		// The write case uses the directory, because opening an absent file for writing would
		// create it and succeed.
		FileStream stream(view(c.mode == FileAccess::Write ? dir.path() : missing), c.mode, 64);
		if (c.errorNumber != 0) {
			EXPECT_EQ(errno, c.errorNumber) << c.message;
		}
		EXPECT_TRUE(capture.contains(TraceLevel::Error, c.message)) << c.message;
		EXPECT_FALSE(stream.IsValid());

		char byte;
		EXPECT_EQ(stream.Read(&byte, 1), -1);
		EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), Stream::OutOfRange);
		// A small write is only buffered; once the buffer must go to the descriptor, writes fail.
		EXPECT_EQ(stream.Write("ab", 2), 2);
		// The 64-byte buffer already holds 2 bytes, so 62 more fit. Writing them out then fails,
		// and the part that was taken is returned.
		EXPECT_EQ(stream.Write(pattern(100, 'a').data(), 100), 62);
		// The buffer is still full, so not one more byte is taken.
		EXPECT_EQ(stream.Write("c", 1), -1);
	}
	EXPECT_TRUE(DescriptorsOf(missing).empty());
}

// Both the texts and their order count, and closing is logged once per stream: `both` is disposed
// by hand and must not log again when it is destroyed.
TEST(FileStreamTest, OpeningAndClosingAreLoggedAtDebugLevel)
{
	Testing::TempDir dir;
	const std::string path = dir.file("log.txt");
	Testing::LogCapture capture;
	{
		FileStream writer(view(path), FileAccess::Write, 16);
		EXPECT_TRUE(writer.IsValid());
		EXPECT_EQ(writer.GetPath(), Haxel::Containers::StringView(path.c_str()));
	}
	{
		FileStream reader(view(path), FileAccess::Read, 16);
		FileStream both(view(path), FileAccess::ReadWrite, 16);
		both.Dispose();
		EXPECT_FALSE(both.IsValid());
	}
	const std::vector<std::string> expected = {
		"File \"" + path + "\" opened for write", "File \"" + path + "\" closed", "File \"" + path + "\" opened",
		"File \"" + path + "\" opened for read+write", "File \"" + path + "\" closed", "File \"" + path + "\" closed",
	};
	std::vector<std::string> messages;
	for (const auto& record : capture.records()) {
		// Skips records that do not name this file.
		if (record.message.find(path) != std::string::npos) {
			EXPECT_EQ(record.level, TraceLevel::Debug) << record.message;
			messages.push_back(record.message);
		}
	}
	EXPECT_EQ(messages, expected);
}

// Write empties the file on opening, while ReadWrite overwrites in place: "ab" over "0123456789"
// leaves "ab23456789". The file is read after each scope because the small writes are pending
// until the stream closes.
TEST(FileStreamTest, WriteTruncatesAndReadWriteKeepsTheContent)
{
	Testing::TempDir dir;
	const std::string path = dir.file("data.txt");
	ASSERT_TRUE(Testing::WriteFile(path, "0123456789"));
	{
		FileStream stream(view(path), FileAccess::ReadWrite, 64);
		EXPECT_EQ(stream.GetSize(), 10);
		EXPECT_EQ(stream.Write("ab", 2), 2);
	}
	EXPECT_EQ(Testing::ReadFile(path), "ab23456789");
	{
		FileStream stream(view(path), FileAccess::Write, 64);
		EXPECT_EQ(stream.GetSize(), 0);
		stream.Write("xyz", 3);
	}
	EXPECT_EQ(Testing::ReadFile(path), "xyz");
}

// Covers the lock and whether a child process inherits the descriptor, which is not the case
// unless InheritHandle asks for it.
TEST(FileStreamTest, OptionsLockAndInheritance)
{
	Testing::TempDir dir;
	const std::string path = dir.file("locked");
	ASSERT_TRUE(Testing::WriteFile(path, "x"));

	FileStream first(view(path), FileAccess::ReadWrite | FileAccess::Exclusive, 0);
	ASSERT_TRUE(first.IsValid());
	{
		Testing::LogCapture capture;
		// The lock is refused at once instead of waited for, even though the holder is in the same
		// process.
		FileStream second(view(path), FileAccess::Read | FileAccess::Exclusive, 0);
		EXPECT_FALSE(second.IsValid());
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to exclusively lock file \"" + path + "\" with error 11 (Resource temporarily unavailable)"));
	}
	// The failed locker closed its descriptor; only the first one remains, closed on exec.
	const std::vector<int> open = DescriptorsOf(path);
	ASSERT_EQ(open.size(), 1u);
	EXPECT_NE(::fcntl(open[0], F_GETFD) & FD_CLOEXEC, 0);
	// Releases the first descriptor, so that the count below sees only the new one.
	first.Dispose();

	FileStream inherited(view(path), FileAccess::Read | FileAccess::InheritHandle | FileAccess::Sequential, 0);
	const std::vector<int> inheritedOpen = DescriptorsOf(path);
	ASSERT_EQ(inheritedOpen.size(), 1u);
	EXPECT_EQ(::fcntl(inheritedOpen[0], F_GETFD) & FD_CLOEXEC, 0);
}

// A read on a pipe returns what has arrived and does not wait to fill the request; waiting would
// hang this test, since nothing more is written.
TEST(FileStreamTest, PipeHasNoSizeAndReadsReturnWhatArrived)
{
	Testing::TempDir dir;
	const std::string path = dir.file("fifo");
	ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
	// Opening the writing end first (read+write never blocks on a FIFO) lets the stream open at once.
	const int writer = ::open(path.c_str(), O_RDWR);
	ASSERT_GE(writer, 0);

	// Unbuffered, smaller than the first request of 100, and larger than it, so the request takes
	// different ways to the descriptor.
	for (std::int32_t bufferSize : {0, 64, 4096}) {
		FileStream stream(view(path), FileAccess::Read, bufferSize);
		ASSERT_TRUE(stream.IsValid());
		EXPECT_EQ(stream.GetSize(), -1);

		ASSERT_EQ(::write(writer, "hello", 5), 5);
		char buffer[100000];
		EXPECT_EQ(stream.Read(buffer, 100), 5) << bufferSize;
		ASSERT_EQ(::write(writer, "world", 5), 5);
		// Larger than the buffer: straight to the descriptor, and still no waiting for more.
		EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 5) << bufferSize;
		EXPECT_EQ(std::string(buffer, 5), "world");

		Testing::LogCapture capture;
		EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), Stream::OutOfRange) << bufferSize;
		// The caller can still read errno after the failure has been logged.
		EXPECT_EQ(errno, ESPIPE);
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to change position in file \"" + path + "\" with error 29 (Illegal seek)"));
	}
	::close(writer);
}

TEST(FileStreamTest, RegularOnlyRefusesEverythingElseWithoutWaiting)
{
	Testing::TempDir dir;
	const std::string fifo = dir.file("fifo");
	// Nobody writes to it: an ordinary open for reading would wait for good.
	ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
	ASSERT_TRUE(Testing::WriteFile(dir.file("file"), "contents"));
	// The link shows that it is the target's type that counts, not the link's.
	ASSERT_EQ(::symlink(fifo.c_str(), dir.file("link").c_str()), 0);
	for (const std::string& path : {fifo, dir.file("link"), std::string("/dev/null"), dir.path()}) {
		Testing::LogCapture capture;
		FileStream stream(view(path), FileAccess::Read | FileAccess::RegularOnly, 4096);
		EXPECT_FALSE(stream.IsValid()) << path;
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to open file \"" + path + "\": it is not a regular file")) << path;
	}
	EXPECT_TRUE(DescriptorsOf(fifo).empty());

	// A regular file opens as ever; its descriptor is left blocking, like that of any other open.
	FileStream stream(view(dir.file("file")), FileAccess::Read | FileAccess::RegularOnly, 4096);
	ASSERT_TRUE(stream.IsValid());
	EXPECT_EQ(stream.GetSize(), 8);
	const std::vector<int> open = DescriptorsOf(dir.file("file"));
	ASSERT_EQ(open.size(), 1u);
	EXPECT_EQ(::fcntl(open[0], F_GETFL) & O_NONBLOCK, 0);
	char buffer[16];
	EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 8);
}

// Opening and reading fail separately: the stream is valid until a read is tried, and a failed
// read leaves the position at 0.
TEST(FileStreamTest, ReadFailuresAreLoggedAndReported)
{
	// A directory opens read-only, but reading it fails.
	Testing::TempDir dir;
	for (std::int32_t bufferSize : {0, 64}) {
		FileStream stream(view(dir.path()), FileAccess::Read, bufferSize);
		ASSERT_TRUE(stream.IsValid());
		EXPECT_EQ(stream.GetSize(), -1);
		Testing::LogCapture capture;
		char buffer[16];
		EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), -1) << bufferSize;
		EXPECT_EQ(errno, EISDIR);
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to read from file \"" + dir.path() + "\" with error 21 (Is a directory)"));
		EXPECT_EQ(stream.GetPosition(), 0);
	}
}

// Open() on an open stream must neither lose pending bytes nor leak the old descriptor.
TEST(FileStreamTest, ReopeningClosesTheDescriptorHeldSoFar)
{
	Testing::TempDir dir;
	const std::string path = dir.file("reopened");
	FileStream stream(view(path), FileAccess::Write, 64);
	EXPECT_EQ(stream.Write("abc", 3), 3);
	// The pending bytes are written out before the file is opened again.
	stream.Open(FileAccess::Read);
	ASSERT_TRUE(stream.IsValid());
	EXPECT_EQ(DescriptorsOf(path).size(), 1u);
	// Reading starts again at 0, not at position 3 where the writing ended.
	EXPECT_EQ(ReadString(stream, 10), "abc");
}

TEST(FileStreamTest, UnbufferedStreamGoesStraightToTheDescriptor)
{
	Testing::TempDir dir;
	const std::string path = dir.file("direct");
	FileStream writer(view(path), FileAccess::Write, 0);
	EXPECT_EQ(writer.Write("abc", 3), 3);
	// Visible in the file with neither Flush() nor Dispose().
	EXPECT_EQ(Testing::ReadFile(path), "abc");
	writer.Write("def", 3);
	EXPECT_EQ(Testing::ReadFile(path), "abcdef");

	FileStream reader(view(path), FileAccess::Read, 0);
	EXPECT_EQ(ReadString(reader, 3), "abc");
	overwrite(path, "ABCDEF");
	// No read-ahead was kept: the next bytes come from the file as it is now.
	EXPECT_EQ(ReadString(reader, 3), "DEF");
}

// Reading 10 bytes fetches 64. Replacing the file afterwards makes the source of the next byte
// visible: lower case comes from the buffer, upper case from a new read.
TEST(FileStreamTest, SeekInsideTheReadAheadMakesNoSecondRead)
{
	Testing::TempDir dir;
	const std::string path = dir.file("seek");
	const std::string original = pattern(200, 'a');
	const std::string replaced = pattern(200, 'A');
	struct Case
	{
		std::int64_t offset;
		SeekOrigin origin;
		std::int64_t target;
		// Whether the byte at `target` must still come from the read-ahead. Offset 63 is its last
		// byte; 64 is already outside.
		bool fromBuffer;
	};
	// The stream reads 10 bytes with a 64-byte buffer, so the read-ahead covers [0, 64).
	const std::vector<Case> cases = {
		{-5, SeekOrigin::Current, 5, true},
		{0, SeekOrigin::Current, 10, true},
		{3, SeekOrigin::Begin, 3, true},
		{63, SeekOrigin::Begin, 63, true},
		{64, SeekOrigin::Begin, 64, false},
		{-10, SeekOrigin::End, 190, false},
	};
	for (const auto& c : cases) {
		ASSERT_TRUE(Testing::WriteFile(path, original));
		FileStream stream(view(path), FileAccess::Read, 64);
		EXPECT_EQ(ReadString(stream, 10), original.substr(0, 10));
		overwrite(path, replaced);

		// Relative seeks start from the logical position 10, not from the descriptor's 64: -5
		// leads to 5 and not to 59.
		EXPECT_EQ(stream.Seek(c.offset, c.origin), c.target);
		EXPECT_EQ(stream.GetPosition(), c.target);
		const std::string& expected = (c.fromBuffer ? original : replaced);
		EXPECT_EQ(ReadString(stream, 1), expected.substr(std::size_t(c.target), 1)) << c.target;
		if (c.fromBuffer) {
			// The descriptor was moved back to the end of the read-ahead.
			EXPECT_EQ(descriptorOffset(DescriptorsOf(path).at(0)), 64);
		}
	}
}

// Changing between reading and writing must carry the logical position over, although the buffer
// serves only one of the two at a time.
TEST(FileStreamTest, ReadAfterWriteAndWriteAfterReadKeepTheLogicalPosition)
{
	Testing::TempDir dir;
	const std::string path = dir.file("mixed");

	ASSERT_TRUE(Testing::WriteFile(path, "0123456789"));
	{
		FileStream stream(view(path), FileAccess::ReadWrite, 64);
		EXPECT_EQ(stream.Write("ab", 2), 2);
		// Still the old content: the two bytes are only in the buffer.
		EXPECT_EQ(Testing::ReadFile(path), "0123456789");
		// The pending bytes are written before reading.
		EXPECT_EQ(ReadString(stream, 3), "234");
		EXPECT_EQ(Testing::ReadFile(path), "ab23456789");
		EXPECT_EQ(stream.GetPosition(), 5);
	}

	ASSERT_TRUE(Testing::WriteFile(path, "0123456789"));
	{
		FileStream stream(view(path), FileAccess::ReadWrite, 64);
		EXPECT_EQ(ReadString(stream, 2), "01");
		// The read-ahead took the whole file; the write lands at the logical position 2.
		EXPECT_EQ(stream.Write("XY", 2), 2);
		// Two bytes read plus two written.
		EXPECT_EQ(stream.GetPosition(), 4);
	}
	// Had the descriptor stayed at 10, where the read-ahead left it, XY would have been appended
	// instead.
	EXPECT_EQ(Testing::ReadFile(path), "01XY456789");
}

// GetSize() has to look at both the file and the buffer: it is the file's length or the end of the
// pending bytes, whichever is larger.
TEST(FileStreamTest, SizeCountsPendingWrites)
{
	Testing::TempDir dir;
	const std::string path = dir.file("growing");
	FileStream stream(view(path), FileAccess::Write, 64);
	EXPECT_EQ(stream.GetSize(), 0);
	stream.Write(pattern(10, 'a').data(), 10);
	EXPECT_EQ(stream.GetSize(), 10);
	// The file itself is still empty, so the 10 reported above came from the buffer.
	EXPECT_EQ(Testing::ReadFile(path).size(), 0u);
	stream.Write(pattern(100, 'a').data(), 100);
	EXPECT_EQ(stream.GetSize(), 110);
	EXPECT_TRUE(stream.Flush());
	EXPECT_EQ(Testing::ReadFile(path).size(), 110u);

	// Rewriting the start does not make the file larger.
	EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), 0);
	stream.Write("zz", 2);
	// The pending bytes end at 2, well inside the 110 already there.
	EXPECT_EQ(stream.GetSize(), 110);
}

TEST(FileStreamTest, SetSizeTruncatesExtendsAndRefusesNegativeSizes)
{
	Testing::TempDir dir;
	const std::string path = dir.file("resize");
	ASSERT_TRUE(Testing::WriteFile(path, "0123456789"));
	FileStream stream(view(path), FileAccess::ReadWrite, 64);
	stream.Seek(8, SeekOrigin::Begin);
	stream.Write("ab", 2);

	// The pending "ab" at offsets 8 and 9 must not come back after the cut. The position, 10
	// before the call, is pulled back to the new end.
	EXPECT_EQ(stream.SetSize(4), 4);
	EXPECT_EQ(stream.GetPosition(), 4);
	EXPECT_EQ(stream.GetSize(), 4);
	EXPECT_EQ(Testing::ReadFile(path), "0123");

	EXPECT_EQ(stream.SetSize(6), 6);
	// The added bytes are zeros. The explicit length keeps them in the expected string.
	EXPECT_EQ(Testing::ReadFile(path), std::string("0123\0\0", 6));

	Testing::LogCapture capture;
	// An invalid size gives OutOfRange, whereas the size limit below gives Invalid, so callers can
	// tell a bad argument from a failure.
	EXPECT_EQ(stream.SetSize(-1), Stream::OutOfRange);
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to resize file \"" + path + "\" with error 22 (Invalid argument)"));
	EXPECT_EQ(errno, EINVAL);

	// Any other failure is no refused size: a size beyond the process's file-size limit.
	const Testing::ChildResult result = Testing::RunInChild([&] {
		// Without this, exceeding the limit would end the process by signal before the call could
		// return EFBIG.
		std::signal(SIGXFSZ, SIG_IGN);
		// This lowers the hard limit too, which an ordinary process cannot raise again; hence the
		// child process.
		const rlimit limit{1000, 1000};
		if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
			// Separate exit codes tell what went wrong: 10 for the set-up, 1 for the result or
			// errno, 2 for the log message.
			return 10;
		}
		Testing::LogCapture childCapture;
		if (stream.SetSize(2000) != Stream::Invalid || errno != EFBIG) {
			return 1;
		}
		return childCapture.contains(TraceLevel::Error, "Failed to resize file \"" + path + "\" with error 27 (File too large)") ? 0 : 2;
	});
	EXPECT_TRUE(result.exited && result.exitCode == 0) << result.exitCode << result.err;
	EXPECT_EQ(Testing::ReadFile(path).size(), 6u);
}

// With a buffer, a successful Write() only means that the bytes were taken. Whether they reached
// the device shows in Flush(), or when the buffer overflows.
TEST(FileStreamTest, WriteFailuresAreLoggedAndReported)
{
	// Unbuffered: the first write reaches the device and fails.
	{
		Testing::LogCapture capture;
		FileStream full("/dev/full", FileAccess::Write, 0);
		ASSERT_TRUE(full.IsValid());
		EXPECT_EQ(full.GetSize(), -1);
		EXPECT_EQ(full.Write("0123456789", 10), -1);
		EXPECT_EQ(errno, ENOSPC);
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to write to file \"/dev/full\" with error 28 (No space left on device)"));
	}
	// Buffered: the write is taken, and the failure shows when the buffer is written out.
	{
		Testing::LogCapture capture;
		FileStream full("/dev/full", FileAccess::Write, 64);
		EXPECT_EQ(full.Write("0123456789", 10), 10);
		EXPECT_EQ(capture.count(TraceLevel::Error), 0u);
		// The 10 bytes stay in the buffer after this failure, which is why only 64 - 10 = 54 of
		// the later 100 fit.
		EXPECT_FALSE(full.Flush());
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to write to file \"/dev/full\" with error 28 (No space left on device)"));
		// The unwritten bytes are kept for another attempt: a seek fails the same way.
		EXPECT_EQ(full.Seek(0, SeekOrigin::Begin), -1);
		// Overflowing the buffer: the part that fit is reported as taken, then nothing more.
		EXPECT_EQ(full.Write(pattern(100, 'a').data(), 100), 54);
		EXPECT_EQ(full.Write("x", 1), -1);
	}
}

TEST(FileStreamTest, MixedOperationsMatchAPlainModel)
{
	// Random reads, writes and seeks against a string that models the file: every buffer size,
	// including unbuffered and tiny buffers, must give the same bytes and positions.
	Testing::TempDir dir;
	for (std::int32_t bufferSize : {0, 1, 7, 64, 4096}) {
		const std::string path = dir.file("model" + std::to_string(bufferSize));
		std::string model = pattern(3000, 'a');
		ASSERT_TRUE(Testing::WriteFile(path, model));
		FileStream stream(view(path), FileAccess::ReadWrite, bufferSize);
		std::int64_t position = 0;
		// A fixed seed per buffer size, so a failing step number can be reproduced.
		std::mt19937 random(bufferSize + 1);
		for (int step = 0; step < 2000; step++) {
			const int op = int(random() % 4);
			const std::int64_t count = std::int64_t(random() % 300);
			if (op == 0) {
				const std::string got = ReadString(stream, count);
				// Reads stop at the end of the file: at position 2900 of 3000, a request for 250
				// expects 100.
				const std::int64_t expected = std::min<std::int64_t>(count, std::int64_t(model.size()) - position);
				ASSERT_EQ(got, model.substr(std::size_t(position), std::size_t(expected))) << "step " << step;
				position += expected;
			} else if (op == 1) {
				// The first letter changes with the step, so bytes left over from an earlier write
				// are likely to be noticed.
				const std::string text = pattern(std::size_t(count), char('A' + step % 20));
				ASSERT_EQ(stream.Write(text.data(), count), count);
				if (position + count > std::int64_t(model.size())) {
					model.resize(std::size_t(position + count));
				}
				model.replace(std::size_t(position), std::size_t(count), text);
				position += count;
			} else if (op == 2) {
				// The + 1 includes the end of the file itself. Targets never lie beyond it, so the
				// model needs no rule for gaps.
				const std::int64_t target = std::int64_t(random() % (model.size() + 1));
				ASSERT_EQ(stream.Seek(target - position, SeekOrigin::Current), target);
				position = target;
			} else {
				const std::int64_t target = std::int64_t(random() % (model.size() + 1));
				ASSERT_EQ(stream.Seek(target, SeekOrigin::Begin), target);
				position = target;
			}
			// Checked after each step, while writes may still be pending, so the first operation
			// that goes wrong is the one reported.
			ASSERT_EQ(stream.GetPosition(), position) << "step " << step;
			ASSERT_EQ(stream.GetSize(), std::int64_t(model.size())) << "step " << step;
		}
		// Writes out what is pending; only then can the file be compared with the model.
		stream.Dispose();
		EXPECT_EQ(Testing::ReadFile(path), model) << bufferSize;
	}
}

TEST(FileStreamTest, LargeReadsAroundTheBuffer)
{
	Testing::TempDir dir;
	const std::string path = dir.file("large");
	const std::string content = pattern(100, 'a');
	ASSERT_TRUE(Testing::WriteFile(path, content));
	FileStream stream(view(path), FileAccess::Read, 16);
	// Fetches 16 bytes and uses 5, which leaves 11 in the buffer.
	EXPECT_EQ(ReadString(stream, 5), content.substr(0, 5));
	// 11 bytes from the read-ahead, the rest straight from the file.
	EXPECT_EQ(ReadString(stream, 30), content.substr(5, 30));
	// From position 35 only 65 bytes are left, so the request for 1000 comes back short, and the
	// next read finds the end.
	EXPECT_EQ(ReadString(stream, 1000), content.substr(35));
	EXPECT_EQ(ReadString(stream, 10), "");

	char byte;
	Testing::LogCapture capture;
	// Null pointers are logged and return 0, not the -1 of a failed read. The write is answered
	// the same way, although this stream was opened for reading only.
	EXPECT_EQ(stream.Read(nullptr, 1), 0);
	EXPECT_EQ(stream.Write(nullptr, 1), 0);
	EXPECT_EQ(stream.Read(&byte, 0), 0);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "destination is null"));
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "source is null"));
}

TEST(FileStreamTest, ErrorDescriptions)
{
	using Haxel::IO::Implementation::GetErrorDescription;
	// The text brings its own leading space and brackets, so it can be put straight after the
	// number in a message: "error 2" and " (No such file or directory)".
	EXPECT_STREQ(GetErrorDescription(ENOENT), " (No such file or directory)");
	EXPECT_STREQ(GetErrorDescription(ENOSPC), " (No space left on device)");
	EXPECT_STREQ(GetErrorDescription(ENOTEMPTY), " (Directory not empty)");
	// Codes without a text give an empty string and not null, so the message simply ends after the
	// number.
	EXPECT_STREQ(GetErrorDescription(EBADF), "");
	EXPECT_STREQ(GetErrorDescription(-1), "");
}
