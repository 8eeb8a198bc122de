// Graphics requested by path and palette: the game's sheets and described image files, recoloured
// or kept as indices, cached and shared.

#include "Zelk2/ContentWindowTest.h"
#include "Vorn/Graphics/PngTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"
#include "Zelk2/Resources/ImageFileTestSupport.h"

#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/GenericGraphicResource.h>

#include <gtest/gtest.h>

using namespace Zelk2::Resources;
using ContentTesting::ContentFolder;
using Haxel::TraceLevel;
using ImageFileTesting::Aura;
using Zelk2::ContentResolver;

namespace
{
	// Checks what a graphics request gives for .aura sheets and for PNG images described by a .res
	// file beside them: texture format and filtering, mask, frame geometry, and the message when
	// it fails. A test writes files below Animations/ through the fixture's content folder, then
	// calls RequestGraphics with the path relative to that folder, a palette offset and whether to
	// keep indices. Results are cached inside the resolver, so the order of requests within a test
	// matters wherever pointers or the cached count are compared.
	std::vector<bool> maskOf(const GenericGraphicResource& resource, std::size_t count)
	{
		std::vector<bool> bits;
		for (std::size_t i = 0; i < count; i++) {
			// There is no null check: the resource must have a mask of at least `count` bits, one
			// for each pixel in row order.
			bits.push_back(resource.Mask->test(i));
		}
		return bits;
	}

	/** An RGBA PNG of `width` × 1 pixels. */
	std::string rgbaPng(std::uint32_t width, const std::string& pixels)
	{
		// Bit depth 8 and colour type 6 mean four bytes a pixel, so `pixels` must hold width × 4
		// bytes. The zero in front is the filter type that PNG puts before each row, here no
		// filtering; one is enough for a single row.
		return PngTesting::Png{width, 1, 8, 6, 0, std::string(1, '\0') + pixels}.bytes();
	}

	// The content folder and the resolver the tests use come from the base class and its header.
	class ContentResolverGraphicsTest : public ContentTesting::ContentWindowTest
	{
	};

