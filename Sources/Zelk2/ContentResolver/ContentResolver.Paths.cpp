// Where the content lies and how a content path becomes an open file.

#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/PakFile.h"
#include "Zelk2/ContentNames.h"

#include <mutex>

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;
using Haxel::IO::PakFile;
using Haxel::IO::Stream;

namespace Zelk2
{
	namespace
	{
		/** Either of the animation libraries marks a folder that holds the legacy data. */
		bool holdsLegacyData(StringView folder)
		{
			return !FileSystem::FindPathCaseInsensitive(FileSystem::CombinePath(folder, "Anims.qza")).empty()
				|| !FileSystem::FindPathCaseInsensitive(FileSystem::CombinePath(folder, "AnimsSw.qza")).empty();
		}

		/**
			The readers check the names their files give before they ask; this is the last guard, for a
			path from anywhere, against opening a file outside the content folders. Logs a refusal.
		*/
		bool staysInsideContentFolders(StringView path)
		{
			if (IsSafeContentName(path)) {
				return true;
			}
			LOGW("Content path \"{}\" lies outside the content folders; it is not opened", path);
			return false;
		}

		/** What a content path that would leave the content folders opens: nothing. */
		class RefusedStream final : public Stream
		{
		public:
			void Dispose() override {}
			std::int64_t Seek(std::int64_t, Haxel::IO::SeekOrigin) override { return OutOfRange; }
			std::int64_t GetPosition() const override { return Invalid; }
			std::int64_t Read(void*, std::int64_t) override { return Invalid; }
			std::int64_t Write(const void*, std::int64_t) override { return Invalid; }
			bool Flush() override { return false; }
			bool IsValid() override { return false; }
			std::int64_t GetSize() const override { return Invalid; }
			std::int64_t SetSize(std::int64_t) override { return Invalid; }
		};

		/** The folder that holds `folder` (which ends with a separator), with a trailing separator; empty for a single relative component. */
		String siblingFolder(StringView folder, StringView name)
		{
			return FileSystem::CombinePath(FileSystem::GetDirectoryName(folder), name);
		}
	}

	void ContentResolver::DetectContentRoots(StringView executablePath, StringView systemDataPath)
	{
		DetectPrebakedContent(executablePath, systemDataPath);
		DetectUserContent();
		RemountPaks();
	}

	void ContentResolver::DetectPrebakedContent(StringView executablePath, StringView systemDataPath)
	{
		const String systemContentPath = FileSystem::CombinePath(systemDataPath, "Content/");
		const StringView programFolder = FileSystem::GetDirectoryName(executablePath);
		const String portableContentPath = FileSystem::CombinePath(programFolder, "Content/");

		if (!programFolder.empty() && FileSystem::DirectoryExists(portableContentPath)) {
			// A portable installation keeps everything beside the program.
			_contentPath = portableContentPath;
			_sourcePath = FileSystem::CombinePath(programFolder, "Source/");
			_cachePath = FileSystem::CombinePath(programFolder, "Cache/");
		} else if (FileSystem::DirectoryExists(systemContentPath)) {
			// A system-wide installation: the shipped content is read-only, so the cache and the
			// legacy data go to the user's local storage.
			_contentPath = systemContentPath;
			const String localStorage = FileSystem::GetLocalStorage();
			if (localStorage.empty()) {
				_cachePath = "Cache/";
			} else {
				_cachePath = FileSystem::CombinePath({localStorage, LocalStorageFolderName, "Cache/"});
				if (!FileSystem::DirectoryExists(_cachePath)) {
					_cachePath = FileSystem::CombinePath({localStorage, "zelk2", "Cache/"});
				}
			}
			_sourcePath = siblingFolder(_cachePath, "Source/");
			if (!holdsLegacyData(_sourcePath)) {
				// A distribution may ship the legacy data beside the content.
				const String systemSourcePath = FileSystem::CombinePath(systemDataPath, "Source/");
				if (holdsLegacyData(systemSourcePath)) {
					_sourcePath = systemSourcePath;
				}
			}
		} else {
			_contentPath = "Content/";
			_sourcePath = "Source/";
			_cachePath = "Cache/";
		}

		_isPrebaked = FileSystem::FileExists(FileSystem::CombinePath(_contentPath, "Prebaked.pak"));
		if (_isPrebaked) {
			LOGI("Content in \"{}\" was prepared ahead of time", _contentPath);
		}
	}

