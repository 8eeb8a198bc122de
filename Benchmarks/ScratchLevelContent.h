#pragma once

// A scratch folder of level files and the one tile set a benchmark's levels use, which the content
// resolver is pointed at: a tile-set name finds "Tiles.qzt", any other name the file of its name.
// The folder and everything in it go with the object.

#include <Shared/Containers/String.h>
#include <Shared/Containers/StringView.h>
#include <Shared/IO/FileSystem.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace Benchmarks
{
	class ScratchLevelContent
	{
	public:
		/**
			Makes "/tmp/zelk2-<name>-XXXXXX" with the tile set and `levels` (each written as "<name>.qzl")
			in it, makes the resolver headless and points it there.
		*/
		explicit ScratchLevelContent(const std::string& name, std::initializer_list<std::pair<const char*, Fixtures::LevelFile>> levels = {})
		{
			std::string pattern = "/tmp/zelk2-" + name + "-XXXXXX";
			if (::mkdtemp(pattern.data()) == nullptr) {
				std::abort();
			}
			_folder = pattern;
			Write("Tiles.qzt", Fixtures::MinimalTileSet(2));
			for (const auto& [levelName, level] : levels) {
				WriteLevel(levelName, level);
			}
			Zelk2::ContentResolver::Get().SetHeadless(true);
			Redirect();
		}
		~ScratchLevelContent()
		{
			Zelk2::ContentResolver::Get().SetContentPathOverride({});
			std::error_code error;
			std::filesystem::remove_all(_folder, error);
		}
		ScratchLevelContent(const ScratchLevelContent&) = delete;
		ScratchLevelContent& operator=(const ScratchLevelContent&) = delete;

		/**
			Points the resolver at the folder again; a network manager that goes lets go of the redirect,
			so a multiplayer level's benchmark calls it before each level.
		*/
		void Redirect()
		{
			Zelk2::ContentResolver::Get().SetContentPathOverride([this](Haxel::Containers::StringView name) {
				const Haxel::Containers::StringView fileName = Haxel::IO::FileSystem::GetFileName(name);
				const std::string file = (name.hasSuffix(".qzt") ? std::string("Tiles.qzt") : std::string(fileName.data(), fileName.size()));
				const std::string path = _folder + "/" + file;
				return Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()));
			});
		}

		/** Writes `level` as "<name>.qzl". */
		void WriteLevel(const std::string& name, const Fixtures::LevelFile& level)
		{
			Write(name + ".qzl", Fixtures::LevelFileWriter::Write(level));
		}

		/** Writes `bytes` as `file` under the folder, making the folders on its way. */
		void Write(const std::string& file, const std::string& bytes)
		{
			const std::filesystem::path path = std::filesystem::path(_folder) / file;
			std::error_code error;
			std::filesystem::create_directories(path.parent_path(), error);
			if (FILE* out = std::fopen(path.c_str(), "wb")) {
				std::fwrite(bytes.data(), 1, bytes.size(), out);
				std::fclose(out);
			}
		}

		const std::string& Folder() const noexcept
		{
			return _folder;
		}

	private:
		std::string _folder;
	};
}
