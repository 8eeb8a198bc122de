#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/PakFile.h"

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::FileSystem;
using Haxel::IO::PakFile;

namespace
{
	/** Writes one item below `targetPath`; false (logged) when the target cannot be made or written. */
	bool extractItem(const PakFile& pak, const PakFile::Item& item, StringView entryPath, StringView targetPath)
	{
		// Names come from the archive and are not trusted: a path that climbs out of the target folder
		// or starts at the root would write wherever the archive wants.
		if (!PakFile::IsSafeRelativePath(entryPath)) {
			LOGE("Refused to extract \"{}\": the path is absolute or leaves the target folder", entryPath);
			return false;
		}

		std::unique_ptr<Haxel::IO::Stream> source = pak.OpenItem(item, 8192);
		if (source == nullptr) {
			// The pak reader has said why (an unsupported compression method).
			return false;
		}

		const String target = FileSystem::CombinePath(targetPath, entryPath);
		const StringView folder = FileSystem::GetDirectoryName(target);
		if (!folder.empty()) {
			static_cast<void>(FileSystem::CreateDirectories(folder));
		}
		FileStream output(target, FileAccess::Write, 8192);
		if (!output.IsValid()) {
			LOGE("Failed to create target file \"{}\"", target);
			return false;
		}
		const std::int64_t copied = source->CopyTo(output);
		if (copied != std::int64_t(item.size) || !output.Flush()) {
			LOGE("Failed to write target file \"{}\"", target);
			return false;
		}
		return true;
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

	// Breadth first: a directory's entries are handled before those of its subdirectories. An
	// archive of hashed names keeps no names to list, so it yields nothing.
	SmallVector<String, 0> directories;
	if (!pak.HasHashedNames()) {
		directories.push_back(String());
	}
	for (std::size_t i = 0; i < directories.size(); i++) {
		// Copied: appending may move the list's storage.
		const String directory = directories[i];
		Haxel::Containers::ArrayView<const PakFile::Item> entries;
		if (directory.empty()) {
			entries = pak.GetRootItems();
		} else if (const PakFile::Item* item = pak.FindItem(directory); item != nullptr && item->IsDirectory()) {
			entries = {item->children.data(), item->children.size()};
		}

		for (const PakFile::Item& entry : entries) {
			const String entryPath = (directory.empty() ? entry.name : String::concatenate(directory, "/", entry.name));
			const bool isFile = (!entryPath.empty() && !entryPath.hasSuffix("/") && !entryPath.hasSuffix("\\") && !entry.IsDirectory());
			if (isFile) {
				if (extractItem(pak, entry, entryPath, targetPath)) {
					successCount++;
				} else {
					errorCount++;
				}
			} else if (PakFile::IsSafeRelativePath(entryPath)) {
				directories.push_back(entryPath);
			} else {
				LOGE("Refused to extract \"{}\": the path is absolute or leaves the target folder", entryPath);
			}
		}
	}

	LOGI("{} files extracted successfully, {} files failed with error", successCount, errorCount);
}
