/*
 * Creates and destroys the one resolver and sets its folders and path override. Construction
 * detects the roots for the running program. SetContentRoots() can replace them but mounts
 * nothing, so paks in new folders stay unused until RemountPaks().
 */
#include "Zelk2/ContentResolver.h"

#include "Shared/IO/FileSystem.h"
#include "Shared/IO/PakFile.h"

#include <mutex>

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;

namespace Zelk2
{
	namespace
	{
		String withTrailingSeparator(StringView path)
		{
			// An empty path stays empty: adding "/" would turn "no user content folder" into the
			// root of the file system.
			if (path.empty() || FileSystem::IsSeparator(path.back())) {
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
		: _isHeadless(false), _isLoading(false), _isPrebaked(false), _userPakCount(0)
	{
		DetectContentRoots(FileSystem::GetExecutablePath(), SystemDataPath);
	}

	ContentResolver::~ContentResolver()
	{
		std::unique_lock lock(_mountedPaksLock);
		// Destroys the paks last mounted first, under the exclusive lock.
		while (!_mountedPaks.empty()) {
			_mountedPaks.pop_back();
		}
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

	String ContentResolver::ConcatPathSuffix(StringView path, StringView suffix)
	{
		return String::concatenate(path, suffix);
	}
}
