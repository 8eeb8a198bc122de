/*
 * Runs ZT2Anims::ImportAnimations on animations built in memory and checks the sprite sheets it
 * puts into a pak. A test takes an animation's set and index from find(), builds its frames with
 * animation(), adds the result to an Import and calls run(), which has to finish the pak before
 * item() or sheet() can read it back. Expected log lines are caught by a LogCapture created before
 * run(). The last test calls the frame packer directly, without a pak.
 */
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/GameReaderCheck.h"
#include "Fixtures/PakItems.h"

#include <Support/TestSupport.h>

#include <Shared/IO/PakWriter.h>
#include <Zelk2/Compatibility/AnimSetMapping.h>
#include <Zelk2/Compatibility/LegacyMenuPalette.h>
#include <Zelk2/Compatibility/ZT2Anims.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using Fixtures::ReadPakItem;
using Fixtures::ReadSpriteSheet;
using Fixtures::SpriteSheet;
using Haxel::TraceLevel;
using Haxel::Containers::SmallVector;
using Haxel::IO::PakWriter;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::AnimSetMapping;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::LegacyMenuPalette;
using Zelk2::Compatibility::ZT2Anims;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	// Set and index of an animation in the library; set stays -1 when find() has no match.
	struct Position
	{
		std::int32_t set = -1;
		std::uint16_t index = 0;
	};

	/** Where the base game keeps the animation "category/name". */
	Position find(const std::string& category, const std::string& name, ZT2Version version = ZT2Version::BaseGame)
	{
		const AnimSetMapping mapping = AnimSetMapping::CreateForAnimations(version);
		for (const auto& [key, entry] : mapping) {
			if (Testing::str(entry.Category) == category && Testing::str(entry.Name) == name) {
				// The key holds the set in its upper 16 bits and the index in the lower 16:
				// 0x00030005 is set 3, index 5.
				return {std::int32_t(key >> 16), std::uint16_t(key & 0xFFFF)};
			}
		}
		// This marks the test as failed but does not stop it, so the caller goes on with set -1.
		ADD_FAILURE() << "no mapping entry " << category << "/" << name;
		return {};
	}

	// One frame to build. The hot spot values are the offset of the frame's top left corner from
	// the hot spot, so they are usually negative: -5 puts the corner five pixels to the left of
	// it.
	struct FrameSpec
	{
		std::int16_t sizeX;
		std::int16_t sizeY;
		std::int16_t hotspotX = 0;
		std::int16_t hotspotY = 0;
		std::int16_t coldspotX = 0;
		std::int16_t coldspotY = 0;
		std::int16_t gunspotX = 0;
		std::int16_t gunspotY = 0;
		bool translucent = false;
		/** Index of pixel (x, y); 0 transparent. */
		std::function<std::uint8_t(std::int32_t, std::int32_t)> pixel = [](std::int32_t x, std::int32_t y) { return std::uint8_t(1 + (x + y) % 200); };
	};

	/** An animation as the library reader leaves it: frames decoded, the box around the hot spot computed. */
	ZT2Anims::AnimSection animation(Position at, const std::vector<FrameSpec>& frames, std::uint16_t frameRate = 10)
	{
		ZT2Anims::AnimSection anim;
		anim.Set = at.set;
		anim.Anim = at.index;
		anim.FrameCount = std::uint16_t(frames.size());
		anim.FrameRate = frameRate;
		// Starting from 0 keeps the hot spot itself inside the box, even when every frame lies to
		// one side of it.
		std::int32_t originX = 0, originY = 0, extentX = 0, extentY = 0;
		for (const FrameSpec& spec : frames) {
			ZT2Anims::FrameSection& frame = anim.Frames.emplace_back();
			frame.SizeX = spec.sizeX;
			frame.SizeY = spec.sizeY;
			frame.HotspotX = spec.hotspotX;
			frame.HotspotY = spec.hotspotY;
			frame.ColdspotX = spec.coldspotX;
			frame.ColdspotY = spec.coldspotY;
			frame.GunspotX = spec.gunspotX;
			frame.GunspotY = spec.gunspotY;
			frame.Translucent = spec.translucent;
			const std::size_t pixels = std::size_t(spec.sizeX) * std::size_t(spec.sizeY);
			// A frame without area gets no pixel buffer; ImageData stays null.
			if (pixels > 0) {
				frame.ImageData.reset(new std::uint8_t[pixels]);
				for (std::int32_t y = 0; y < spec.sizeY; y++) {
					for (std::int32_t x = 0; x < spec.sizeX; x++) {
						frame.ImageData[std::size_t(y) * spec.sizeX + x] = spec.pixel(x, y);
					}
				}
			}
			// The origin is the farthest reach to the left of or above the hot spot, the extent
			// the farthest to the right or below. A 20x12 frame at (-5, -12) gives origin (5, 12)
			// and extent (15, 0), hence a box of 20x12.
			originX = std::max(originX, -std::int32_t(spec.hotspotX));
			originY = std::max(originY, -std::int32_t(spec.hotspotY));
			extentX = std::max(extentX, spec.hotspotX + spec.sizeX);
			extentY = std::max(extentY, spec.hotspotY + spec.sizeY);
		}
		anim.OriginX = std::int16_t(originX);
		anim.OriginY = std::int16_t(originY);
		anim.ExtentX = std::int16_t(extentX);
		anim.ExtentY = std::int16_t(extentY);
		anim.SizeX = std::int16_t(originX + extentX);
		anim.SizeY = std::int16_t(originY + extentY);
		return anim;
	}

	// One conversion with its own temporary folder and pak. Fill animations, call run() once, then
	// read the results; progress collects the reported values in order.
	struct Import
	{
		TempDir dir;
		SmallVector<ZT2Anims::AnimSection, 0> animations;
		std::vector<float> progress;

		void run(ZT2Version version = ZT2Version::BaseGame)
		{
			PakWriter pak(view(dir.file("Source.pak")), false, false, false);
			// ConversionProgress receives the address of this callback, so it is a named local
			// that outlives the import rather than a temporary.
			const ConversionProgress::Callback callback = [this](float value) { progress.push_back(value); };
			ZT2Anims::ImportAnimations(pak, version, animations, ConversionProgress(&callback, 0.0f, 1.0f));
			// The pak has to be finalized before it is read. A failed ASSERT leaves only run(),
			// not the test that called it.
			ASSERT_TRUE(pak.Finalize());
		}

		std::string item(const std::string& path) const
		{
			// The pak is opened anew for each item. A failure comes back as the text "(no pak)" or
			// "(missing)", which tests can compare with.
			return ReadPakItem(dir.file("Source.pak"), path);
		}

		SpriteSheet sheet(const std::string& path) const
		{
			SpriteSheet sheet;
			const std::string bytes = item(path);
			EXPECT_TRUE(ReadSpriteSheet(bytes, sheet)) << path << " (" << bytes.size() << " bytes)";
			// The same bytes go through a second check, so every sheet a test reads is verified
			// twice.
			Fixtures::ExpectSheetReadByTheGame(bytes, sheet);
			return sheet;
		}
	};
}