	void ContentResolver::DetectUserContent()
	{
		// In a portable installation this is the content folder itself, which is not counted twice.
		String candidate = siblingFolder(_cachePath, "Content/");
		if (StringView(candidate) != StringView(_contentPath) && FileSystem::DirectoryExists(candidate)) {
			LOGI("Using also user content from \"{}\"", candidate);
			_userContentPath = std::move(candidate);
		} else {
			_userContentPath = String();
		}
	}

	void ContentResolver::RemountPaks()
	{
		std::unique_lock lock(_mountedPaksLock);

		while (!_mountedPaks.empty()) {
			_mountedPaks.pop_back();
		}

		auto mountFolder = [this](StringView folder) {
			if (folder.empty() || !FileSystem::DirectoryExists(folder)) {
				return;
			}
			// A folder named like an archive is not one.
			for (StringView entry : FileSystem::Directory(folder, FileSystem::EnumerationOptions::SkipDirectories)) {
				if (FileSystem::GetExtension(entry) != StringView("pak")) {
					continue;
				}
				auto pak = std::make_unique<PakFile>(entry);
				if (pak->IsValid()) {
					LOGI("File \"{}\" mounted successfully", entry);
					_mountedPaks.push_back(std::move(pak));
				} else {
					LOGE("Failed to mount file \"{}\"", entry);
				}
			}
		};

		mountFolder(_userContentPath);
		_userPakCount = std::uint32_t(_mountedPaks.size());
		mountFolder(_contentPath);
		mountFolder(_cachePath);
	}

	std::size_t ContentResolver::GetMountedPakCount()
	{
		std::shared_lock lock(_mountedPaksLock);
		return _mountedPaks.size();
	}

	String ContentResolver::ResolveContentPath(StringView path) const
	{
		if (!staysInsideContentFolders(path)) {
			return {};
		}
		const StringView roots[] = {_userContentPath, _contentPath, _cachePath};
		for (std::size_t i = 0; i < std::size(roots); i++) {
			// Without a user content folder there is nothing to look at there.
			if (i == 0 && roots[i].empty()) {
				continue;
			}
			String fullPath = FileSystem::CombinePath(roots[i], path);
			if (FileSystem::IsReadableFile(fullPath)) {
				return fullPath;
			}
		}
		return {};
	}

	std::unique_ptr<Stream> ContentResolver::OpenFromPaks(std::size_t first, std::size_t last, StringView path, std::int32_t bufferSize) const
	{
		for (std::size_t i = first; i < last; i++) {
			const PakFile& pak = *_mountedPaks[i];
			const StringView mountPoint = pak.GetMountPoint();
			if (!path.hasPrefix(mountPoint)) {
				continue;
			}
			std::unique_ptr<Stream> stream = pak.OpenFile(path.exceptPrefix(mountPoint.size()), bufferSize);
			if (stream != nullptr && stream->IsValid()) {
				return stream;
			}
		}
		return nullptr;
	}

	std::unique_ptr<Stream> ContentResolver::OpenContentFile(StringView path, std::int32_t bufferSize, bool missingLogged)
	{
		if (!staysInsideContentFolders(path)) {
			return std::make_unique<RefusedStream>();
		}
		{
			std::shared_lock lock(_mountedPaksLock);
			const std::size_t userPakCount = _userPakCount;
			if (std::unique_ptr<Stream> stream = OpenFromPaks(0, userPakCount, path, bufferSize)) {
				return stream;
			}
			if (!_userContentPath.empty()) {
				const String fullPath = FileSystem::CombinePath(_userContentPath, path);
				if (FileSystem::IsReadableFile(fullPath)) {
					std::unique_ptr<Stream> stream = FileSystem::OpenRead(fullPath, bufferSize);
					if (stream->IsValid()) {
						return stream;
					}
				}
			}
			if (std::unique_ptr<Stream> stream = OpenFromPaks(userPakCount, _mountedPaks.size(), path, bufferSize)) {
				return stream;
			}
		}

		const String contentFile = FileSystem::CombinePath(_contentPath, path);
		if (FileSystem::IsReadableFile(contentFile)) {
			std::unique_ptr<Stream> stream = FileSystem::OpenRead(contentFile, bufferSize);
			if (stream->IsValid()) {
				return stream;
			}
		}
		// The last place is returned as it is, so that the caller reports the missing file in its own words.
		const String cacheFile = FileSystem::CombinePath(_cachePath, path);
		if (!missingLogged && !FileSystem::IsReadableFile(cacheFile)) {
			return std::make_unique<RefusedStream>();
		}
		return FileSystem::OpenRead(cacheFile, bufferSize);
	}
}
