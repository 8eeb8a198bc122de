#include "Zelk2/ContentFileHeader.h"

namespace Zelk2
{
	std::uint16_t ContentFileHeader::GetWrittenVersion(ContentType type) noexcept
	{
		switch (type) {
			case ContentType::Level: return 1;
			case ContentType::Episode: return 0;
			case ContentType::CacheIndex: return 41;
			case ContentType::Configuration: return 19;
			case ContentType::StateSave: return 6;
			case ContentType::SfxList: return 1;
			case ContentType::Highscores: return 1;
			case ContentType::Font: return 2;
			default: return 0;
		}
	}

	bool ContentFileHeader::IsVersionAccepted(ContentType type, std::uint16_t version) noexcept
	{
		switch (type) {
			case ContentType::Level: return version == 1;
			// Episodes were never revised: the field is read and not looked at.
			case ContentType::Episode: return true;
			case ContentType::CacheIndex: return version == 41;
			// Older configurations are read with the gates of their revision.
			case ContentType::Configuration: return version <= 19;
			case ContentType::StateSave: return version <= 6;
			case ContentType::SfxList: return version < 2;
			case ContentType::Highscores: return version < 2;
			case ContentType::Cinematics: return version < 2;
			// The high byte of a font's version is a minor revision that readers ignore.
			case ContentType::Font: return (version & 0xFF) == 2;
			default: return false;
		}
	}

	ContentFileHeader ContentFileHeader::Read(Haxel::IO::Stream& stream)
	{
		// Field by field, so that the type decides how wide the version is.
		ContentFileHeader header;
		std::uint8_t bytes[8] = {};
		std::int64_t read = stream.ReadFully(bytes, 8);
		for (std::size_t i = 0; i < 8; i++) {
			header.Signature |= std::uint64_t(bytes[i]) << (8 * i);
		}
		std::uint8_t type = 0;
		read += stream.ReadFully(&type, 1);
		header.Type = ContentType(type);
		std::uint8_t version[2] = {};
		const std::int64_t versionSize = (header.Type == ContentType::Configuration ? 1 : 2);
		read += stream.ReadFully(version, versionSize);
		header.Version = std::uint16_t(version[0] | (version[1] << 8));
		if (read != 9 + versionSize) {
			// A file shorter than its header is none of ours, whatever its first bytes are.
			header.Signature = 0;
		}
		return header;
	}

	bool ContentFileHeader::Write(Haxel::IO::Stream& stream, ContentType type, std::uint16_t version)
	{
		std::uint8_t bytes[Size];
		const std::uint64_t magic = Magic;
		for (std::size_t i = 0; i < 8; i++) {
			bytes[i] = std::uint8_t(magic >> (8 * i));
		}
		bytes[8] = std::uint8_t(type);
		bytes[9] = std::uint8_t(version);
		bytes[10] = std::uint8_t(version >> 8);
		const std::int64_t size = std::int64_t(type == ContentType::Configuration ? ConfigurationSize : Size);
		return stream.Write(bytes, size) == size;
	}
}
