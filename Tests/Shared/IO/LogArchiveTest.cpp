#include <Shared/IO/LogArchive.h>

#include <Shared/Base/TraceLogger.h>
#include <Shared/IO/MemoryStream.h>

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using Haxel::IO::ArchivePreviousLogFile;
using Haxel::IO::CopyArchiveRange;
using Haxel::IO::LogArchiveLimits;
using Haxel::IO::MemoryStream;

namespace
{
	constexpr const char ArchiveWarning[] = "the archive is left as it is";

	struct Member
	{
		std::size_t offset;
		std::size_t length;
		std::uint32_t modificationTime;
		std::string name;
	};

	std::uint32_t readUint32(const std::string& bytes, std::size_t at)
	{
		return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
			std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
	}

	/** The members of an archive; fails the test unless they cover the file exactly with the expected headers. */
	std::vector<Member> membersOf(const std::string& path)
	{
		const std::string bytes = Testing::ReadFile(path);
		std::vector<Member> members;
		std::size_t offset = 0;
		while (offset < bytes.size()) {
			EXPECT_GE(bytes.size() - offset, 20u);
			if (bytes.size() - offset < 20) {
				break;
			}
			const std::string header = bytes.substr(offset, 16);
			EXPECT_EQ(header.substr(0, 4), std::string("\x1f\x8b\x08\x0c", 4)) << "member at " << offset;
			EXPECT_EQ(header.substr(8, 8), std::string("\x00\xff\x08\x00" "Dz\x04\x00", 8)) << "member at " << offset;
			Member member;
			member.offset = offset;
			member.length = readUint32(bytes, offset + 16);
			member.modificationTime = readUint32(bytes, offset + 4);
			const std::size_t nameEnd = bytes.find('\0', offset + 20);
			member.name = bytes.substr(offset + 20, nameEnd - offset - 20);
			EXPECT_GE(member.length, 17u);
			EXPECT_LE(member.length, bytes.size() - offset);
			if (member.length < 17 || member.length > bytes.size() - offset) {
				break;
			}
			members.push_back(member);
			offset += member.length;
		}
		return members;
	}

	/** What gzip itself reads from the archive. */
	std::string unzip(const std::string& path)
	{
		const Testing::ChildResult result = Testing::RunProgram({"zcat", path});
		EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
		EXPECT_EQ(result.err, "");
		return result.out;
	}

	std::string randomBytes(std::size_t size, std::uint32_t seed)
	{
		std::mt19937 generator(seed);
		std::string bytes(size, '\0');
		for (char& c : bytes) {
			c = char(generator());
		}
		return bytes;
	}

	ino_t inodeOf(const std::string& path)
	{
		struct stat info = {};
		::stat(path.c_str(), &info);
		return info.st_ino;
	}

	/** A log file beside its archive; each run writes the log and archives it as the next start-up would. */
	class LogArchiveTest : public ::testing::Test
	{
	protected:
		std::string Log() const { return _dir.file("Zelk2.log"); }
		std::string Archive() const { return Log() + ".gz"; }

		/** Archives one run whose log holds `text`; returns what archiving returned. */
		bool Run(const std::string& text)
		{
			EXPECT_TRUE(Testing::WriteFile(Log(), text));
			return ArchivePreviousLogFile(Log().c_str());
		}

		/** Runs with the texts "run <i>\n" for i in [first, last]; returns their concatenation. */
		std::string Runs(int first, int last)
		{
			std::string all;
			for (int i = first; i <= last; i++) {
				const std::string text = "run " + std::to_string(i) + "\n";
				EXPECT_TRUE(Run(text));
				all += text;
			}
			return all;
		}

		void ExpectNoWorkingFiles() const
		{
			EXPECT_FALSE(Testing::PathExists(Archive() + ".tmp"));
			EXPECT_FALSE(Testing::PathExists(Archive() + ".new"));
		}

		Testing::TempDir _dir;
	};

