// Scans arbitrary bytes as a log archive (a gzip file whose members carry their own lengths), reads
// every member the scan accepts through as a gzip member and copies it out, as trimming the archive
// does. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the scan or of
// the member check.

#include <Shared/IO/LogArchive.h>
#include <Shared/IO/MemoryStream.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Haxel::IO;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	MemoryStream archive(static_cast<const void*>(data), std::int64_t(size));
	const Implementation::LogArchiveScan scan = Implementation::ScanLogArchive(archive);
	if (!scan.readable) {
		return 0;
	}
	const std::int32_t remembered = std::min(scan.memberCount, Implementation::LogArchiveScan::KeptMembersMax);
	std::int64_t end = -1;
	for (std::int32_t i = 0; i < remembered; i++) {
		const Implementation::LogArchiveMember& member = scan.FromNewest(i);
		// The scan's own promise: members lie inside the file, one after the other.
		if (member.offset < 0 || member.length <= 0 || member.length > std::int64_t(size) - member.offset
			|| (end >= 0 && member.offset + member.length != end)) {
			std::abort();
		}
		end = member.offset;
		(void)Implementation::ReadsAsGzipMember(archive, member);
		MemoryStream copy(member.length);
		if (!CopyArchiveRange(copy, archive, member.offset, member.length)) {
			std::abort();
		}
	}
	return 0;
}
