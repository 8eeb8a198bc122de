#pragma once

// The common header that opens every binary file of the game's own formats: levels, episodes, the
// cache index, the configuration, the resume file, sound-effect lists, highscores, cinematics and
// fonts. Readers read the three fields straight from their stream, check them and only then read
// the body; writers put them raw before the body, ahead of any compression.

#include "Shared/IO/Stream.h"

#include <cstddef>
#include <cstdint>

namespace Zelk2
{
	/** The kind of file a header announces; each kind counts its own layout revisions. Stored as one byte. */
	enum class ContentType : std::uint8_t
	{
		Unknown = 0,
		Level = 1,
		Episode = 2,
		CacheIndex = 3,
		/** Its version field is a single byte, so its header is ten bytes long. */
		Configuration = 4,
		StateSave = 5,
		SfxList = 6,
		Highscores = 7,
		Cinematics = 8,
		Font = 9,
	};

	/**
		magic (u64), content type (u8), version (u16, u8 for the configuration), little-endian and
		unpadded.
	*/
	struct ContentFileHeader
	{
		/** The bytes EF BB BF F0 9F A5 95 20. LAN discovery datagrams open with them too. */
		static constexpr std::uint64_t Magic = 0x2095A59FF0BFBBEF;
		/** Bytes before the body, for every type but the configuration. */
		static constexpr std::size_t Size = 11;
		static constexpr std::size_t ConfigurationSize = 10;

		std::uint64_t Signature = 0;
		ContentType Type = ContentType::Unknown;
		std::uint16_t Version = 0;

		/** The version this program writes for `type`; 0 for the kinds it never writes (cinematics, fonts) and for unknown ones. */
		static std::uint16_t GetWrittenVersion(ContentType type) noexcept;
		/** Whether a reader of `type` takes a file of `version`. */
		static bool IsVersionAccepted(ContentType type, std::uint16_t version) noexcept;

		/** Reads the three fields (the version as one byte for the configuration); a header cut short reads as a wrong magic. */
		static ContentFileHeader Read(Haxel::IO::Stream& stream);
		/** Reads the header and tells whether it opens a file of `type` in a version the reader takes. */
		bool Matches(ContentType type) const noexcept
		{
			return Signature == Magic && Type == type && IsVersionAccepted(type, Version);
		}

		/** Writes magic, `type` and `version` (one byte for the configuration); false when the stream took fewer bytes. */
		[[nodiscard]] static bool Write(Haxel::IO::Stream& stream, ContentType type, std::uint16_t version);
	};
}
