#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/IO/FileSystem.h"
#include "Vorn/Audio/AudioStreamPlayer.h"

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;

namespace Zelk2
{
	std::unique_ptr<Vorn::AudioStreamPlayer> ContentResolver::GetMusic(StringView name)
	{
		if (_isHeadless) {
			return nullptr;
		}

		String path;
		if (_contentPathOverride) {
			path = _contentPathOverride(name);
		}
		if (path.empty()) {
			path = FindMusicFile(name);
			if (path.empty()) {
				return nullptr;
			}
		} else if (!FileSystem::IsReadableFile(path)) {
			return nullptr;
		}
		return std::make_unique<Vorn::AudioStreamPlayer>(path);
	}

	String ContentResolver::FindMusicFile(StringView name) const
	{
		// Each candidate is looked at once: the first readable one is the answer. The legacy game's
		// own music is read where its data lies, in whatever letter case it was installed.
		if (!_userContentPath.empty()) {
			String path = FileSystem::CombinePath({_userContentPath, "Music", name});
			if (FileSystem::IsReadableFile(path)) {
				return path;
			}
		}
		String path = FileSystem::CombinePath({_contentPath, "Music", name});
		if (FileSystem::IsReadableFile(path)) {
			return path;
		}
		path = FileSystem::FindPathCaseInsensitive(FileSystem::CombinePath(_sourcePath, name));
		return (!path.empty() && FileSystem::IsReadableFile(path) ? std::move(path) : String());
	}
}
