#pragma once

// A benchmark's level served to the content resolver from files of its own: the level and its tile
// set written to the paths given, and the resolver, headless, answering every level name with the one
// and every tile-set name with the other.

#include <Zelk2/ContentResolver/ContentResolver.h>

#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"

#include <cstdio>
#include <string>

namespace Benchmarks
{
	inline void ServeLevel(const std::string& tiles, const std::string& tileSetBytes, const std::string& levelFile, const Fixtures::LevelFile& field)
	{
		for (const auto& [path, bytes] : {std::pair{tiles, tileSetBytes}, std::pair{levelFile, Fixtures::LevelFileWriter::Write(field)}}) {
			if (FILE* out = std::fopen(path.c_str(), "wb")) {
				std::fwrite(bytes.data(), 1, bytes.size(), out);
				std::fclose(out);
			}
		}
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		resolver.SetHeadless(true);
		resolver.SetContentPathOverride([tiles, levelFile](Haxel::Containers::StringView name) {
			const std::string& path = (name.hasSuffix(".qzl") ? levelFile : tiles);
			return (name.hasSuffix(".qzl") || name.hasSuffix(".qzt")) ? Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()))
																	  : Haxel::Containers::String();
		});
	}
}