	TEST_F(LogArchiveTest, FirstRunCreatesTheArchive)
	{
		const std::string text = "12:00:00.000 [I]        main() \xe2\x80\xa1 Hello\n";
		ASSERT_TRUE(Run(text));

		const std::vector<Member> members = membersOf(Archive());
		ASSERT_EQ(members.size(), 1u);
		EXPECT_EQ(members[0].name, "Zelk2.log");
		EXPECT_EQ(members[0].modificationTime, std::uint32_t(Haxel::TraceLogger::GetStartTime() / 1000));
		EXPECT_EQ(unzip(Archive()), text);
		// Archiving leaves the log itself alone; overwriting it is the caller's step.
		EXPECT_EQ(Testing::ReadFile(Log()), text);
		ExpectNoWorkingFiles();
	}

	TEST_F(LogArchiveTest, NothingToArchive)
	{
		// No log file, and an empty one: nothing is created, and the log may be overwritten.
		EXPECT_TRUE(ArchivePreviousLogFile(Log().c_str()));
		EXPECT_TRUE(ArchivePreviousLogFile(""));
		ASSERT_TRUE(Run(""));
		EXPECT_FALSE(Testing::PathExists(Archive()));
		ExpectNoWorkingFiles();

		// An empty log adds nothing to an existing archive either.
		ASSERT_TRUE(Run("first\n"));
		const std::string before = Testing::ReadFile(Archive());
		ASSERT_TRUE(Run(""));
		EXPECT_EQ(Testing::ReadFile(Archive()), before);
		ExpectNoWorkingFiles();
	}

	TEST_F(LogArchiveTest, AppendsInPlaceUpToTheMemberLimitThenKeepsTheNewest)
	{
		std::string all = Runs(1, 31);
		ASSERT_EQ(membersOf(Archive()).size(), 31u);
		const std::string before = Testing::ReadFile(Archive());
		const ino_t inode = inodeOf(Archive());

		// The 32nd run is appended to the same file, the earlier bytes untouched.
		all += Runs(32, 32);
		const std::string after = Testing::ReadFile(Archive());
		EXPECT_EQ(membersOf(Archive()).size(), 32u);
		EXPECT_EQ(inodeOf(Archive()), inode);
		EXPECT_EQ(after.substr(0, before.size()), before);
		EXPECT_EQ(unzip(Archive()), all);

		// The 33rd would pass the limit: the archive is rebuilt with the newest 15 runs and the new one.
		Runs(33, 33);
		EXPECT_EQ(membersOf(Archive()).size(), std::size_t(LogArchiveLimits::RewriteMemberLimit));
		std::string newest;
		for (int i = 18; i <= 33; i++) {
			newest += "run " + std::to_string(i) + "\n";
		}
		EXPECT_EQ(unzip(Archive()), newest);
		// Rebuilt beside the old file and renamed over it.
		EXPECT_NE(inodeOf(Archive()), inode);
		ExpectNoWorkingFiles();
	}

	TEST_F(LogArchiveTest, ByteLimitsDecideTheModeAndWhatIsKept)
	{
		// 31 runs of about 129,000 incompressible bytes: about 4,000,000 bytes in all.
		std::vector<std::string> texts;
		for (std::uint32_t i = 0; i < 31; i++) {
			texts.push_back(randomBytes(129000, i));
			ASSERT_TRUE(Run(texts.back()));
		}
		const std::vector<Member> before = membersOf(Archive());
		ASSERT_EQ(before.size(), 31u);
		const std::size_t total = before.back().offset + before.back().length;
		EXPECT_GT(total, 3990000u);
		EXPECT_LT(total, std::size_t(LogArchiveLimits::AppendByteLimit));

		// A new run of about 300,000 bytes passes the append limit: the newest members are kept while
		// they and the new one stay within 2,097,152 bytes.
		const std::string last = randomBytes(300000, 99);
		ASSERT_TRUE(Run(last));
		const std::vector<Member> after = membersOf(Archive());
		ASSERT_FALSE(after.empty());
		const std::size_t newLength = after.back().length;
		std::size_t kept = 0;
		std::size_t keptBytes = 0;
		while (kept < before.size() && keptBytes + before[before.size() - 1 - kept].length + newLength <= std::size_t(LogArchiveLimits::RewriteByteLimit)) {
			keptBytes += before[before.size() - 1 - kept].length;
			kept++;
		}
		EXPECT_GT(kept, 10u);
		ASSERT_EQ(after.size(), kept + 1);
		EXPECT_LE(Testing::ReadFile(Archive()).size(), std::size_t(LogArchiveLimits::RewriteByteLimit));
		std::string expected;
		for (std::size_t i = before.size() - kept; i < before.size(); i++) {
			expected += texts[i];
		}
		EXPECT_EQ(unzip(Archive()), expected + last);

		// A run larger than the rewrite limit replaces the whole of a full archive.
		Runs(1, LogArchiveLimits::AppendMemberLimit - int(after.size()));
		ASSERT_EQ(membersOf(Archive()).size(), std::size_t(LogArchiveLimits::AppendMemberLimit));
		const std::string huge = randomBytes(2200000, 7);
		ASSERT_TRUE(Run(huge));
		ASSERT_EQ(membersOf(Archive()).size(), 1u);
		EXPECT_EQ(unzip(Archive()), huge);
		ExpectNoWorkingFiles();
	}

