#pragma once

// The archive of earlier runs' log files: the log file's path with ".gz", an ordinary multi-member
// gzip file (oldest member first) that any gzip tool reads. Every member carries its own length in
// an extra subfield "Dz" (see Compression::WriteGzipMember), so the archive is walked and trimmed
// by those lengths: the members that stay are read through once, to be sure they read, and are
// only ever copied as bytes, never recompressed.

#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Haxel::IO
{
	class Stream;

	/** Limits of the archive. */
	struct LogArchiveLimits
	{
		/** A member is appended in place while the archive stays within these. */
		static constexpr std::int64_t AppendByteLimit = 4194304;
		static constexpr std::int32_t AppendMemberLimit = 32;
		/** Past either append limit the archive is rewritten within these, the oldest members dropped. */
		static constexpr std::int64_t RewriteByteLimit = 2097152;
		static constexpr std::int32_t RewriteMemberLimit = 16;
	};

	/**
		Adds the file at `path`, when it exists and is not empty, to the archive at `path` + ".gz" as
		one new gzip member (named after the file, stamped with the start time of this run).

		Returns true when the file is safe to overwrite: it was archived, or there was nothing to
		archive. Returns false when the file could not be archived; the archive is then as it was
		(apart from a member appended in place, which is cut off again) and the warning
		"Cannot add the previous session to "<archive>", the archive is left as it is" is logged.

		An archive that does not read whole (bytes that are no member of ours, or a member that would
		stay but does not inflate to its recorded checksum and size) loses nothing: it is renamed to a
		free "<archive>.bak" name (".bak.2", ".bak.3" and so on when taken), with a warning naming
		both, and the new member starts a new archive. Only the limits drop runs.

		A rewritten archive is built beside the old one (".gz.new"), synced and renamed over it, so a
		crash at any point leaves either the old or the new archive whole. Working files are
		`path` + ".gz.tmp" (the new member) and `path` + ".gz.new"; neither remains afterwards.
		Runs on the calling thread (the main thread during start-up); never ends the program.
	*/
	[[nodiscard]] bool ArchivePreviousLogFile(Containers::StringView path);

	/**
		Seeks `source` to `offset` from its beginning and copies `length` bytes to `destination` in
		chunks of at most 16384 bytes. False when the seek fails, a read delivers nothing or a write
		takes fewer bytes than it was given; true once `length` bytes are copied.
	*/
	[[nodiscard]] bool CopyArchiveRange(Stream& destination, Stream& source, std::int64_t offset, std::int64_t length);

	namespace Implementation
	{
		/** One gzip member of an archive: where it starts and how many bytes it takes. */
		struct LogArchiveMember
		{
			std::int64_t offset;
			std::int64_t length;
		};

		/** What the scan of an archive found: its valid leading members, only the newest of them remembered. */
		struct LogArchiveScan
		{
			/** At most this many members survive a trim next to the new one, so only the newest of them are kept. */
			static constexpr std::int32_t KeptMembersMax = LogArchiveLimits::AppendMemberLimit - 1;

			/** The archive could be read to the end of its valid members. */
			bool readable = false;
			/** The members cover the whole file, nothing after them. */
			bool clean = false;
			std::int64_t fileSize = 0;
			std::int32_t memberCount = 0;
			/** Ring of the newest members; the newest is at (memberCount - 1) % KeptMembersMax. */
			LogArchiveMember newest[KeptMembersMax] = {};

			/** The member `i` places before the newest (0: the newest); `i` below min(memberCount, KeptMembersMax). */
			const LogArchiveMember& FromNewest(std::int32_t i) const
			{
				return newest[(memberCount - 1 - i) % KeptMembersMax];
			}
		};

		/**
			Walks the archive's leading members by the lengths their headers carry, without inflating
			anything; the first header that is not one of ours, or a length that runs past the end, ends
			the walk. Whatever the stream holds, every member found lies inside it.
		*/
		LogArchiveScan ScanLogArchive(Stream& archive);

		/** The member reads as a whole gzip member, to its recorded end (see Compression::ReadsAsGzipMember). */
		[[nodiscard]] bool ReadsAsGzipMember(Stream& archive, const LogArchiveMember& member);
	}
}
