/*
 * Builds small legacy data libraries in memory, converts them and compares the resulting pak items
 * with bytes or pixels worked out by hand. A `Conversion` carries one library through the whole
 * path: the fixture writes the bytes, `ZT2Data` opens the saved file, and `Convert` fills a
 * `Source.pak` that `item` reads from later. Tests that check messages create their log capture
 * first, because opening and converting run inside the `Conversion` constructor. A library that
 * cannot be opened gets no pak, so its test looks at `opened`, `items` and the log instead.
 */
#include "Fixtures/BlockWriter.h"
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/DataLibraryWriter.h"
#include "Fixtures/GameReaderCheck.h"
#include "Fixtures/PakItems.h"

#include <Support/TestSupport.h>

#include <Shared/IO/PakWriter.h>
#include <Zelk2/Compatibility/AnimSetMapping.h>
#include <Zelk2/Compatibility/LegacyMenuPalette.h>
#include <Zelk2/Compatibility/ZT2Data.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Fixtures::BlockWriter;
using Fixtures::DataItem;
using Fixtures::DataLibrary;
using Fixtures::DataLibraryWriter;
using Fixtures::ReadPakItem;
using Fixtures::SfxRecord;
using Haxel::TraceLevel;
using Haxel::IO::PakWriter;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::AnimSetMapping;
using Zelk2::Compatibility::LegacyMenuPalette;
using Zelk2::Compatibility::ZT2Data;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	// Searches the mapping by value, so the tests can name a sample instead of fixing its ordinal.
	// A sample that is not found marks the test as failed but does not stop it, and the caller
	// goes on with -1.
	std::int32_t ordinalOf(const std::string& category, const std::string& name)
	{
		const AnimSetMapping mapping = AnimSetMapping::CreateForSamples(ZT2Version::BaseGame);
		for (const auto& [key, entry] : mapping) {
			if (Testing::str(entry.Category) == category && Testing::str(entry.Name) == name) {
				return entry.Ordinal;
			}
		}
		ADD_FAILURE() << "no sample " << category << "/" << name;
		return -1;
	}

	struct Conversion
	{
		TempDir dir;
		bool opened = false;
		std::size_t items = 0;

		// The checks in here are `EXPECT_` ones because GoogleTest's fatal `ASSERT_` macros return
		// from the function and cannot be used in a constructor. A test that depends on a
		// successful open has to assert `opened` itself.
		explicit Conversion(const DataLibrary& library)
		{
			const std::string bytes = DataLibraryWriter::Write(library);
			Testing::KeepFuzzSeed("ZT2DataFuzzer", bytes);
			EXPECT_TRUE(Testing::WriteFile(dir.file("Data.qzd"), bytes));
			ZT2Data data;
			opened = data.Open(view(dir.file("Data.qzd")), false);
			items = data.GetItems().size();
			if (opened) {
				PakWriter pak(view(dir.file("Source.pak")), false, false, false);
				data.Convert(pak, ZT2Version::BaseGame);
				// `item` opens the pak again by its path, so the file has to be complete before
				// the constructor ends.
				EXPECT_TRUE(pak.Finalize());
			}
		}

		std::string item(const std::string& path) const
		{
			return ReadPakItem(dir.file("Source.pak"), path);
		}
	};

	std::string picture(std::size_t size)
	{
		std::string pixels(size, '\0');
		for (std::size_t i = 0; i < size; i++) {
			// Positions divisible by 7 or by 256 hold index 0 and the others count up: 7 gives 0,
			// 8 gives 8, 256 gives 0 and 257 gives 1. Transparent pixels are thus scattered among
			// coloured ones.
			pixels[i] = char(i % 7 == 0 ? 0 : i % 256);
		}
		return pixels;
	}
}

