/*
 * Checks how a graphic resource turns a frame number into a rectangle of its sheet, by column and
 * row of a grid or by lookup in a frame table, and how its spots and flags start out.
 */
#include <Zelk2/Resources/GenericGraphicResource.h>

#include <gtest/gtest.h>

using namespace Zelk2::Resources;

namespace
{
	TEST(GenericGraphicResourceTest, FrameRectanglesOfGridsAndTables)
	{
		GenericGraphicResource grid;
		grid.FrameSize = {32, 24};
		grid.FrameConfiguration = {5, 2};
		// Frame 7 in 5 columns lies in column 7 % 5 = 2 and row 7 / 5 = 1, so its corner is (2 ×
		// 32, 1 × 24).
		EXPECT_EQ(grid.GetFrameRect(7), Vorn::Recti(64, 24, 32, 24));
		EXPECT_EQ(grid.GetFrameRect(0), Vorn::Recti(0, 0, 32, 24));
		EXPECT_EQ(grid.GetMaskPitch(), 160);
		// No columns counts as one.
		grid.FrameConfiguration = {0, 0};
		EXPECT_EQ(grid.GetFrameRect(2), Vorn::Recti(0, 48, 32, 24));

		GenericGraphicResource table;
		table.Frames.push_back({1, 2, 3, 4, 0, 0});
		table.Frames.push_back({5, 6, 7, 8, 0, 0});
		table.Frames.push_back({9, 10, 11, 12, -1, -1});
		// With a frame table the mask pitch is the sheet's width; the grid above gave 5 × 32 =
		// 160.
		table.SheetWidth = 40;
		EXPECT_EQ(table.GetFrameRect(2), Vorn::Recti(9, 10, 11, 12));
		// Past the table: the first entry.
		EXPECT_EQ(table.GetFrameRect(7), Vorn::Recti(1, 2, 3, 4));
		EXPECT_EQ(table.GetMaskPitch(), 40);
	}

	TEST(GenericGraphicResourceTest, AbsentSpotsAndFlags)
	{
		GenericGraphicResource resource;
		EXPECT_EQ(resource.Hotspot, (Vector2i{0, 0}));
		EXPECT_EQ(resource.Coldspot, (Vector2i{2147483647, 2147483647}));
		EXPECT_EQ(resource.Gunspot, (Vector2i{2147483647, 2147483647}));
		resource.SetFlag(GenericGraphicResourceFlags::Indexed);
		resource.SetFlag(GenericGraphicResourceFlags::Referenced);
		resource.SetFlag(GenericGraphicResourceFlags::Referenced, false);
		EXPECT_EQ(resource.Flags, 0x02u);
	}
}
