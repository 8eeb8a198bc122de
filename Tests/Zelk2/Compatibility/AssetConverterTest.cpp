#include "Fixtures/AnimLibraryWriter.h"
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/DataLibraryWriter.h"
#include "Fixtures/LegacySourceFolder.h"
#include "Fixtures/PakItems.h"

#include <Support/TestSupport.h>

#include <Shared/IO/PakFile.h>
#include <Zelk2/Compatibility/AssetConverter.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using Fixtures::AnimLibrary;
using Fixtures::AnimLibraryWriter;
using Haxel::TraceLevel;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::AssetConverter;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::LibraryConversionResult;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	/** A base-game library with one sample that the game keeps. */
	AnimLibrary baseLibrary()
	{
		AnimLibrary library = AnimLibraryWriter::Empty(109);
		library.sets[0].samples.resize(1);
		library.sets[0].samples[0].data = "sound";
		return library;
	}

	struct ConversionRun
	{
		LibraryConversionResult result;
		ZT2Version version = ZT2Version::Unknown;
		std::vector<float> progress;
	};

	ConversionRun convertLibraries(const TempDir& source, const std::string& cache, const AnimLibrary& library)
	{
		const std::string path = source.file("Anims.qza");
		EXPECT_TRUE(Testing::WriteFile(path, AnimLibraryWriter::Write(library)));
		ConversionRun run;
		const ConversionProgress::Callback callback = [&run](float value) { run.progress.push_back(value); };
		run.result = AssetConverter::ConvertLibraries(view(path), view(source.path()), view(cache), run.version, ConversionProgress(&callback, 0.0f, 0.25f));
		return run;
	}
}

TEST(AssetConverterTest, CompletePakReplacesTheOldOne)
{
	TempDir source;
	TempDir cache;
	const std::string pak = cache.file("Source.pak");
	ASSERT_TRUE(Testing::WriteFile(pak, "an older pak"));
	const ConversionRun run = convertLibraries(source, cache.path(), baseLibrary());
	EXPECT_EQ(LibraryConversionResult::Success, run.result);
	EXPECT_EQ(ZT2Version::BaseGame, run.version);
	EXPECT_FALSE(Testing::PathExists(pak + ".part"));
	Haxel::IO::PakFile archive(view(pak));
	ASSERT_TRUE(archive.IsValid());
	EXPECT_NE(nullptr, archive.OpenFile("Animations/Weapon/shield_water_1.wav", 4096));
	ASSERT_FALSE(run.progress.empty());
	EXPECT_FLOAT_EQ(0.25f, run.progress.back());
	for (float value : run.progress) {
		EXPECT_LE(value, 0.25f);
	}
	// The samples end where the conversion keeps its last 5 % for the data library.
	EXPECT_FLOAT_EQ(0.2375f, run.progress[run.progress.size() - 2]);
}

TEST(AssetConverterTest, UnsupportedEditionLeavesNoPak)
{
	TempDir source;
	TempDir cache;
	const std::string pak = cache.file("Source.pak");
	ASSERT_TRUE(Testing::WriteFile(pak, "an older pak"));
	AnimLibrary plus = AnimLibraryWriter::Empty(9);
	LogCapture log;
	const ConversionRun run = convertLibraries(source, cache.path(), plus);
	EXPECT_EQ(LibraryConversionResult::UnsupportedVersion, run.result);
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Detected Zelk Tervane 2 Plus extension - This version is not supported!"));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot convert \"" + source.file("Anims.qza") + "\": it is not the animation library of a supported edition"));
	EXPECT_EQ(ZT2Version::Unknown, run.version);
	EXPECT_FALSE(Testing::PathExists(pak));
	EXPECT_FALSE(Testing::PathExists(pak + ".part"));
	// Only the reading of the sets reported anything.
	ASSERT_FALSE(run.progress.empty());
	EXPECT_FLOAT_EQ(0.2f * 0.95f * 0.25f, run.progress.back());
}

TEST(AssetConverterTest, NothingToKeepLeavesNoPak)
{
	TempDir source;
	TempDir cache;
	const ConversionRun run = convertLibraries(source, cache.path(), AnimLibraryWriter::Empty(109));
	EXPECT_EQ(LibraryConversionResult::Success, run.result);
	EXPECT_FALSE(Testing::PathExists(cache.file("Source.pak")));
	EXPECT_FALSE(Testing::PathExists(cache.file("Source.pak.part")));
}

TEST(AssetConverterTest, UnwritableCacheIsReported)
{
	TempDir source;
	TempDir cache;
	const ConversionRun missing = convertLibraries(source, cache.file("missing"), baseLibrary());
	EXPECT_EQ(LibraryConversionResult::PakNotWritable, missing.result);
	EXPECT_FALSE(Testing::PathExists(cache.file("missing")));
}

TEST(AssetConverterTest, FirstStartConvertsTheWholeSourceFolder)
{
	TempDir source;
	TempDir cache;
	Fixtures::writeSource(source);
	// One animation at the place of "Pickup/carrot" and the data library's pictures and a list.
	AnimLibrary library = baseLibrary();
	Fixtures::LibraryAnimation carrot;
	Fixtures::LibraryFrame frame;
	frame.sizeX = 2;
	frame.sizeY = 1;
	frame.codes = std::string("\x82\x05\x06", 3);
	carrot.frames.push_back(frame);
	library.sets[67].animations.resize(22);
	library.sets[67].animations[21] = carrot;
	Fixtures::DataLibrary data;
	data.items.push_back({"Menu.Texture.16x16", 0, std::string(256, '\x05')});
	data.items.push_back({"SoundFXList.Ending", 0, Fixtures::DataLibraryWriter::SfxList({{1, 1, 64, 32}})});
	ASSERT_TRUE(Testing::WriteFile(source.file("DATA.QZD"), Fixtures::DataLibraryWriter::Write(data)));

	const ConversionRun run = convertLibraries(source, cache.path(), library);
	ASSERT_EQ(LibraryConversionResult::Success, run.result);
	std::vector<float> progress;
	const ConversionProgress::Callback callback = [&progress](float value) { progress.push_back(value); };
	AssetConverter::ConvertLevels(view(source.path()), view(cache.path()), true, {}, ConversionProgress(&callback, 0.25f, 0.75f));

	const std::string pak = cache.file("Source.pak");
	Fixtures::SpriteSheet sheet;
	ASSERT_TRUE(Fixtures::ReadSpriteSheet(Fixtures::ReadPakItem(pak, "Animations/Pickup/carrot.aura"), sheet));
	EXPECT_EQ(5, sheet.pixels[0]);
	EXPECT_EQ(6, sheet.pixels[1]);
	ASSERT_TRUE(Fixtures::ReadSpriteSheet(Fixtures::ReadPakItem(pak, "Animations/UI/menu16.aura"), sheet));
	EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Cinematics/ending.qzsfx"));
	EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Animations/Weapon/shield_water_1.wav"));
	for (const char* file : {"Episodes/prince/01_castle1.qzl", "Episodes/unknown/layered.qzl", "Episodes/unknown/mylevel.qzas", "Episodes/home.qze",
			 "Tilesets/castle1.qzt", "Tilesets/extra.qzt"}) {
		EXPECT_TRUE(Testing::PathExists(cache.file(file))) << file;
	}
	// The two steps fill 0 to 1 between them, each value once in order.
	ASSERT_FALSE(progress.empty());
	EXPECT_FLOAT_EQ(0.25f, run.progress.back());
	EXPECT_FLOAT_EQ(1.0f, progress.back());
	EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
	EXPECT_GE(progress.front(), 0.25f);
}
