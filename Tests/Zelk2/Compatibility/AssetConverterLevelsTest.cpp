/*
 * Runs the level conversion on temporary source and cache folders and judges it by the files left
 * in the cache, the captured log and the reported progress. Most tests fill a source folder, call
 * the local convert helper and compare the resulting listing or single converted files with what
 * is expected. The recreate flag decides the kind of run: with it the converted folders are
 * rebuilt, without it only sources lacking a converted counterpart are handled. Further tests
 * cover deletion limits, relative paths, skipped data files, filters and music.
 */
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/LegacyEpisodeWriter.h"
#include "Fixtures/LegacySourceFolder.h"

#include <Support/TestSupport.h>

#include <Zelk2/Compatibility/AssetConverter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Fixtures::EpisodeFile;
using Fixtures::LegacyEpisode;
using Fixtures::LegacyEpisodeWriter;
using Fixtures::LegacyLevel;
using Fixtures::LegacyLevelWriter;
using Fixtures::LegacyTilesetWriter;
using Fixtures::level;
using Fixtures::writeSource;
using Haxel::TraceLevel;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::AssetConverter;
using Zelk2::Compatibility::ConversionProgress;

namespace
{
	/** Every file under `root`, relative to it, sorted. */
	std::vector<std::string> listFiles(const std::string& root)
	{
		std::vector<std::string> files;
		std::error_code error;
		// Given an error code, a root that cannot be opened yields the end iterator, so the result
		// is an empty list instead of an exception.
		for (auto it = std::filesystem::recursive_directory_iterator(root, error); it != std::filesystem::recursive_directory_iterator(); ++it) {
			// The trailing slash marks folders, so a listing also shows empty ones and cannot
			// confuse a folder with a file.
			files.push_back(std::filesystem::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
		}
		// Directory iteration has no defined order, so listings are comparable only once sorted.
		std::sort(files.begin(), files.end());
		return files;
	}

	struct LevelRun
	{
		std::vector<float> progress;
	};

	// The default range starts at 0.25 and ends at 0.25 + 0.75 = 1, so the tests can tell scaled
	// progress from raw fractions.
	LevelRun convert(const std::string& source, const std::string& cache, bool recreate, const AssetConverter::ConversionOptions& options = {},
		float start = 0.25f, float length = 0.75f)
	{
		LevelRun run;
		// The progress object is given the address of this callback, which in turn writes into the
		// local run, so both must stay alive until the conversion returns.
		const ConversionProgress::Callback callback = [&run](float value) { run.progress.push_back(value); };
		AssetConverter::ConvertLevels(view(source), view(cache), recreate, options, ConversionProgress(&callback, start, length));
		return run;
	}

	EpisodeFile readEpisode(const std::string& path)
	{
		EpisodeFile file;
		// The fatal gtest macros need a function returning void, so a failed read is only recorded
		// here and the caller goes on with whatever was filled in.
		EXPECT_TRUE(Fixtures::ReadEpisodeFile(Testing::ReadFile(path), file)) << path;
		return file;
	}

	// What a conversion of the standard source leaves in the cache. It is not in sorted order,
	// since '.' sorts before '/' and "Episodes/prince.qze" thus precedes "Episodes/prince/"; tests
	// must sort their copy before comparing it with a listing.
	const std::vector<std::string> FullLayout = {
		"Episodes/",
		"Episodes/flash/",
		"Episodes/flash/bonus_garglair.qzl",
		"Episodes/flash/bonus_tube3.qzl",
		"Episodes/home.qze",
		"Episodes/prince/",
		"Episodes/prince.qze",
		"Episodes/prince/01_castle1.qzl",
		"Episodes/prince/trainer.qzl",
		"Episodes/unknown/",
		"Episodes/unknown/layered.qzl",
		"Episodes/unknown/mylevel.qzas",
		"Episodes/unknown/mylevel.qzl",
		"Episodes/user.qze",
		"Tilesets/",
		"Tilesets/castle1.qzt",
		"Tilesets/extra.qzt",
		"Tilesets/medivo.qzt",
	};
}

TEST(AssetConverterLevelsTest, FullConversionWritesTheCacheLayout)
{
	TempDir source;
	TempDir cache;
	writeSource(source);
	// A file that is no conversion result; rebuilding the cache must leave it untouched.
	ASSERT_TRUE(Testing::WriteFile(cache.file("Source.pak"), "kept"));
	LogCapture log;
	const LevelRun run = convert(source.path(), cache.path(), true);

	std::vector<std::string> layout = FullLayout;
	layout.push_back("Source.pak");
	std::sort(layout.begin(), layout.end());
	EXPECT_EQ(layout, listFiles(cache.path()));
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Searching for levels..."));
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Converting used tilesets..."));
	EXPECT_EQ("void onLevelBegin() {}", Testing::ReadFile(cache.file("Episodes/unknown/mylevel.qzas")));
	EXPECT_EQ(std::string("\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20\x01", 9), Testing::ReadFile(cache.file("Episodes/prince/01_castle1.qzl")).substr(0, 9));

	Fixtures::TilesetFile tileset;
	ASSERT_TRUE(Fixtures::ReadTilesetFile(Testing::ReadFile(cache.file("Tilesets/castle1.qzt")), tileset));
	EXPECT_EQ(5, tileset.count);

	const EpisodeFile prince = readEpisode(cache.file("Episodes/prince.qze"));
	EXPECT_EQ("Formerly a Prince", prince.displayName);
	EXPECT_EQ("01_castle1", prince.firstLevel);
	EXPECT_EQ("rescue", prince.next);
	const EpisodeFile home = readEpisode(cache.file("Episodes/home.qze"));
	EXPECT_EQ(":custom-levels", home.firstLevel);
	// Home takes the highest 16-bit position and the user episode the one just before it.
	EXPECT_EQ(65535, home.position);
	const EpisodeFile user = readEpisode(cache.file("Episodes/user.qze"));
	EXPECT_EQ(65534, user.position);
	EXPECT_EQ("mylevel", user.firstLevel);

	// Eleven legacy levels and episodes, the data file and the broken level among them; four tile
	// sets used, one of them missing.
	ASSERT_EQ(11u + 4u + 1u, run.progress.size());
	// Reading levels takes 60 percent of the range, 0.75 * 0.6 = 0.45, in equal steps per source
	// file: the first value is about 0.291 and the eleventh 0.7. Files that are skipped or fail
	// advance it too.
	for (std::size_t i = 0; i < 11; i++) {
		EXPECT_FLOAT_EQ(0.25f + float(i + 1) / 11.0f * 0.45f, run.progress[i]) << i;
	}
	// Tile sets share the remaining 0.75 * 0.4 = 0.3, giving 0.775, 0.85, 0.925 and 1, the missing
	// one included. A closing report then repeats 1, which makes sixteen values.
	for (std::size_t k = 0; k < 4; k++) {
		EXPECT_FLOAT_EQ(0.7f + float(k + 1) / 4.0f * 0.3f, run.progress[11 + k]) << k;
	}
	EXPECT_FLOAT_EQ(1.0f, run.progress.back());
}

TEST(AssetConverterLevelsTest, IncrementalRunsConvertOnlyWhatIsNew)
{
	TempDir source;
	TempDir cache;
	writeSource(source);
	convert(source.path(), cache.path(), true);

	// An unchanged folder: nothing is opened, so a legacy file that went bad is not even noticed.
	// (A file that never converted has no converted counterpart and is tried again at every start.)
	std::filesystem::remove(source.file("broken.qzl"));
	LegacyLevelWriter::WriteBytes(source.file("castle1.qzl"), "damaged later");
	struct stat before;
	ASSERT_EQ(0, ::stat(cache.file("Episodes/prince/01_castle1.qzl").c_str(), &before));
	{
		// The block limits the capture to this one run, so its counts cannot include messages from
		// the conversions before and after.
		LogCapture log;
		convert(source.path(), cache.path(), false);
		EXPECT_EQ(0u, log.count(TraceLevel::Error));
		EXPECT_EQ(0u, log.count(TraceLevel::Assert));
		// With no level newly converted, the tile set phase must not even be announced.
		EXPECT_FALSE(log.contains("Converting used tilesets..."));
	}
	struct stat after;
	ASSERT_EQ(0, ::stat(cache.file("Episodes/prince/01_castle1.qzl").c_str(), &after));
	// An unchanged inode shows that the file was not replaced by a new one, and the unchanged
	// modification time that it was not rewritten in place.
	EXPECT_EQ(before.st_ino, after.st_ino);
	EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

	// A level added, and a converted file deleted, between two starts.
	LegacyLevelWriter::WriteFile(source.file("Added.qzl"), level("medivo.qzt"));
	// Deleting an output is enough to have it made again, since the missing counterpart is what
	// marks a source as new. The damaged castle1 does no harm here because its converted level
	// still exists.
	std::filesystem::remove(cache.file("Episodes/prince/trainer.qzl"));
	std::filesystem::remove(cache.file("Episodes/user.qze"));
	convert(source.path(), cache.path(), false);
	std::vector<std::string> layout = FullLayout;
	// The converted name is in lower case, and a level belonging to no episode goes to the unknown
	// folder.
	layout.push_back("Episodes/unknown/added.qzl");
	std::sort(layout.begin(), layout.end());
	EXPECT_EQ(layout, listFiles(cache.path()));
}

TEST(AssetConverterLevelsTest, HolidayEpisodeOfTheLaterEdition)
{
	TempDir source;
	TempDir cache;
	LegacyEpisode early;
	early.displayName = "#Xmas 98@Levels";
	ASSERT_TRUE(Testing::WriteFile(source.file("xmas98.qze"), LegacyEpisodeWriter::Write(early)));
	convert(source.path(), cache.path(), true);
	// The earlier holiday episode is stored under the later one's file name, so the two compete
	// for a single output.
	EXPECT_EQ("Winter Lark '98", readEpisode(cache.file("Episodes/xmas99.qze")).displayName);

	LegacyEpisode later;
	later.displayName = "#Xmas 99@Levels";
	ASSERT_TRUE(Testing::WriteFile(source.file("XMAS99.qze"), LegacyEpisodeWriter::Write(later)));
	// Both sources are present now and both lead to xmas99.qze; the later edition's title has to
	// be the one that remains.
	convert(source.path(), cache.path(), true);
	EXPECT_EQ("The Yule Annals", readEpisode(cache.file("Episodes/xmas99.qze")).displayName);
	EXPECT_EQ(std::vector<std::string>({"Episodes/", "Episodes/xmas99.qze", "Tilesets/"}), listFiles(cache.path()));
}

TEST(AssetConverterLevelsTest, EmptySourceStillLeavesTheFolders)
{
	TempDir source;
	TempDir cache;
	// Leftovers of an earlier conversion, with no source behind them, which a rebuild must clear
	// away.
	std::filesystem::create_directories(cache.file("Episodes/prince"));
	ASSERT_TRUE(Testing::WriteFile(cache.file("Episodes/prince/old.qzl"), "old"));
	LogCapture log;
	const LevelRun run = convert(source.path(), cache.path(), true, {}, 0.0f, 1.0f);
	// A rebuild announces the tile set phase even with no levels, unlike an incremental run that
	// finds nothing new.
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Converting used tilesets..."));
	EXPECT_EQ(std::vector<std::string>({"Episodes/", "Tilesets/"}), listFiles(cache.path()));
	// With no files there are no steps to report, only the closing value at the end of the range.
	EXPECT_EQ(std::vector<float>({1.0f}), run.progress);

	// A source folder that does not exist gives no entries either.
	const LevelRun missing = convert(source.file("missing"), cache.path(), true, {}, 0.0f, 0.5f);
	EXPECT_EQ(std::vector<float>({0.5f}), missing.progress);
}

TEST(AssetConverterLevelsTest, DeletesStayInsideTheCache)
{
	TempDir source;
	TempDir cache;
	TempDir outside;
	ASSERT_TRUE(Testing::WriteFile(outside.file("precious.qzl"), "keep me"));
	// The converter's own folder is a link leading out of the cache. Clearing it has to remove the
	// link itself, not the files it leads to.
	ASSERT_EQ(0, ::symlink(outside.path().c_str(), cache.file("Episodes").c_str()));
	ASSERT_TRUE(Testing::WriteFile(cache.file("Music.txt"), "not the converter's"));
	// The tile set named here is not in the source folder; the level must be converted all the
	// same.
	LegacyLevelWriter::WriteFile(source.file("mine.qzl"), level("none.qzt"));
	convert(source.path(), cache.path(), true);
	EXPECT_EQ("keep me", Testing::ReadFile(outside.file("precious.qzl")));
	EXPECT_EQ("not the converter's", Testing::ReadFile(cache.file("Music.txt")));
	// symlink_status does not follow links, so this holds only if a real folder has taken the
	// link's place. A plain is_directory on the path would also accept the old link.
	EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(cache.file("Episodes"))));
	EXPECT_TRUE(Testing::PathExists(cache.file("Episodes/unknown/mine.qzl")));
}

