/*
 * Checks the log file an application writes: its encoded header line, the layout of record lines,
 * the replay of records collected before a file was attached, and what happens when files are
 * replaced, fail or are archived. The header is decoded by a small reader in this code, so the
 * encoder is held against independent expectations. Tests with fixed times pass records straight
 * to the sink, while those at the end go through the logger and flush it before they read the
 * file. Expected local times rest on one time zone set before main(), and the test that changes it
 * sets it back.
 */
#include <Vorn/Application.h>

#include <Shared/Base/CrashHandler.h>
#include <Shared/Base/Log.h>
#include <Shared/Base/TraceLogger.h>
#include <Shared/Containers/StringView.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/Version.h>

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Haxel::TraceLevel;
using Haxel::Containers::StringView;
using Vorn::Application;

namespace LogFileTesting
{
	// Log from functions every compiler spells alike ("void LogFileTesting::Before()").
	void Before()
	{
		// Called before a file is attached, yet expected as the first record in it.
		LOGI("Before the file: {}", 1);
	}

	void After()
	{
		// Called after attaching. Its line has no date, because the record above already opened
		// the day.
		LOGW("After the file: {}", 2);
	}
}

namespace
{
	// Local time in these tests is UTC+5:30 all year: local days start at 18:30 UTC.
	const bool TimeZoneSet = [] {
		::setenv("TZ", "IST-5:30", 1);
		::tzset();
		// The constant exists for its initialiser, which sets the zone before main() and so before
		// any test runs. In zone strings of this form the sign counts westwards, so -5:30 lies
		// east of UTC.
		return true;
	}();

	using Testing::view;

	/** Nanoseconds since the epoch of a UTC time. */
	std::uint64_t utc(int year, int month, int day, int hour, int minute, int second, int millisecond)
	{
		// Zeroing matters for the members not set below, such as the daylight saving flag.
		struct tm t = {};
		// The structure counts years from 1900 and, in the next member, months from 0.
		t.tm_year = year - 1900;
		t.tm_mon = month - 1;
		t.tm_mday = day;
		t.tm_hour = hour;
		t.tm_min = minute;
		t.tm_sec = second;
		// timegm() reads the fields as UTC; mktime() would apply the zone set above. Seconds are
		// first brought to milliseconds and the sum then to nanoseconds, so 9 milliseconds add
		// 9,000,000.
		return (std::uint64_t(::timegm(&t)) * 1000 + std::uint64_t(millisecond)) * 1000000;
	}

	/** Sends standard output and error to /dev/null while it exists: the sink writes console lines too. */
	class QuietConsole
	{
	public:
		// Flushes first, so that text already buffered still reaches the real streams, then keeps
		// duplicates of both descriptors for the way back.
		QuietConsole()
		{
			std::fflush(stdout);
			std::fflush(stderr);
			_out = ::dup(STDOUT_FILENO);
			_err = ::dup(STDERR_FILENO);
			const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
			::dup2(null, STDOUT_FILENO);
			::dup2(null, STDERR_FILENO);
			::close(null);
		}
		// Puts the saved descriptors back in place of /dev/null and closes the duplicates.
		~QuietConsole()
		{
			::dup2(_out, STDOUT_FILENO);
			::dup2(_err, STDERR_FILENO);
			::close(_out);
			::close(_err);
		}
		// A copy would hold the same two descriptors, and both destructors would restore and close
		// them.
		QuietConsole(const QuietConsole&) = delete;
		QuietConsole& operator=(const QuietConsole&) = delete;

	private:
		int _out;
		int _err;
	};

	struct Record
	{
		TraceLevel level;
		// Nanoseconds since the epoch in UTC, as utc() returns them; the conversion to local time
		// is left to the code under test.
		std::uint64_t timestamp;
		std::string function;
		std::string message;
		// Text and not a number. When it is empty, the line shows blanks in its place.
		std::string threadId;
	};

	/** Hands a record to the application's sink, as the logger's backend does. */
	void send(Application& app, const Record& r)
	{
		// Silences the console for this one call only, so that failures reported by the test
		// itself remain visible.
		QuietConsole quiet;
		// The sink takes the thread id before the function, unlike the order of the members in
		// Record.
		app.OnTraceReceived(r.level, r.timestamp, view(r.threadId), view(r.function), view(r.message));
	}

	// Formats a line without an application or a file. Besides checking the layout, the start-up
	// test uses it to compute line sizes and the expected file contents.
	std::string formatLine(const Record& r, bool withDate)
	{
		char buffer[Application::LineBufferSize];
		const std::size_t length = Application::FormatLogFileLine(buffer, withDate, r.level, r.timestamp, view(r.threadId), view(r.function), view(r.message));
		// The length includes the newline and may be the whole buffer, so there need not be a
		// terminator to go by.
		return std::string(buffer, length);
	}

