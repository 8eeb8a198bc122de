#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/LogLines.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/PakFile.h"

using Haxel::RefusalTally;
using Haxel::Containers::ArrayView;
using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::FileSystem;
using Haxel::IO::PakFile;

namespace
{
	/** Why an entry of the archive is not extracted. Each cause is reported once, with a count. */
	enum class Refusal
	{
		None,
		/** The path is absolute, climbs with ".." or holds a zero byte. */
		LeavesTarget,
		/** The name is empty, "." or more than one path component: its path would name another entry. */
		NotOneComponent,
	};

	Refusal refusalOf(StringView name, StringView entryPath)
	{
		// Names come from the archive and are not trusted: a path that climbs out of the target folder
		// or starts at the root would write wherever the archive wants.
		if (!PakFile::IsSafeRelativePath(entryPath)) {
			return Refusal::LeavesTarget;
		}
		// An empty name or "." repeats its folder's path, a name with a separator another folder's:
		// walked by such paths, a folder would be listed again and again.
		if (name.empty() || name == "." || name.contains('/') || name.contains('\\')) {
			return Refusal::NotOneComponent;
		}
		return Refusal::None;
	}

	enum class Extraction
	{
		Written,
		Failed,
		/** A compression method this build cannot read: logged, and counted neither way. */
		NotOpened,
	};

	/** Writes one item below `targetPath`; failures are logged. */
	Extraction extractItem(const PakFile& pak, const PakFile::Item& item, StringView entryPath, StringView targetPath)
	{
		std::unique_ptr<Haxel::IO::Stream> source = pak.OpenItem(item, 8192);
		if (source == nullptr) {
			LOGE("File \"{}\" was compressed with an unsupported method ({})", entryPath,
				PakFile::GetCompressionMethodName(item.GetCompressionMethod()));
			return Extraction::NotOpened;
		}

		const String target = FileSystem::CombinePath(targetPath, entryPath);
		const StringView folder = FileSystem::GetDirectoryName(target);
		if (!folder.empty()) {
			static_cast<void>(FileSystem::CreateDirectories(folder));
		}
		FileStream output(target, FileAccess::Write, 8192);
		if (!output.IsValid()) {
			LOGE("Failed to create target file \"{}\"", target);
			return Extraction::Failed;
		}
		const std::int64_t copied = source->CopyTo(output);
		if (copied != std::int64_t(item.size) || !output.Flush()) {
			LOGE("Failed to write target file \"{}\"", target);
			return Extraction::Failed;
		}
		return Extraction::Written;
	}
}

void GameEventHandler::ExtractPakFile(StringView pakPath, StringView targetPath)
{
	PakFile pak(pakPath);
	if (!pak.IsValid()) {
		LOGE("Invalid .pak file specified");
		return;
	}

	LOGI("Extracting files from \"{}\" to \"{}\"...", pakPath, targetPath);

	std::int32_t successCount = 0;
	std::int32_t errorCount = 0;
	RefusalTally leavesTarget;
	RefusalTally notOneComponent;

	// Breadth first: a folder's entries are handled before those of its subfolders. The folders are
	// walked by the items themselves, never looked up again by path, so each node of the index is
	// visited once and the walk ends after as many steps as the index has entries, whatever the
	// names say. An archive of hashed names keeps no names to list, so it yields nothing.
	struct Folder
	{
		ArrayView<const PakFile::Item> Entries;
		String Path;
	};
	SmallVector<Folder, 0> folders;
	if (!pak.HasHashedNames()) {
		folders.push_back(Folder{pak.GetRootItems(), String()});
	}
	for (std::size_t i = 0; i < folders.size(); i++) {
		// Copied: appending may move the list's storage.
		const Folder folder = folders[i];
		for (const PakFile::Item& entry : folder.Entries) {
			const String entryPath = (folder.Path.empty() ? String(entry.name) : String::concatenate(folder.Path, "/", entry.name));
			const Refusal refusal = refusalOf(entry.name, entryPath);
			if (refusal != Refusal::None) {
				RefusalTally& tally = (refusal == Refusal::LeavesTarget ? leavesTarget : notOneComponent);
				if (tally.Add()) {
					// Refused names may hold a zero byte or control bytes: logged written out.
					tally.First = Haxel::EscapeControlBytes(entryPath);
				}
				if (!entry.IsDirectory()) {
					errorCount++;
				}
				continue;
			}
			if (entry.IsDirectory()) {
				folders.push_back(Folder{{entry.children.data(), entry.children.size()}, entryPath});
				continue;
			}
			switch (extractItem(pak, entry, entryPath, targetPath)) {
				case Extraction::Written: successCount++; break;
				case Extraction::Failed: errorCount++; break;
				case Extraction::NotOpened: break;
			}
		}
	}

	if (leavesTarget.Count > 0) {
		LOGE("Refused to extract {} entries, the first \"{}\": the path is absolute or leaves the target folder", leavesTarget.Count, leavesTarget.First);
	}
	if (notOneComponent.Count > 0) {
		LOGE("Refused to extract {} entries, the first \"{}\": the name is empty, \".\" or more than one path component", notOneComponent.Count,
			notOneComponent.First);
	}
	LOGI("{} files extracted successfully, {} files failed with error", successCount, errorCount);
}