TEST(ZT2AnimsAnimationsTest, SingleFrameIsPackedToItsOwnSize)
{
	Import import;
	import.animations.push_back(animation(find("Pickup", "carrot"), {{20, 12, -5, -12, -3, -4, 2, -8}}, 10));
	import.run();

	ASSERT_EQ(1u, import.animations.size());
	EXPECT_EQ(1, import.animations[0].Columns);
	EXPECT_EQ(1, import.animations[0].Rows);
	const SpriteSheet sheet = import.sheet("Animations/Pickup/carrot.aura");
	EXPECT_EQ(2, sheet.version);
	EXPECT_EQ(0x84, sheet.flags);
	EXPECT_EQ(1, sheet.channels);
	// A cell is the animation's box plus a border of two pixels on each side: 20 + 4 = 24 and 12 +
	// 4 = 16. The picture below it is packed without that border and keeps 20x12.
	EXPECT_EQ(24, sheet.cellWidth);
	EXPECT_EQ(16, sheet.cellHeight);
	EXPECT_EQ(20, sheet.width);
	EXPECT_EQ(12, sheet.height);
	EXPECT_EQ(128, sheet.duration);
	// Hot spot at the origin plus the border; the cold and gun spots relative to the frame's corner.
	const std::array<std::uint16_t, 6> spots = {7, 14, 7 - 5 + 3, 14 - 12 + 4, 7 - 5 - 2, 14 - 12 + 8};
	// Worked out, the hot spot is (5 + 2, 12 + 2) = (7, 14), the cold spot (5, 6) and the gun spot
	// (0, 10).
	EXPECT_EQ(spots, sheet.spots);
	ASSERT_EQ(1u, sheet.frames.size());
	EXPECT_EQ(0, sheet.frames[0].x);
	EXPECT_EQ(20, sheet.frames[0].width);
	// The packed frame has lost its border, so the offset of 2 is what puts it back in its place
	// within the cell.
	EXPECT_EQ(2, sheet.frames[0].offsetX);
	EXPECT_EQ(2, sheet.frames[0].offsetY);
	for (std::int32_t y = 0; y < 12; y++) {
		for (std::int32_t x = 0; x < 20; x++) {
			ASSERT_EQ(1 + (x + y) % 200, *sheet.At(x, y)) << x << "," << y;
		}
	}
	// With a single animation the only report is the final one.
	EXPECT_EQ(std::vector<float>({1.0f}), import.progress);
}

