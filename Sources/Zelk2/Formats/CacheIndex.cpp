/*
 * Stores and reads back the record that ties a converted cache to its source time, event type
 * count and program version; reader and writer must keep the same field order and widths, since
 * nothing in the body names a field.
 */
#include "Zelk2/Formats/CacheIndex.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/ContentFileHeader.h"
#include "Zelk2/EventType.h"

namespace Zelk2::Formats
{
	CacheIndexState ReadCacheIndex(Haxel::IO::Stream& stream, CacheIndex& index)
	{
		index = CacheIndex{};
		if (!stream.IsValid() || stream.GetSize() < 16) {
			return CacheIndexState::Missing;
		}
		const ContentFileHeader header = ContentFileHeader::Read(stream);
		index.Version = header.Version;
		if (header.Signature != ContentFileHeader::Magic || header.Type != ContentType::CacheIndex || header.Version != CacheIndexVersion) {
			return CacheIndexState::Mismatch;
		}
		index.Flags = stream.ReadValue<std::uint8_t>();
		// Tested before the rest is read, so a protected index leaves the time, event type count
		// and program version at the 0 set by the reset above.
		if ((index.Flags & CacheIndexProtected) != 0) {
			return CacheIndexState::Protected;
		}
		index.SourceTime = stream.ReadValue<std::int64_t>();
		index.EventTypeCount = stream.ReadValue<std::uint16_t>();
		index.ProgramVersion = stream.ReadValue<std::uint64_t>();
		return CacheIndexState::Read;
	}

	void WriteCacheIndex(Haxel::IO::Stream& stream, std::int64_t sourceTime)
	{
		static_cast<void>(ContentFileHeader::Write(stream, ContentType::CacheIndex, CacheIndexVersion));
		stream.WriteValue<std::uint8_t>(0);
		stream.WriteValue<std::int64_t>(sourceTime);
		stream.WriteValue<std::uint16_t>(EventTypeCount);
		stream.WriteValue<std::uint64_t>(CacheProgramVersion);
	}
}
