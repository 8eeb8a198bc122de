#include "Shared/IO/LogArchive.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Haxel::IO
{
	namespace
	{
		constexpr std::int32_t FileBufferSize = 8192;
		constexpr std::int64_t CopyChunkSize = 16384;
		/** Gzip header (10), XLEN (2), subfield id and length (4), member length (4). */
		constexpr std::int64_t MemberHeaderSize = 20;
		/** The smallest member length the scan accepts. */
		constexpr std::uint32_t MinimumMemberLength = 17;
		using Implementation::LogArchiveMember;
		using Implementation::LogArchiveScan;
		constexpr std::int32_t KeptMembersMax = LogArchiveScan::KeptMembersMax;

		std::uint16_t readUint16(const std::uint8_t* p)
		{
			return std::uint16_t(p[0] | (p[1] << 8));
		}

		std::uint32_t readUint32(const std::uint8_t* p)
		{
			return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
		}

		/** Makes a rename in the directory of `path` durable; a failure only weakens that guarantee. */
		void syncDirectoryOf(StringView path)
		{
			StringView directory = FileSystem::GetDirectoryName(path);
			String terminated = (directory.empty() ? String(".") : String(directory));
			const int fd = ::open(terminated.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (fd >= 0) {
				::fsync(fd);
				::close(fd);
			}
		}

		/** Replaces `target` by `source` in one step: a reader sees the old or the new file, never neither. */
		bool replaceFile(StringView source, StringView target)
		{
			if (!FileSystem::Move(source, target)) {
				return false;
			}
			syncDirectoryOf(target);
			return true;
		}

		bool pathExists(StringView path)
		{
			String terminated = String::borrowNullTerminated(path);
			struct stat info;
			return ::lstat(terminated.data(), &info) == 0;
		}

		/** Makes a file's data durable; false when that fails. */
		bool syncFile(StringView path)
		{
			String terminated = String::borrowNullTerminated(path);
			const int fd = ::open(terminated.data(), O_RDONLY | O_CLOEXEC);
			if (fd < 0) {
				return false;
			}
			const bool synced = (::fdatasync(fd) == 0);
			::close(fd);
			return synced;
		}

		/**
			Writes the whole log file as one gzip member into a new file; the member's size, 0 when the
			log is empty, or -1 (the file is then removed). Unbuffered, so that every failed write is
			seen; deflate output arrives in 16 KB blocks anyway. Synced only when `sync` is set: a
			working file is synced when it is about to replace the archive.
		*/
		std::int64_t writeMember(StringView logPath, StringView memberPath, bool sync)
		{
			FileStream input(logPath, FileAccess::Read | FileAccess::Sequential | FileAccess::RegularOnly, FileBufferSize);
			if (!input.IsValid()) {
				return -1;
			}
			if (input.GetSize() <= 0) {
				return 0;
			}
			std::unique_ptr<FileStream> output = FileSystem::OpenWrite(memberPath, 0);
			if (!output->IsValid()) {
				return -1;
			}
			bool written = Compression::WriteGzipMember(*output, input, FileSystem::GetFileName(logPath));
			if (sync) {
				written = written && output->Flush();
			}
			const std::int64_t size = output->GetSize();
			output->Dispose();
			if (!written || size <= 0) {
				FileSystem::RemoveFile(memberPath);
				return -1;
			}
			return size;
		}

		/** Appends the new member to the archive in place; on failure cuts the archive back to its old size. */
		bool appendMember(StringView archivePath, std::int64_t archiveSize, StringView memberPath, std::int64_t memberSize)
		{
			// Unbuffered: the member is copied in 16 KB blocks anyway, and nothing may stay pending that
			// would keep the archive from being cut back.
			FileStream archive(archivePath, FileAccess::ReadWrite, 0);
			if (!archive.IsValid() || archive.Seek(0, SeekOrigin::End) != archiveSize) {
				return false;
			}
			std::unique_ptr<FileStream> member = FileSystem::OpenRead(memberPath, FileBufferSize);
			if (member->IsValid() && member->CopyTo(archive) == memberSize && archive.Flush()) {
				return true;
			}
			// A partial member would turn into trailing garbage that the next run's scan drops; take it
			// off now so the archive really is as it was.
			archive.SetSize(archiveSize);
			(void)archive.Flush();
			return false;
		}

		/** Writes the retained members and the new one into a new file and renames it over the archive. */
		bool rewriteArchive(StringView archivePath, FileStream& archive, std::int64_t keptOffset, std::int64_t keptLength,
			StringView memberPath, std::int64_t memberSize)
		{
			const String newPath = String::concatenate(archivePath, ".new");
			std::unique_ptr<FileStream> replacement = FileSystem::OpenWrite(newPath, FileBufferSize);
			bool done = false;
			if (replacement->IsValid() && CopyArchiveRange(*replacement, archive, keptOffset, keptLength)) {
				std::unique_ptr<FileStream> member = FileSystem::OpenRead(memberPath, FileBufferSize);
				done = member->IsValid() && member->CopyTo(*replacement) == memberSize && replacement->Flush();
			}
			replacement->Dispose();
			if (done && replaceFile(newPath, archivePath)) {
				return true;
			}
			FileSystem::RemoveFile(newPath);
			return false;
		}

		/** A name beside the archive that nothing has: "<archive>.bak", then ".bak.2", ".bak.3"...; empty when all are taken. */
		String freeBackupPath(StringView archivePath)
		{
			constexpr std::int32_t MaxBackups = 100;
			for (std::int32_t i = 1; i <= MaxBackups; i++) {
				String candidate = (i == 1 ? String::concatenate(archivePath, ".bak") : Haxel::format("{}.bak.{}", archivePath, i));
				if (!pathExists(candidate)) {
					return candidate;
				}
			}
			return {};
		}

		/**
			An archive that does not read whole keeps runs that gzip tools stop short of, or that a trim
			would cut away: it is set aside under a free backup name, untouched, and the new member
			starts a new archive. False when either rename fails; the archive is then where it was.
		*/
		bool setArchiveAside(StringView archivePath, StringView memberPath)
		{
			const String backupPath = freeBackupPath(archivePath);
			if (backupPath.empty() || !syncFile(memberPath) || !FileSystem::Move(archivePath, backupPath)) {
				return false;
			}
			if (!replaceFile(memberPath, archivePath)) {
				(void)FileSystem::Move(backupPath, archivePath);
				return false;
			}
			LOGW("Log archive \"{}\" cannot be read whole; it is kept as \"{}\" and a new one is started", archivePath, backupPath);
			return true;
		}

		/** The newest `count` members read as gzip members, each to its recorded end. */
		bool membersRead(Stream& archive, const LogArchiveScan& scan, std::int32_t count)
		{
			for (std::int32_t i = 0; i < count; i++) {
				const LogArchiveMember& member = scan.FromNewest(i);
				if (!Implementation::ReadsAsGzipMember(archive, member)) {
					return false;
				}
			}
			return true;
		}

		/** Steps after the new member exists at `memberPath`; false when the archive was not updated. */
		bool addMember(StringView archivePath, StringView memberPath, std::int64_t memberSize)
		{
			FileStream archive(archivePath, FileAccess::Read | FileAccess::RegularOnly, FileBufferSize);
			const LogArchiveScan scan = Implementation::ScanLogArchive(archive);
			if (!scan.readable) {
				// Not a file that can be read at all (a folder, no permission): it stays as it is.
				return false;
			}

			const bool append = scan.clean && scan.memberCount >= 1 && scan.fileSize + memberSize <= LogArchiveLimits::AppendByteLimit &&
				scan.memberCount + 1 <= LogArchiveLimits::AppendMemberLimit;
			const std::int64_t byteLimit = (append ? LogArchiveLimits::AppendByteLimit : LogArchiveLimits::RewriteByteLimit);
			const std::int32_t memberLimit = (append ? LogArchiveLimits::AppendMemberLimit : LogArchiveLimits::RewriteMemberLimit);

			// Retained from the newest backwards; the first member that breaks a limit ends the run.
			std::int32_t kept = 0;
			std::int64_t keptLength = 0;
			const std::int32_t candidates = std::min(scan.memberCount, KeptMembersMax);
			while (kept < candidates && kept < memberLimit - 1) {
				const LogArchiveMember& member = scan.FromNewest(kept);
				if (keptLength + member.length + memberSize > byteLimit) {
					break;
				}
				keptLength += member.length;
				kept++;
			}

			// What the limits drop is meant to go; anything else that does not read stays whole beside
			// the new archive. A member that does not read would also hide every run after it from gzip.
			if (!scan.clean || !membersRead(archive, scan, kept)) {
				archive.Dispose();
				return setArchiveAside(archivePath, memberPath);
			}
			if (append && kept == scan.memberCount) {
				archive.Dispose();
				return appendMember(archivePath, scan.fileSize, memberPath, memberSize);
			}
			if (kept == 0) {
				archive.Dispose();
				return syncFile(memberPath) && replaceFile(memberPath, archivePath);
			}
			const std::int64_t keptOffset = scan.FromNewest(kept - 1).offset;
			return rewriteArchive(archivePath, archive, keptOffset, keptLength, memberPath, memberSize);
		}
	}

	bool CopyArchiveRange(Stream& destination, Stream& source, std::int64_t offset, std::int64_t length)
	{
		if (source.Seek(offset, SeekOrigin::Begin) != offset) {
			return false;
		}
		std::uint8_t buffer[CopyChunkSize];
		while (length > 0) {
			const std::int64_t read = source.Read(buffer, std::min(length, CopyChunkSize));
			if (read <= 0) {
				return false;
			}
			if (destination.Write(buffer, read) != read) {
				return false;
			}
			length -= read;
		}
		return true;
	}

	bool ArchivePreviousLogFile(StringView path)
	{
		if (path.empty() || !FileSystem::FileExists(path)) {
			return true;
		}

		const String archivePath = String::concatenate(path, ".gz");
		const bool archiveExists = pathExists(archivePath);
		const String memberPath = (archiveExists ? String::concatenate(archivePath, ".tmp") : archivePath);

		// Without an archive the member is written as the archive itself, synced before the log is overwritten.
		const std::int64_t memberSize = writeMember(path, memberPath, !archiveExists);
		if (memberSize == 0) {
			return true;
		}
		if (memberSize > 0 && !archiveExists) {
			syncDirectoryOf(archivePath);
			return true;
		}

		const bool added = (memberSize > 0 && addMember(archivePath, memberPath, memberSize));
		if (archiveExists) {
			FileSystem::RemoveFile(memberPath);
		}
		if (!added) {
			LOGW("Cannot add the previous session to \"{}\", the archive is left as it is", archivePath);
		}
		return added;
	}

	Implementation::LogArchiveScan Implementation::ScanLogArchive(Stream& archive)
	{
		LogArchiveScan scan;
		if (!archive.IsValid()) {
			return scan;
		}
		const std::int64_t size = archive.GetSize();
		if (size < 0) {
			return scan;
		}
		scan.fileSize = size;
		scan.readable = true;
		std::int64_t offset = 0;
		while (size - offset >= MemberHeaderSize) {
			std::uint8_t header[MemberHeaderSize];
			if (archive.Seek(offset, SeekOrigin::Begin) != offset) {
				scan.readable = false;
				return scan;
			}
			const std::int64_t read = archive.Read(header, MemberHeaderSize);
			if (read < 0) {
				scan.readable = false;
				return scan;
			}
			if (read != MemberHeaderSize || header[0] != 0x1F || header[1] != 0x8B || header[2] != 0x08 || (header[3] & 0x04) == 0 ||
				readUint16(header + 10) < 8 || header[12] != 'D' || header[13] != 'z' || readUint16(header + 14) != 4) {
				break;
			}
			const std::uint32_t length = readUint32(header + 16);
			if (length < MinimumMemberLength || std::int64_t(length) > size - offset) {
				break;
			}
			scan.newest[scan.memberCount % KeptMembersMax] = {offset, std::int64_t(length)};
			scan.memberCount++;
			offset += length;
		}
		scan.clean = (offset == size);
		return scan;
	}

	bool Implementation::ReadsAsGzipMember(Stream& archive, const LogArchiveMember& member)
	{
		return archive.Seek(member.offset, SeekOrigin::Begin) == member.offset && Compression::ReadsAsGzipMember(archive, member.length);
	}
}
