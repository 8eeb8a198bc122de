/*
 * Writes legacy episode files, converts them and checks names, links and pictures in the new file.
 * `Conversion` does the work in its constructor: it saves the episode under a given file name,
 * opens it, converts it to `out.qze` and reads that back into `file`. The file name is part of the
 * input, because the episode takes its name from it and the default links follow from that name.
 * When the open fails, `file` keeps its initial state and the tests rely on `opened` and the log.
 */
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/GameReaderCheck.h"
#include "Fixtures/LegacyEpisodeWriter.h"

#include <Support/TestSupport.h>

#include <Zelk2/Compatibility/LegacyMenuPalette.h>
#include <Zelk2/Compatibility/ZT2Episode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Fixtures::EpisodeFile;
using Fixtures::LegacyEpisode;
using Fixtures::LegacyEpisodeWriter;
using Fixtures::ReadEpisodeFile;
using Haxel::TraceLevel;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::LegacyMenuPalette;
using Zelk2::Compatibility::ZT2Episode;
using Zelk2::Compatibility::ZT2Level;

namespace
{
	/** The driver's token rule for the one known level these tests use. */
	ZT2Level::LevelTokenConversion tokens()
	{
		// The name arrives in lower case and without its suffix, so `Castle1.QZL` matches here. Of
		// the returned pair, the episode file shows just the level part: the first test expects
		// `01_castle1` with no trace of `prince`.
		return [](StringView name) {
			if (name == "castle1") {
				return ZT2Level::LevelToken{String("prince"), String("01_castle1")};
			}
			return ZT2Level::LevelToken{String(), String(name)};
		};
	}

	struct Conversion
	{
		TempDir dir;
		ZT2Episode episode;
		bool opened = false;
		EpisodeFile file;

		Conversion(const LegacyEpisode& legacy, const std::string& fileName, bool defaultRules = true)
		{
			const std::string bytes = LegacyEpisodeWriter::Write(legacy);
			Testing::KeepFuzzSeed("ZT2EpisodeFuzzer", bytes);
			EXPECT_TRUE(Testing::WriteFile(dir.file(fileName), bytes));
			opened = episode.Open(view(dir.file(fileName)));
			if (opened) {
				// The three rules are passed together or left null together. Null is a valid
				// argument for each of them, and `Convert` then falls back to the stored values.
				const bool converted = (defaultRules ? episode.Convert(view(dir.file("out.qze")), tokens(),
										 [](ZT2Episode* e) { return ZT2Episode::DefaultDisplayName(e); }, [](ZT2Episode* e) { return ZT2Episode::DefaultLinks(e); })
													 : episode.Convert(view(dir.file("out.qze")), nullptr, nullptr, nullptr));
				EXPECT_TRUE(converted);
				const std::string output = Testing::ReadFile(dir.file("out.qze"));
				EXPECT_TRUE(ReadEpisodeFile(output, file));
				Fixtures::ExpectEpisodeReadByTheGame(output, "out.qze", file);
			}
		}
	};
}

TEST(ZT2EpisodeTest, EpisodeFileHoldsTheChainAndPictures)
{
	LegacyEpisode legacy;
	legacy.position = 3;
	legacy.displayName = "#Big~ ~Level";
	legacy.firstLevel = "Castle1.QZL";
	legacy.next = "MyEp.qZe";
	legacy.titleWidth = 3;
	legacy.titleHeight = 2;
	// The length is given explicitly because the data contains a zero byte, at which a plain
	// literal would end. The six bytes are two rows of three palette indices.
	legacy.title = std::string("\x3F\x8F\x01\x02\x00\x05", 6);
	legacy.imageWidth = 2;
	legacy.imageHeight = 1;
	legacy.image = std::string("\x3F\x8F", 2);
	const Conversion conversion(legacy, "Custom.QZE");
	ASSERT_TRUE(conversion.opened);
	EXPECT_EQ("custom", Testing::str(conversion.episode.Name));
	// The opened episode still holds the suffix; it is dropped later, during conversion, before
	// the token rule is asked.
	EXPECT_EQ("castle1.qzl", Testing::str(conversion.episode.FirstLevel));

	const EpisodeFile& file = conversion.file;
	EXPECT_EQ(2, file.type);
	EXPECT_EQ(0, file.version);
	EXPECT_EQ("Big Level", file.displayName);
	EXPECT_EQ(3, file.position);
	EXPECT_EQ("01_castle1", file.firstLevel);
	EXPECT_EQ("", file.previous);
	EXPECT_EQ("myep", file.next);
	ASSERT_EQ(3, file.titleWidth);
	ASSERT_EQ(2, file.titleHeight);
	// Indices 63 and 143 are transparent in the title only.
	EXPECT_EQ(0, std::memcmp(file.title.data(), "\0\0\0\0\0\0\0\0", 8));
	// A pixel takes four bytes, so offset 8 is the third pixel with index 1 and offset 16 the
	// fifth with index 0. Index 0 is an ordinary colour here, not a transparent one.
	EXPECT_EQ(0, std::memcmp(file.title.data() + 8, &LegacyMenuPalette[1], 4));
	EXPECT_EQ(0, std::memcmp(file.title.data() + 16, &LegacyMenuPalette[0], 4));
	ASSERT_EQ(2, file.imageWidth);
	EXPECT_EQ(0, std::memcmp(file.image.data(), &LegacyMenuPalette[63], 4));
	EXPECT_EQ(0, std::memcmp(file.image.data() + 4, &LegacyMenuPalette[143], 4));
}