TEST(AssetConverterLevelsTest, RelativeCacheFollowsTheWorkingDirectoryOnce)
{
	TempDir source;
	TempDir work;
	LegacyLevelWriter::WriteFile(source.file("mine.qzl"), level("none.qzt"));
	char previous[4096];
	ASSERT_NE(nullptr, ::getcwd(previous, sizeof(previous)));
	ASSERT_EQ(0, ::chdir(work.path().c_str()));
	// The content resolver hands its folders over with a trailing separator.
	convert(source.path() + "/", "Cache/", true);
	// The working directory belongs to the whole process, so it is restored before the check and
	// before other tests run.
	ASSERT_EQ(0, ::chdir(previous));
	EXPECT_TRUE(Testing::PathExists(work.file("Cache/Episodes/unknown/mine.qzl")));
}

TEST(AssetConverterLevelsTest, DataFilesAreSkippedInAnyLetterCase)
{
	TempDir source;
	TempDir cache;
	LegacyLevelWriter::WriteFile(source.file("a-mlle-data-1.qzl"), level("none.qzt"));
	LegacyLevelWriter::WriteFile(source.file("B-Mlle-Data-2.QZL"), level("none.qzt"));
	// Two files share the 60 percent for levels, 0.3 each, and the closing report jumps from 0.6
	// to 1 as no tile set is used.
	const LevelRun run = convert(source.path(), cache.path(), true, {}, 0.0f, 1.0f);
	EXPECT_EQ(std::vector<std::string>({"Episodes/", "Tilesets/"}), listFiles(cache.path()));
	// Counted all the same.
	EXPECT_EQ(std::vector<float>({0.3f, 0.6f, 1.0f}), run.progress);
}