TEST(ZT2AnimsAnimationsTest, NineSquareFramesFormASquareSheet)
{
	Import import;
	std::vector<FrameSpec> frames(9, FrameSpec{28, 28});
	for (std::size_t i = 0; i < frames.size(); i++) {
		// Each frame is filled with its own index, 10 to 18, so a swapped frame shows. i is
		// captured by value because the function is called after the loop has moved on.
		frames[i].pixel = [i](std::int32_t, std::int32_t) { return std::uint8_t(10 + i); };
	}
	import.animations.push_back(animation(find("Pickup", "gem"), frames));
	import.run();

	// The import writes the chosen grid back into the animation.
	EXPECT_EQ(3, import.animations[0].Columns);
	EXPECT_EQ(3, import.animations[0].Rows);
	const SpriteSheet sheet = import.sheet("Animations/Pickup/gem.aura");
	EXPECT_EQ(3, sheet.columns);
	EXPECT_EQ(3, sheet.rows);
	EXPECT_EQ(9, sheet.frameCount);
	// Packed on shelves with two pixels between the frames: every frame lies where the table says.
	ASSERT_EQ(9u, sheet.frames.size());
	for (std::size_t i = 0; i < 9; i++) {
		const Fixtures::SheetFrame& f = sheet.frames[i];
		ASSERT_LE(f.x + f.width, sheet.width);
		ASSERT_LE(f.y + f.height, sheet.height);
		EXPECT_EQ(10 + i, *sheet.At(f.x, f.y));
		// Checking the last pixel (27, 27) as well as the first shows that the whole 28x28 frame
		// lies at the stated position, not just its corner.
		EXPECT_EQ(10 + i, *sheet.At(f.x + 27, f.y + 27));
	}
}

TEST(ZT2AnimsAnimationsTest, DurationFollowsTheFrameRate)
{
	struct Case
	{
		std::uint16_t frameRate;
		std::uint16_t duration;
	};
	// The durations agree with 1280 divided by the rate, fraction dropped: 1280 / 10 = 128, 1280 /
	// 3 = 426 and 1280 / 2000 = 0. Rate 0 has to give 0 without a division.
	for (const Case c : {Case{0, 0}, Case{10, 128}, Case{3, 426}, Case{2000, 0}}) {
		Import import;
		import.animations.push_back(animation(find("Pickup", "carrot"), {{4, 4}}, c.frameRate));
		import.run();
		EXPECT_EQ(c.duration, import.sheet("Animations/Pickup/carrot.aura").duration) << c.frameRate;
	}
}

TEST(ZT2AnimsAnimationsTest, TranslucentFrameGivesTwoChannels)
{
	Import import;
	FrameSpec opaque{4, 2};
	FrameSpec glass{4, 2};
	glass.translucent = true;
	// Column 0 is transparent and the others use index 50 + x, so both cases occur in the
	// translucent frame.
	glass.pixel = [](std::int32_t x, std::int32_t) { return std::uint8_t(x == 0 ? 0 : 50 + x); };
	import.animations.push_back(animation(find("Pickup", "carrot"), {opaque, glass}));
	import.run();

	const SpriteSheet sheet = import.sheet("Animations/Pickup/carrot.aura");
	// One translucent frame is enough to give the whole sheet a second channel, which holds the
	// alpha.
	ASSERT_EQ(2, sheet.channels);
	ASSERT_EQ(2u, sheet.frames.size());
	const Fixtures::SheetFrame& f = sheet.frames[1];
	// Index 0 stays fully transparent in a translucent frame; only drawn pixels get the alpha of
	// 140.
	EXPECT_EQ(0, sheet.At(f.x, f.y)[0]);
	EXPECT_EQ(0, sheet.At(f.x, f.y)[1]);
	EXPECT_EQ(51, sheet.At(f.x + 1, f.y)[0]);
	EXPECT_EQ(140, sheet.At(f.x + 1, f.y)[1]);
	const Fixtures::SheetFrame& g = sheet.frames[0];
	// The opaque frame shares the two-channel sheet but keeps full alpha.
	EXPECT_EQ(255, sheet.At(g.x, g.y)[1]);
}

