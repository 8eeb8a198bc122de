#include "Vorn/Graphics/PngTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/ITextureLoader.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using PngTesting::chunk;
using PngTesting::Png;

namespace
{
	std::unique_ptr<ITextureLoader> load(const std::string& bytes, const char* path = "image.png")
	{
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		return ITextureLoader::createLoader(std::move(stream), path);
	}

	std::vector<std::uint8_t> pixelsOf(const ITextureLoader& loader)
	{
		const std::size_t size = std::size_t(loader.GetWidth()) * loader.GetHeight() * bytesPerPixel(loader.GetPixelFormat());
		return std::vector<std::uint8_t>(loader.GetPixels(), loader.GetPixels() + size);
	}

	TEST(TextureLoaderPngTest, EveryColourTypeAndDepth)
	{
		struct Case
		{
			const char* name;
			Png png;
			PixelFormat format;
			std::vector<std::uint8_t> pixels;
		};
		const std::string palette = chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9));
		const std::string transparency = chunk("tRNS", std::string("\x00\x80", 2));
		const Case cases[] = {
			{"RGBA 8", Png{2, 1, 8, 6, 0, std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08", 9)}, PixelFormat::RGBA8, {1, 2, 3, 4, 5, 6, 7, 8}},
			{"RGB 8", Png{2, 1, 8, 2, 0, std::string("\0\x0a\x14\x1e\x28\x32\x3c", 7)}, PixelFormat::RGB8, {10, 20, 30, 40, 50, 60}},
			{"RGB 16 keeps the high bytes", Png{1, 1, 16, 2, 0, std::string("\0\xAA\x01\xBB\x02\xCC\x03", 7)}, PixelFormat::RGB8, {0xAA, 0xBB, 0xCC}},
			{"grey 8", Png{2, 1, 8, 0, 0, std::string("\0\x11\xEE", 3)}, PixelFormat::R8, {0x11, 0xEE}},
			{"grey 1 is scaled", Png{3, 1, 1, 0, 0, std::string("\0\xA0", 2)}, PixelFormat::R8, {255, 0, 255}},
			{"grey 4 is scaled", Png{2, 1, 4, 0, 0, std::string("\0\xF5", 2)}, PixelFormat::R8, {255, 85}},
			{"grey and alpha", Png{1, 1, 8, 4, 0, std::string("\0\x22\x80", 3)}, PixelFormat::RG8, {0x22, 0x80}},
			{"palette 2 with transparency", Png{3, 1, 2, 3, 0, std::string("\0\x18", 2), palette + transparency}, PixelFormat::RGBA8,
				{0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x80, 0x70, 0x80, 0x90, 0xFF}},
			// Index 3 is past the three colours.
			{"palette index past the end", Png{1, 1, 8, 3, 0, std::string("\0\x03", 2), palette}, PixelFormat::RGBA8, {0, 0, 0, 0}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			auto loader = load(c.png.bytes());
			ASSERT_NE(loader, nullptr);
			ASSERT_TRUE(loader->HasLoaded());
			EXPECT_EQ(loader->GetWidth(), std::int32_t(c.png.width));
			EXPECT_EQ(loader->GetHeight(), std::int32_t(c.png.height));
			EXPECT_EQ(loader->GetPixelFormat(), c.format);
			EXPECT_EQ(pixelsOf(*loader), c.pixels);
		}
	}

	TEST(TextureLoaderPngTest, RowFiltersAreReversed)
	{
		// Two rows of two RGB pixels; the first row Sub-filtered, the second Paeth, Up and Average
		// checked through the same pixels.
		const std::vector<std::uint8_t> expected = {10, 20, 30, 15, 25, 35, 12, 22, 32, 40, 50, 60};
		struct Case
		{
			const char* name;
			std::string rows;
		};
		const Case cases[] = {
			{"none", std::string("\0\x0a\x14\x1e\x0f\x19\x23\0\x0c\x16\x20\x28\x32\x3c", 14)},
			{"sub", std::string("\x01\x0a\x14\x1e\x05\x05\x05\x01\x0c\x16\x20\x1c\x1c\x1c", 14)},
			{"up", std::string("\x02\x0a\x14\x1e\x0f\x19\x23\x02\x02\x02\x02\x19\x19\x19", 14)},
			// Average: first row left/2; second row (left + up)/2.
			{"average", std::string("\x03\x0a\x14\x1e\x0a\x0f\x14\x03\x07\x0c\x11\x1b\x1b\x1b", 14)},
			// Paeth: first row picks left; second row picks up for the first pixel, then up (15,25,35) again.
			{"paeth", std::string("\x04\x0a\x14\x1e\x05\x05\x05\x04\x02\x02\x02\x19\x19\x19", 14)},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			auto loader = load(Png{2, 2, 8, 2, 0, c.rows}.bytes());
			ASSERT_NE(loader, nullptr);
			ASSERT_TRUE(loader->HasLoaded());
			EXPECT_EQ(pixelsOf(*loader), expected);
		}
	}

	TEST(TextureLoaderPngTest, DamagedAndUnsupportedFilesFailWithAReason)
	{
		const std::string good = Png{2, 1, 8, 6, 0, std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08", 9)}.bytes();
		std::string badCrcLength = good;
		badCrcLength[8] = '\x7F';
		struct Case
		{
			const char* name;
			std::string bytes;
			const char* message;
		};
		const Case cases[] = {
			{"empty", "", "is not a PNG image"},
			{"not a PNG", "GIF89a", "is not a PNG image"},
			{"truncated", good.substr(0, good.size() - 20), "is truncated"},
			{"chunk longer than the file", badCrcLength, "is truncated"},
			{"interlaced", Png{2, 1, 8, 6, 1, std::string(9, '\0')}.bytes(), "is interlaced"},
			{"bad depth", Png{1, 1, 4, 2, 0, std::string(2, '\0')}.bytes(), "unsupported format"},
			{"zero width", Png{0, 1, 8, 6, 0, std::string(1, '\0')}.bytes(), "unsupported size"},
			{"too wide", Png{100000, 1, 8, 6, 0, std::string(1, '\0')}.bytes(), "unsupported size"},
			{"short image data", Png{2, 2, 8, 6, 0, std::string(9, '\0')}.bytes(), "damaged or missing image data"},
			// A huge image claimed by a few bytes is refused before anything that large is allocated.
			{"huge claim", Png{16384, 16384, 8, 6, 0, std::string(9, '\0')}.bytes(), "damaged or missing image data"},
			{"unknown filter", Png{1, 1, 8, 6, 0, std::string("\x05\x01\x02\x03\x04", 5)}.bytes(), "bad row filter"},
			{"palette without colours", Png{1, 1, 8, 3, 0, std::string(2, '\0')}.bytes(), "has no palette"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::LogCapture log;
			auto loader = load(c.bytes);
			ASSERT_NE(loader, nullptr);
			EXPECT_FALSE(loader->HasLoaded());
			EXPECT_EQ(loader->GetPixels(), nullptr);
			EXPECT_TRUE(log.contains(TraceLevel::Error, c.message));
		}
	}

	TEST(TextureLoaderPngTest, TheLoaderIsChosenByExtension)
	{
		const std::string png = Png{1, 1, 8, 6, 0, std::string("\0\x01\x02\x03\x04", 5)}.bytes();
		EXPECT_NE(load(png, "Icons/Window.PNG"), nullptr);
		Testing::LogCapture log;
		EXPECT_EQ(load(png, "Icons/Window.bmp"), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "No texture loader reads \"Icons/Window.bmp\""));
		EXPECT_EQ(ITextureLoader::createLoader(nullptr, "missing.png"), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open texture \"missing.png\""));
	}
}
