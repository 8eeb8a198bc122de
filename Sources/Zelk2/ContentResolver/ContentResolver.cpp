/*
 * Holds the process-wide resolver's construction and teardown, along with small setters for its
 * roots, palette and path override. Construction detects the content roots at once, so the first
 * Get() call also pays for mounting their paks. The destructor empties the caches by hand in a
 * chosen order, and the palette table goes afterwards with the remaining members.
 */
#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/IO/FileSystem.h"
#include "Shared/IO/PakFile.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/UI/Font.h"

#include <mutex>

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;

namespace Zelk2
{
	namespace
	{
		// An empty path stays empty, because "/" would turn an unset folder into the file system
		// root; "data" becomes "data/", and "data/" is kept.
		String withTrailingSeparator(StringView path)
		{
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
		: _isHeadless(false), _isLoading(false), _isPrebaked(false), _userPakCount(0), _cachedGraphics(511)
	{
		DetectContentRoots(FileSystem::GetExecutablePath(), SystemDataPath);
	}

	ContentResolver::~ContentResolver()
	{
		_userContentPath = String();
		_sourcePath = String();
		_cachePath = String();
		_contentPath = String();
		_contentPathOverride = ContentPathOverride();
		{
			// Exclusive, as in a remount: popping from the back destroys the paks in reverse
			// mounting order.
			std::unique_lock lock(_mountedPaksLock);
			while (!_mountedPaks.empty()) {
				_mountedPaks.pop_back();
			}
		}
		_precompiledShaders.Release();
		_fonts[1].reset();
		_fonts[0].reset();
		// The metadata records that point into these two caches only hold their addresses: nothing reads them from here on.
		_cachedSounds.clear();
		_cachedGraphics.clear();
		_cachedMetadata.clear();
	}

	// The table is updated first, so the palette changes outside a loading scope too; only the
	// font disposal depends on _isLoading.
	void ContentResolver::ApplyBasePalette(const std::uint32_t* colors)
	{
		// The cached fonts were drawn in the old colours; inside a loading scope they are built again.
		if (_paletteTable.ApplyBasePalette(colors) && _isLoading) {
			DisposeTransientCaches();
		}
	}

	// Paks already mounted from earlier roots stay mounted until RemountPaks() runs.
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
		// No separator is inserted: "UI/font" and ".res" give "UI/font.res".
		return String::concatenate(path, suffix);
	}
}