TEST(ZT2AnimsAnimationsTest, CharacterArtIsStoredInTrueColor)
{
	Import import;
	FrameSpec frame{3, 1};
	// The three pixels have the indices 0, 100 and 200.
	frame.pixel = [](std::int32_t x, std::int32_t) { return std::uint8_t(x * 100); };
	import.animations.push_back(animation(find("UI", "character_art_difficulty_zelk"), {frame}));
	import.run();

	const SpriteSheet sheet = import.sheet("Animations/UI/character_art_difficulty_zelk.aura");
	EXPECT_EQ(0x87, sheet.flags);
	ASSERT_EQ(4, sheet.channels);
	// Index 0 becomes four zero bytes whatever the palette holds there; the other indices take
	// their palette entry unchanged.
	EXPECT_EQ(0, std::memcmp(sheet.At(0, 0), "\0\0\0\0", 4));
	EXPECT_EQ(0, std::memcmp(sheet.At(1, 0), &LegacyMenuPalette[100], 4));
	EXPECT_EQ(0, std::memcmp(sheet.At(2, 0), &LegacyMenuPalette[200], 4));
}

TEST(ZT2AnimsAnimationsTest, FixesAreAppliedAndLogged)
{
	Import import;
	const Position vine = find("Object", "vine");
	const Position flare = find("Zelk", "shoot_ver");
	const Position toaster = find("Object", "powerup_upgrade_toaster");
	const Position carrot = find("Pickup", "carrot_fly");
	// This animation is looked up in the other edition's mapping, so it needs an import of its own
	// below.
	const Position lift = find("Ivra", "lift", ZT2Version::QuietArchive);

	FrameSpec vineFrame{2, 1};
	// Index 128 is to be cleared and its neighbour 127 kept, which pins the edge of the fix.
	vineFrame.pixel = [](std::int32_t x, std::int32_t) { return std::uint8_t(x == 0 ? 128 : 127); };
	FrameSpec flareFrame{1, 15};
	// Rows 0 to 13 alternate between 41 and 15, and row 14 is 40. Both frames get the same pixels,
	// so a fix that reaches the second frame shows.
	flareFrame.pixel = [](std::int32_t, std::int32_t y) { return std::uint8_t(y == 14 ? 40 : (y % 2 == 0 ? 41 : 15)); };
	FrameSpec toasterFrame{16, 21};
	toasterFrame.pixel = [](std::int32_t, std::int32_t) { return std::uint8_t(25); };
	FrameSpec carrotFrame{4, 1};
	// The indices run from 67 to 70; only 67 is expected to survive.
	carrotFrame.pixel = [](std::int32_t x, std::int32_t) { return std::uint8_t(67 + x); };
	import.animations.push_back(animation(vine, {vineFrame}));
	import.animations.push_back(animation(flare, {flareFrame, flareFrame}));
	import.animations.push_back(animation(toaster, {toasterFrame}));
	import.animations.push_back(animation(carrot, {carrotFrame}));
	// The capture has to exist before both imports, since the lines are logged while they run.
	LogCapture log;
	import.run();
	{
		Import quiet;
		quiet.animations.push_back(animation(lift, {{4, 4, -3, -3}}));
		quiet.run(ZT2Version::QuietArchive);
		const SpriteSheet sheet = quiet.sheet("Animations/Ivra/lift.aura");
		// Without the fix the hot spot would be at 3 + 2 = 5 in both directions; the expected
		// values lie 17 pixels further right and 1 further down.
		EXPECT_EQ(22, sheet.spots[0]);
		EXPECT_EQ(6, sheet.spots[1]);
		// Only the header moves: the frame stays where its own hot spot put it.
		EXPECT_EQ(2, sheet.frames[0].offsetX);
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Applying \"Ivra\" hotspot fix to " + std::to_string(lift.set) + ":" +
			std::to_string(lift.index) + " \"Ivra/lift\""));
	}

	EXPECT_TRUE(log.contains(TraceLevel::Info, "Applying \"Vine\" palette fix to " + std::to_string(vine.set) + ":" + std::to_string(vine.index) + " \"Object/vine\""));
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Applying \"Player Flare\" image fix to"));
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Applying \"Toaster PowerUp\" palette fix to"));
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Applying \"Fly Carrot\" image fix to"));

	const SpriteSheet vineSheet = import.sheet("Animations/Object/vine.aura");
	EXPECT_EQ(0, *vineSheet.At(0, 0));
	EXPECT_EQ(127, *vineSheet.At(1, 0));

	const SpriteSheet flareSheet = import.sheet("Animations/Zelk/shoot_ver.aura");
	for (std::size_t f = 0; f < 2; f++) {
		const Fixtures::SheetFrame& r = flareSheet.frames[f];
		for (std::int32_t y = 0; y < 15; y++) {
			// Only rows 0 to 13 of the first frame are cleared. Its row 14 and the whole second
			// frame keep the indices they were built with.
			const std::uint8_t expected = (f == 0 && y <= 13 ? 0 : (y == 14 ? 40 : (y % 2 == 0 ? 41 : 15)));
			EXPECT_EQ(expected, *flareSheet.At(r.x, r.y + y)) << f << "," << y;
		}
	}

	const SpriteSheet toasterSheet = import.sheet("Animations/Object/powerup_upgrade_toaster.aura");
	EXPECT_EQ(25, *toasterSheet.At(0, 0));
	// The shift by 64 depends on the position: in column 2 it applies at row 7 but not at row 20,
	// while (15, 20) is shifted again.
	EXPECT_EQ(25 + 64, *toasterSheet.At(2, 7));
	EXPECT_EQ(25 + 64, *toasterSheet.At(15, 20));
	EXPECT_EQ(25, *toasterSheet.At(2, 20));

	const SpriteSheet carrotSheet = import.sheet("Animations/Pickup/carrot_fly.aura");
	EXPECT_EQ(67, *carrotSheet.At(0, 0));
	EXPECT_EQ(0, *carrotSheet.At(1, 0));
	EXPECT_EQ(0, *carrotSheet.At(3, 0));
}

