/*
 * Feeds sprite sheet headers built in memory to the header reader and checks the parsed fields or
 * the reported error. An Aura holds the values of a sheet and its header() lays them out as bytes,
 * which read() wraps in a stream for the reader. The refused sheets start from the default Aura,
 * which is a valid one, and change just what their case needs, so the error can be put down to
 * that change.
 */
#include "Zelk2/Resources/ImageFileTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Resources/ImageFile.h>

#include <gtest/gtest.h>

using namespace Zelk2::Resources;
using ImageFileTesting::Aura;

namespace
{
	SpriteSheetError read(const std::string& bytes, SpriteSheetHeader& header, Haxel::Containers::SmallVector<FrameEntry, 0>& frames)
	{
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		return ReadSpriteSheetHeader(stream, header, frames);
	}

	TEST(ImageFileTest, TheLeadNeedsItsSignatureVersionTwoAndFlag80)
	{
		// The lead alone, 12 bytes: ten of signature, then the version and the flags. The bit
		// beside 0x80 has to come back unchanged.
		std::string lead = ImageFileTesting::resourceFileHeader(0x81);
		Haxel::IO::MemoryStream stream(lead.data(), std::int64_t(lead.size()));
		ResourceFileHeader header;
		ASSERT_TRUE(ResourceFileHeader::Read(stream, header));
		EXPECT_EQ(header.Version, 2);
		EXPECT_EQ(header.Flags, 0x81);

		struct Case
		{
			const char* name;
			std::string bytes;
		};
		Aura noRequiredFlag;
		noRequiredFlag.flags = 0x01;
		Aura version3;
		version3.version = 3;
		std::string signature = Aura{}.header();
		// Index 9 is the last signature byte. Version and flags follow at 10 and 11 and stay
		// valid, so the signature alone causes the refusal.
		signature[9] = 0x21;
		// Without a frame table a header takes 39 bytes, so the 30 of the "short" case end inside
		// the hotspot. A header cut short is reported with the same error as a wrong signature.
		const Case cases[] = {
			{"flag 0x80 missing", noRequiredFlag.header()},
			{"version 3", version3.header()},
			{"signature", signature},
			{"short", Aura{}.header().substr(0, 30)},
			{"nothing", ""},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			SpriteSheetHeader sheet;
			Haxel::Containers::SmallVector<FrameEntry, 0> frames;
			EXPECT_EQ(read(c.bytes, sheet, frames), SpriteSheetError::InvalidSignature);
		}
	}

	TEST(ImageFileTest, GridAndFrameTableSheets)
	{
		Aura grid;
		// The sheet size is derived from the grid: 5 × 32 = 160 wide and 3 × 24 = 72 high. The
		// duration is in 256ths, so 384 means 1.5, and the header keeps the raw 384.
		grid.frameWidth = 32, grid.frameHeight = 24, grid.columns = 5, grid.rows = 3, grid.frameCount = 15, grid.duration = 384;
		grid.hotspot[0] = 3, grid.hotspot[1] = 4;
		SpriteSheetHeader header;
		Haxel::Containers::SmallVector<FrameEntry, 0> frames;
		ASSERT_EQ(read(grid.header(), header, frames), SpriteSheetError::None);
		EXPECT_EQ(header.SheetWidth, 160);
		EXPECT_EQ(header.SheetHeight, 72);
		EXPECT_EQ(header.FrameCount, 15);
		EXPECT_EQ(header.Duration, 384);
		EXPECT_EQ(header.Hotspot[0], 3);
		EXPECT_EQ(header.Coldspot[1], AbsentSpot);
		EXPECT_TRUE(frames.empty());

		Aura table;
		table.flags |= AuraFlags::FrameTable;
		table.sheetWidth = 10, table.sheetHeight = 6, table.frameCount = 2;
		// Offsets are signed but written as 16-bit values: -4 goes out as 0xFFFC and must be read
		// back as -4.
		table.frames = {{0, 0, 4, 6, -1, 2}, {4, 1, 6, 5, 3, -4}};
		// Header and frames still hold the grid sheet's results here, so this read must replace
		// them. The size now comes from the sheet fields, not from the default grid, which would
		// give 4 × 2.
		ASSERT_EQ(read(table.header(), header, frames), SpriteSheetError::None);
		EXPECT_EQ(header.SheetWidth, 10);
		EXPECT_EQ(header.SheetHeight, 6);
		ASSERT_EQ(frames.size(), 2u);
		EXPECT_EQ(frames[1].X, 4);
		EXPECT_EQ(frames[1].Height, 5);
		EXPECT_EQ(frames[1].OffsetY, -4);
	}

	TEST(ImageFileTest, SizesChannelsAndFrameTablesAreChecked)
	{
		struct Case
		{
			const char* name;
			Aura aura;
			SpriteSheetError error;
		};
		// Gives each case a fresh default sheet to change. The default has one channel, which is
		// why setting the true colour flag alone is enough for an error.
		auto with = [](auto change) {
			Aura aura;
			change(aura);
			return aura;
		};
		const Case cases[] = {
			{"three channels", with([](Aura& a) { a.channels = 3; }), SpriteSheetError::UnsupportedChannels},
			{"true colour of one channel", with([](Aura& a) { a.flags |= AuraFlags::TrueColor; }), SpriteSheetError::UnsupportedChannels},
			{"no pixels", with([](Aura& a) { a.columns = 0; }), SpriteSheetError::UnsupportedSize},
			// 0xFFFFFFFF × 255 needs 64 bits, and is far beyond the bound anyway.
			{"a grid past 32 bits", with([](Aura& a) { a.frameWidth = 0xFFFFFFFFu, a.columns = 255; }), SpriteSheetError::UnsupportedSize},
			{"more pixels than the bound", with([](Aura& a) { a.frameWidth = 16384, a.frameHeight = 16384, a.columns = 1; }), SpriteSheetError::UnsupportedSize},
			{"a frame past the right edge", with([](Aura& a) {
				 a.flags |= AuraFlags::FrameTable, a.sheetWidth = 8, a.sheetHeight = 8, a.frameCount = 1;
				 // The right edge is 6 + 3 = 9 on a sheet 8 wide.
				 a.frames = {{6, 0, 3, 2, 0, 0}};
			 }), SpriteSheetError::InvalidFrameTable},
			{"a frame past the bottom", with([](Aura& a) {
				 a.flags |= AuraFlags::FrameTable, a.sheetWidth = 8, a.sheetHeight = 8, a.frameCount = 1;
				 // 65535 + 2 is 65537, which would wrap to 1 in 16 bits and seem to fit.
				 a.frames = {{0, 0xFFFF, 1, 2, 0, 0}};
			 }), SpriteSheetError::InvalidFrameTable},
			{"a table cut short", with([](Aura& a) {
				 a.flags |= AuraFlags::FrameTable, a.sheetWidth = 8, a.sheetHeight = 8, a.frameCount = 3;
				 // Three frames are announced but only one 12-byte entry follows.
				 a.frames = {{0, 0, 1, 1, 0, 0}};
			 }), SpriteSheetError::InvalidFrameTable},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			SpriteSheetHeader header;
			Haxel::Containers::SmallVector<FrameEntry, 0> frames;
			const std::string bytes = c.aura.header();
			Testing::KeepFuzzSeed("ImageFileFuzzer", bytes);
			EXPECT_EQ(read(bytes, header, frames), c.error);
			// No refused sheet may leave entries behind, even where its table had begun.
			EXPECT_TRUE(frames.empty());
		}
	}
}