TEST(ZT2DataTest, SoundEffectListsAreWrittenInTheGameFormat)
{
	const std::int32_t water = ordinalOf("Weapon", "shield_water_1");
	const std::int32_t bat = ordinalOf("Bat", "noise");
	DataLibrary library;
	library.items.push_back({"Unrelated", 1, "ignored"});
	// The record that starts with -1 ends the list, so the one with 11 behind it must not appear
	// in the output. The volume 16843010 times 255 is 2^32 + 254; cut to 32 bits and divided by 64
	// it would leave a nearly silent 3.
	library.items.push_back({"SoundFXList.Intro", 3,
		DataLibraryWriter::SfxList({{200, water, 64, 0}, {5, bat, 32, 32}, {7, water, 0, 64}, {9, 99999, 10, 100}, {8, bat, 16843010, 32}, {-1, bat, 0, 0},
			{11, bat, 1, 1}})});
	LogCapture log;
	const Conversion conversion(library);
	ASSERT_TRUE(conversion.opened);
	EXPECT_EQ(2u, conversion.items);

	BlockWriter expected;
	expected.U32(0xF0BFBBEF).U32(0x2095A59F).U8(6).U16(1);
	// Five entries share three names, since a sample is listed once, at its first use, and entries
	// refer to it by position. The unknown ordinal 99999 still takes a place, with an empty name,
	// so that its entry can point at index 2.
	expected.U16(3);
	expected.U8(25).Append("Weapon/shield_water_1.wav");
	expected.U8(13).Append("Bat/noise.wav");
	expected.U8(0);
	expected.U16(5);
	// 200 does not fit in seven bits and takes two bytes, 0x48 | 0x80 and then 1. Volumes are
	// scaled by 255 / 64 and rounded down, so 10 becomes 39. Panning is centred on 32: 0, 32 and
	// 64 give -63, 0 and 63, while 100 is held at 127.
	expected.U8(0xC8).U8(0x01).U16(0).U8(255).I8(-63);
	expected.U8(5).U16(1).U8(127).I8(0);
	expected.U8(7).U16(0).U8(0).I8(63);
	expected.U8(9).U16(2).U8(39).I8(127);
	// A volume far past 64 is full gain, not what its product wraps round to in 32 bits.
	expected.U8(8).U16(1).U8(255).I8(0);
	EXPECT_EQ(expected.Data(), conversion.item("Cinematics/intro.qzsfx"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Sample requested by \"Cinematics/intro.qzsfx\" with ordinal 99999 not found"));
	EXPECT_EQ("(missing)", conversion.item("Cinematics/ending.qzsfx"));
}

TEST(ZT2DataTest, EmptySoundEffectLists)
{
	DataLibrary library;
	library.items.push_back({"SoundFXList.Intro", 3, DataLibraryWriter::SfxList({{-1, 1, 2, 3}, {4, 5, 6, 7}})});
	// Fifteen bytes yield no record, and the result is a valid file with both counts at zero, the
	// same as for a list that ends at once.
	library.items.push_back({"SoundFXList.Ending", 3, "fifteen bytes.."});
	const Conversion conversion(library);
	BlockWriter empty;
	empty.U32(0xF0BFBBEF).U32(0x2095A59F).U8(6).U16(1).U16(0).U16(0);
	EXPECT_EQ(empty.Data(), conversion.item("Cinematics/intro.qzsfx"));
	EXPECT_EQ(empty.Data(), conversion.item("Cinematics/ending.qzsfx"));
}

