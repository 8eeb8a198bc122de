#pragma once

// The index of the converted content cache ("Source.idx", beside "Source.pak" in the cache folder):
// the common content header (type CacheIndex) and a short body, all little-endian, that tells the
// start-up check whether the cache still matches the legacy data and this program. 30 bytes.

#include "Shared/Containers/StringView.h"

#include <climits>
#include <cstdint>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2::Formats
{
	/** The cache index, in the cache folder beside "Source.pak". */
	inline constexpr char CacheIndexFileName[] = "Source.idx";
	/** The layout revision of the cache index this program writes and accepts. */
	inline constexpr std::uint16_t CacheIndexVersion = 41;
	/** The program version the index records: 3.9.0, packed. */
	inline constexpr std::uint64_t CacheProgramVersion = 0x0003000900000000ull;
	/** The stored source time when the animation library could not be examined. */
	inline constexpr std::int64_t UnknownSourceTime = INT64_MIN;
	/** Bit of CacheIndex::Flags: the cache was prepared by hand and is never examined or rebuilt. */
	inline constexpr std::uint8_t CacheIndexProtected = 0x01;

	/** The body of the cache index. */
	struct CacheIndex
	{
		std::uint16_t Version = 0;
		std::uint8_t Flags = 0;
		std::int64_t SourceTime = 0;
		std::uint16_t EventTypeCount = 0;
		std::uint64_t ProgramVersion = 0;
	};

	/** What ReadCacheIndex() found. */
	enum class CacheIndexState
	{
		/** Shorter than 16 bytes, or no file at all. */
		Missing,
		/** Another magic, content type or layout revision; Version holds the revision read. */
		Mismatch,
		/** The protected bit is set; nothing after the flags was read. */
		Protected,
		/** The whole body was read (fields beyond the end of a short file read as 0). */
		Read,
	};

	/** Reads the cache index from `stream` into `index`. Never reads more than the index's 30 bytes. */
	CacheIndexState ReadCacheIndex(Haxel::IO::Stream& stream, CacheIndex& index);
	/** Writes the cache index of this build, with `sourceTime`, at the stream's position; write errors are left to the stream. */
	void WriteCacheIndex(Haxel::IO::Stream& stream, std::int64_t sourceTime);
}