TEST(ZT2EpisodeTest, DisplayNamesAndLinksOfTheKnownEpisodes)
{
	struct Case
	{
		const char* file;
		const char* stored;
		const char* displayName;
		const char* previous;
		const char* next;
	};
	// The first four form a chain, prince, rescue, flash, monk, with open ends on both sides; none
	// of its links is set in the legacy data. `quieta` appears with two suffixes and gets a
	// different title for each. `other.qze` is no known episode, so its title is merely cleaned,
	// with '@' turned into a space.
	for (const Case c : {Case{"prince.qze", "Formerly a Prince", "Formerly a Prince", "", "rescue"}, Case{"rescue.qze", "R", "R", "prince", "flash"},
			 Case{"flash.qze", "F", "F", "rescue", "monk"}, Case{"monk.qze", "M", "M", "flash", ""}, Case{"share.qze", "#Shareware@Levels", "Shareware Demo", "", ""},
			 Case{"xmas98.qze", "#Xmas 98@Levels", "Winter Lark '98", "", ""}, Case{"xmas99.qze", "#Xmas 99@Levels", "The Yule Annals", "", ""},
			 Case{"quieta.qzpe", "#Quiet@Archive", "The Quiet Archive", "", ""}, Case{"quieta.qze", "#Quiet Archive", "Quiet Archive", "", ""},
			 Case{"vq17.qze", "Winter Lark 17", "Winter Lark '17", "", ""}, Case{"vq18.qze", "Winter Lark 18", "Winter Lark '18", "", ""},
			 Case{"vq24.qze", "VQ24", "Winter Lark '24", "", ""}, Case{"other.qze", "A@B", "A B", "", ""}}) {
		LegacyEpisode legacy;
		legacy.displayName = c.stored;
		const Conversion conversion(legacy, c.file);
		EXPECT_EQ(c.displayName, conversion.file.displayName) << c.file;
		EXPECT_EQ(c.previous, conversion.file.previous) << c.file;
		EXPECT_EQ(c.next, conversion.file.next) << c.file;
	}

	// Without the rules: the stored title as it is, the first level as it is, no links.
	LegacyEpisode legacy;
	legacy.displayName = "#Shareware@Levels";
	legacy.firstLevel = "mylevel.lev";
	const Conversion bare(legacy, "prince.qze", false);
	EXPECT_EQ("#Shareware@Levels", bare.file.displayName);
	// Even without a token rule the `.lev` suffix is removed.
	EXPECT_EQ("mylevel", bare.file.firstLevel);
	EXPECT_EQ("", bare.file.next);
}

TEST(ZT2EpisodeTest, FullLengthFieldsAreTakenWhole)
{
	LegacyEpisode legacy;
	// Both texts fill their fields to the last byte and leave no room for a terminating zero. A
	// reader that looked for one would run on into the data that follows.
	legacy.displayName = std::string(64, 'N');
	legacy.firstLevel = std::string(32, 'l');
	const Conversion conversion(legacy, "long.qze");
	EXPECT_EQ(std::string(64, 'N'), conversion.file.displayName);
	EXPECT_EQ(std::string(32, 'l'), conversion.file.firstLevel);
}

TEST(ZT2EpisodeTest, PicturesThatDoNotFitAreRefused)
{
	struct Case
	{
		std::int32_t width;
		std::int32_t height;
	};
	// Two of these sizes aim at 32-bit arithmetic: 0x10000 x 0x10000 is 2^32, which wraps to 0,
	// and 65535 x 65535 is negative when taken as a signed number. In 2000 x 600 both sides are
	// harmless and the 1200000 pixels together are too many.
	for (const Case c : {Case{-1, 4}, Case{70000, 1}, Case{0x10000, 0x10000}, Case{65535, 65535}, Case{2000, 600}}) {
		LegacyEpisode legacy;
		legacy.imageWidth = c.width;
		legacy.imageHeight = c.height;
		LogCapture log;
		const Conversion conversion(legacy, "big.qze");
		EXPECT_FALSE(conversion.opened) << c.width << "x" << c.height;
		EXPECT_TRUE(log.contains(TraceLevel::Error, "which cannot be converted"));
	}

	// A file that ends before its fixed fields holds no episode: converted, it was a nameless one
	// without a first level. One that ends inside its pictures is still read, the rest as zeros.
	TempDir dir;
	const std::string whole = LegacyEpisodeWriter::Write(LegacyEpisode());
	// 207 is the longest file that must still be refused, one byte below the fixed fields.
	for (const std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(207)}) {
		ASSERT_TRUE(Testing::WriteFile(dir.file("short.qze"), whole.substr(0, size)));
		LogCapture log;
		ZT2Episode shortEpisode;
		EXPECT_FALSE(shortEpisode.Open(view(dir.file("short.qze")))) << size;
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Episode \"" + dir.file("short.qze") + "\" is " + std::to_string(size) +
			" bytes long, shorter than the 208 bytes of its fixed fields; it is not converted")) << size;
	}
	// Two bytes beyond the fixed fields are enough to open the episode, although its pictures are
	// cut off.
	ASSERT_TRUE(Testing::WriteFile(dir.file("cut.qze"), whole.substr(0, 210)));
	ZT2Episode cutEpisode;
	EXPECT_TRUE(cutEpisode.Open(view(dir.file("cut.qze"))));

	LogCapture log;
	ZT2Episode missing;
	EXPECT_FALSE(missing.Open("/nonexistent/e.qze"));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open file \"/nonexistent/e.qze\" for reading"));
}