TEST(ZT2DataTest, MenuPicturesBecomeTrueColorSheets)
{
	DataLibrary library;
	// One byte short of 16 x 16 = 256, so this picture is refused while the two after it are still
	// converted.
	library.items.push_back({"Menu.Texture.16x16", 0, picture(255)});
	library.items.push_back({"Menu.Texture.32x32", 0, picture(32 * 32)});
	library.items.push_back({"Menu.Texture.128x128", 0, picture(128 * 128)});
	LogCapture log;
	const Conversion conversion(library);

	EXPECT_TRUE(log.contains(TraceLevel::Assert, "Image has unexpected size"));
	EXPECT_EQ("(missing)", conversion.item("Animations/UI/menu16.aura"));
	for (const std::int32_t size : {32, 128}) {
		Fixtures::SpriteSheet sheet;
		const std::string bytes = conversion.item("Animations/UI/menu" + std::to_string(size) + ".aura");
		ASSERT_TRUE(Fixtures::ReadSpriteSheet(bytes, sheet));
		Fixtures::ExpectSheetReadByTheGame(bytes, sheet);
		EXPECT_EQ(0x83, sheet.flags);
		EXPECT_EQ(4, sheet.channels);
		EXPECT_EQ(size, sheet.width);
		EXPECT_EQ(size, sheet.height);
		EXPECT_EQ(1, sheet.frameCount);
		EXPECT_EQ(0, sheet.duration);
		const std::array<std::uint16_t, 6> none = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
		EXPECT_EQ(none, sheet.spots);
		const std::string indices = picture(std::size_t(size) * size);
		for (std::size_t i = 0; i < indices.size(); i++) {
			const std::uint8_t index = std::uint8_t(indices[i]);
			const std::uint32_t expected = (index == 0 ? 0u : LegacyMenuPalette[index]);
			// A fatal check stops at the first wrong pixel; otherwise one shifted picture could
			// print up to 16384 failures.
			ASSERT_EQ(0, std::memcmp(sheet.pixels.data() + 4 * i, &expected, 4)) << i;
		}
	}
}

TEST(ZT2DataTest, BrokenLibrariesConvertNothing)
{
	struct Case
	{
		const char* what;
		DataLibrary library;
		TraceLevel level;
		const char* message;
	};
	DataLibrary foreign;
	foreign.signature = 0x12345678;
	DataLibrary wrongSize;
	// A good item comes first to show that one bad item refuses the whole library: the count of
	// items is 0 afterwards, not 1.
	wrongSize.items.push_back({"Menu.Texture.32x32", 0, picture(32 * 32)});
	// A block that cannot be unpacked reads as empty, which is not the size the directory states.
	wrongSize.items.push_back({"SoundFXList.Intro", 0, "abc", {}, 1});
	DataLibrary beyond;
	beyond.items.push_back({"SoundFXList.Intro", 0, "abc", 100000});
	DataLibrary hugeItem;
	// Only 15 below the largest signed 32-bit number, so adding an offset of 16 or more in that
	// type would overflow and could slip past a plain end-of-file comparison.
	hugeItem.items.push_back({"SoundFXList.Intro", 0, "abc", {}, {}, 0x7FFFFFF0});

	for (const Case& c : {Case{"foreign", foreign, TraceLevel::Assert, "Invalid signature"},
			 Case{"wrong item size", wrongSize, TraceLevel::Assert, "Unexpected item size"},
			 Case{"item beyond the file", beyond, TraceLevel::Error, "lies beyond the end of the file"},
			 Case{"huge item", hugeItem, TraceLevel::Error, "lies beyond the end of the file"}}) {
		LogCapture log;
		const Conversion conversion(c.library);
		EXPECT_FALSE(conversion.opened) << c.what;
		EXPECT_EQ(0u, conversion.items) << c.what;
		EXPECT_TRUE(log.contains(c.level, c.message)) << c.what;
	}

	LogCapture log;
	ZT2Data data;
	EXPECT_FALSE(data.Open("/nonexistent/Data.qzd", false));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open file \"/nonexistent/Data.qzd\" for reading"));
}

TEST(ZT2DataTest, ReadingEndsWithTheDirectory)
{
	// Bytes after the last item are not more directory entries.
	DataLibrary library;
	library.items.push_back({"One", 1, "first"});
	library.items.push_back({"Two", 2, "second item"});
	library.trailer = std::string(4096, '\x5A');
	const Conversion conversion(library);
	EXPECT_TRUE(conversion.opened);
	EXPECT_EQ(2u, conversion.items);

	// A directory without entries is no error, which sets it apart from the refused libraries:
	// both report 0 items, but this one counts as opened.
	DataLibrary empty;
	const Conversion none(empty);
	EXPECT_TRUE(none.opened);
	EXPECT_EQ(0u, none.items);
}
