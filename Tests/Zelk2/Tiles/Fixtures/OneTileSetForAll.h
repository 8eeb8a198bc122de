#pragma once

// For the fuzz targets and benchmarks that load levels without a content folder: one tile set file
// stands for every tile set a level names.

#include "MinimalTileSet.h"

#include <Zelk2/ContentResolver/ContentResolver.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Fixtures
{
	/**
		Once per process: writes MinimalTileSet(`count`) to `path`, has the resolver answer every tile
		set name with it and removes it at exit. Later calls change nothing.
	*/
	inline void InstallOneTileSetForAll(const std::string& path, std::uint16_t count)
	{
		static const bool installed = [&] {
			if (FILE* out = std::fopen(path.c_str(), "wb")) {
				const std::string bytes = MinimalTileSet(count);
				std::fwrite(bytes.data(), 1, bytes.size(), out);
				std::fclose(out);
			}
			Zelk2::ContentResolver::Get().SetContentPathOverride([path](Haxel::Containers::StringView name) {
				return name.hasSuffix(".qzt") ? Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()))
											  : Haxel::Containers::String();
			});
			static std::string remove = path;
			std::atexit([] { std::remove(remove.c_str()); });
			return true;
		}();
		static_cast<void>(installed);
	}
}
