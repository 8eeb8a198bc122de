#include "Fixtures/AnimLibraryWriter.h"

#include <Support/TestSupport.h>

#include <Shared/IO/PakFile.h>
#include <Zelk2/Compatibility/AssetConverter.h>

#include <gtest/gtest.h>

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
