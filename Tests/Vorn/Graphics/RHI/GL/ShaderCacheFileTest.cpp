/*
 * Checks the file format that stores a compiled shader program's binary: a header followed by the
 * compressed data. The helpers write a file into memory and read it back through the same
 * functions the cache uses, and the tests compare the fields, the bytes and the result codes.
 * Damaged input is made by changing a good file at known offsets, so those tests rely on the
 * header layout that another test fixes byte by byte. Files made here are also kept as fuzzing
 * seeds.
 */
#include <Vorn/Graphics/RHI/GL/ShaderCacheFile.h>

#include <Shared/IO/MemoryStream.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vorn;
using Haxel::TraceLevel;
using ShaderCacheFile::Header;
using ShaderCacheFile::ReadResult;

namespace
{
	/** A whole file as the cache writes it; handed to the fuzz target as a seed. */
	std::string makeFile(std::uint64_t version, const Header& header, const std::string& binary)
	{
		Haxel::IO::MemoryStream stream(0);
		// `Write` gets a bare pointer, so the size comes from `header.length`, which must not
		// exceed the size of `binary`. The version is passed separately; the one in `header` is
		// left unset by the callers.
		EXPECT_TRUE(ShaderCacheFile::Write(stream, version, header, binary.data()));
		std::string file(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
		Testing::KeepFuzzSeed("ShaderCacheFileFuzzer", file);
		return file;
	}

	ReadResult readFile(const std::string& file, std::uint64_t version, Header& header, ShaderCacheFile::BinaryBuffer& buffer)
	{
		Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
		return ShaderCacheFile::Read(stream, std::int64_t(file.size()), version, header, buffer);
	}

	/** A program binary of `size` bytes that compresses somewhat, as drivers' binaries do. */
	std::string binaryOf(std::size_t size)
	{
		std::string binary(size, '\0');
		for (std::size_t i = 0; i < size; i++) {
			// The pattern repeats after 115 bytes, which lets it compress. Values run from 0 to
			// 122 and so fit a signed char: index 1 gives 7, index 5 gives 12 + 100 = 112.
			binary[i] = char((i * 7) % 23 + (i % 5 == 0 ? 100 : 0));
		}
		return binary;
	}

	TEST(ShaderCacheFileTest, AWrittenFileIsReadBack)
	{
		// The sizes cover different stored lengths: 0 and 64 take one byte, 585 takes two (C9 04)
		// and -1 takes five.
		for (const std::int32_t batchSize : {-1, 0, 64, 585}) {
			const std::string binary = binaryOf(3789);
			Header written;
			written.binaryFormat = 0x8741;
			written.batchSize = batchSize;
			written.length = std::uint32_t(binary.size());
			const std::string file = makeFile(13, written, binary);

			Header read;
			ShaderCacheFile::BinaryBuffer buffer;
			// Larger than the 3789 bytes needed, so the check at the end shows that reading keeps
			// a buffer that is big enough. The valid data is therefore `read.length` bytes long,
			// not `buffer.size()`.
			buffer.Allocate(65536);
			ASSERT_EQ(readFile(file, 13, read, buffer), ReadResult::Ok);
			EXPECT_EQ(read.version, 13u);
			EXPECT_EQ(read.binaryFormat, 0x8741u);
			EXPECT_EQ(read.batchSize, batchSize);
			EXPECT_EQ(read.length, binary.size());
			EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), read.length), binary);
			EXPECT_EQ(buffer.size(), 65536u);
		}
	}

	TEST(ShaderCacheFileTest, TheHeaderIsLaidOutByteByByte)
	{
		Header header;
		header.binaryFormat = 1;
		header.batchSize = -1;
		header.length = 300;
		const std::string file = makeFile(15, header, binaryOf(300));
		// Numbers after the version byte are stored seven bits at a time, lowest first, with the
		// top bit set while more follow. 300 is 2 * 128 + 44, giving AC 02; -1 is written as 32
		// set bits, four times FF and then 0F.
		const std::string expected("\xEF\xBB\xBF\xF0\x9F\x8C\xAA\x20" // signature
								   "\x01\x10"                       // format version 0x1001
								   "\x0F"                           // version
								   "\x01"                           // binary format
								   "\xFF\xFF\xFF\xFF\x0F"           // batch size -1
								   "\xAC\x02",                      // length 300
			19);
		// The header ends after 8 + 2 + 1 + 1 + 5 + 2 = 19 bytes. The compressed data behind it is
		// not compared.
		EXPECT_EQ(file.substr(0, 19), expected);
	}

	TEST(ShaderCacheFileTest, TheVersionIsComparedInTheByteItIsStoredIn)
	{
		// Versions from 128 on set the top bit of the stored byte, which a variable-length reading
		// would take for a continuation and so misread the rest of the header.
		Header header;
		header.binaryFormat = 5;
		header.batchSize = 64;
		header.length = 100;
		const std::string file = makeFile(200, header, binaryOf(100));
		Header read;
		ShaderCacheFile::BinaryBuffer buffer;
		// The buffer starts without an allocation: `Read` makes the room itself.
		ASSERT_EQ(readFile(file, 200, read, buffer), ReadResult::Ok);
		EXPECT_EQ(read.binaryFormat, 5u);
		EXPECT_EQ(read.batchSize, 64);

		Testing::LogCapture log;
		EXPECT_EQ(readFile(file, 13, read, buffer), ReadResult::OtherVersion);
		// A file of another version is an ordinary outcome for a cache, so it is refused without a
		// warning or an assertion.
		EXPECT_EQ(log.count(TraceLevel::Warning) + log.count(TraceLevel::Assert), 0u);
	}

	TEST(ShaderCacheFileTest, DamagedFilesAreRefusedWithTheirReason)
	{
		Header header;
		header.binaryFormat = 1;
		header.batchSize = 0;
		header.length = 2000;
		const std::string good = makeFile(13, header, binaryOf(2000));

		Header zeroLength = header;
		zeroLength.length = 0;
		std::string emptyBinary = makeFile(13, zeroLength, "");
		// 21 bytes is just enough to pass the size check, which refuses 20, so the reader gets as
		// far as the zero length.
		emptyBinary.resize(21, '\0');
		std::string huge = good;
		// The length field (five bytes from offset 13: format 1, batch size 0) claims 4 GiB - 1.
		huge.replace(13, 2, std::string("\xFF\xFF\xFF\xFF\x0F", 5));
		Testing::KeepFuzzSeed("ShaderCacheFileFuzzer", huge);
		std::string badSignature = good;
		// Spoils the fourth of the eight signature bytes and leaves the size unchanged.
		badSignature[3] = 'x';
		std::string badFormat = good;
		// Offset 8 is the low byte of the format version, so 0x1001 becomes 0x1002.
		badFormat[8] = 0x02;

		struct Case
		{
			const char* what;
			std::string file;
			// The size told to the reader, kept apart from `file` so that a file above 16 MiB can
			// be claimed without building one.
			std::int64_t size;
			ReadResult result;
			// Both the level and the text of the logged message are checked, since some kinds of
			// damage are warnings and others assertions.
			TraceLevel level;
			const char* message;
		};
		const Case cases[] = {
			{"20 bytes", good.substr(0, 20), 20, ReadResult::InvalidSize, TraceLevel::Warning, "Invalid .shader file"},
			{"above 16 MiB", good, ShaderCacheFile::MaxFileSize + 1, ReadResult::InvalidSize, TraceLevel::Warning, "Invalid .shader file"},
			{"another signature", badSignature, std::int64_t(good.size()), ReadResult::InvalidSignature, TraceLevel::Warning, "Invalid .shader file"},
			{"another format", badFormat, std::int64_t(good.size()), ReadResult::UnsupportedFormatVersion, TraceLevel::Warning,
				"Unsupported .shader file version"},
			{"length 0", emptyBinary, 21, ReadResult::InvalidLength, TraceLevel::Assert, "Invalid .shader file"},
			{"length beyond any binary", huge, std::int64_t(huge.size()), ReadResult::InvalidLength, TraceLevel::Warning, "Invalid .shader file"},
			{"cut in the binary", good.substr(0, good.size() - 10), std::int64_t(good.size() - 10), ReadResult::TruncatedData, TraceLevel::Assert,
				"Failed to read binary shader data"},
		};
		for (const Case& test : cases) {
			SCOPED_TRACE(test.what);
			Testing::KeepFuzzSeed("ShaderCacheFileFuzzer", test.file);
			Testing::LogCapture log;
			Header read;
			ShaderCacheFile::BinaryBuffer buffer;
			Haxel::IO::MemoryStream stream(test.file.data(), std::int64_t(test.file.size()));
			EXPECT_EQ(ShaderCacheFile::Read(stream, test.size, 13, read, buffer), test.result);
			EXPECT_TRUE(log.contains(test.level, test.message));
			// Nothing was allocated for a length the file cannot back.
			EXPECT_LE(buffer.size(), 2000u);
		}
	}

	TEST(ShaderCacheFileTest, TheBufferGrowsToWhatIsNeededAndNeverShrinks)
	{
		ShaderCacheFile::BinaryBuffer buffer;
		buffer.Allocate(16);
		EXPECT_EQ(buffer.size(), 16u);
		// A request below the current size succeeds and leaves the 16 bytes as they are.
		EXPECT_TRUE(buffer.Reserve(8));
		EXPECT_EQ(buffer.size(), 16u);
		EXPECT_TRUE(buffer.Reserve(100));
		EXPECT_EQ(buffer.size(), 100u);
		// After growing, all 100 bytes read as zero, so no uninitialised memory is exposed.
		for (std::uint32_t i = 0; i < buffer.size(); i++) {
			ASSERT_EQ(buffer.data()[i], 0u);
		}
	}
}