	/** Sets the little-endian 32-bit value at `at`. */
	void putUint32(std::string& bytes, std::size_t at, std::uint32_t value)
	{
		for (int i = 0; i < 4; i++) {
			bytes[at + std::size_t(i)] = char(value >> (8 * i));
		}
	}

	TEST(LogArchiveDamageTest, AnArchiveThatDoesNotReadWholeIsKeptBesideANewOne)
	{
		struct Case
		{
			const char* name;
			/** Turns an archive of the runs 1 to 3 into the damaged one. */
			std::string (*damage)(const std::string& archive, const std::vector<Member>& members);
			/** The system gzip still finds nothing wrong with it: only the members' own lengths tell. */
			bool gzipAccepts;
		};
		const Case cases[] = {
			{"garbage after the last member", [](const std::string& a, const std::vector<Member>&) { return a + "trailing garbage bytes that are no member"; }, false},
			{"a few stray bytes at the end", [](const std::string& a, const std::vector<Member>&) { return a + "xyz"; }, false},
			{"first member not recognised",
				[](const std::string& a, const std::vector<Member>&) {
					std::string b = a;
					b[0] = 'X';
					return b;
				},
				false},
			{"first member's length taking in the second",
				[](const std::string& a, const std::vector<Member>& m) {
					std::string b = a;
					putUint32(b, 16, std::uint32_t(m[0].length + m[1].length));
					return b;
				},
				true},
			{"second member's length cut short",
				[](const std::string& a, const std::vector<Member>& m) {
					std::string b = a;
					putUint32(b, m[1].offset + 16, std::uint32_t(m[1].length - 1));
					return b;
				},
				true},
			{"second member without its length field",
				[](const std::string& a, const std::vector<Member>& m) {
					std::string b = a;
					b[m[1].offset + 12] = 'X';
					return b;
				},
				true},
			{"second member running past the end",
				[](const std::string& a, const std::vector<Member>& m) {
					std::string b = a;
					b[m[1].offset + 19] = '\x7f';
					return b;
				},
				true},
			{"second member's data corrupt",
				[](const std::string& a, const std::vector<Member>& m) {
					// Its first deflate block is of the reserved type.
					std::string b = a;
					b[m[1].offset + 20 + m[1].name.size() + 1] = '\xff';
					return b;
				},
				false},
			{"second member's checksum wrong",
				[](const std::string& a, const std::vector<Member>& m) {
					std::string b = a;
					b[m[1].offset + m[1].length - 8] ^= 0x01;
					return b;
				},
				false},
			{"last member cut short", [](const std::string& a, const std::vector<Member>&) { return a.substr(0, a.size() - 5); }, false},
			{"no gzip data at all", [](const std::string&, const std::vector<Member>&) { return std::string("not an archive"); }, false},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::TempDir dir;
			const std::string log = dir.file("Zelk2.log");
			const std::string archive = log + ".gz";
			for (int i = 1; i <= 3; i++) {
				ASSERT_TRUE(Testing::WriteFile(log, "run " + std::to_string(i) + "\n"));
				ASSERT_TRUE(ArchivePreviousLogFile(log.c_str()));
			}
			const std::vector<Member> members = membersOf(archive);
			ASSERT_EQ(members.size(), 3u);
			const std::string damaged = c.damage(Testing::ReadFile(archive), members);
			Testing::KeepFuzzSeed("LogArchiveFuzzer", Testing::ReadFile(archive));
			Testing::KeepFuzzSeed("LogArchiveFuzzer", damaged);
			ASSERT_TRUE(Testing::WriteFile(archive, damaged));
			const Testing::ChildResult check = Testing::RunProgram({"gzip", "-t", archive});
			EXPECT_EQ(check.exited && check.exitCode == 0, c.gzipAccepts) << check.err;

			ASSERT_TRUE(Testing::WriteFile(log, "new run\n"));
			{
				Testing::LogCapture capture;
				ASSERT_TRUE(ArchivePreviousLogFile(log.c_str()));
				EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Warning,
					"Log archive \"" + archive + "\" cannot be read whole; it is kept as \"" + archive + ".bak\" and a new one is started"));
			}
			// The damaged archive is kept byte for byte; the new one holds the new run alone.
			EXPECT_EQ(Testing::ReadFile(archive + ".bak"), damaged);
			EXPECT_EQ(membersOf(archive).size(), 1u);
			EXPECT_EQ(unzip(archive), "new run\n");
			EXPECT_FALSE(Testing::PathExists(archive + ".tmp"));