	/** True when `line` is a logger's line: the date when asked, the time, "[letter]{thread id}", blanks, then `rest`. */
	bool hasLayout(const std::string& line, bool withDate, char letter, const std::string& rest)
	{
		std::size_t at = 0;
		// Reads the whole run of digits and then judges its length: digits(2) fails on "123". A
		// count of 0 stands for one digit or more.
		auto digits = [&](std::size_t count) {
			const std::size_t start = at;
			while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
				at++;
			}
			return count == 0 ? at > start : at - start == count;
		};
		// Moves on even after a mismatch, which can leave `at` beyond the end. The callers chain
		// these steps with &&, so nothing more is read after a failure and compare() is not given
		// such a position.
		auto literal = [&](const std::string& text) {
			const bool matches = line.compare(at, text.size(), text) == 0;
			at += text.size();
			return matches;
		};
		if (withDate && !(digits(4) && literal("/") && digits(2) && literal("/") && digits(2) && literal(" "))) {
			return false;
		}
		// Requires a thread id in braces, of whatever length, because records that come through
		// the logger carry a real one.
		if (!(digits(2) && literal(":") && digits(2) && literal(":") && digits(2) && literal(".") && digits(3) && literal(" ") &&
				literal(std::string("[") + letter + "]{") && digits(0) && literal("} "))) {
			return false;
		}
		// Skips the padding, whose width depends on the length of the thread id.
		while (at < line.size() && line[at] == ' ') {
			at++;
		}
		return line.substr(at) == rest;
	}

	// ---- Decoding the header record ---------------------------------------------------------------

	std::string decodeBase64Url(const std::string& text)
	{
		// The position of a character is its 6-bit value. The last two are "-" and "_", where
		// ordinary Base64 has "+" and "/".
		static const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
		std::string bytes;
		std::uint32_t bits = 0;
		int count = 0;
		for (char c : text) {
			const std::size_t index = Alphabet.find(c);
			EXPECT_NE(index, std::string::npos) << "not URL-safe Base64: " << c;
			// At most 12 bits are pending at a time, so older bits may fall off the top of the
			// 32-bit value unread.
			bits = (bits << 6) | std::uint32_t(index);
			count += 6;
			// Two characters give 12 bits: one byte is taken and 4 bits wait for the next
			// character. Bits left over at the end are dropped, and a padding character would fail
			// the check above.
			if (count >= 8) {
				count -= 8;
				bytes.push_back(char((bits >> count) & 0xFF));
			}
		}
		return bytes;
	}

	struct Header
	{
		// Tells in which form the version is stored; decodeRecord() derives the form from it.
		std::uint8_t first = 0;
		std::uint32_t flags = 0;
		std::uint8_t platform = 0;
		std::uint64_t startTime = 0;
		// In quarter hours, so +5:30 is 22.
		std::int32_t utcOffset = 0;
		std::uint32_t processId = 0;
		// The main thread's id minus the process id, which may be negative.
		std::int64_t threadOffset = 0;
		// Three numbers, or nothing when the version is stored as text among the strings.
		std::vector<std::uint32_t> version;
		std::string hash;
		// In the order of the record: executable name, host name, arguments and, for a version
		// without a known form, its text. Empty ones at the end may be missing.
		std::vector<std::string> strings;
		// The encoding of the string at the same index: 0 for raw bytes, 1 for 7 bits a character,
		// 2 and 3 for the two 6-bit alphabets.
		std::vector<std::uint32_t> encodings;
		/** Where each string's length field starts. */
		std::vector<std::size_t> stringOffsets;
	};

	class Reader
	{
	public:
		// Keeps a reference, so the bytes have to outlive the reader.
		explicit Reader(const std::string& bytes) : _bytes(bytes) {}

		bool atEnd() const { return _at >= _bytes.size(); }
		std::size_t position() const { return _at; }
		std::uint8_t byte()
		{
			EXPECT_LT(_at, _bytes.size());
			// Reading past the end fails the test but goes on with 0. That byte has no
			// continuation bit, so a number cut short still ends.
			return _at < _bytes.size() ? std::uint8_t(_bytes[_at++]) : 0;
		}
		// Reads groups of 7 bits, lowest first, where the top bit says that more follow. The
		// process id 4242 is 33 * 128 + 18 and arrives as 0x92 0x21.
		std::uint64_t variable()
		{
			std::uint64_t value = 0;
			// Ten groups are enough for 64 bits; the bound ends the loop if the continuation bit
			// never clears.
			for (int shift = 0; shift < 70; shift += 7) {
				const std::uint8_t b = byte();
				value |= std::uint64_t(b & 0x7F) << shift;
				if ((b & 0x80) == 0) {
					break;
				}
			}
			return value;
		}
		// Even values stand for zero and up, odd ones for negative numbers. For 27 the half is 13,
		// and flipping all its bits gives -14; 44 gives 22.
		std::int64_t zigZag() { const std::uint64_t v = variable(); return std::int64_t((v >> 1) ^ (0 - (v & 1))); }
		// Reads one string and reports how it was packed. The leading number holds the length in
		// its upper bits and the encoding in the lowest two: 0x0a is 10, so length 2 and encoding
		// 2.
		std::string compact(std::uint32_t& encoding)
		{
			const std::uint64_t word = variable();
			const std::size_t length = std::size_t(word >> 2);
			encoding = std::uint32_t(word & 3);
			// For raw text the length counts bytes. In the packed forms below it counts
			// characters.
			if (encoding == 0) {
				std::string raw = _bytes.substr(_at, length);
				_at += length;
				return raw;
			}
			static const std::string A = "abcdefghijklmnopqrstuvwxyz0123456789 .,-_:;/\\()[]{}=+*?!@#%&'\"<>";
			static const std::string B = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
			const int bitsPerCharacter = (encoding == 1 ? 7 : 6);
			std::string text;
			std::uint32_t held = 0;
			int heldBits = 0;
			// Bytes are added above the bits still held, and characters are taken from the bottom.
			// For 0x61 0x3f at 7 bits, the first byte gives "a" and leaves one zero bit; 0x3f
			// shifted by one then gives 0x7E, "~". Counting characters keeps the unused bits of
			// the last byte from being read as one more.
			while (text.size() < length) {
				// One byte is enough each time, as a character takes at most 7 bits.
				if (heldBits < bitsPerCharacter) {
					held |= std::uint32_t(byte()) << heldBits;
					heldBits += 8;
				}
				const std::uint32_t code = held & ((1u << bitsPerCharacter) - 1);
				held >>= bitsPerCharacter;
				heldBits -= bitsPerCharacter;
				text.push_back(encoding == 1 ? char(code) : encoding == 2 ? A[code] : B[code]);
			}
			return text;
		}

	private:
		const std::string& _bytes;
		std::size_t _at = 0;
	};

	// Reads the fields strictly in the order they are stored; there are no tags, so one field read
	// wrongly shifts all that follow.
	Header decodeRecord(const std::string& bytes)
	{
		Header h;
		Reader r(bytes);
		h.first = r.byte();
		h.flags = std::uint32_t(r.variable());
		h.platform = r.byte();
		h.startTime = r.variable();
		h.utcOffset = std::int32_t(r.zigZag());
		h.processId = std::uint32_t(r.variable());
		h.threadOffset = r.zigZag();
		// 0x01 gives 0, a version stored as text; 0x21 gives 1, three numbers; 0x41 gives 2, three
		// numbers and a hash.
		const int kind = (h.first - 1) / 32;
		if (kind != 0) {
			for (int i = 0; i < 3; i++) {
				h.version.push_back(std::uint32_t(r.variable()));
			}
		}
		if (kind == 2) {
			// Counts hexadecimal digits, not bytes, so that an odd length can be told from an even
			// one.
			const std::uint8_t digits = r.byte();
			static const char Hex[] = "0123456789abcdef";
			for (int i = 0; i < digits; i += 2) {
				const std::uint8_t b = r.byte();
				h.hash.push_back(Hex[b >> 4]);
				// With an odd count the low half of the last byte is unused: "abc" takes two bytes
				// and yields three digits.
				if (i + 1 < digits) {
					h.hash.push_back(Hex[b & 15]);
				}
			}
		}
		// The number of strings is not stored. They run to the end of the record, so the caller
		// has to pass exactly the encoded bytes.
		while (!r.atEnd()) {
			// Taken before the string is read, so that it points at the length field and not
			// behind the string.
			h.stringOffsets.push_back(r.position());
			std::uint32_t encoding;
			h.strings.push_back(r.compact(encoding));
			h.encodings.push_back(encoding);
		}
		return h;
	}

	std::string encode(const Application::LogFileHeaderFields& fields)
	{
		std::uint8_t record[Application::LogFileHeaderSize + 16];
		// The marker bytes also fill the 16 spare ones, so a write just beyond the permitted size
		// changes record[LogFileHeaderSize] and is noticed.
		std::memset(record, 0xEE, sizeof(record));
		const std::size_t size = Application::EncodeLogFileHeader(fields, record);
		EXPECT_LE(size, Application::LogFileHeaderSize);
		EXPECT_EQ(record[Application::LogFileHeaderSize], 0xEE) << "wrote past the record";
		// Cut to the returned size, since decodeRecord() would take marker bytes behind it for
		// further strings.
		return std::string(reinterpret_cast<const char*>(record), size);
	}

	// A valid set of fields from which the header tests change one or two. The arguments are not
	// set, and the version has the plain three-number form.
	Application::LogFileHeaderFields sampleFields()
	{
		Application::LogFileHeaderFields fields;
		fields.flags = 12;
		// In milliseconds, whereas the timestamps of records are in nanoseconds.
		fields.startTime = 1709532428009;
		fields.utcOffset = -14;
		fields.processId = 4242;
		// Two below the process id, so the stored difference is negative and tests the signed
		// form.
		fields.mainThreadId = 4240;
		fields.version = "3.9.0";
		fields.executableName = "zelk2";
		fields.hostName = "host";
		return fields;
	}

	// ---- Header -----------------------------------------------------------------------------------

	TEST(ApplicationLogFileTest, HeaderLineIdentifiesThisRun)
	{
		Testing::TempDir dir;
		const std::string path = dir.file("Zelk2.log");

		// The main thread is the one that creates the application object.
		std::unique_ptr<Application> app;
		// Filled in by the thread below. Joining the thread before the values are used makes both
		// of them visible here.
		pid_t creator = 0;
		std::thread([&] {
			// Made on another thread on purpose: on the test's own thread the difference between
			// thread id and process id could be 0 and would prove little.
			app = std::make_unique<Application>();
			creator = ::gettid();
		}).join();

		// The precise wall clock: time() reads a coarse one that can lag a few milliseconds behind.
		const auto wallMilliseconds = [] {
			return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
		};
		// The window is widened by a second on both sides, so small differences between clocks do
		// not fail the test.
		const std::int64_t before = wallMilliseconds() - 1000;
		app->AttachLogFile(path.c_str(), false);
		// Closes the file, so that the header has been written out before it is read.
		app->DetachLogFile();
		const std::int64_t after = wallMilliseconds() + 1000;

		const std::string text = Testing::ReadFile(path);
		const std::string prefix = Application::LogFileHeaderPrefix;
		ASSERT_EQ(text.substr(0, prefix.size()), prefix);
		const std::size_t end = text.find('\n');
		ASSERT_NE(end, std::string::npos);
		const std::string record = decodeBase64Url(text.substr(prefix.size(), end - prefix.size()));
		ASSERT_LE(record.size(), Application::LogFileHeaderSize);
		const Header h = decodeRecord(record);

		unsigned major = 0, minor = 0, patch = 0;
		// The expected numbers come from the version of this build, so the test needs no change
		// for a new release.
		ASSERT_EQ(std::sscanf(Vorn::ProgramVersion, "%u.%u.%u", &major, &minor, &patch), 3) << "this build's version has the release form";
		EXPECT_EQ(h.first, 0x21);
		EXPECT_EQ(h.version, (std::vector<std::uint32_t>{major, minor, patch}));
		// The lowest flag is added when the process runs as root or when its real and effective
		// users differ, so the expectation depends on who runs the test.
		EXPECT_EQ(h.flags, 12u + (::getuid() != ::geteuid() || ::geteuid() == 0 ? 1u : 0u));
		EXPECT_EQ(h.platform, 5);
		EXPECT_GE(std::int64_t(h.startTime), before);
		EXPECT_LE(std::int64_t(h.startTime), after);
		EXPECT_EQ(h.utcOffset, 22);   // +5:30
		EXPECT_EQ(h.processId, std::uint32_t(::getpid()));
		EXPECT_EQ(h.threadOffset, std::int64_t(creator) - std::int64_t(::getpid()));

		// The executable's name, the host name and the arguments after the program path.
		char host[256] = {};
		::gethostname(host, sizeof(host) - 1);
		const std::string commandLine = Testing::ReadFile("/proc/self/cmdline");
		std::string arguments;
		// The kernel ends each argument with a zero byte. Starting after the first one leaves out
		// the program path, and the rest is joined with blanks.
		for (std::size_t at = commandLine.find('\0') + 1; at < commandLine.size();) {
			const std::size_t zero = commandLine.find('\0', at);
			arguments += (arguments.empty() ? "" : " ") + commandLine.substr(at, zero - at);
			at = zero + 1;
		}
		ASSERT_GE(h.strings.size(), 1u);
		EXPECT_EQ(h.strings[0], "Vorn_ApplicationLogFileTest");
		// Empty strings at the end are not stored, so a missing entry counts as empty here and for
		// the arguments below.
		EXPECT_EQ(h.strings.size() > 1 ? h.strings[1] : std::string(), host);
		EXPECT_EQ(h.strings.size() > 2 ? h.strings[2] : std::string(), arguments);
		// A fourth string would be the version as text, which a version in release form must not
		// produce.
		EXPECT_LE(h.strings.size(), 3u);

		// Nothing was logged: the file holds the header line alone.
		EXPECT_EQ(text.size(), end + 1);
	}

	TEST(ApplicationLogFileTest, HeaderUtcOffsetIsRoundedToQuarterHours)
	{
		const struct
		{
			// The sign in these zone strings runs against the usual one: "EST+5" lies west of UTC
			// and gives -20 quarter hours.
			const char* zone;
			std::int32_t quarterHours;
		} cases[] = {
			{"UTC0", 0},
			{"NPT-5:45", 23},
			{"NST+3:30", -14},
			{"EST+5", -20},
			// Seven minutes round to nothing, eight to a quarter hour, on either side of UTC.
			{"AAA-0:07", 0},
			{"BBB-0:08", 1},
			{"CCC+0:08", -1},
		};
		// One object serves all zones, so the offset has to be worked out whenever a header is
		// written and not once at construction.
		Application app;
		for (const auto& c : cases) {
			SCOPED_TRACE(c.zone);
			::setenv("TZ", c.zone, 1);
			::tzset();
			// The header goes to memory here, so no log file is needed for each zone.
			Haxel::IO::MemoryStream stream(std::int64_t(1024));
			ASSERT_TRUE(app.WriteLogFileHeader(stream));
			const std::string text(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
			const std::string prefix = Application::LogFileHeaderPrefix;
			ASSERT_EQ(text.rfind(prefix, 0), 0u);
			// The last -1 leaves out the newline, which is no part of the encoded text.
			EXPECT_EQ(decodeRecord(decodeBase64Url(text.substr(prefix.size(), text.size() - prefix.size() - 1))).utcOffset, c.quarterHours);
		}
		::setenv("TZ", "IST-5:30", 1);
		::tzset();
	}

	TEST(ApplicationLogFileTest, HeaderVersionKinds)
	{
		struct Case
		{
			// The rows mark the limits of the known forms: nine digits are taken as a number but
			// ten are not, and a hash may have 40 digits but not 41 and no capitals.
			const char* version;
			std::uint8_t first;
			std::vector<std::uint32_t> numbers;
			std::string hash;
			// For a known form only the executable name is left, because host name and arguments
			// are empty and nothing follows them.
			std::vector<std::string> strings;
		};
		// Host name and arguments empty: a version of the known forms leaves trailing empty strings out.
		const Case cases[] = {
			{"3.9.0", 0x21, {3, 9, 0}, "", {"zelk2"}},
			{"123456789.0.7", 0x21, {123456789, 0, 7}, "", {"zelk2"}},
			{"1.2.r345-abc", 0x41, {1, 2, 345}, "abc", {"zelk2"}},
			{"1.2.r3-0123456789abcdef0123456789abcdef01234567", 0x41, {1, 2, 3}, "0123456789abcdef0123456789abcdef01234567", {"zelk2"}},
			// Anything else is written as text after the other three, empty ones included.
			{"custom build", 0x01, {}, "", {"zelk2", "", "", "custom build"}},
			{"1.2", 0x01, {}, "", {"zelk2", "", "", "1.2"}},
			{"1.2.3-beta", 0x01, {}, "", {"zelk2", "", "", "1.2.3-beta"}},
			{"1234567890.1.2", 0x01, {}, "", {"zelk2", "", "", "1234567890.1.2"}},
			{"1.2.r3-ABC", 0x01, {}, "", {"zelk2", "", "", "1.2.r3-ABC"}},
			{"1.2.r3-0123456789abcdef0123456789abcdef012345678", 0x01, {}, "", {"zelk2", "", "", "1.2.r3-0123456789abcdef0123456789abcdef012345678"}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.version);
			Application::LogFileHeaderFields fields = sampleFields();
			// The sample has a host name, which would be stored and hide whether trailing empty
			// strings are left out.
			fields.hostName = "";
			fields.version = c.version;
			const Header h = decodeRecord(encode(fields));
			EXPECT_EQ(h.first, c.first);
			EXPECT_EQ(h.version, c.numbers);
			EXPECT_EQ(h.hash, c.hash);
			EXPECT_EQ(h.strings, c.strings);
			// These fields are the same in every row. They show that the form of the version does
			// not disturb what is stored before it.
			EXPECT_EQ(h.flags, 12u);
			EXPECT_EQ(h.platform, 5);
			EXPECT_EQ(h.startTime, 1709532428009u);
			EXPECT_EQ(h.utcOffset, -14);
			EXPECT_EQ(h.processId, 4242u);
			EXPECT_EQ(h.threadOffset, -2);
		}

		// A host name keeps the empty arguments out but is itself written.
		const Header h = decodeRecord(encode(sampleFields()));
		EXPECT_EQ(h.strings, (std::vector<std::string>{"zelk2", "host"}));
	}

	TEST(ApplicationLogFileTest, HeaderStringEncodings)
	{
		struct Case
		{
			std::string text;
			// Empty where only the round trip matters and the stored bytes are not compared.
			std::string bytes;   // length field and payload
		};
		const Case cases[] = {
			// Alphabet A, 6 bits a character, low bits first: a = 0, b = 1.
			{"ab", std::string("\x0a\x40\x00", 3)},
			{"a.b-c", ""},
			// Alphabet B for capitals: A = 26, B = 27.
			{"AB", "\x0b\xda\x06"},
			// 7 bits a character for the rest: 'a' = 0x61, '~' = 0x7E.
			{"a~", "\x09\x61\x3f"},
			// Raw bytes once anything is not ASCII.
			{"\xc3\xa9t\xc3\xa9", "\x14\xc3\xa9t\xc3\xa9"},
			// Nothing at all for an empty string but its length.
			{"", std::string("\x00", 1)},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.text);
			Application::LogFileHeaderFields fields = sampleFields();
			fields.hostName = "";
			// A version without a known form is stored as the fourth string. This forces the
			// arguments to be stored even when they are empty, and its offset marks where their
			// bytes end.
			fields.version = "custom";
			fields.executableName = "x";
			fields.arguments = view(c.text);
			const std::string record = encode(fields);
			const Header h = decodeRecord(record);
			ASSERT_EQ(h.strings.size(), 4u);
			EXPECT_EQ(h.strings[2], c.text);
			if (!c.bytes.empty()) {
				// The distance between two neighbouring offsets covers the length field and the
				// payload of the arguments.
				EXPECT_EQ(record.substr(h.stringOffsets[2], h.stringOffsets[3] - h.stringOffsets[2]), c.bytes);
			}
		}
		// Text that both alphabets hold uses A.
		Application::LogFileHeaderFields fields = sampleFields();
		fields.arguments = "a.b-c";
		// Index 2 is the arguments, after the executable and host names. The texts that follow
		// need a capital, then a blank, then both, which neither 6-bit alphabet can hold, so the
		// last one takes 7 bits a character.
		EXPECT_EQ(decodeRecord(encode(fields)).encodings[2], 2u);
		fields.arguments = "a.B-c";
		EXPECT_EQ(decodeRecord(encode(fields)).encodings[2], 3u);
		fields.arguments = "a b";
		EXPECT_EQ(decodeRecord(encode(fields)).encodings[2], 2u);
		fields.arguments = "A b";
		EXPECT_EQ(decodeRecord(encode(fields)).encodings[2], 1u);
	}

	TEST(ApplicationLogFileTest, HeaderStringsAreCutToFitAndNeverInsideACharacter)
	{
		Application::LogFileHeaderFields fields = sampleFields();
		fields.arguments = "x";
		// A one-byte argument is encoded first, only to learn at which offset the arguments start
		// for these names.
		const std::size_t argumentsAt = decodeRecord(encode(fields)).stringOffsets[2];
		// The most bytes of arguments that are kept. It counts the text before packing: 300 times
		// "a" is cut to `limit` characters although they would take fewer bytes in the record.
		const std::size_t limit = Application::LogFileHeaderSize - argumentsAt - 4;

		struct Case
		{
			const char* name;
			std::string arguments;
			std::string stored;
			std::uint32_t encoding;
		};
		// One character of three bytes, which makes it possible to place the limit before, inside
		// or behind it.
		const std::string euro = "\xe2\x82\xac";
		// In the third row the character would start one byte before the limit, so it is dropped
		// whole; what remains is ASCII and can be packed. In the fourth it ends exactly at the
		// limit and stays, and the text is then stored as raw bytes.
		const Case cases[] = {
			{"ASCII, 300 bytes", std::string(300, 'a'), std::string(limit, 'a'), 2},
			{"exactly the limit", std::string(limit, 'a'), std::string(limit, 'a'), 2},
			{"a character across the limit", std::string(limit - 1, 'a') + euro + "bbb", std::string(limit - 1, 'a'), 2},
			{"a character ending at the limit", std::string(limit - 3, 'a') + euro + "bbb", std::string(limit - 3, 'a') + euro, 0},
			{"a character first", euro + std::string(300, 'c'), euro + std::string(limit - 3, 'c'), 0},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			fields.arguments = view(c.arguments);
			const std::string record = encode(fields);
			const Header h = decodeRecord(record);
			ASSERT_EQ(h.strings.size(), 3u);
			EXPECT_EQ(h.strings[2], c.stored);
			EXPECT_EQ(h.encodings[2], c.encoding);
			EXPECT_LE(record.size(), Application::LogFileHeaderSize);
		}

		// Room is kept for the strings that follow (24 bytes each), and a string with no room left is
		// written as an empty one.
		fields = sampleFields();
		// Adds a fourth string behind the three long ones, which must not be squeezed out by them.
		fields.version = "custom";
		const std::string longName(400, 'n');
		fields.executableName = view(longName);
		fields.hostName = view(longName);
		fields.arguments = view(longName);
		const std::string record = encode(fields);
		const Header h = decodeRecord(record);
		ASSERT_EQ(h.strings.size(), 4u);
		EXPECT_EQ(h.strings[3], "custom");
		EXPECT_LE(record.size(), Application::LogFileHeaderSize);
		for (int i = 0; i < 3; i++) {
			// Each name is compared with a run of its own length. How much of it is kept stays
			// open; only foreign bytes are ruled out.
			EXPECT_EQ(h.strings[i], std::string(h.strings[i].size(), 'n'));
		}
	}

	TEST(ApplicationLogFileTest, CommandLinePasswordsAreMasked)
	{
		struct Case
		{
			std::vector<std::string> arguments;
			std::string joined;
		};
		// Masking goes by position: an exact switch, an address that is not empty, then the
		// password. After the password the search starts again, so a second switch on the same
		// command line is masked as well.
		const Case cases[] = {
			{{}, ""},
			{{"/fullscreen", "level.qzl"}, "/fullscreen level.qzl"},
			{{"/connect", "example.org", "secret"}, "/connect example.org ***"},
			{{"--connect", "10.0.0.1:7438", "pass word"}, "--connect 10.0.0.1:7438 ***"},
			{{"-c", "host", "secret", "/mute"}, "-c host *** /mute"},
			// No password given, or an empty one: nothing to hide.
			{{"/connect", "host"}, "/connect host"},
			{{"/connect", "host", ""}, "/connect host "},
			// An empty address is skipped; what follows it is read afresh.
			{{"/connect", "", "/connect", "host", "secret"}, "/connect  /connect host ***"},
			// A password that looks like a switch is still a password.
			{{"/connect", "host", "-c", "/windowed"}, "/connect host *** /windowed"},
			{{"/connect", "host", "secret", "-c", "other", "second"}, "/connect host *** -c other ***"},
			// Only the exact switches.
			{{"/connection", "host", "secret"}, "/connection host secret"},
		};
		for (const Case& c : cases) {
			// The views point into the strings of the current row, which outlive the call.
			std::vector<StringView> views;
			for (const std::string& a : c.arguments) {
				views.push_back(view(a));
			}
			const Haxel::Containers::String joined = Application::JoinCommandLine({views.data(), views.size()});
			EXPECT_EQ(std::string(joined.data(), joined.size()), c.joined);
		}
	}

	// ---- Lines ------------------------------------------------------------------------------------

	TEST(ApplicationLogFileTest, LineLayout)
	{
		// 06:07:08.009 UTC is 11:37:08.009 local.
		const std::uint64_t t = utc(2024, 3, 4, 6, 7, 8, 9);
		// Has a return type, a parameter and a trailing qualifier, so each line also shows that
		// the file uses the shortened name.
		const std::string function = "virtual bool Vorn::Backends::SdlInputManager::isJoyPresent(int) const";
		const std::string name = "Vorn::Backends::SdlInputManager::isJoyPresent() \xe2\x80\xa1 ";
		struct Case
		{
			const char* name;
			Record record;
			bool withDate;
			std::string expected;
		};
		// The thread field is as wide as "{12345} ". Shorter ids are filled up with blanks, and a
		// longer one pushes the text to the right but keeps one blank. Verbose and Debug share the
		// letter D. Escape bytes become question marks, so a message cannot bring colours into the
		// file.
		const Case cases[] = {
			{"date first", {TraceLevel::Info, t, function, "Hello", ""}, true, "2024/03/04 11:37:08.009 [I]        " + name + "Hello\n"},
			{"verbose", {TraceLevel::Verbose, t, function, "m", ""}, false, "11:37:08.009 [D]        " + name + "m\n"},
			{"debug", {TraceLevel::Debug, t, function, "m", ""}, false, "11:37:08.009 [D]        " + name + "m\n"},
			{"warning", {TraceLevel::Warning, t, function, "m", ""}, false, "11:37:08.009 [W]        " + name + "m\n"},
			{"error", {TraceLevel::Error, t, function, "m", ""}, false, "11:37:08.009 [E]        " + name + "m\n"},
			{"assert", {TraceLevel::Assert, t, function, "m", ""}, false, "11:37:08.009 [A]        " + name + "m\n"},
			{"fatal", {TraceLevel::Fatal, t, function, "m", ""}, false, "11:37:08.009 [F]        " + name + "m\n"},
			{"thread id", {TraceLevel::Info, t, function, "m", "4321"}, false, "11:37:08.009 [I]{4321}  " + name + "m\n"},
			{"thread id filling the field", {TraceLevel::Info, t, function, "m", "12345"}, false, "11:37:08.009 [I]{12345} " + name + "m\n"},
			{"longer thread id", {TraceLevel::Info, t, function, "m", "1234567"}, false, "11:37:08.009 [I]{1234567} " + name + "m\n"},
			{"no function", {TraceLevel::Info, t, "", "just text", ""}, false, "11:37:08.009 [I]        just text\n"},
			{"no colours, escape bytes shown", {TraceLevel::Error, t, "", "a\x1b[31mb\x1b", ""}, false, "11:37:08.009 [E]        a?[31mb?\n"},
			{"cut at a zero byte", {TraceLevel::Info, t, "", std::string("ab\0cd", 5), ""}, false, "11:37:08.009 [I]        ab\n"},
			{"padded fields", {TraceLevel::Info, utc(2023, 12, 31, 18, 30, 0, 0), "", "m", ""}, true, "2024/01/01 00:00:00.000 [I]        m\n"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			EXPECT_EQ(formatLine(c.record, c.withDate), c.expected);
		}

		// A long message is cut; the newline always ends the line.
		const std::string line = formatLine({TraceLevel::Warning, t, function, std::string(6000, 'm'), ""}, true);
		// The newline may take the very last byte of the buffer, one more than a console line can
		// use, because a file line keeps no place for a terminator.
		ASSERT_EQ(line.size(), Application::LineBufferSize);
		EXPECT_EQ(line.substr(line.size() - 2), "m\n");
	}

	TEST(ApplicationLogFileTest, FirstLineOfEachLocalDayCarriesTheDate)
	{
		Testing::TempDir dir;
		const std::string path = dir.file("Zelk2.log");
		Application app;
		// With the start-up buffer closed, the lines below can only come from direct writes to the
		// attached file.
		app.CloseStartupLogBuffer();
		app.AttachLogFile(path.c_str(), false);
		// The day changes at 18:30 UTC in this zone. The second and third records are one
		// millisecond apart but fall on different local days, while midnight UTC plays no part.
		const Record records[] = {
			{TraceLevel::Info, utc(2024, 3, 4, 12, 0, 0, 0), "", "first of the run", ""},
			{TraceLevel::Info, utc(2024, 3, 4, 18, 29, 59, 999), "", "last of the local day", ""},
			{TraceLevel::Info, utc(2024, 3, 4, 18, 30, 0, 0), "", "next local day", ""},
			{TraceLevel::Info, utc(2024, 3, 4, 20, 0, 0, 0), "", "same day", ""},
			{TraceLevel::Info, utc(2024, 12, 31, 18, 30, 0, 0), "", "new year", ""},
		};
		for (const Record& r : records) {
			send(app, r);
		}
		app.DetachLogFile();

		const std::vector<std::string> lines = Testing::SplitLines(Testing::ReadFile(path));
		// The header and five records.
		ASSERT_EQ(lines.size(), 6u);
		EXPECT_EQ(lines[1], "2024/03/04 17:30:00.000 [I]        first of the run");
		EXPECT_EQ(lines[2], "23:59:59.999 [I]        last of the local day");
		EXPECT_EQ(lines[3], "2024/03/05 00:00:00.000 [I]        next local day");
		EXPECT_EQ(lines[4], "01:30:00.000 [I]        same day");
		EXPECT_EQ(lines[5], "2025/01/01 00:00:00.000 [I]        new year");
	}

	// ---- Start-up buffer --------------------------------------------------------------------------

	TEST(ApplicationLogFileTest, StartupRecordsAreReplayedUpToTheBufferSize)
	{
		const std::uint64_t t = utc(2024, 3, 4, 12, 0, 0, 0);
		const std::string note = Application::StartupOverflowNote;
		// One size well below the limit, one that fills the buffer exactly and one a single byte
		// larger.
		for (const std::size_t total : {std::size_t(1000), std::size_t(Application::StartupBufferSize), std::size_t(Application::StartupBufferSize) + 1}) {
			SCOPED_TRACE(total);
			Testing::TempDir dir;
			const std::string path = dir.file("Zelk2.log");
			Application app;

			// Records whose lines add up to exactly `total` bytes.
			std::string lines;
			for (int i = 0; lines.size() < total; i++) {
				// The letters and times differ from record to record, so a line that is lost,
				// repeated or out of order shows up in the comparison.
				Record r{TraceLevel::Info, t + std::uint64_t(i) * 1000000, "void Game::Start()", std::string(100, char('a' + i % 26)), ""};
				const std::size_t rest = total - lines.size();
				// Only the first line counts with a date, as in the replayed file; the records lie
				// milliseconds apart on the same day.
				const std::size_t full = formatLine(r, i == 0).size();
				// The last record takes up the whole rest, so that no remainder is left that is
				// too short for a line. For 1000 bytes, a first line of 154 and four of 143 leave
				// 274, and the last message grows from 100 to 231 characters.
				if (rest < full + 200) {
					r.message.resize(r.message.size() + rest - full);
				}
				send(app, r);
				lines += formatLine(r, i == 0);
			}
			// Guards the arithmetic above. Without an exact sum, the case that fills the buffer
			// would not test the limit.
			ASSERT_EQ(lines.size(), total);
			// One more record: kept while there is room for the whole line; from the first line that
			// does not fit, nothing more is kept and the note marks the place.
			const Record more{TraceLevel::Info, t + 500000000, "", "one more", ""};
			send(app, more);

			// Writes the header and then the collected lines, before any later record.
			app.AttachLogFile(path.c_str(), false);
			const Record after{TraceLevel::Warning, t + 600000000, "", "after attaching", ""};
			send(app, after);
			app.DetachLogFile();

			std::string replayed = lines + formatLine(more, false);
			if (replayed.size() > Application::StartupBufferSize) {
				// The expected text is the first StartupBufferSize bytes and then the note. When
				// the collected lines fill the buffer exactly, the cut falls between two lines;
				// with one byte more it takes the newline of the last one.
				replayed = replayed.substr(0, Application::StartupBufferSize) + note;
			}
			const std::string text = Testing::ReadFile(path);
			// The header differs from run to run and is left out of the comparison.
			const std::size_t headerEnd = text.find('\n') + 1;
			// Without a date, because the replayed lines have already opened this day in the file.
			const std::string expected = replayed + formatLine(after, false);
			EXPECT_EQ(text.substr(headerEnd), expected);
		}
	}

	TEST(ApplicationLogFileTest, ClosedStartupBufferIsNotReplayed)
	{
		Testing::TempDir dir;
		const std::string path = dir.file("Zelk2.log");
		Application app;
		const std::uint64_t t = utc(2024, 3, 4, 12, 0, 0, 0);
		send(app, {TraceLevel::Info, t, "", "while collecting", ""});
		// Drops what was collected. Neither the record before this call nor the one after it may
		// appear in the file.
		app.CloseStartupLogBuffer();
		send(app, {TraceLevel::Info, t + 1000000, "", "after closing", ""});
		app.AttachLogFile(path.c_str(), false);
		send(app, {TraceLevel::Info, t + 2000000, "", "in the file", ""});
		app.DetachLogFile();

		const std::vector<std::string> lines = Testing::SplitLines(Testing::ReadFile(path));
		// The header and the one record sent while the file was attached.
		ASSERT_EQ(lines.size(), 2u);
		// The first line written to a file carries the date, even when earlier lines had it.
		EXPECT_EQ(lines[1], "2024/03/04 17:30:00.002 [I]        in the file");
	}

	// ---- Attaching, replacing, failing ------------------------------------------------------------

	TEST(ApplicationLogFileTest, AttachReplaceAndDetach)
	{
		Testing::TempDir dir;
		const std::string first = dir.file("first.log");
		const std::string second = dir.file("second.log");
		const std::uint64_t t = utc(2024, 3, 4, 12, 0, 0, 0);
		Application app;
		EXPECT_FALSE(app.HasLogFile());

		app.AttachLogFile(first.c_str(), false);
		EXPECT_TRUE(app.HasLogFile());
		// Kept only to be compared. The stream is replaced below, so the pointer must not be
		// followed later.
		Haxel::IO::Stream* firstStream = Haxel::CrashHandler::GetReportStream();
		EXPECT_NE(firstStream, nullptr);
		send(app, {TraceLevel::Info, t, "", "one", ""});

		// A second file replaces the first, which is closed with everything written to it.
		app.AttachLogFile(second.c_str(), false);
		EXPECT_NE(Haxel::CrashHandler::GetReportStream(), nullptr);
		// The crash handler has to be given the new stream, or it would still point at the one
		// that was closed.
		EXPECT_NE(Haxel::CrashHandler::GetReportStream(), firstStream);
		send(app, {TraceLevel::Info, t + 1000000, "", "two", ""});
		// Read while the second file is attached, which shows that replacing a file writes out and
		// closes the one before.
		EXPECT_EQ(Testing::SplitLines(Testing::ReadFile(first)).size(), 2u);
		EXPECT_EQ(Testing::SplitLines(Testing::ReadFile(first))[1], "2024/03/04 17:30:00.000 [I]        one");

		// A file that cannot be opened leaves the console only, and closes the one before.
		{
			// Limited to this block, so that the real streams are back before the checks report
			// anything.
			QuietConsole quiet;
			// The folder does not exist, so the file cannot be opened.
			app.AttachLogFile(dir.file("missing/folder/third.log").c_str(), false);
		}
		EXPECT_FALSE(app.HasLogFile());
		EXPECT_EQ(Haxel::CrashHandler::GetReportStream(), nullptr);
		// No file is attached now; the second file is read below and must still hold only its
		// header and "two".
		send(app, {TraceLevel::Info, t + 2000000, "", "three", ""});
		const std::vector<std::string> lines = Testing::SplitLines(Testing::ReadFile(second));
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[1], "2024/03/04 17:30:00.001 [I]        two");

		// Attaching again works, and detaching takes the stream back from the crash handler.
		app.AttachLogFile(first.c_str(), false);
		EXPECT_NE(Haxel::CrashHandler::GetReportStream(), nullptr);
		app.DetachLogFile();
		EXPECT_EQ(Haxel::CrashHandler::GetReportStream(), nullptr);
		EXPECT_FALSE(app.HasLogFile());
		// Attached without archiving, the first file was overwritten, so only a new header is left
		// and the line "one" is gone.
		EXPECT_EQ(Testing::SplitLines(Testing::ReadFile(first)).size(), 1u);
	}

	TEST(ApplicationLogFileTest, FailedWritesStopTheFileInsteadOfFeedingErrors)
	{
		Application app;
		Testing::LogCapture capture;
		// This device can be opened, but writing to it fails as if the disk were full.
		app.AttachLogFile("/dev/full", false);
		ASSERT_TRUE(app.HasLogFile());
		const std::uint64_t t = utc(2024, 3, 4, 12, 0, 0, 0);
		// The failure need not show at the first record, so up to 200 are sent, about 25 KB. The
		// loop ends as soon as the file is given up.
		for (int i = 0; i < 200 && app.HasLogFile(); i++) {
			send(app, {TraceLevel::Info, t, "", std::string(100, 'x'), ""});
		}
		EXPECT_FALSE(app.HasLogFile());
		EXPECT_TRUE(capture.contains(TraceLevel::Warning, "Log file \"/dev/full\" stopped after a failed write"));
		const std::size_t warnings = capture.count(TraceLevel::Warning);
		// After the file was given up, a further record must not bring another warning, or each
		// failure would feed the next.
		send(app, {TraceLevel::Info, t, "", "more", ""});
		EXPECT_EQ(capture.count(TraceLevel::Warning), warnings);
		// Declared this late so that it covers only the detaching; send() silences its own calls.
		QuietConsole quiet;
		app.DetachLogFile();
	}

	// ---- With the logger and the archive ----------------------------------------------------------

	/** The application as the logger's sink, with the console silenced. */
	class LoggingApplication
	{
	public:
		LoggingApplication()
		{
			// Records that earlier tests left in the rings go elsewhere first.
			{
				// Exists only for this block. It is registered in place of the application, which
				// is added afterwards and so does not receive the leftovers.
				Testing::LogCapture drain;
			}
			Haxel::TraceLogger::AddSink(&app);
		}
		~LoggingApplication()
		{
			// The order matters: records still waiting have to reach the application while it is
			// registered and its file is open. Only then is it removed and the file closed.
			Haxel::TraceLogger::Flush();
			Haxel::TraceLogger::RemoveSink(&app);
			app.DetachLogFile();
		}

		// Declared before the application and therefore destroyed after it, so the console stays
		// silent until the application is gone.
		QuietConsole quiet;
		Application app;
	};

	TEST(ApplicationLogFileTest, RecordsOfTheLoggerReachTheFile)
	{
		Testing::TempDir dir;
		const std::string path = dir.file("Zelk2.log");
		{
			// The end of this block flushes the logger and closes the file, so the text read below
			// is complete.
			LoggingApplication logging;
			LogFileTesting::Before();
			logging.app.AttachLogFile(path.c_str(), false);
			LogFileTesting::After();
		}
		const std::string text = Testing::ReadFile(path);
		const std::vector<std::string> lines = Testing::SplitLines(text);
		// At least three lines and not exactly three: attaching a file may log records of its own.
		ASSERT_GE(lines.size(), 3u);
		const std::string after = "LogFileTesting::After() \xe2\x80\xa1 ";
		// The record from before attaching comes first after the header, so it is the one with the
		// date.
		EXPECT_TRUE(hasLayout(lines[1], true, 'I', "LogFileTesting::Before() \xe2\x80\xa1 Before the file: 1")) << lines[1];
		bool found = false;
		for (const std::string& line : lines) {
			// Searched for in all lines, as its place depends on what else was logged. It must not
			// have a date.
			found = found || hasLayout(line, false, 'W', after + "After the file: 2");
		}
		EXPECT_TRUE(found) << text;
		EXPECT_EQ(text.find('\x1b'), std::string::npos);
	}

	TEST(ApplicationLogFileTest, PreviousLogIsArchivedBeforeTheFileIsOverwritten)
	{
		Testing::TempDir dir;
		const std::string path = dir.file("Zelk2.log");
		ASSERT_TRUE(Testing::WriteFile(path, "previous session\n"));
		{
			LoggingApplication logging;
			logging.app.AttachLogFile(path.c_str(), true);
		}
		// Unpacking with a separate program shows that the archive is a valid gzip file and not
		// merely readable by the code that wrote it.
		const Testing::ChildResult unzipped = Testing::RunProgram({"zcat", path + ".gz"});
		EXPECT_EQ(unzipped.out, "previous session\n");
		// The new session starts at the first byte, so nothing of the previous one is left in
		// front of it.
		EXPECT_EQ(Testing::ReadFile(path).rfind(Application::LogFileHeaderPrefix, 0), 0u);

		// Without archiving the file is simply overwritten.
		ASSERT_TRUE(Testing::WriteFile(path, "another session\n"));
		{
			LoggingApplication logging;
			logging.app.AttachLogFile(path.c_str(), false);
		}
		EXPECT_EQ(Testing::ReadFile(path).find("another session"), std::string::npos);
		// The archive still holds the first session only: attaching without archiving leaves it
		// untouched.
		EXPECT_EQ(Testing::RunProgram({"zcat", path + ".gz"}).out, "previous session\n");
	}

	TEST(ApplicationLogFileTest, PreviousLogIsKeptWhenItCannotBeArchived)
	{
		Testing::TempDir dir;
		const std::string path = dir.file("Zelk2.log");
		// The archive's name is taken by a folder: archiving fails.
		ASSERT_EQ(::mkdir((path + ".gz").c_str(), 0755), 0);
		// A file inside keeps the folder from being removed as an empty one, so the name stays
		// taken.
		ASSERT_TRUE(Testing::WriteFile(path + ".gz/keep", "x"));
		// Without a newline at the end, like a log that broke off in the middle of a line.
		ASSERT_TRUE(Testing::WriteFile(path, "previous session, cut short"));
		{
			LoggingApplication logging;
			logging.app.AttachLogFile(path.c_str(), true);
		}
		const std::string text = Testing::ReadFile(path);
		// The missing newline is expected to be added, so that the new header starts on a line of
		// its own.
		const std::string kept = "previous session, cut short\n";
		ASSERT_EQ(text.substr(0, kept.size()), kept);
		// The new session's header must follow the kept text directly.
		EXPECT_EQ(text.compare(kept.size(), std::strlen(Application::LogFileHeaderPrefix), Application::LogFileHeaderPrefix), 0);
		// Both messages are looked for in the log file itself, so whoever opens it learns why it
		// holds two sessions.
		EXPECT_NE(text.find("Cannot add the previous session to \"" + path + ".gz\", the archive is left as it is"), std::string::npos) << text;
		EXPECT_NE(text.find("The previous session stays in \"" + path + "\" and this one is added after it"), std::string::npos) << text;

		// A kept log larger than the archive would hold is overwritten after all.
		ASSERT_TRUE(Testing::WriteFile(path, std::string(4194305, 'o')));
		{
			// The folder is still in the way, so archiving fails again. The file now has 4,194,305
			// bytes, one more than 4 MiB, and is expected to be replaced and not kept.
			LoggingApplication logging;
			logging.app.AttachLogFile(path.c_str(), true);
		}
		const std::string replaced = Testing::ReadFile(path);
		// The header stands at the first byte, so the large text was dropped and not continued.
		EXPECT_EQ(replaced.rfind(Application::LogFileHeaderPrefix, 0), 0u);
		EXPECT_NE(replaced.find("is larger than the archive would keep and is overwritten"), std::string::npos);
	}
}
