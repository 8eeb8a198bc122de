#pragma once

// A legacy folder a first start can convert: the converter's tests' levels, episodes and tile
// sets (LegacySourceFolder.h) with a base-game animation library and a data library beside them.
// The tests that start the built program use it.

#include "AnimLibraryWriter.h"
#include "DataLibraryWriter.h"
#include "LegacySourceFolder.h"
#include "PakItems.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Fixtures
{
	/** Writes the legacy files into the existing folder `source`. */
	inline void writeLegacyInstallation(const std::string& source)
	{
		Testing::TempDir sourceFolder;
		writeSource(sourceFolder);
		for (const auto& entry : std::filesystem::directory_iterator(sourceFolder.path())) {
			std::filesystem::copy_file(entry.path(), source + "/" + entry.path().filename().string());
		}

		AnimLibrary library = AnimLibraryWriter::Empty(109);
		library.sets[0].samples.resize(1);
		library.sets[0].samples[0].data = "sound";
		AddCarrot(library);
		ASSERT_TRUE(Testing::WriteFile(source + "/Anims.qza", AnimLibraryWriter::Write(library)));

		DataLibrary data;
		data.items.push_back({"Menu.Texture.16x16", 0, std::string(256, '\x05')});
		data.items.push_back({"SoundFXList.Ending", 0, DataLibraryWriter::SfxList({{1, 1, 64, 32}})});
		ASSERT_TRUE(Testing::WriteFile(source + "/DATA.QZD", DataLibraryWriter::Write(data)));
	}
}
