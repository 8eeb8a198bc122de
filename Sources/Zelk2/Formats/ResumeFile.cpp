/*
 * Tells by the content header whether a stream is a usable resume file and, when it is, leaves the
 * stream at the first byte of the body.
 */
#include "Zelk2/Formats/ResumeFile.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/ContentFileHeader.h"

namespace Zelk2::Formats
{
	ResumeFileState ReadResumeHeader(Haxel::IO::Stream& stream, std::uint16_t& version)
	{
		const ContentFileHeader header = ContentFileHeader::Read(stream);
		// Set before the checks, so the caller gets it for a refused file too.
		version = header.Version;
		if (header.Signature != ContentFileHeader::Magic || header.Type != ContentType::StateSave) {
			return ResumeFileState::Foreign;
		}
		if (header.Version > ResumeFileVersion) {
			return ResumeFileState::TooNew;
		}
		// Both must be consumed although unused, or the body would start too early.
		if (header.Version == 1) {
			// Two numbers the first revision wrote and no later one needs.
			static_cast<void>(stream.ReadVariableInt32());
			static_cast<void>(stream.ReadVariableInt32());
		}
		return ResumeFileState::Accepted;
	}

	bool WriteResumeHeader(Haxel::IO::Stream& stream)
	{
		return ContentFileHeader::Write(stream, ContentType::StateSave, ResumeFileVersion);
	}
}