TEST(ZT2AnimsAnimationsTest, MissingSpotsAreWrittenAsNone)
{
	Import import;
	import.animations.push_back(animation(find("Pickup", "carrot"), {{4, 4, 0, 0}}));
	import.run();
	// All three spots of the frame are zero. They are written as 0xFFFF, not as the position (2,
	// 2) that the border alone would give.
	const std::array<std::uint16_t, 6> none = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
	EXPECT_EQ(none, import.sheet("Animations/Pickup/carrot.aura").spots);
}

TEST(ZT2AnimsAnimationsTest, FramesWithoutWidthFollowTheGrid)
{
	Import import;
	import.animations.push_back(animation(find("Pickup", "carrot"), {{0, 5}, {0, 5}}));
	import.run();
	const SpriteSheet sheet = import.sheet("Animations/Pickup/carrot.aura");
	// Nothing can be packed here, so the flags are 0x80 as for the oversized grid sheet further
	// down, not the 0x84 of a packed one.
	EXPECT_EQ(0x80, sheet.flags);
	// The sheet is a plain grid of bordered cells: 0 + 4 = 4 wide and 5 + 4 = 9 high.
	EXPECT_EQ(sheet.columns * 4, sheet.width);
	EXPECT_EQ(sheet.rows * 9, sheet.height);
}