TEST(AssetConverterLevelsTest, FiltersAndMusic)
{
	TempDir source;
	TempDir cache;
	writeSource(source);
	ASSERT_TRUE(Testing::WriteFile(source.file("Castle.QZB"), "music"));
	ASSERT_TRUE(Testing::WriteFile(source.file("menu.qzb"), "menu music"));
	Haxel::Containers::SmallVector<Haxel::Containers::String, 0> skipped;
	AssetConverter::ConversionOptions options;
	options.OfficialOnly = true;
	options.CopyMusic = true;
	// The list stays owned by the caller and is filled through this pointer, so it has to outlive
	// the conversion.
	options.SkippedLevels = &skipped;
	LogCapture log;
	convert(source.path(), cache.path(), true, options);

	// A set makes the comparison independent of order, though it would also hide a name reported
	// twice. The names are those of the source levels, such as "garglair", without the "bonus_"
	// prefix of the converted file.
	std::set<std::string> skippedNames;
	for (const auto& name : skipped) {
		skippedNames.insert(Testing::str(name));
	}
	// Only the prince episode's chain is official; the user episode is not written either.
	EXPECT_EQ(std::set<std::string>({"trainer", "garglair", "tube3", "mylevel", "layered", "broken"}), skippedNames);
	EXPECT_TRUE(Testing::PathExists(cache.file("Episodes/prince/01_castle1.qzl")));
	EXPECT_FALSE(Testing::PathExists(cache.file("Episodes/user.qze")));
	// The home episode is still written when only official content is wanted, unlike the user
	// episode.
	EXPECT_TRUE(Testing::PathExists(cache.file("Episodes/home.qze")));
	// Music is copied byte for byte into its own folder, with the name turned to lower case.
	EXPECT_EQ("music", Testing::ReadFile(cache.file("Music/castle.qzb")));
	EXPECT_EQ("menu music", Testing::ReadFile(cache.file("Music/menu.qzb")));
	EXPECT_TRUE(log.contains(TraceLevel::Info, "2 music files copied"));
}
