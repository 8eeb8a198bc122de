#include "Zelk2/ContentResolver.h"

#include "Vorn/Audio/AudioStreamPlayer.h"

#include "Shared/IO/FileSystem.h"

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;

namespace Zelk2
{
	namespace
	{
		String withTrailingSeparator(StringView path)
		{
			if (path.empty() || path.hasSuffix('/')) {
				return String(path);
			}
			return path + StringView("/");
		}
	}

	ContentResolver& ContentResolver::Get()
	{
		static ContentResolver instance;
		return instance;
	}

	ContentResolver::ContentResolver()
		: _isHeadless(false)
	{
	}

	void ContentResolver::SetContentRoots(StringView userContentPath, StringView contentPath, StringView cachePath, StringView sourcePath)
	{
		_userContentPath = withTrailingSeparator(userContentPath);
		_contentPath = withTrailingSeparator(contentPath);
		_cachePath = withTrailingSeparator(cachePath);
		_sourcePath = withTrailingSeparator(sourcePath);
	}

	void ContentResolver::SetContentPathOverride(ContentPathOverride contentPathOverride)
	{
		_contentPathOverride = std::move(contentPathOverride);
	}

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
		// Each candidate is looked at once: the first readable one is the answer.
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