TEST(ZT2AnimsAnimationsTest, GridFallbackAndPageLines)
{
	Import import;
	const Position wide = find("Pickup", "carrot");
	const Position page = find("Pickup", "gem");
	const Position huge = find("Pickup", "coin_gold");
	// Wider than any texture page: no packing, no grid within 1024 x 1024.
	import.animations.push_back(animation(wide, {{1100, 2}, {1100, 2}}));
	// Packs only on one 1024-pixel page, across the 512-pixel line.
	import.animations.push_back(animation(page, {{600, 10}}));
	// A grid far beyond any texture is refused instead of allocated.
	import.animations.push_back(animation(huge, {{1500, 1, 0, 0}, {1, 1, -9000, -9000}}));
	LogCapture log;
	import.run();

	EXPECT_TRUE(log.contains(TraceLevel::Warning, "No frame configuration of " + std::to_string(wide.set) + ":" + std::to_string(wide.index) +
		" \"Pickup/carrot\" fits into a 1024x1024 texture (2 frames of 1104x6)"));
	const SpriteSheet wideSheet = import.sheet("Animations/Pickup/carrot.aura");
	EXPECT_EQ(0x80, wideSheet.flags);
	// The cell is 1100 + 4 = 1104 by 2 + 4 = 6. The two frames stand in one column, 2 * 6 = 12
	// high, and the sheet is still written despite the warning.
	EXPECT_EQ(1104, wideSheet.width);
	EXPECT_EQ(12, wideSheet.height);

	// The 600-pixel frame is wider than 512, so it crosses the line wherever it is placed. This
	// too is only a warning.
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "\"Pickup/gem\" lie across a 512-pixel page line of its 600x10 sheet"));
	EXPECT_EQ(600, import.sheet("Animations/Pickup/gem.aura").width);

	// The second frame lies 9000 pixels away from the hot spot, so the box is 9000 + 1500 = 10500
	// wide and 9001 high although the frames themselves are small.
	EXPECT_TRUE(log.contains(TraceLevel::Error, "exceeds the largest texture"));
	// Only the refused animation is left out; the other two are in the same pak.
	EXPECT_EQ("(missing)", import.item("Animations/Pickup/coin_gold.aura"));
}

TEST(ZT2AnimsAnimationsTest, UnknownEditionWritesNothingButReportsProgress)
{
	Import import;
	import.animations.push_back(animation(find("Pickup", "carrot"), {{4, 4}}));
	import.animations.push_back(animation(find("Pickup", "gem"), {{4, 4}}));
	import.run(ZT2Version::Unknown);
	// Skipped animations still count as steps, so two of them report one half and then the end.
	EXPECT_EQ(std::vector<float>({0.5f, 1.0f}), import.progress);
	// Nothing was added, so the pak writer leaves no archive at all.
	EXPECT_EQ("(no pak)", import.item("Animations/Pickup/carrot.aura"));
}

TEST(ZT2AnimsAnimationsTest, PackingKeepsFramesApartAndInsideTheLimit)
{
	// Shelves are filled in order; a frame that fits no shelf opens one, and a full page fails.
	SmallVector<ZT2Anims::FrameRect, 0> rects;
	// The packer takes the frames in the sequence of these indices, here simply 0 to 4.
	SmallVector<std::int32_t, 0> order;
	for (std::int32_t i = 0; i < 5; i++) {
		ZT2Anims::FrameRect& rect = rects.emplace_back();
		rect.Width = 100;
		rect.Height = (i == 0 ? 50 : 40);
		order.push_back(i);
	}
	SmallVector<ZT2Anims::FrameShelf, 0> shelves;
	std::int32_t width = 0, height = 0;
	// 310 limits the width and 512 the height. Three frames with two-pixel gaps reach 3 * 100 + 2
	// * 2 = 304; a fourth would end at 406, so it opens a second shelf.
	ASSERT_TRUE(ZT2Anims::PackFrames(rects, order, 310, 512, false, shelves, width, height));
	EXPECT_EQ(2u, shelves.size());
	EXPECT_EQ(304, width);
	EXPECT_EQ(50 + 2 + 40, height);
	// The positions are written into the rects themselves: the third frame starts after two frames
	// and two gaps, 2 * 102 = 204.
	EXPECT_EQ(204, rects[2].X);
	EXPECT_EQ(0, rects[3].X);
	// The second shelf starts below the tallest frame of the first, 50 + 2 = 52.
	EXPECT_EQ(52, rects[3].Y);

	rects[0].Height = 600;
	EXPECT_FALSE(ZT2Anims::PackFrames(rects, order, 310, 512, false, shelves, width, height));
	// More width does not help a frame 600 high when the limit is 512.
	EXPECT_FALSE(ZT2Anims::PackFrames(rects, order, 1600, 512, false, shelves, width, height));
}
