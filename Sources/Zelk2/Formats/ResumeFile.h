#pragma once

// The outer layout of the resume file ("Zelk2.resume", beside the preferences file): the common
// content header (type StateSave), two numbers only the first revision wrote, and one raw deflate
// stream to the end of the file. What lies inside the body is the level's own part.

#include <cstdint>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2::Formats
{
	/** The resume file, in the folder of the preferences file. */
	inline constexpr char ResumeFileName[] = "Zelk2.resume";
	/** The layout revision of the resume file this program writes; every earlier one is read. */
	inline constexpr std::uint16_t ResumeFileVersion = 6;

	/** What ReadResumeHeader() found. */
	enum class ResumeFileState
	{
		/** Another magic or content type; an empty file reads as one. */
		Foreign,
		/** A revision above ResumeFileVersion. */
		TooNew,
		/** The body follows, as raw deflate data to the end of the file. */
		Accepted,
	};

	/** Reads the resume file's header (and the first revision's extra numbers); `version` receives the revision read. */
	ResumeFileState ReadResumeHeader(Haxel::IO::Stream& stream, std::uint16_t& version);
	/** Writes the header of this program's revision; false when the stream refuses it. */
	[[nodiscard]] bool WriteResumeHeader(Haxel::IO::Stream& stream);
}