	TEST_F(ContentResolverGraphicsTest, APalettedSheetIsRecolouredWithItsMask)
	{
		// Index 5 is (10, 20, 30, 255): alpha 128 gives (10, 20, 30, 128) and a mask bit; alpha 40 none.
		Aura aura;
		// Two frames of 2 × 1 side by side make a sheet of 4 × 1. With two channels each pixel is
		// an index and its alpha, so 8 bytes are needed.
		aura.channels = 2, aura.frameWidth = 2, aura.frameHeight = 1, aura.columns = 2, aura.rows = 1;
		// The alphas 128, 40, 255 and 41 give the mask 1, 0, 1, 1: 40 is the highest alpha that
		// leaves the bit clear. Index 0 counts as solid here because its own alpha decides.
		aura.pixels = {5, 128, 5, 40, 0, 255, 7, 41};
		// The duration is stored in 256ths, so 384 becomes 1.5. Only the second half of the
		// coldspot is set, which leaves the first at 0xFFFF.
		aura.duration = 384, aura.coldspot[1] = 3, aura.gunspot[0] = 1, aura.gunspot[1] = 2;
		_content->Write("Animations/Object/Sheet.aura", aura.bytes());

		GenericGraphicResource* resource = resolver().RequestGraphics("Object/Sheet.aura", 0, false);
		ASSERT_NE(resource, nullptr);
		// Compared as a whole value, so this also proves that the resource is not marked as
		// indexed.
		EXPECT_EQ(resource->Flags, std::uint32_t(GenericGraphicResourceFlags::Referenced));
		ASSERT_NE(resource->Mask, nullptr);
		EXPECT_EQ(maskOf(*resource, 4), (std::vector<bool>{true, false, true, true}));
		ASSERT_NE(resource->Texture, nullptr);
		EXPECT_EQ(resource->Texture->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(resource->Texture->GetWidth(), 4);
		EXPECT_EQ(resource->Texture->GetMinFiltering(), Vorn::SamplerFilter::Nearest);
		EXPECT_EQ(resource->Texture->GetMagFiltering(), Vorn::SamplerFilter::Nearest);
		EXPECT_EQ(resource->FrameSize, (Vector2i{2, 1}));
		EXPECT_EQ(resource->FrameConfiguration, (Vector2i{2, 1}));
		EXPECT_EQ(resource->FrameCount, 2);
		EXPECT_FLOAT_EQ(resource->AnimDuration, 1.5f);
		EXPECT_EQ(resource->Hotspot, (Vector2i{0, 0}));
		// Absent only when both halves are 0xFFFF.
		EXPECT_EQ(resource->Coldspot, (Vector2i{65535, 3}));
		EXPECT_EQ(resource->Gunspot, (Vector2i{1, 2}));
		EXPECT_EQ(resource->SheetWidth, 4);
		// Without a frame table the frames follow from the frame size and the configuration alone.
		EXPECT_TRUE(resource->Frames.empty());

		// The same request is the same resource; another palette is another one.
		EXPECT_EQ(resolver().RequestGraphics("Object/Sheet.aura", 0, false), resource);
		// Recoloured pixels depend on the palette, so the offset is part of what tells cached
		// resources apart.
		GenericGraphicResource* other = resolver().RequestGraphics("Object/Sheet.aura", 256, false);
		ASSERT_NE(other, nullptr);
		EXPECT_NE(other, resource);
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), 2u);
	}

	TEST_F(ContentResolverGraphicsTest, KeptIndicesMakeOneResourceForEveryPalette)
	{
		Aura aura;
		aura.pixels = {0, 1, 2, 3, 4, 5, 6, 7};
		aura.pixels.resize(8);
		_content->Write("Animations/Indexed.aura", aura.bytes());

		GenericGraphicResource* first = resolver().RequestGraphics("Indexed.aura", 0, true);
		ASSERT_NE(first, nullptr);
		EXPECT_TRUE(first->HasFlag(GenericGraphicResourceFlags::Indexed));
		// Kept indices do not depend on a palette, so offset 512 finds the resource made for
		// offset 0.
		EXPECT_EQ(resolver().RequestGraphics("Indexed.aura", 512, true), first);
		// Colour 0 of the palette is transparent: the indices alone.
		EXPECT_EQ(first->Texture->GetFormat(), Vorn::PixelFormat::R8);
		// One channel: index 0 is the only clear bit.
		EXPECT_EQ(maskOf(*first, 4), (std::vector<bool>{false, true, true, true}));
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), 1u);
	}

	TEST_F(ContentResolverGraphicsTest, TrueColourSheetsAreLinearAndFrameTablesAreKept)
	{
		Aura aura;
		// The flags are added to the ones Aura starts with; replacing those would cost the file
		// its valid signature, as the failure test below shows.
		aura.flags |= AuraFlags::TrueColor | AuraFlags::FrameTable | AuraFlags::NoMask;
		aura.channels = 4, aura.sheetWidth = 2, aura.sheetHeight = 1, aura.frameCount = 2;
		// A frame is x, y, width, height and the two offsets. The second one starts at x = 1 and
		// is shifted by -2 and 3.
		aura.frames = {{0, 0, 1, 1, 0, 0}, {1, 0, 1, 1, -2, 3}};
		aura.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
		_content->Write("Animations/Menu.aura", aura.bytes());

		// Keeping indices is asked for, but a true colour sheet has none, so the request is
		// answered with final colours.
		GenericGraphicResource* resource = resolver().RequestGraphics("Menu.aura", 0, true);
		ASSERT_NE(resource, nullptr);
		EXPECT_FALSE(resource->HasFlag(GenericGraphicResourceFlags::Indexed));
		EXPECT_EQ(resource->Mask, nullptr);
		EXPECT_EQ(resource->Texture->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(resource->Texture->GetMinFiltering(), Vorn::SamplerFilter::Linear);
		ASSERT_EQ(resource->Frames.size(), 2u);
		EXPECT_EQ(resource->GetFrameRect(1), Vorn::Recti(1, 0, 1, 1));
		EXPECT_EQ(resource->Frames[1].OffsetX, -2);
	}

	TEST_F(ContentResolverGraphicsTest, FailuresReturnNullWithTheirMessageAndAreTriedAgain)
	{
		Testing::LogCapture log;
		EXPECT_EQ(resolver().RequestGraphics("Missing.aura", 0, false), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Cannot load graphics \"Missing.aura\": File not found"));

		log.clear();
		// A file of 15 bytes is refused without a "Cannot load" message, which is why the log is
		// cleared first.
		_content->Write("Animations/Tiny.aura", std::string(15, 'x'));
		EXPECT_EQ(resolver().RequestGraphics("Tiny.aura", 0, false), nullptr);
		EXPECT_FALSE(log.contains("Cannot load"));

		Aura unsigned_;
		unsigned_.flags = 0x01;
		unsigned_.channels = 4;
		unsigned_.pixels.assign(16, 1);
		_content->Write("Animations/Unsigned.aura", unsigned_.bytes());
		EXPECT_EQ(resolver().RequestGraphics("Unsigned.aura", 0, false), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Cannot load graphics \"Unsigned.aura\": Invalid signature"));

		Aura outside;
		outside.flags |= AuraFlags::FrameTable;
		outside.sheetWidth = 4, outside.sheetHeight = 2, outside.frameCount = 1;
		// The frame starts at x = 3 and is 2 wide, so it would end at 5 on a sheet 4 wide.
		outside.frames = {{3, 0, 2, 2, 0, 0}};
		outside.pixels.assign(8, 1);
		_content->Write("Animations/Outside.aura", outside.bytes());
		EXPECT_EQ(resolver().RequestGraphics("Outside.aura", 0, false), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Cannot load graphics \"Outside.aura\": The frame table does not fit the 4x2 sheet"));

		Aura lz4;
		lz4.flags |= AuraFlags::Lz4;
		lz4.pixels.assign(8, 1);
		_content->Write("Animations/Lz4.aura", lz4.bytes());
		EXPECT_EQ(resolver().RequestGraphics("Lz4.aura", 0, false), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load graphics \"Lz4.aura\": The image content cannot be decoded"));

		// Recolouring reads 256 colours from the offset: past 65280 they would run off the table.
		Aura good;
		good.pixels.assign(8, 1);
		_content->Write("Animations/Good.aura", good.bytes());
		// 65281 + 256 is 65537, one more than the 65536 colours of the table. The offset 65280
		// tried below ends exactly at 65536 and is the last one accepted.
		EXPECT_EQ(resolver().RequestGraphics("Good.aura", 65281, false), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load graphics \"Good.aura\": Palette offset 65281 lies beyond the palettes"));
		// None of the failures above has left an entry in the cache.
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), 0u);
		EXPECT_NE(resolver().RequestGraphics("Good.aura", 65280, false), nullptr);

		// A failed request is tried again in full.
		EXPECT_EQ(resolver().RequestGraphics("Later.aura", 0, false), nullptr);
		_content->Write("Animations/Later.aura", good.bytes());
		EXPECT_NE(resolver().RequestGraphics("Later.aura", 0, false), nullptr);
	}

	TEST_F(ContentResolverGraphicsTest, AMissingSheetIsReportedOncePerLoadingScope)
	{
		// A level whose data lacks a kind's sheets asks for each of them by many actors and files.
		Testing::LogCapture log;
		// Six requests with two palette offsets, with and without kept indices, give one warning:
		// what has been reported is remembered by path alone.
		for (int i = 0; i < 3; i++) {
			EXPECT_EQ(resolver().RequestGraphics("Lacking.aura", 0, true), nullptr);
			EXPECT_EQ(resolver().RequestGraphics("Lacking.aura", 16, false), nullptr);
		}
		EXPECT_EQ(log.count(TraceLevel::Warning), 1u);
		// Data that lacks a sheet is no error: the warning says it all.
		EXPECT_EQ(log.count(TraceLevel::Error), 0u);
		EXPECT_EQ(resolver().RequestGraphics("Other.aura", 0, true), nullptr);
		EXPECT_EQ(log.count(TraceLevel::Warning), 2u);

		// The next level reports it again; once there, the sheet loads.
		resolver().BeginLoading();
		EXPECT_EQ(resolver().RequestGraphics("Lacking.aura", 0, true), nullptr);
		EXPECT_EQ(log.count(TraceLevel::Warning), 3u);
		Aura good;
		good.pixels.assign(8, 1);
		// The file appears within the same loading scope. Having been reported silences the
		// repeated warning but does not stop the resolver from looking again.
		_content->Write("Animations/Lacking.aura", good.bytes());
		EXPECT_NE(resolver().RequestGraphics("Lacking.aura", 0, true), nullptr);
		// Closes the scope opened above. Nothing in between can leave the test early, since the
		// checks are all EXPECT.
		resolver().EndLoading();
	}

	TEST_F(ContentResolverGraphicsTest, DescribedImagesTakeTheirDescriptorsValues)
	{
		// Two pixels: red index 5 with alpha 200, index 9 with alpha 30.
		_content->Write("Animations/Custom/Enemy.png", rgbaPng(2, std::string("\x05\x00\x00\xC8\x09\x00\x00\x1E", 8)));
		// The descriptor is found under the image's full name with .res added. Its values are odd
		// on purpose, with a fraction, a boolean, a text and a number above 32 bits, to show how
		// each is converted.
		_content->Write("Animations/Custom/Enemy.png.res",
			R"({ "Duration": 2.5, "FrameCount": 3.9, "FrameSize": [2, 1], "FrameConfiguration": [true, 1], "Hotspot": [1, "x"],
			   "Coldspot": [4294967297, 2], "Other": 1 })");

		// Without "Flags" the image is paletted: recoloured here, (10, 20, 30, 255 × 200 / 255) for index 5.
		GenericGraphicResource* resource = resolver().RequestGraphics("Custom/Enemy.png", 0, false);
		ASSERT_NE(resource, nullptr);
		EXPECT_FALSE(resource->HasFlag(GenericGraphicResourceFlags::Indexed));
		EXPECT_EQ(resource->Texture->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(resource->Texture->GetMinFiltering(), Vorn::SamplerFilter::Nearest);
		// The alphas 200 and 30 lie on either side of the mask's limit.
		EXPECT_EQ(maskOf(*resource, 2), (std::vector<bool>{true, false}));
		EXPECT_FLOAT_EQ(resource->AnimDuration, 2.5f);
		// The fraction of 3.9 is cut off, not rounded.
		EXPECT_EQ(resource->FrameCount, 3);
		EXPECT_EQ(resource->FrameSize, (Vector2i{2, 1}));
		EXPECT_EQ(resource->FrameConfiguration, (Vector2i{1, 1}));
		// A pair with an element that is no number keeps the default; each element keeps its low 32 bits.
		EXPECT_EQ(resource->Hotspot, (Vector2i{0, 0}));
		// 4294967297 is 2^32 + 1, so its low 32 bits are 1.
		EXPECT_EQ(resource->Coldspot, (Vector2i{1, 2}));
		// The descriptor names no gunspot; the largest 32-bit value marks a point as absent.
		EXPECT_EQ(resource->Gunspot, (Vector2i{2147483647, 2147483647}));
		// A described image leaves this at 0, unlike a sheet, which reports its real width.
		EXPECT_EQ(resource->SheetWidth, 0);

		// Kept as indices: an index texture.
		GenericGraphicResource* indexed = resolver().RequestGraphics("Custom/Enemy.png", 0, true);
		ASSERT_NE(indexed, nullptr);
		EXPECT_TRUE(indexed->HasFlag(GenericGraphicResourceFlags::Indexed));
		// The image has an alpha of its own, so the texture needs a second channel beside the
		// index.
		EXPECT_EQ(indexed->Texture->GetFormat(), Vorn::PixelFormat::RG8);

		// Flags 2, not paletted: final colours, sampled linearly, with a mask.
		_content->Write("Animations/Custom/Sky.png", rgbaPng(1, std::string("\x01\x02\x03\xFF", 4)));
		_content->Write("Animations/Custom/Sky.png.res", R"({ "Flags": 2 })");
		// Keeping indices is asked for again and has no effect on an image that is not paletted.
		GenericGraphicResource* sky = resolver().RequestGraphics("Custom/Sky.png", 0, true);
		ASSERT_NE(sky, nullptr);
		EXPECT_FALSE(sky->HasFlag(GenericGraphicResourceFlags::Indexed));
		EXPECT_EQ(sky->Texture->GetMinFiltering(), Vorn::SamplerFilter::Linear);
		ASSERT_NE(sky->Mask, nullptr);
		EXPECT_TRUE(sky->Mask->test(0));

		// Flags 8: no mask.
		_content->Write("Animations/Custom/Ghost.png", rgbaPng(1, std::string("\x01\x02\x03\xFF", 4)));
		_content->Write("Animations/Custom/Ghost.png.res", R"({ "Flags": 8 })");
		GenericGraphicResource* ghost = resolver().RequestGraphics("Custom/Ghost.png", 0, false);
		ASSERT_NE(ghost, nullptr);
		EXPECT_EQ(ghost->Mask, nullptr);
	}

	TEST_F(ContentResolverGraphicsTest, DescriptorsThatCannotBeUsed)
	{
		Testing::LogCapture log;
		_content->Write("Animations/NoDescriptor.png", rgbaPng(1, std::string(4, '\x01')));
		EXPECT_EQ(resolver().RequestGraphics("NoDescriptor.png", 0, false), nullptr);
		EXPECT_FALSE(log.contains("Cannot load"));

		_content->Write("Animations/Small.png", rgbaPng(1, std::string(4, '\x01')));
		// Valid JSON, but at 2 bytes the file is refused for its size.
		_content->Write("Animations/Small.png.res", "{}");
		EXPECT_EQ(resolver().RequestGraphics("Small.png", 0, false), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load animation \"Small.png\" with unexpected file size of 2 bytes"));

		log.clear();
		_content->Write("Animations/Broken.png", rgbaPng(1, std::string(4, '\x01')));
		_content->Write("Animations/Broken.png.res", "{ \"Flags\": ");
		EXPECT_EQ(resolver().RequestGraphics("Broken.png", 0, false), nullptr);
		// The reverse of the first case: a descriptor whose image does not exist.
		_content->Write("Animations/NoImage.png.res", "{ \"Flags\": 2 }");
		EXPECT_EQ(resolver().RequestGraphics("NoImage.png", 0, false), nullptr);
		EXPECT_EQ(resolver().GetCachedGraphicsCount(), 0u);
	}

	TEST_F(ContentResolverGraphicsTest, WithoutGraphicsTheGeometryAndMaskStay)
	{
		Aura aura;
		// One byte a pixel and no alpha: each index other than 0 gives a mask bit, as the expected
		// row below shows.
		aura.pixels = {0, 3, 0, 3, 1, 1, 0, 0};
		_content->Write("Animations/Headless.aura", aura.bytes());
		resolver().SetHeadless(true);
		GenericGraphicResource* resource = resolver().RequestGraphics("Headless.aura", 0, false);
		// Set back before the first ASSERT, which could otherwise end the test with the resolver
		// still headless.
		resolver().SetHeadless(false);
		ASSERT_NE(resource, nullptr);
		EXPECT_EQ(resource->Texture, nullptr);
		EXPECT_EQ(maskOf(*resource, 8), (std::vector<bool>{false, true, false, true, true, true, false, false}));
		EXPECT_EQ(resource->FrameSize, (Vector2i{2, 2}));
	}
}
