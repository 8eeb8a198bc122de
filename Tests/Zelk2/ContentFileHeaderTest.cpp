// The common header of the game's own files: which versions each reader takes, and the header's
// bytes on disk.

#include <Zelk2/ContentFileHeader.h>

#include <Shared/IO/MemoryStream.h>

#include <gtest/gtest.h>

#include <string>

using Zelk2::ContentFileHeader;
using Zelk2::ContentType;

namespace
{
	// The stream reads from the caller's bytes, which therefore have to live until the header is
	// returned by value.
	ContentFileHeader readFrom(const std::string& bytes)
	{
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		return ContentFileHeader::Read(stream);
	}

	// Builds the 11-byte form: eight bytes of magic, the type, then the version with its low byte
	// first. Version 0x0102 is stored as 02 01.
	std::string headerBytes(std::uint8_t type, std::uint16_t version)
	{
		std::string bytes = "\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20";
		bytes += char(type);
		bytes += char(version & 0xFF);
		bytes += char(version >> 8);
		return bytes;
	}
}

TEST(ContentFileHeaderTest, EachReaderTakesTheVersionsOfItsType)
{
	// The cases sit on both sides of each limit, such as 19 and 20 for the configuration. An
	// episode takes even 0xFFFF. For fonts, 0x0102 and 0x0002 share the low byte 2 and pass, while
	// 0x0201 does not. Types 0 and 10 match no reader.
	const struct
	{
		ContentType type;
		std::uint16_t version;
		bool accepted;
	} cases[] = {
		{ContentType::Level, 1, true},
		{ContentType::Level, 2, false},
		{ContentType::Level, 0, false},
		{ContentType::Episode, 0, true},
		{ContentType::Episode, 1, true},
		{ContentType::Episode, 0xFFFF, true},
		{ContentType::CacheIndex, 41, true},
		{ContentType::CacheIndex, 40, false},
		{ContentType::Configuration, 0, true},
		{ContentType::Configuration, 19, true},
		{ContentType::Configuration, 20, false},
		{ContentType::StateSave, 1, true},
		{ContentType::StateSave, 6, true},
		{ContentType::StateSave, 7, false},
		{ContentType::SfxList, 1, true},
		{ContentType::SfxList, 2, false},
		{ContentType::Highscores, 1, true},
		{ContentType::Highscores, 2, false},
		{ContentType::Cinematics, 1, true},
		{ContentType::Cinematics, 2, false},
		{ContentType::Font, 0x0102, true},
		{ContentType::Font, 0x0002, true},
		{ContentType::Font, 0x0201, false},
		{ContentType(0), 0, false},
		{ContentType(10), 0, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(int(c.type)) + " v" + std::to_string(c.version));
		// The version rule is asked directly and then through a parsed header; both have to give
		// the same answer.
		EXPECT_EQ(ContentFileHeader::IsVersionAccepted(c.type, c.version), c.accepted);
		// The configuration's version is one byte: the low byte of the written field.
		EXPECT_EQ(readFrom(headerBytes(std::uint8_t(c.type), c.version)).Matches(c.type), c.accepted);
	}
}

TEST(ContentFileHeaderTest, ATypeByteOfAnotherKindIsRefusedByOneReaderAndTakenByTheOther)
{
	// Reading does not need to know which type is expected; only Matches compares it, so one
	// header can be tested against several types.
	const ContentFileHeader header = readFrom(headerBytes(2, 0));
	EXPECT_FALSE(header.Matches(ContentType::Level));
	EXPECT_TRUE(header.Matches(ContentType::Episode));
}

TEST(ContentFileHeaderTest, AShortFileReadsAsAWrongMagic)
{
	const std::string bytes = headerBytes(1, 1);
	// The cuts fall before the magic, inside it, right after it and one byte before the end. With
	// 8 or 10 bytes the magic is complete, yet the signature must still not be equal to it, so a
	// cut header cannot pass for a whole one.
	for (std::size_t size : {0, 4, 8, 10}) {
		SCOPED_TRACE(size);
		const ContentFileHeader header = readFrom(bytes.substr(0, size));
		EXPECT_FALSE(header.Matches(ContentType::Level));
		EXPECT_NE(header.Signature, ContentFileHeader::Magic);
	}
	EXPECT_TRUE(readFrom(bytes).Matches(ContentType::Level));
}

TEST(ContentFileHeaderTest, WrittenHeadersAreElevenBytesOrTenForTheConfiguration)
{
	// The configuration stores its version in one byte instead of two, which makes its header one
	// byte shorter.
	for (const auto& [type, version, size] : {std::tuple{ContentType::Level, std::uint16_t(1), 11}, std::tuple{ContentType::CacheIndex, std::uint16_t(41), 11},
			 std::tuple{ContentType::Configuration, std::uint16_t(19), 10}}) {
		SCOPED_TRACE(int(type));
		Haxel::IO::MemoryStream stream(64);
		ASSERT_TRUE(ContentFileHeader::Write(stream, type, version));
		ASSERT_EQ(stream.GetSize(), size);
		const std::string bytes(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(size));
		EXPECT_EQ(bytes.substr(0, 8), "\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20");
		EXPECT_EQ(std::uint8_t(bytes[8]), std::uint8_t(type));
		// Only the low byte is compared, because the configuration has no high byte; all versions
		// used here fit into one.
		EXPECT_EQ(std::uint8_t(bytes[9]), std::uint8_t(version));
		// Writing left the position behind the header, so the stream has to be rewound before it
		// is read.
		stream.Seek(0, Haxel::IO::SeekOrigin::Begin);
		const ContentFileHeader header = ContentFileHeader::Read(stream);
		EXPECT_TRUE(header.Matches(type));
		EXPECT_EQ(header.Version, version);
		// Ties the versions listed above to those the game writes: raising one there means
		// changing it here too.
		EXPECT_EQ(ContentFileHeader::GetWrittenVersion(type), version);
	}

	// A stream that takes nothing fails the write.
	char none[4];
	// Four bytes cannot hold even the magic.
	Haxel::IO::MemoryStream full(static_cast<void*>(none), 4);
	EXPECT_FALSE(ContentFileHeader::Write(full, ContentType::Level, 1));
}