			// The next run is appended to the new archive; the kept one stays as it is.
			ASSERT_TRUE(Testing::WriteFile(log, "next run\n"));
			ASSERT_TRUE(ArchivePreviousLogFile(log.c_str()));
			EXPECT_EQ(unzip(archive), "new run\nnext run\n");
			EXPECT_EQ(Testing::ReadFile(archive + ".bak"), damaged);
		}
	}

	TEST_F(LogArchiveTest, AKeptArchiveIsNeverOverwritten)
	{
		Runs(1, 2);
		ASSERT_TRUE(Testing::WriteFile(Archive(), Testing::ReadFile(Archive()) + "garbage"));
		ASSERT_TRUE(Testing::WriteFile(Archive() + ".bak", "kept before"));
		const std::string damaged = Testing::ReadFile(Archive());

		Testing::LogCapture capture;
		ASSERT_TRUE(Run("run 3\n"));
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Warning, "it is kept as \"" + Archive() + ".bak.2\""));
		EXPECT_EQ(Testing::ReadFile(Archive() + ".bak"), "kept before");
		EXPECT_EQ(Testing::ReadFile(Archive() + ".bak.2"), damaged);
		EXPECT_EQ(unzip(Archive()), "run 3\n");
		ExpectNoWorkingFiles();
	}

	TEST_F(LogArchiveTest, TrimmingReadsOnlyTheMembersItKeeps)
	{
		// The oldest run is past the member limit and would go anyway: its damage costs nothing.
		Runs(1, LogArchiveLimits::AppendMemberLimit);
		std::string bytes = Testing::ReadFile(Archive());
		const std::vector<Member> members = membersOf(Archive());
		bytes[members[0].offset + members[0].length - 8] ^= 0x01;
		ASSERT_TRUE(Testing::WriteFile(Archive(), bytes));

		ASSERT_TRUE(Run("run 33\n"));
		EXPECT_FALSE(Testing::PathExists(Archive() + ".bak"));
		std::string newest;
		for (int i = 18; i <= 33; i++) {
			newest += "run " + std::to_string(i) + "\n";
		}
		EXPECT_EQ(unzip(Archive()), newest);
	}

	TEST_F(LogArchiveTest, FailuresLeaveTheArchiveAsItWas)
	{
		Runs(1, 32);
		const std::string before = Testing::ReadFile(Archive());

		// The replacement cannot be written (its name is taken by a folder).
		ASSERT_EQ(::mkdir((Archive() + ".new").c_str(), 0755), 0);
		{
			Testing::LogCapture capture;
			EXPECT_FALSE(Run("run 33\n"));
			EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Warning, "Cannot add the previous session to \"" + Archive() + "\", " + ArchiveWarning));
		}
		EXPECT_EQ(Testing::ReadFile(Archive()), before);
		EXPECT_FALSE(Testing::PathExists(Archive() + ".tmp"));
		ASSERT_EQ(::rmdir((Archive() + ".new").c_str()), 0);

		// An archive that cannot be read is never replaced.
		Testing::TempDir dir;
		const std::string log = dir.file("Zelk2.log");
		ASSERT_EQ(::mkdir((log + ".gz").c_str(), 0755), 0);
		ASSERT_TRUE(Testing::WriteFile(log + ".gz/keep", "x"));
		ASSERT_TRUE(Testing::WriteFile(log, "run\n"));
		{
			Testing::LogCapture capture;
			EXPECT_FALSE(ArchivePreviousLogFile(log.c_str()));
			EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Warning, ArchiveWarning));
		}
		EXPECT_EQ(Testing::ReadFile(log + ".gz/keep"), "x");
		EXPECT_FALSE(Testing::PathExists(log + ".gz.tmp"));

		// A stale member file of an interrupted run is simply replaced.
		ASSERT_TRUE(Testing::WriteFile(Archive() + ".tmp", randomBytes(5000, 3)));
		EXPECT_TRUE(Run("run 33\n"));
		EXPECT_EQ(membersOf(Archive()).size(), std::size_t(LogArchiveLimits::RewriteMemberLimit));
		ExpectNoWorkingFiles();
	}

	TEST(LogArchiveFailureTest, WritesCutOffMidwayLeaveTheArchiveAsItWas)
	{
		// The process may not write files beyond a size limit: the new member still fits, but the
		// archive cannot grow (append) or the replacement cannot be completed (rewrite).
		struct Case
		{
			const char* name;
			int runs;
			/** The file size limit, relative to the archive's size when positive, absolute otherwise. */
			long limit;
		};
		const Case cases[] = {
			{"first archive", 0, -10},
			{"new member beside an archive", 3, -10},
			{"append in place", 3, 10},
			{"rewrite", 32, -300},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::TempDir dir;
			const std::string log = dir.file("Zelk2.log");
			const std::string archive = log + ".gz";
			for (int i = 1; i <= c.runs; i++) {
				ASSERT_TRUE(Testing::WriteFile(log, "run " + std::to_string(i) + "\n"));
				ASSERT_TRUE(ArchivePreviousLogFile(log.c_str()));
			}
			const std::string before = Testing::ReadFile(archive);
			ASSERT_TRUE(Testing::WriteFile(log, "the run that does not fit\n"));
			const rlim_t limit = rlim_t(c.limit > 0 ? long(before.size()) + c.limit : -c.limit);
			const Testing::ChildResult result = Testing::RunInChild([&] {
				::signal(SIGXFSZ, SIG_IGN);
				const struct rlimit bound = {limit, limit};
				::setrlimit(RLIMIT_FSIZE, &bound);
				return ArchivePreviousLogFile(log.c_str()) ? 1 : 0;
			});
			EXPECT_TRUE(result.exited);
			EXPECT_EQ(result.exitCode, 0) << "archiving must report the failure";
			EXPECT_EQ(Testing::ReadFile(archive), before);
			EXPECT_EQ(Testing::PathExists(archive), c.runs > 0);
			EXPECT_FALSE(Testing::PathExists(archive + ".tmp"));
			EXPECT_FALSE(Testing::PathExists(archive + ".new"));
		}
	}

	TEST(CopyArchiveRangeTest, CopiesExactlyTheRangeOrFails)
	{
		const std::string source = randomBytes(50000, 11);
		struct Case
		{
			const char* name;
			std::int64_t offset;
			std::int64_t length;
			std::int64_t destinationSize;   // -1: growable
			bool copied;
		};
		const Case cases[] = {
			{"several chunks", 3, 40000, -1, true},
			{"the whole source", 0, 50000, -1, true},
			{"nothing", 50000, 0, -1, true},
			{"offset past the end", 50001, 1, -1, false},
			{"length past the end", 49000, 1001, -1, false},
			{"destination too small", 0, 20000, 19999, false},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			MemoryStream input(source.data(), std::int64_t(source.size()));
			std::string fixed(c.destinationSize < 0 ? 0 : std::size_t(c.destinationSize), '\0');
			MemoryStream growable(std::int64_t(0));
			MemoryStream bounded(static_cast<void*>(fixed.data()), std::int64_t(fixed.size()));
			MemoryStream& output = (c.destinationSize < 0 ? growable : bounded);
			EXPECT_EQ(CopyArchiveRange(output, input, c.offset, c.length), c.copied);
			if (c.copied) {
				ASSERT_EQ(output.GetSize(), c.length);
				EXPECT_EQ(std::string(reinterpret_cast<const char*>(output.GetBuffer()), std::size_t(c.length)),
					source.substr(std::size_t(c.offset), std::size_t(c.length)));
			}
		}
	}
}
